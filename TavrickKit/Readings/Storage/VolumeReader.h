#pragma once

#include "Support/FileSystemRoot.h"
#include "Readings/Storage/VolumeReading.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The mounted local volumes with their space, the root volume first, then by
// name. The root file system is listed whatever it is mounted from; every
// other volume is a local file system on a block device or pool, listed once
// however often it is mounted; the datasets of one pool mounted in the
// system's own folders are the pool's one volume. Used and available space are what df shows.
// A FUSE file system is this user's or the system's to list only when the
// user or root mounted it (its "user_id="): any local user may mount one,
// name it after any device and report any size, and another user's would
// otherwise become a volume, and a history series, in everyone's views.
struct VolumeReader {
    // The file-system statistics of a mount point (statvfs); nothing when
    // they cannot be read. Tests put a fake in its place.
    using StatVfs = std::function<std::optional<struct statvfs>(const std::string& path)>;

    // One line of the mount table.
    struct Mount {
        // The mount point, unescaped.
        std::string path;
        // "major:minor" of the mounted file system.
        std::string device;
        std::string fsType;
        // The mounted device ("/dev/sda1") or whatever stands in its place.
        std::string source;
        // The mount's id and the id of the mount it sits on.
        std::string id;
        std::string parent;
        // The file system's own options ("rw,user_id=1000,group_id=1000").
        std::string superOptions = {};
    };

    // A volume's values, each absent when it is not known.
    struct Values {
        std::optional<std::string> name;
        std::optional<std::string> localizedName;
        std::optional<std::int64_t> totalCapacity;
        // Space available when purgeable space is freed first.
        std::optional<std::int64_t> availableCapacityForImportantUsage;
        std::optional<std::int64_t> availableCapacity;
        std::optional<std::string> localizedFormatDescription;
        std::optional<bool> isInternal;
        std::optional<bool> isEjectable;
        std::optional<bool> isRootFileSystem;
        std::optional<bool> isBrowsable;
    };

    // The user whose volumes are listed: this process's.
    static std::uint32_t currentUser();

    // Never fails: an empty list is a valid result.
    static std::vector<VolumeReading> read(const FileSystemRoot& root);
    static std::vector<VolumeReading> read(const FileSystemRoot& root, const StatVfs& statfs,
                                           std::uint32_t user = currentUser());

    // Every line of a /proc/self/mountinfo text, in table order; malformed
    // lines are left out.
    static std::vector<Mount> parseMountTable(std::string_view text);
    // Whether a mount is the root file system or a local volume a person
    // would look at: for a FUSE file system, one that `user` or root mounted.
    static bool qualifies(const Mount& mount, std::uint32_t user = currentUser());
    // The user who mounted a FUSE file system ("user_id=" among its
    // options); nothing for another kind, or one that does not say.
    static std::optional<std::uint32_t> fuseOwner(const Mount& mount);
    // The qualifying mounts of the mount table, in table order, each file
    // system once, each pool's system datasets once; files bound onto files
    // left out.
    static std::vector<Mount> mounts(const FileSystemRoot& root, std::uint32_t user = currentUser());
    // Their directory URLs.
    static std::vector<std::string> mountedURLs(const FileSystemRoot& root);

    // The values of one mount.
    static std::optional<Values> values(const FileSystemRoot& root, const Mount& mount, const StatVfs& statfs);
    // The reading of one volume from its values; nothing when it is not
    // browsable or reports no capacity.
    static std::optional<VolumeReading> reading(const std::string& url, const std::string& path,
                                                const Values& values);

    // Root first, then names in code-point order after canonical composition.
    static void sort(std::vector<VolumeReading>& volumes);
};

} // namespace tavrick
