#include "Readings/Storage/VolumeReader.h"

#include "Readings/Storage/BlockDevices.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <set>

#include <unistd.h>

namespace tavrick {

namespace {

// The mount table escapes space, tab, line feed and backslash as a backslash
// and three octal digits ("\040").
std::string unescapeOctal(std::string_view text) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
            octal(text[i + 3])) {
            int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// udev names links after labels with unsafe bytes written "\x2f".
std::string unescapeHex(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

bool isUnder(std::string_view path, std::string_view folder) {
    return path == folder || (startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// File systems reached over a network: never local, whatever their source.
const std::set<std::string, std::less<>> networkTypes = {
    "nfs",  "nfs4",      "cifs",   "smb3",      "smbfs",      "ncpfs",      "ceph",    "glusterfs",
    "9p",   "virtiofs",  "afs",    "lustre",    "fuse.sshfs", "fuse.rclone", "davfs",  "fuse.s3fs",
};

// "fuse", "fuseblk" and "fuse.<name>": file systems served by a program,
// which any user may mount.
bool isFuse(std::string_view type) {
    return type == "fuse" || type == "fuseblk" || startsWith(type, "fuse.");
}

// Read-only system images (snap packages, live media): always full, never a
// place for a person's files.
const std::set<std::string, std::less<>> imageTypes = {"squashfs", "erofs"};

// Local file systems whose source is not a device path ("rpool/ROOT").
const std::set<std::string, std::less<>> poolTypes = {"zfs"};

// The system's own mounts, left out like the platform's hidden system
// volumes: boot and firmware partitions, the kernel's trees, run-time state
// (removable media mounted under /run/media excepted), packaged images and
// container storage.
constexpr std::array<std::string_view, 11> systemFolders = {
    "/boot", "/efi",  "/proc",          "/sys",            "/dev",             "/run",
    "/snap", "/var/snap", "/var/lib/snapd", "/var/lib/docker", "/var/lib/containers",
};

// The folders of the system's own hierarchy. A storage pool's datasets
// mounted here (one per folder on a root installed on a pool) are the
// system's, and share the pool's space: they are the pool's one volume.
// Elsewhere (a person's home, a media folder, a folder of its own) a dataset
// holds somebody's data and is a volume of its own.
constexpr std::array<std::string_view, 9> systemHierarchy = {
    "/usr", "/var", "/opt", "/srv", "/root", "/tmp", "/etc", "/nix", "/gnu",
};

bool inSystemHierarchy(const std::string& path) {
    if (path == "/") return true;
    return std::any_of(systemHierarchy.begin(), systemHierarchy.end(),
                       [&](std::string_view folder) { return isUnder(path, folder); });
}

// What makes two mounts one volume: the file system's device number, or for
// a pool's dataset in the system's folders, the pool ("rpool" of
// "rpool/ROOT/ubuntu").
std::string volumeKey(const VolumeReader::Mount& mount) {
    if (poolTypes.count(mount.fsType) && inSystemHierarchy(mount.path))
        return "pool " + mount.fsType + " " + mount.source.substr(0, mount.source.find('/'));
    return mount.device;
}

std::string lastPathComponent(const std::string& path) {
    if (path == "/") return "/";
    std::string_view view(path);
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    auto slash = view.rfind('/');
    return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

std::int64_t bytes(unsigned long count, unsigned long unit) {
    unsigned __int128 product = static_cast<unsigned __int128>(count) * unit;
    constexpr auto max = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(product > max ? max : product);
}

std::string canonical(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// The label of the file system on a block device, from the links udev keeps
// in /dev/disk/by-label.
std::optional<std::string> label(const FileSystemRoot& root, const std::string& deviceName) {
    for (const auto& entry : root.list("/dev/disk/by-label")) {
        auto target = root.readLink("/dev/disk/by-label/" + entry);
        if (!target) continue;
        if (lastPathComponent(*target) == deviceName) return utf8Repaired(unescapeHex(entry));
    }
    return std::nullopt;
}

// The kernel's name of the mounted block device: from the device number, else
// from the source path ("/dev/mapper/root" links to "../dm-0").
std::optional<std::string> deviceName(const FileSystemRoot& root, const VolumeReader::Mount& mount) {
    if (auto name = blockdevices::nameOfNumber(root, mount.device)) return name;
    if (!startsWith(mount.source, "/dev/")) return std::nullopt;
    if (auto target = root.readLink(mount.source)) return lastPathComponent(*target);
    return lastPathComponent(mount.source);
}

// Whether something other than a folder is mounted at `path` (a missing
// mount point counts as a folder).
bool isFile(const FileSystemRoot& root, const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(root.path(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

} // namespace

std::vector<VolumeReader::Mount> VolumeReader::parseMountTable(std::string_view text) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<Mount> mounts;
    for (auto line : split(text, '\n')) {
        auto f = split(line, ' ');
        if (f.size() < 10) continue;
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 2 >= f.size()) continue;
        Mount m;
        m.id = std::string(f[0]);
        m.parent = std::string(f[1]);
        m.device = std::string(f[2]);
        m.path = unescapeOctal(f[4]);
        m.fsType = unescapeOctal(f[dash + 1]);
        m.source = unescapeOctal(f[dash + 2]);
        if (dash + 3 < f.size()) m.superOptions = unescapeOctal(f[dash + 3]);
        if (m.path.empty() || m.path.front() != '/') continue;
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::uint32_t VolumeReader::currentUser() {
    return static_cast<std::uint32_t>(::getuid());
}

std::optional<std::uint32_t> VolumeReader::fuseOwner(const Mount& mount) {
    if (!isFuse(mount.fsType)) return std::nullopt;
    constexpr std::string_view key = "user_id=";
    for (auto option : split(mount.superOptions, ','))
        if (startsWith(option, key)) return parseWholeNumber<std::uint32_t>(option.substr(key.size()));
    return std::nullopt;
}

bool VolumeReader::qualifies(const Mount& mount, std::uint32_t user) {
    // The root file system is always listed, whatever it is mounted from: an
    // overlay or a tmpfs in a container, a network root, a pool.
    if (mount.path == "/") return true;
    // Local: a file system on a block device, or a local storage pool.
    if (networkTypes.count(mount.fsType) || imageTypes.count(mount.fsType)) return false;
    // Another user's FUSE mount is theirs, whatever device it names.
    if (isFuse(mount.fsType)) {
        const auto owner = fuseOwner(mount);
        if (!owner || (*owner != user && *owner != 0)) return false;
    }
    if (!startsWith(mount.source, "/dev/") && !poolTypes.count(mount.fsType)) return false;
    if (isUnder(mount.path, "/run/media")) return true;
    for (auto folder : systemFolders)
        if (isUnder(mount.path, folder)) return false;
    return true;
}

std::vector<VolumeReader::Mount> VolumeReader::mounts(const FileSystemRoot& root, std::uint32_t user) {
    auto text = root.readText("/proc/self/mountinfo");
    if (!text) return {};
    std::vector<Mount> all = parseMountTable(*text);
    std::vector<Mount> local;
    std::copy_if(all.begin(), all.end(), std::back_inserter(local),
                 [user](const Mount& mount) { return qualifies(mount, user); });

    // The root that is seen is the one on top: a file system mounted on "/"
    // over another (the early boot's rootfs under the real root) is the
    // parent of the one above it.
    const Mount* top = nullptr;
    for (const auto& m : local) {
        if (m.path != "/") continue;
        const bool covered = std::any_of(local.begin(), local.end(), [&](const Mount& o) {
            return &o != &m && o.path == "/" && o.parent == m.id && !m.id.empty();
        });
        if (!covered) top = &m;
    }

    // A file system mounted more than once (bind mounts, the subvolumes of
    // one btrfs volume, which share its device number) is one volume, and so
    // are the datasets of one pool in the system's folders: listed at its
    // first mount point, the root's own mount winning. A file bound onto a
    // file (a container's /etc/hosts) is no volume at all.
    std::set<std::string> seen;
    if (top) seen.insert({top->device, volumeKey(*top)});
    std::vector<Mount> out;
    for (const auto& m : local) {
        if (m.path == "/") {
            if (&m == top) out.push_back(m);
            continue;
        }
        if (isFile(root, m.path)) continue;
        const std::string key = volumeKey(m);
        if (seen.count(m.device) || seen.count(key)) continue;
        seen.insert({m.device, key});
        out.push_back(m);
    }
    return out;
}

std::vector<std::string> VolumeReader::mountedURLs(const FileSystemRoot& root) {
    std::vector<std::string> urls;
    for (const auto& m : mounts(root)) urls.push_back(directoryURL(m.path));
    return urls;
}

std::optional<VolumeReader::Values> VolumeReader::values(const FileSystemRoot& root, const Mount& mount,
                                                         const StatVfs& statfs) {
    auto stats = statfs(mount.path);
    if (!stats) return std::nullopt;
    const unsigned long unit = stats->f_frsize ? stats->f_frsize : stats->f_bsize;

    Values v;
    // Space as df counts it: used is every block in use (blocks − free
    // blocks), available what an unprivileged writer may still take. The
    // blocks kept back for root (5 % of an ext4 volume unless tuned) are in
    // neither, so the capacity is used + available: the reading's used
    // (total − available) is then df's "Used" and its used share df's
    // "Use%". Linux frees no purgeable space on demand, so available is all
    // there is.
    const auto blocksInUse = stats->f_blocks > stats->f_bfree ? stats->f_blocks - stats->f_bfree : 0;
    v.availableCapacity = bytes(stats->f_bavail, unit);
    v.totalCapacity = saturatingSum(bytes(blocksInUse, unit), *v.availableCapacity);
    v.localizedFormatDescription = utf8Repaired(mount.fsType);
    v.isRootFileSystem = mount.path == "/";
    v.isBrowsable = true;
    if (auto name = deviceName(root, mount)) {
        if (auto text = label(root, *name); text && !text->empty()) v.localizedName = text;
        if (auto disk = blockdevices::wholeDisk(root, *name)) {
            const bool external = blockdevices::isExternal(root, *disk);
            v.isInternal = !external;
            v.isEjectable = external;
        }
    }
    return v;
}

std::optional<VolumeReading> VolumeReader::reading(const std::string& url, const std::string& path,
                                                   const Values& values) {
    if (values.isBrowsable == false) return std::nullopt;
    if (!values.totalCapacity || *values.totalCapacity < 1) return std::nullopt;
    VolumeReading r;
    r.url = url;
    r.total = *values.totalCapacity;
    r.available = values.availableCapacityForImportantUsage.value_or(values.availableCapacity.value_or(0));
    r.free = std::min(values.availableCapacity.value_or(0), r.available);
    // Mount points are bytes; names are shown as text.
    r.name = values.localizedName ? *values.localizedName
             : values.name        ? *values.name
                                  : utf8Repaired(lastPathComponent(path));
    r.format = values.localizedFormatDescription;
    r.isInternal = values.isInternal.value_or(false);
    r.isEjectable = values.isEjectable.value_or(false);
    r.isRoot = values.isRootFileSystem.value_or(false);
    return r;
}

void VolumeReader::sort(std::vector<VolumeReading>& volumes) {
    std::vector<std::pair<std::string, VolumeReading>> keyed;
    keyed.reserve(volumes.size());
    for (auto& v : volumes) keyed.emplace_back(canonical(v.name), std::move(v));
    // UTF-8 bytes compare in code-point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isRoot != b.second.isRoot) return a.second.isRoot;
        return a.first < b.first;
    });
    volumes.clear();
    for (auto& [key, v] : keyed) volumes.push_back(std::move(v));
}

std::vector<VolumeReading> VolumeReader::read(const FileSystemRoot& root, const StatVfs& statfs, std::uint32_t user) {
    std::vector<VolumeReading> volumes;
    for (const auto& mount : mounts(root, user)) {
        auto v = values(root, mount, statfs);
        if (!v) continue;
        if (auto r = reading(directoryURL(mount.path), mount.path, *v)) volumes.push_back(std::move(*r));
    }
    sort(volumes);
    return volumes;
}

std::vector<VolumeReading> VolumeReader::read(const FileSystemRoot& root) {
    return read(root, [&root](const std::string& path) -> std::optional<struct statvfs> {
        struct statvfs stats {};
        if (::statvfs(root.path(path).c_str(), &stats) != 0) return std::nullopt;
        return stats;
    });
}

} // namespace tavrick
