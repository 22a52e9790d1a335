#pragma once

// The controllers behind tavrick_smc_*: one object per open connection,
// answering at key level.

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick::shim {

struct SmcKeyInfo {
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    std::uint8_t attributes = 0;
    bool operator==(const SmcKeyInfo&) const = default;
};

// Attribute bits: the key can be read, the key can be written.
inline constexpr std::uint8_t smcReadable = 0x80;
inline constexpr std::uint8_t smcWritable = 0x40;

// Four characters packed first-most-significant ("flt " is 0x666C7420).
constexpr std::uint32_t smcCode(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}
std::uint32_t smcCode(std::string_view text);
std::string smcText(std::uint32_t code);

// Value encodings shared by the backends: "flt " in host byte order, and a
// decimal integer as a driver file holds it.
std::vector<std::uint8_t> smcFloatBytes(float value);
std::optional<float> smcFloatFromBytes(const std::vector<std::uint8_t>& bytes);
std::optional<std::int64_t> parseSysfsInteger(std::string_view text);
// The text without the one line feed a driver file ends with.
std::string withoutLineEnd(std::string text);

class SmcBackend {
public:
    virtual ~SmcBackend() = default;
    // The code of the key at a position of the key list.
    virtual std::optional<std::uint32_t> keyAt(std::uint32_t index) = 0;
    virtual std::optional<SmcKeyInfo> info(std::uint32_t key) = 0;
    // The key's value bytes, as many as the controller gives.
    virtual std::optional<std::vector<std::uint8_t>> read(std::uint32_t key) = 0;
    // 0 when taken; -1 when the key cannot take this value; a negated errno
    // when the driver refused it.
    virtual std::int32_t write(std::uint32_t key, const std::vector<std::uint8_t>& bytes) = 0;
    // The machine's own name for the sensor behind a key ("Package id 0",
    // "Composite"), where it gives one.
    virtual std::optional<std::string> label(std::uint32_t key) {
        (void)key;
        return std::nullopt;
    }
    // Looks again at what the keys stand for, once per sample: true when the
    // key list was made afresh (the machine's chips changed), and the keys
    // must be listed again.
    virtual bool refresh() { return false; }
};

// A driver file read on every sample.
class SysfsFile {
public:
    virtual ~SysfsFile() = default;
    // Its whole text, or nothing when it cannot be read; valid until the
    // next read.
    virtual std::optional<std::string_view> read() = 0;
};

// Reads and writes of driver files below a root. Only files that exist are
// ever written: a write never creates one.
class SysfsAccess {
public:
    explicit SysfsAccess(FileSystemRoot root) : root_(std::move(root)) {}
    virtual ~SysfsAccess() = default;

    const FileSystemRoot& root() const { return root_; }
    virtual std::optional<std::string> read(const std::string& path) const;
    // A file to read again and again: kept open between reads where the
    // file system makes its text afresh on each read (see KeptFile). A read
    // that fails answers as a read of the file opened for it alone would.
    virtual std::unique_ptr<SysfsFile> keep(const std::string& path) const;
    // 0, or the errno of the failure.
    virtual int write(const std::string& path, std::string_view text) const;
    virtual std::vector<std::string> list(const std::string& path) const;
    virtual bool exists(const std::string& path) const;
    // Whether the file's owner may write it (drivers mark the files they
    // accept writes to; root passes any permission check, so this is what
    // tells a control apart from a reading).
    virtual bool ownerWritable(const std::string& path) const;

private:
    FileSystemRoot root_;
};

// A file read through `files.read` every time: for accesses that serve files
// of their own.
std::unique_ptr<SysfsFile> readThrough(const SysfsAccess& files, std::string path);

// The applesmc device folder, when the driver is loaded.
std::optional<std::string> findAppleSmc(const SysfsAccess& files);

// The applesmc key interface: real keys by index. Nothing when the driver is
// absent or its key index cannot be chosen (it needs root).
std::unique_ptr<SmcBackend> openAppleSmcKeys(std::shared_ptr<const SysfsAccess> files);

// The hwmon chips presented as keys. Nothing when no chip has a temperature,
// a fan or a system power reading.
std::unique_ptr<SmcBackend> openHwmonKeys(std::shared_ptr<const SysfsAccess> files);

// The machine's controller: the applesmc key interface, else the hwmon
// chips; under `root`, or through the given files.
std::unique_ptr<SmcBackend> openMachineSmc(const FileSystemRoot& root);
std::unique_ptr<SmcBackend> openMachineSmc(std::shared_ptr<const SysfsAccess> files);

// For tests: every later tavrick_smc_open makes its controller with this
// factory instead of reading the machine. An empty function restores the
// machine.
using SmcBackendFactory = std::function<std::unique_ptr<SmcBackend>()>;
void setSmcBackendFactory(SmcBackendFactory factory);

} // namespace tavrick::shim
