// The applesmc driver's key interface. The driver lists the controller's
// real keys by index: writing an index to key_at_index selects a key, whose
// name, type, length and raw value bytes the key_at_index_* files then show.
// Selecting needs root, so an unprivileged process falls back to the hwmon
// view of the same driver.

#include "Shim/SmcBackend.h"

#include "Support/Text.h"

#include <cmath>
#include <map>

namespace tavrick::shim {

namespace {

// Fan d's mode and target keys are the two this interface can write, through
// the driver's fan files (fan d+1 in the driver's numbering).
struct FanKey {
    int fan = -1;
    bool mode = false;
    bool target = false;
};

FanKey fanKey(std::uint32_t code) {
    std::string text = smcText(code);
    FanKey k;
    if (text.size() != 4 || text[0] != 'F' || text[1] < '0' || text[1] > '9') return k;
    std::string suffix = text.substr(2);
    if (suffix == "Md" || suffix == "md")
        k.mode = true;
    else if (suffix == "Tg")
        k.target = true;
    else
        return k;
    k.fan = text[1] - '0';
    return k;
}

class AppleSmcKeys final : public SmcBackend {
public:
    AppleSmcKeys(std::shared_ptr<const SysfsAccess> files, std::string dir)
        : files_(std::move(files)), dir_(std::move(dir)) {}

    bool scan() {
        auto count = files_->read(dir_ + "/key_count");
        auto n = count ? parseSysfsInteger(*count) : std::nullopt;
        if (!n || *n <= 0 || *n > 65535) return false;
        codes_.assign(static_cast<std::size_t>(*n), std::nullopt);
        for (std::uint32_t i = 0; i < codes_.size(); ++i) {
            if (!select(i)) {
                // The first selection tells whether the interface is usable.
                if (i == 0) return false;
                continue;
            }
            auto name = field("name");
            if (!name || name->size() != 4) continue;
            std::uint32_t code = smcCode(*name);
            codes_[i] = code;
            indexOf_.emplace(code, i);
        }
        return true;
    }

    std::optional<std::uint32_t> keyAt(std::uint32_t index) override {
        if (index >= codes_.size()) return std::nullopt;
        return codes_[index];
    }

    std::optional<SmcKeyInfo> info(std::uint32_t key) override {
        if (auto cached = infos_.find(key); cached != infos_.end()) return cached->second;
        auto index = indexOf_.find(key);
        if (index == indexOf_.end() || !selectKey(key, index->second)) return std::nullopt;
        auto type = field("type");
        auto length = field("data_length");
        // A plain integer rather than an optional: GCC 12 at -O3 cannot see
        // that an engaged optional here is always initialised.
        std::int64_t size = -1;
        if (length) size = parseSysfsInteger(*length).value_or(-1);
        if (!type || type->size() != 4 || size < 0 || size > 255) return std::nullopt;
        if (!stillSelected(key)) return std::nullopt;
        SmcKeyInfo info{static_cast<std::uint32_t>(size), smcCode(*type), smcReadable};
        FanKey fan = fanKey(key);
        if ((fan.mode && files_->ownerWritable(fanFile(fan.fan, "manual"))) ||
            (fan.target && files_->ownerWritable(fanFile(fan.fan, "output"))))
            info.attributes |= smcWritable;
        infos_.emplace(key, info);
        return info;
    }

    std::optional<std::vector<std::uint8_t>> read(std::uint32_t key) override {
        auto info = this->info(key);
        if (!info || !selectKey(key, indexOf_.at(key))) return std::nullopt;
        auto data = files_->read(dir_ + "/key_at_index_data");
        if (!data || !stillSelected(key)) return std::nullopt;
        std::vector<std::uint8_t> bytes(data->begin(), data->end());
        if (bytes.size() > info->size) bytes.resize(info->size);
        return bytes;
    }

    std::int32_t write(std::uint32_t key, const std::vector<std::uint8_t>& bytes) override {
        FanKey fan = fanKey(key);
        auto info = this->info(key);
        if (fan.fan < 0 || !info) return -1;
        if (fan.mode) {
            if (bytes.empty() || bytes[0] > 1) return -1;
            return -files_->write(fanFile(fan.fan, "manual"), bytes[0] ? "1" : "0");
        }
        std::optional<double> rpm;
        if (info->type == smcCode("flt ")) {
            if (auto f = smcFloatFromBytes(bytes)) rpm = *f;
        } else if (info->type == smcCode("fpe2") && bytes.size() == 2) {
            rpm = ((bytes[0] << 8) | bytes[1]) / 4.0;
        }
        // The driver takes whole rpm up to 16383; a stopped or negative
        // target is never passed on.
        if (!rpm || !std::isfinite(*rpm) || *rpm < 1 || *rpm > 16383) return -1;
        return -files_->write(fanFile(fan.fan, "output"), std::to_string(std::lround(*rpm)));
    }

private:
    bool select(std::uint32_t index) {
        if (selected_ == index) return true;
        selected_.reset();
        if (files_->write(dir_ + "/key_at_index", std::to_string(index)) != 0) return false;
        selected_ = index;
        return true;
    }

    // Selects the key and checks that the driver shows it: another process
    // may move the shared index between our write and our read.
    bool selectKey(std::uint32_t key, std::uint32_t index) {
        selected_.reset();
        return select(index) && stillSelected(key);
    }

    bool stillSelected(std::uint32_t key) {
        auto name = field("name");
        return name && name->size() == 4 && smcCode(*name) == key;
    }

    std::optional<std::string> field(const char* name) {
        auto text = files_->read(dir_ + "/key_at_index_" + name);
        if (!text) return std::nullopt;
        return withoutLineEnd(std::move(*text));
    }

    std::string fanFile(int fan, const char* what) const {
        return dir_ + "/fan" + std::to_string(fan + 1) + "_" + what;
    }

    std::shared_ptr<const SysfsAccess> files_;
    std::string dir_;
    std::vector<std::optional<std::uint32_t>> codes_;
    std::map<std::uint32_t, std::uint32_t> indexOf_;
    std::map<std::uint32_t, SmcKeyInfo> infos_;
    std::optional<std::uint32_t> selected_;
};

bool isAppleSmc(const SysfsAccess& files, const std::string& dir) {
    auto name = files.read(dir + "/name");
    return name && trimmed(*name) == "applesmc";
}

} // namespace

std::optional<std::string> findAppleSmc(const SysfsAccess& files) {
    const std::string platform = "/sys/devices/platform/applesmc.768";
    if (isAppleSmc(files, platform)) return platform;
    for (const auto& entry : files.list("/sys/class/hwmon")) {
        const std::string base = "/sys/class/hwmon/" + entry;
        if (isAppleSmc(files, base)) return base;
        if (isAppleSmc(files, base + "/device")) return base + "/device";
    }
    return std::nullopt;
}

std::unique_ptr<SmcBackend> openAppleSmcKeys(std::shared_ptr<const SysfsAccess> files) {
    auto dir = findAppleSmc(*files);
    if (!dir || !files->exists(*dir + "/key_count")) return nullptr;
    auto keys = std::make_unique<AppleSmcKeys>(std::move(files), *dir);
    if (!keys->scan()) return nullptr;
    return keys;
}

} // namespace tavrick::shim
