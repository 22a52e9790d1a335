#include "Shim/NvmeHealthLog.h"

#include "Shim/ShimRoot.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t getLogPageOpcode = 0x02;
constexpr std::uint32_t smartLogIdentifier = 0x02;
// The controller-wide log: every namespace at once.
constexpr std::uint32_t allNamespaces = 0xFFFFFFFFu;

// A 16-byte little-endian unsigned counter as a float, from the most
// significant byte down.
double counter(const std::uint8_t* bytes) {
    double value = 0;
    for (int i = 15; i >= 0; --i) value = value * 256.0 + bytes[i];
    return value;
}

bool isControllerName(const char* name) {
    if (!name || std::strncmp(name, "nvme", 4) != 0) return false;
    const char* digits = name + 4;
    if (*digits == '\0') return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return std::strlen(digits) <= 10;
}

int openDevice(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

extern "C" int32_t tavrick_nvme_smart_parse(const uint8_t* page, size_t length, tavrick_nvme_smart* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!page || length < TAVRICK_NVME_SMART_LOG_SIZE) return 0;
    out->critical_warning = page[0];
    out->temperature = static_cast<std::uint16_t>(page[1] | (page[2] << 8));
    out->available_spare = page[3];
    out->available_spare_threshold = page[4];
    out->percentage_used = page[5];
    out->data_units_read = counter(page + 32);
    out->data_units_written = counter(page + 48);
    out->power_cycles = counter(page + 112);
    out->power_on_hours = counter(page + 128);
    out->unsafe_shutdowns = counter(page + 144);
    out->media_errors = counter(page + 160);
    return 1;
}

extern "C" int32_t tavrick_nvme_health(const char* root, const char* controller, tavrick_nvme_smart* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!isControllerName(controller)) return 0;

    const std::string path = tavrick::shim::rootOf(root).path("/dev/" + std::string(controller)).string();

    int fd = openDevice(path);
    if (fd < 0) return 0;
    // Only the controller's character device takes the admin command; a
    // regular file or anything else in its place is not asked.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        ::close(fd);
        return 0;
    }

    alignas(8) std::uint8_t page[TAVRICK_NVME_SMART_LOG_SIZE] = {};
    struct nvme_admin_cmd command {};
    command.opcode = getLogPageOpcode;
    command.nsid = allNamespaces;
    command.addr = reinterpret_cast<std::uintptr_t>(page);
    command.data_len = sizeof page;
    // Number of dwords minus one in the upper half, the log identifier in the
    // lower byte.
    const std::uint32_t dwords = sizeof page / 4 - 1;
    command.cdw10 = ((dwords & 0xFFFFu) << 16) | smartLogIdentifier;
    command.cdw11 = dwords >> 16;

    int result;
    do {
        result = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    // A positive result is the drive's own status code: the command failed.
    if (result != 0) return 0;
    return tavrick_nvme_smart_parse(page, sizeof page, out);
}
