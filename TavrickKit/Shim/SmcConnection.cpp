/*
 * Backs the C key interface with a table of numbered connections, each owning a backend, and
 * provides the sysfs access those backends read and write through. Opening builds a backend, from
 * the installed factory or by probing the machine, and files it under a new handle. Key calls look
 * the handle up under the table's lock, then work on the backend without it. Exceptions from
 * backend calls become failure codes, so they do not cross into C callers.
 */
#include "Shim/SmcConnection.h"

#include "Shim/ShimRoot.h"
#include "Shim/SmcBackend.h"
#include "Support/KeptFile.h"
#include "Support/NumberParsing.h"

#include "Support/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

// These offsets fix the record's binary layout, so a moved field or different padding stops the
// build. For example, data_size sits at 28 because a 4-byte key and 24 bytes of limits come before
// it.
static_assert(sizeof(tavrick_smc_key_data) == 80, "the request record is 80 bytes");
static_assert(offsetof(tavrick_smc_key_data, data_size) == 28);
static_assert(offsetof(tavrick_smc_key_data, data_type) == 32);
static_assert(offsetof(tavrick_smc_key_data, data_attributes) == 36);
static_assert(offsetof(tavrick_smc_key_data, result) == 40);
static_assert(offsetof(tavrick_smc_key_data, command) == 42);
static_assert(offsetof(tavrick_smc_key_data, index) == 44);
static_assert(offsetof(tavrick_smc_key_data, bytes) == 48);

namespace tavrick::shim {

// Packs the first character highest, so "FNum" gives 0x464E756D and sorting four-character codes
// sorts their names. The unsigned char matters: a signed byte above 0x7F would sign-extend and
// overwrite the characters already packed.
std::uint32_t smcCode(std::string_view text) {
    std::uint32_t code = 0;
    for (unsigned char c : text) code = (code << 8) | c;
    return code;
}

// Undoes smcCode for four characters. The length is given explicitly because a code may contain
// zero bytes, and the repair is there because its bytes need not be valid UTF-8.
std::string smcText(std::uint32_t code) {
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return utf8Repaired(std::string_view(bytes, 4));
}

std::vector<std::uint8_t> smcFloatBytes(float value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Accepts NaN and infinity, as any four bytes form a float; callers that need a usable number must
// check for that, as rpmTarget does.
std::optional<float> smcFloatFromBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 4) return std::nullopt;
    float value;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

std::optional<std::int64_t> parseSysfsInteger(std::string_view text) {
    return parseWholeNumber<std::int64_t>(text);
}

std::string withoutLineEnd(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::optional<std::string> SysfsAccess::read(const std::string& path) const {
    return root_.readText(path, 64 * 1024);
}

namespace {

class KeptSysfsFile final : public SysfsFile {
public:
    KeptSysfsFile(const FileSystemRoot& root, const std::string& path)
        : file_(root, path, KeptFile::OnFailure::reopenWhenGone) {}
    std::optional<std::string_view> read() override { return file_.read(64 * 1024); }

private:
    KeptFile file_;
};

// Keeps the last text read, because the view it returns points into text_ and holds only until the
// next read or the object's end. The SysfsAccess is held by reference and must outlive it.
class ReadThroughFile final : public SysfsFile {
public:
    ReadThroughFile(const SysfsAccess& files, std::string path) : files_(files), path_(std::move(path)) {}
    std::optional<std::string_view> read() override {
        text_ = files_.read(path_);
        if (!text_) return std::nullopt;
        return std::string_view(*text_);
    }

private:
    const SysfsAccess& files_;
    std::string path_;
    std::optional<std::string> text_;
};

} // namespace

std::unique_ptr<SysfsFile> SysfsAccess::keep(const std::string& path) const {
    return std::make_unique<KeptSysfsFile>(root_, path);
}

std::unique_ptr<SysfsFile> readThrough(const SysfsAccess& files, std::string path) {
    return std::make_unique<ReadThroughFile>(files, std::move(path));
}

// Returns 0 or a positive errno, which backends negate for their own result. The file must already
// exist, and O_NOFOLLOW rejects a link only as the last path component, so linked hwmon folders
// still work.
int SysfsAccess::write(const std::string& path, std::string_view text) const {
    // O_TRUNC matters only for plain files (fixtures); sysfs ignores it.
    int fd = ::open(root_.path(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int error = 0;
    ssize_t n;
    do {
        // A sysfs attribute takes each write as a complete value, so the text goes out in one
        // call. A short write is reported as EIO rather than continued, since the remainder would
        // arrive as a separate value.
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        error = errno;
    else if (static_cast<std::size_t>(n) != text.size())
        error = EIO;
    // An earlier write error takes precedence over one from close. EINTR is ignored because Linux
    // has already released the descriptor by then.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

std::vector<std::string> SysfsAccess::list(const std::string& path) const {
    return root_.list(path);
}

bool SysfsAccess::exists(const std::string& path) const {
    return root_.exists(path);
}

// Tests the mode bit, not this process's rights: it tells whether the driver offers the file for
// writing. An unprivileged process can get true here and still have write fail with EACCES.
bool SysfsAccess::ownerWritable(const std::string& path) const {
    struct stat st {};
    if (::stat(root_.path(path).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

std::unique_ptr<SmcBackend> openMachineSmc(const FileSystemRoot& root) {
    return openMachineSmc(std::make_shared<const SysfsAccess>(root));
}

std::unique_ptr<SmcBackend> openMachineSmc(std::shared_ptr<const SysfsAccess> files) {
    // The pointer is copied here, not moved, because the hwmon fallback needs it when this attempt
    // yields nothing.
    if (auto keys = openAppleSmcKeys(files)) return keys;
    return openHwmonKeys(std::move(files));
}

namespace {

// The lock covers the map, the counter and the factory, but not calls into a backend. Handles
// start at 1 because 0 means no connection.
struct Connections {
    std::mutex lock;
    std::map<tavrick_smc_connection, std::shared_ptr<SmcBackend>> open;
    tavrick_smc_connection next = 1;
    SmcBackendFactory factory;
};

Connections& connections() {
    static Connections c;
    return c;
}

// Returns a share of the backend, so a close on another thread cannot destroy it during a call.
// The lock is released on return, so slow file work on one connection does not hold up others.
std::shared_ptr<SmcBackend> backend(tavrick_smc_connection conn) {
    if (conn == 0) return nullptr;
    auto& c = connections();
    std::lock_guard guard(c.lock);
    auto it = c.open.find(conn);
    return it == c.open.end() ? nullptr : it->second;
}

} // namespace

// Affects later opens only; existing connections keep their backend. An empty factory brings back
// probing of the machine.
void setSmcBackendFactory(SmcBackendFactory factory) {
    auto& c = connections();
    std::lock_guard guard(c.lock);
    c.factory = std::move(factory);
}

} // namespace tavrick::shim

using namespace tavrick::shim;

extern "C" int32_t tavrick_smc_layout_ok(void) {
    return sizeof(tavrick_smc_key_data) == 80 ? 1 : 0;
}

extern "C" tavrick_smc_connection tavrick_smc_open(const char* root) {
    auto& c = connections();
    SmcBackendFactory factory;
    {
        std::lock_guard guard(c.lock);
        // Copied so that it runs without the lock: probing can be slow, and a factory that called
        // back into this interface would deadlock on the non-recursive mutex.
        factory = c.factory;
    }
    std::unique_ptr<SmcBackend> made;
    try {
        made = factory ? factory() : openMachineSmc(tavrick::shim::rootOf(root));
    } catch (...) {
        return 0;
    }
    if (!made) return 0;
    std::lock_guard guard(c.lock);
    tavrick_smc_connection handle = c.next++;
    // After handle 4294967295 the counter wraps to 0, which is skipped because callers read it as
    // failure.
    if (c.next == 0) c.next = 1;
    c.open.emplace(handle, std::move(made));
    return handle;
}

extern "C" void tavrick_smc_close(tavrick_smc_connection conn) {
    if (conn == 0) return;
    std::shared_ptr<SmcBackend> closing;
    auto& c = connections();
    {
        std::lock_guard guard(c.lock);
        auto it = c.open.find(conn);
        if (it == c.open.end()) return;
        closing = std::move(it->second);
        c.open.erase(it);
    }
    // Released outside the lock: a backend may do file work when destroyed.
}

extern "C" int32_t tavrick_smc_info(tavrick_smc_connection conn, uint32_t key, uint32_t* size, uint32_t* type,
                                    uint8_t* attributes) {
    auto b = backend(conn);
    if (!b) return -1;
    std::optional<SmcKeyInfo> info;
    try {
        info = b->info(key);
    } catch (...) {
        return -1;
    }
    if (!info) return -1;
    if (size) *size = info->size;
    if (type) *type = info->type;
    if (attributes) *attributes = info->attributes;
    return 0;
}

// The result is the full length even when the text is cut: "Package id 0" with capacity 8 stores
// "Package" and returns 12. A result of at least `capacity` therefore means truncation, and a null
// `text` just asks for the length.
extern "C" int32_t tavrick_smc_label(tavrick_smc_connection conn, uint32_t key, char* text, uint32_t capacity) {
    if (text && capacity > 0) text[0] = 0;
    auto b = backend(conn);
    if (!b) return -1;
    std::optional<std::string> label;
    try {
        label = b->label(key);
    } catch (...) {
        return -1;
    }
    if (!label || label->size() > INT32_MAX) return -1;
    if (text && capacity > 0) {
        const std::size_t n = std::min<std::size_t>(label->size(), capacity - 1);
        std::memcpy(text, label->data(), n);
        text[n] = 0;
    }
    return static_cast<int32_t>(label->size());
}

extern "C" int32_t tavrick_smc_refresh(tavrick_smc_connection conn) {
    auto b = backend(conn);
    if (!b) return -1;
    try {
        return b->refresh() ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int32_t tavrick_smc_key_at(tavrick_smc_connection conn, uint32_t index, uint32_t* key) {
    auto b = backend(conn);
    if (!b) return -1;
    std::optional<std::uint32_t> code;
    try {
        code = b->keyAt(index);
    } catch (...) {
        return -1;
    }
    if (!code) return -1;
    if (key) *key = *code;
    return 0;
}

// The type and attributes are ignored; only the size is checked against the key. `bytes` must have
// room for 32 bytes whatever `size` says, as it is cleared before any check.
extern "C" int32_t tavrick_smc_read(tavrick_smc_connection conn, uint32_t key, uint32_t size, uint32_t, uint8_t,
                                    uint8_t* bytes) {
    if (bytes) std::memset(bytes, 0, 32);
    auto b = backend(conn);
    if (!b || !bytes) return -1;
    try {
        // Like the controller, refuse a read whose length is not the key's.
        auto info = b->info(key);
        if (!info || info->size != size) return -1;
        auto value = b->read(key);
        if (!value) return -1;
        // The value's own length is a bound too, since a backend may return fewer bytes than the
        // key declares. A 4-byte float leaves the other 28 bytes zero.
        std::size_t n = std::min<std::size_t>({size, 32, value->size()});
        if (n) std::memcpy(bytes, value->data(), n);
    } catch (...) {
        std::memset(bytes, 0, 32);
        return -1;
    }
    return 0;
}

extern "C" int32_t tavrick_smc_write(tavrick_smc_connection conn, uint32_t key, uint32_t size, uint32_t, uint8_t,
                                     const uint8_t* bytes) {
    auto b = backend(conn);
    if (!b || (!bytes && size > 0)) return -1;
    try {
        auto info = b->info(key);
        if (!info || info->size != size) return -1;
        // A longer key passes the size check with its full length, but only the record's 32 value
        // bytes are taken from the caller.
        std::vector<std::uint8_t> value(bytes, bytes + std::min<std::uint32_t>(size, 32));
        return b->write(key, value);
    } catch (...) {
        return -1;
    }
}
