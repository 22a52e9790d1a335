/*
 * Keeps a table of controller keys and answers file reads and writes from it, so code that works
 * through sysfs can be tested without the hardware. A path is first cut down to a file name by
 * deviceFile(), then fanFile() or tempFile() finds the key behind it, and number() decodes its
 * bytes. Writes change the same table, so the next read shows their effect. Reading the key table
 * takes two steps, choosing an index by a write and then reading the key_at_index_ files; the
 * index is shared, so no other choice may come in between.
 */
#pragma once

// The applesmc driver's files, served from a key table the way the driver
// serves them from the controller: the key interface (key_at_index selects,
// key_at_index_name/_type/_data_length/_data show), the fan files (input,
// min, max, output, manual, label) and the temperature files, under
// /sys/devices/platform/applesmc.768, reached also as the device of
// /sys/class/hwmon/hwmon0. Fan writes change the controller's keys as the
// driver's writes would. Every other path is a file below the root.

#include "Shim/SmcBackend.h"
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tavrick::test {

class AppleSmcEmulator final : public shim::SysfsAccess {
public:
    struct Key {
        std::string name;
        std::string type;
        std::vector<std::uint8_t> bytes;
    };

    // Expects fixed columns: four characters of name, a separator, four of type, a separator, then
    // hex bytes, as in "F0Tg|flt |00 00 e1 44", which is 1800. A line with a bar needs at least
    // ten characters, or substr() throws.
    AppleSmcEmulator(FileSystemRoot root, const std::filesystem::path& table) : SysfsAccess(std::move(root)) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            // Comments are told by "# " with the blank, because a key such as #KEY also begins
            // with the sign.
            if (line.rfind("# ", 0) == 0 || line.find('|') == std::string::npos) continue;
            Key key;
            key.name = line.substr(0, 4);
            key.type = line.substr(5, 4);
            std::istringstream hex(line.substr(10));
            // Read as a wider number: extracting into a byte type would take single characters
            // instead of hex values.
            unsigned byte;
            while (hex >> std::hex >> byte) key.bytes.push_back(static_cast<std::uint8_t>(byte));
            keys.push_back(key);
        }
    }

    // What the test controls.
    std::vector<Key> keys;
    bool privileged = true;         // the key index can be chosen
    bool ignoresManual = false;     // manual writes are taken and have no effect
    // Records each attempt in order, refused ones too, with the path as the caller gave it.
    mutable std::vector<std::pair<std::string, std::string>> writes;

    // Returns the first key of that name. The pointer leads into the table, so it is lost when
    // keys are added or removed, and it is writable so that the const write() can change a key.
    Key* find(const std::string& name) const {
        for (auto& k : keys)
            if (k.name == name) return const_cast<Key*>(&k);
        return nullptr;
    }

    std::optional<std::string> read(const std::string& path) const override {
        auto file = deviceFile(path);
        if (!file) {
            // The name is served below device/ alone, so a reader has to look there when this one
            // is missing.
            if (path == "/sys/class/hwmon/hwmon0/name") return std::nullopt;
            return SysfsAccess::read(path);
        }
        const std::string& f = *file;
        if (f == "name") return "applesmc\n";
        if (f == "key_count") return std::to_string(keys.size()) + "\n";
        if (f == "key_at_index") return std::to_string(index_) + "\n";
        if (f.rfind("key_at_index_", 0) == 0) {
            // write() checks the index, but the table may be empty or may have been shortened by
            // the test since.
            if (index_ >= keys.size()) return std::nullopt;
            const Key& k = keys[index_];
            if (f == "key_at_index_name") return k.name + "\n";
            if (f == "key_at_index_type") return k.type + "\n";
            if (f == "key_at_index_data_length") return std::to_string(k.bytes.size()) + "\n";
            // Raw bytes with no line end. The string is built from a range, so zero bytes do not
            // cut it short.
            if (f == "key_at_index_data") return std::string(k.bytes.begin(), k.bytes.end());
            return std::nullopt;
        }
        if (auto fan = fanFile(f)) {
            // Files count fans from 1 and keys from 0: fan2_output is F1Tg.
            const std::string d = std::to_string(fan->first - 1);
            const std::string& what = fan->second;
            if (what == "label") return "Fan " + std::to_string(fan->first) + "\n";
            if (what == "manual") {
                Key* mode = find("F" + d + "Md");
                if (!mode || mode->bytes.empty()) return std::nullopt;
                return std::to_string(mode->bytes[0]) + "\n";
            }
            // Tg is the fallback, which is how output is read.
            const char* suffix = what == "input" ? "Ac" : what == "min" ? "Mn" : what == "max" ? "Mx" : "Tg";
            if (auto rpm = number(find("F" + d + suffix))) return std::to_string(std::lround(*rpm)) + "\n";
            return std::nullopt;
        }
        if (auto temp = tempFile(f)) {
            const Key* key = temp->first;
            if (temp->second == "label") return key->name + "\n";
            // The file holds thousandths of a degree: the sp78 bytes 2d 80 are 45.5, written as
            // 45500.
            if (auto c = number(key)) return std::to_string(std::lround(*c * 1000)) + "\n";
        }
        return std::nullopt;
    }

    // The files it serves are read through read(), like every read of them.
    std::unique_ptr<shim::SysfsFile> keep(const std::string& path) const override {
        if (deviceFile(path)) return shim::readThrough(*this, path);
        return SysfsAccess::keep(path);
    }

    // Returns 0 or an errno value, as the driver's write would fail. The lock is not recursive, so
    // nothing called below may write through this object again.
    int write(const std::string& path, std::string_view text) const override {
        std::lock_guard guard(lock_);
        writes.emplace_back(path, std::string(text));
        auto file = deviceFile(path);
        if (!file) return SysfsAccess::write(path, text);
        const auto value = shim::parseSysfsInteger(text);
        if (*file == "key_at_index") {
            if (!privileged) return EACCES;
            // The sign is tested before the cast, which would turn a negative number into a huge
            // index.
            if (!value || *value < 0 || static_cast<std::size_t>(*value) >= keys.size()) return EINVAL;
            index_ = static_cast<std::size_t>(*value);
            return 0;
        }
        auto fan = fanFile(*file);
        if (!fan || !value) return EINVAL;
        const std::string d = std::to_string(fan->first - 1);
        if (fan->second == "manual") {
            if (*value != 0 && *value != 1) return EINVAL;
            // With ignoresManual the write still reports success, so a caller learns that it had
            // no effect only by reading the file back.
            if (Key* mode = find("F" + d + "Md"); mode && !ignoresManual) mode->bytes = {std::uint8_t(*value)};
            return 0;
        }
        if (fan->second == "output") {
            Key* target = find("F" + d + "Tg");
            // Accepts 0 to 16383, both included, and needs the target key to be in the table.
            if (!target || *value < 0 || *value > 16383) return EINVAL;
            float f = static_cast<float>(*value);
            // Stores a four-byte float in the host's byte order whatever was there before: 3600
            // becomes 00 00 61 45 on a little-endian machine. The type is left alone, so the value
            // reads back only if it is "flt ".
            target->bytes.assign(4, 0);
            std::memcpy(target->bytes.data(), &f, 4);
            return 0;
        }
        return EACCES;
    }

    std::vector<std::string> list(const std::string& path) const override {
        // Shows hwmon0 alone, whatever the folder below the root holds.
        if (path == "/sys/class/hwmon") return {"hwmon0"};
        // The folder comes without a closing slash, so a made-up file is added to match the bases.
        // Getting exactly "x" back means the device folder itself; a folder inside it gives
        // "sub/x" and goes to the root.
        auto file = deviceFile(path + "/x");
        if (!file || *file != "x") return SysfsAccess::list(path);
        std::vector<std::string> out = {"key_at_index", "key_at_index_data", "key_at_index_data_length",
                                        "key_at_index_name", "key_at_index_type", "key_count", "name"};
        for (int n = 1; n <= fans(); ++n)
            for (const char* what : {"input", "label", "manual", "max", "min", "output"})
                out.push_back("fan" + std::to_string(n) + "_" + what);
        for (std::size_t n = 1; n <= temperatures().size(); ++n) {
            out.push_back("temp" + std::to_string(n) + "_input");
            out.push_back("temp" + std::to_string(n) + "_label");
        }
        return out;
    }

    bool exists(const std::string& path) const override {
        auto file = deviceFile(path);
        if (!file) return SysfsAccess::exists(path);
        // A served file exists when it can be read, so fan1_min is absent if the table has no
        // F0Mn.
        return read(path).has_value();
    }

    // Speaks of the file's mode, not of the caller's rights: key_at_index stays writable here
    // while privileged is false, and the write then fails with EACCES.
    bool ownerWritable(const std::string& path) const override {
        auto file = deviceFile(path);
        if (!file) return SysfsAccess::ownerWritable(path);
        if (*file == "key_at_index") return true;
        auto fan = fanFile(*file);
        return fan && (fan->second == "manual" || fan->second == "output" || fan->second == "min");
    }

private:
    // Both bases end in a slash, so what remains after them is the bare file name.
    static constexpr const char* platform = "/sys/devices/platform/applesmc.768/";
    static constexpr const char* hwmonDevice = "/sys/class/hwmon/hwmon0/device/";

    static std::optional<std::string> deviceFile(const std::string& path) {
        for (const char* base : {platform, hwmonDevice})
            if (path.rfind(base, 0) == 0) return path.substr(std::strlen(base));
        return std::nullopt;
    }

    // Without FNum, or with no bytes in it, there are no fans and their files vanish.
    int fans() const {
        Key* count = find("FNum");
        return count && !count->bytes.empty() ? count->bytes[0] : 0;
    }

    // "fan2_output" → (2, "output")
    std::optional<std::pair<int, std::string>> fanFile(const std::string& f) const {
        if (f.rfind("fan", 0) != 0) return std::nullopt;
        auto underscore = f.find('_');
        // An underscore at position 3 means there is no number, as in "fan_input". Text that is no
        // number becomes 0 and fails the range test below.
        if (underscore == std::string::npos || underscore == 3) return std::nullopt;
        int n = std::atoi(f.substr(3, underscore - 3).c_str());
        if (n < 1 || n > fans()) return std::nullopt;
        return std::pair<int, std::string>{n, f.substr(underscore + 1)};
    }

    // Temperature files are numbered by the place of their keys in the table, so adding or
    // removing a T key renumbers those after it. Types that number() cannot decode are left out.
    std::vector<const Key*> temperatures() const {
        std::vector<const Key*> out;
        for (const auto& k : keys)
            if (k.name[0] == 'T' && (k.type == "sp78" || k.type == "flt ")) out.push_back(&k);
        return out;
    }

    std::optional<std::pair<const Key*, std::string>> tempFile(const std::string& f) const {
        if (f.rfind("temp", 0) != 0) return std::nullopt;
        auto underscore = f.find('_');
        if (underscore == std::string::npos) return std::nullopt;
        // A negative number becomes huge in the cast and is turned away by the upper bound.
        std::size_t n = static_cast<std::size_t>(std::atoi(f.substr(4, underscore - 4).c_str()));
        auto temps = temperatures();
        if (n < 1 || n > temps.size()) return std::nullopt;
        return std::pair<const Key*, std::string>{temps[n - 1], f.substr(underscore + 1)};
    }

    // "flt " is copied in the host's byte order, while sp78 is a signed number with the high byte
    // first, in steps of 1/256: ff 80 is -128 and gives -0.5. A length that does not fit the type
    // gives no value.
    static std::optional<double> number(const Key* key) {
        if (!key) return std::nullopt;
        if (key->type == "flt " && key->bytes.size() == 4) {
            float f;
            std::memcpy(&f, key->bytes.data(), 4);
            return f;
        }
        if (key->type == "sp78" && key->bytes.size() == 2)
            return static_cast<std::int16_t>((key->bytes[0] << 8) | key->bytes[1]) / 256.0;
        return std::nullopt;
    }

    // Mutable because write() is const in the interface. It starts at 0, so the first key can be
    // read before any index is chosen.
    mutable std::size_t index_ = 0;
    mutable std::mutex lock_;
};

} // namespace tavrick::test
