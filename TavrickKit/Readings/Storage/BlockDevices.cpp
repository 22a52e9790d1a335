/*
 * Answers questions about block devices from the links and folders under /sys: where a device
 * sits, which whole disk lies beneath it, and whether it is virtual or external. Most answers
 * start from devicePath, which turns a name into its place in the device tree by text alone; the
 * other functions then read the parts of that path. Names are checked before they become part of a
 * path.
 */
#include "Readings/Storage/BlockDevices.h"

#include "Support/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

namespace tavrick::blockdevices {

namespace {
std::string lastComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a/b/c" + "../../d" → "/a/d", without touching the file system, so that
// fixture trees resolve like the real one.
std::string resolved(std::string_view base, std::string_view target) {
    if (startsWith(target, "/")) return std::filesystem::path(target).lexically_normal().string();
    // A relative target starts from the folder that holds the link, not from the link itself,
    // hence the parent path.
    std::filesystem::path folder = std::filesystem::path(base).parent_path();
    return (folder / std::filesystem::path(target)).lexically_normal().string();
}

bool isSafeName(std::string_view name) {
    // A slash or a dot name could lead out of the folder the name is joined to.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}
} // namespace

std::string trimmedBlanks(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // Malformed UTF-8 gives a negative code point and ends the trimming, so damaged bytes stay
        // in the text. The start moves only after a character has proved blank.
        if (c < 0 || !u_isblank(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stopping at the start keeps the length from going negative; a text of blanks alone gives an
    // empty string.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !u_isblank(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::optional<std::string> devicePath(const FileSystemRoot& root, std::string_view name) {
    if (!isSafeName(name)) return std::nullopt;
    // The first folder holds partitions as well as disks, the second whole disks only.
    for (std::string_view folder : {"/sys/class/block/", "/sys/block/"}) {
        std::string link = std::string(folder) + std::string(name);
        if (auto target = root.readLink(link)) return resolved(link, *target);
    }
    return std::nullopt;
}

bool isVirtual(const FileSystemRoot& root, std::string_view name) {
    if (auto path = devicePath(root, name)) return startsWith(*path, "/sys/devices/virtual/");
    // Reached when no link names the device; its folder in the virtual tree then decides.
    return isSafeName(name) && root.exists("/sys/devices/virtual/block/" + std::string(name));
}

std::optional<std::string> wholeDisk(const FileSystemRoot& root, std::string_view name) {
    std::string current(name);
    // Stacked devices (a file system on LVM on an encrypted partition) are
    // followed a few levels down, never round in circles.
    for (int depth = 0; depth < 8; ++depth) {
        auto path = devicePath(root, current);
        if (!path) return std::nullopt;
        // A partition's folder lies inside its disk's folder. For "dm-0" on "sda3", the first
        // round moves to "sda3" through its slaves, and the second finds the partition file and
        // returns "sda".
        if (root.exists(*path + "/partition"))
            return lastComponent(std::filesystem::path(*path).parent_path().string());
        if (!startsWith(*path, "/sys/devices/virtual/")) return current;
        auto below = root.list(*path + "/slaves");
        // A virtual device with nothing beneath it counts as a whole disk itself.
        if (below.empty()) return current;
        // With several members, only the first one listed is followed.
        current = below.front();
    }
    return std::nullopt;
}

bool isExternal(const FileSystemRoot& root, std::string_view disk) {
    if (!isSafeName(disk)) return false;
    // The removable flag alone is enough; a missing or 0 flag leaves the decision to the device
    // path.
    if (root.readInt("/sys/block/" + std::string(disk) + "/removable").value_or(0) == 1) return true;
    auto path = devicePath(root, disk);
    if (!path) return false;
    // USB host and hub folders are "usb1", "usb2"...; FireWire nodes "fw0"...
    for (auto piece : split(*path, '/')) {
        if (startsWith(piece, "usb")) return true;
        // The digit is required so that "fw0" matches and a folder such as "fwnode" doesn't.
        if (startsWith(piece, "fw") && piece.size() > 2 && piece[2] >= '0' && piece[2] <= '9') return true;
    }
    return false;
}

std::optional<std::string> nameOfNumber(const FileSystemRoot& root, std::string_view majorMinor) {
    if (!isSafeName(majorMinor)) return std::nullopt;
    std::string link = "/sys/dev/block/" + std::string(majorMinor);
    auto target = root.readLink(link);
    if (!target) return std::nullopt;
    // A link "/sys/dev/block/8:1" whose target ends in "/sda/sda1" gives "sda1".
    return lastComponent(resolved(link, *target));
}

} // namespace tavrick::blockdevices
