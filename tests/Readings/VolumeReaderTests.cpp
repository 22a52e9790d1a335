#include "Readings/Storage/VolumeReader.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"
#include "Support/ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <limits>
#include <map>

using namespace tavrick;
using tavrick::test::TempDir;

namespace {

struct FakeStatVfs {
    std::map<std::string, struct statvfs> answers;
    std::vector<std::string> asked;

    // `free` is the free blocks, root's reserve included; the same as
    // `available` when not given.
    void set(const std::string& path, unsigned long blocks, unsigned long available, unsigned long unit = 4096,
             std::optional<unsigned long> free = std::nullopt) {
        struct statvfs s {};
        s.f_frsize = unit;
        s.f_bsize = unit;
        s.f_blocks = blocks;
        s.f_bfree = free.value_or(available);
        s.f_bavail = available;
        answers[path] = s;
    }
    VolumeReader::StatVfs function() {
        return [this](const std::string& path) -> std::optional<struct statvfs> {
            asked.push_back(path);
            auto it = answers.find(path);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::vector<std::string> namesOf(const std::vector<VolumeReading>& volumes) {
    std::vector<std::string> names;
    for (const auto& v : volumes) names.push_back(v.name);
    return names;
}

std::string mountLine(int id, const std::string& device, const std::string& path, const std::string& type,
                      const std::string& source) {
    return std::to_string(id) + " 1 " + device + " / " + path + " rw,relatime shared:1 - " + type + " " + source +
           " rw\n";
}

VolumeReading readingOf(const VolumeReader::Values& values, const std::string& path = "/media/x") {
    auto r = VolumeReader::reading(directoryURL(path), path, values);
    EXPECT_TRUE(r.has_value());
    return r.value_or(VolumeReading{});
}

} // namespace

TEST(VolumeReader, LaptopListsRootThenTheUSBStick) {
    FakeStatVfs statfs;
    statfs.set("/", 124895574, 80000000);
    statfs.set("/media/me/USB STICK", 7831552, 7000000, 4096);
    statfs.set("/boot/efi", 130000, 120000);
    const FileSystemRoot root(test::fixturePath("laptop"));
    auto volumes = VolumeReader::read(root, statfs.function());
    ASSERT_EQ(volumes.size(), 2u);

    const auto& system = volumes[0];
    EXPECT_EQ(system.url, "file:///");
    EXPECT_EQ(system.name, "/");
    EXPECT_EQ(system.total, 124895574LL * 4096);
    EXPECT_EQ(system.available, 80000000LL * 4096);
    EXPECT_EQ(system.free, system.available);
    EXPECT_EQ(system.format, "ext4");
    EXPECT_TRUE(system.isRoot);
    EXPECT_TRUE(system.isInternal);
    EXPECT_FALSE(system.isEjectable);

    const auto& stick = volumes[1];
    EXPECT_EQ(stick.url, "file:///media/me/USB%20STICK/");
    EXPECT_EQ(stick.name, "USB STICK"); // the file system's label
    EXPECT_EQ(stick.format, "vfat");
    EXPECT_FALSE(stick.isRoot);
    EXPECT_FALSE(stick.isInternal);
    EXPECT_TRUE(stick.isEjectable);

    // Pseudo, network, image, boot and bound-again mounts are not even asked.
    EXPECT_EQ(statfs.asked, (std::vector<std::string>{"/", "/media/me/USB STICK"}));
    EXPECT_EQ(VolumeReader::mountedURLs(root),
              (std::vector<std::string>{"file:///", "file:///media/me/USB%20STICK/"}));
}

TEST(VolumeReader, MountTableUnescapesOddCharacters) {
    auto mounts = VolumeReader::parseMountTable(
        "40 1 8:1 / /media/a\\040b\\011c\\134d\\012e rw shared:1 master:2 - ext4 /dev/sd\\040a1 rw\n"
        "41 1 8:2 / /plain rw - xfs /dev/sda2 rw\n"
        "garbage line\n"
        "42 1 8:3 / relative rw - ext4 /dev/sda3 rw\n"
        "43 1 8:4 / /no-dash rw ext4 /dev/sda4 rw x y z\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].path, "/media/a b\tc\\d\ne");
    EXPECT_EQ(mounts[0].source, "/dev/sd a1");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].device, "8:1");
    EXPECT_EQ(mounts[0].id, "40");
    EXPECT_EQ(mounts[0].parent, "1");
    EXPECT_EQ(mounts[1].path, "/plain");
    EXPECT_EQ(mounts[1].fsType, "xfs");
}

TEST(VolumeReader, OnlyLocalBrowsableFileSystemsQualify) {
    struct Case {
        const char* path;
        const char* type;
        const char* source;
        bool expected;
    };
    const Case cases[] = {
        {"/", "ext4", "/dev/nvme0n1p2", true},
        {"/", "zfs", "rpool/ROOT/debian", true},
        // The root whatever its source.
        {"/", "overlay", "overlay", true},
        {"/", "tmpfs", "rootfs", true},
        {"/", "nfs4", "server:/roots/a", true},
        {"/", "ext4", "/dev/mapper/vg-root", true},
        {"/", "ext4", "/dev/root", true},
        {"/var/lib/docker/overlay2/x/merged", "overlay", "overlay", false},
        {"/home", "btrfs", "/dev/mapper/root", true},
        {"/run/media/me/CARD", "exfat", "/dev/mmcblk0p1", true},
        {"/run/user/1000/doc", "fuse.portal", "portal", false},
        {"/run/lock", "tmpfs", "tmpfs", false},
        {"/mnt/nas", "nfs4", "nas:/export", false},
        {"/mnt/share", "cifs", "//server/share", false},
        {"/mnt/remote", "fuse.sshfs", "me@host:/", false},
        {"/dev/shm", "tmpfs", "tmpfs", false},
        {"/boot", "ext4", "/dev/sda1", false},
        {"/boot/efi", "vfat", "/dev/sda2", false},
        {"/bootstrap", "ext4", "/dev/sda5", true},
        {"/efi", "vfat", "/dev/sda2", false},
        {"/snap/core22/1380", "squashfs", "/dev/loop0", false},
        {"/media/live", "squashfs", "/dev/sr0", false},
        {"/var/lib/docker/btrfs", "btrfs", "/dev/sda3", false},
        {"/media/dvd", "iso9660", "/dev/sr0", true},
        {"/mnt/windows", "fuseblk", "/dev/nvme0n1p3", true},
        {"/sys/fs/cgroup", "cgroup2", "cgroup2", false},
    };
    for (const auto& c : cases) {
        // As root mounts them (a FUSE file system names the user who did).
        VolumeReader::Mount m{c.path, "8:1", c.type, c.source, "40", "1", "rw,user_id=0,group_id=0"};
        EXPECT_EQ(VolumeReader::qualifies(m), c.expected) << c.path << " " << c.type;
    }
}

// Any local user may mount a FUSE file system, name any device as its
// source and report any size; with allow_other everyone may read its
// statistics. Only the user's own and the system's (mounted by root) are
// this user's volumes; another user's is neither listed nor asked about.
TEST(VolumeReader, FuseMountsAreTheUsersOwnOrTheSystemsOnly) {
    TempDir dir;
    const auto fuseLine = [](int id, const std::string& device, const std::string& path, const std::string& type,
                             const std::string& source, const std::string& options) {
        return std::to_string(id) + " 1 " + device + " / " + path + " rw,nosuid,nodev,relatime shared:9 - " + type +
               " " + source + " " + options + "\n";
    };
    dir.write("/proc/self/mountinfo",
              mountLine(1, "259:2", "/", "ext4", "/dev/nvme0n1p2") +
                  fuseLine(2, "0:51", "/media/me/WINDOWS", "fuseblk", "/dev/sdb1",
                           "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096") +
                  fuseLine(3, "0:52", "/home/me/stick", "fuseblk", "/dev/sdc1", "rw,user_id=1000,group_id=1000") +
                  fuseLine(4, "0:53", "/home/bob/fake", "fuse.fakefs", "/dev/sda9",
                           "rw,user_id=1001,group_id=1001,allow_other") +
                  fuseLine(5, "0:54", "/home/bob/big", "fuseblk", "/dev/sdd1", "rw,user_id=1001,group_id=1001") +
                  fuseLine(6, "0:55", "/mnt/unsaid", "fuse", "/dev/sde1", "rw,allow_other") +
                  fuseLine(7, "0:56", "/mnt/odd", "fuse.x", "/dev/sdf1", "rw,user_id=-1,group_id=0"));
    FakeStatVfs statfs;
    for (const char* path : {"/", "/media/me/WINDOWS", "/home/me/stick", "/home/bob/fake", "/home/bob/big",
                             "/mnt/unsaid", "/mnt/odd"})
        statfs.set(path, 1000000, 500000);
    const FileSystemRoot root(dir.path());
    EXPECT_EQ(namesOf(VolumeReader::read(root, statfs.function(), 1000)),
              (std::vector<std::string>{"/", "WINDOWS", "stick"}));
    EXPECT_EQ(statfs.asked, (std::vector<std::string>{"/", "/media/me/WINDOWS", "/home/me/stick"}));
    // Bob sees his own and the system's, not this user's.
    EXPECT_EQ(namesOf(VolumeReader::read(root, statfs.function(), 1001)),
              (std::vector<std::string>{"/", "WINDOWS", "big", "fake"}));
}

TEST(VolumeReader, EachFileSystemOnceTheRootWinning) {
    TempDir dir;
    dir.write("/proc/self/mountinfo", mountLine(1, "8:2", "/srv/data", "ext4", "/dev/sda2") +
                                          mountLine(2, "8:2", "/", "ext4", "/dev/sda2") +
                                          mountLine(3, "8:3", "/data", "xfs", "/dev/sda3") +
                                          mountLine(4, "8:3", "/data2", "xfs", "/dev/sda3") +
                                          mountLine(5, "8:2", "/etc/hosts", "ext4", "/dev/sda2"));
    auto mounts = VolumeReader::mounts(FileSystemRoot(dir.path()));
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].path, "/");
    EXPECT_EQ(mounts[1].path, "/data");
}

TEST(VolumeReader, VolumesWithoutCapacityOrStatisticsAreLeftOut) {
    TempDir dir;
    dir.write("/proc/self/mountinfo", mountLine(1, "8:1", "/", "ext4", "/dev/sda1") +
                                          mountLine(2, "8:2", "/empty", "ext4", "/dev/sda2") +
                                          mountLine(3, "8:3", "/gone", "ext4", "/dev/sda3"));
    FakeStatVfs statfs;
    statfs.set("/", 1000, 10);
    statfs.set("/empty", 0, 0);
    auto volumes = VolumeReader::read(FileSystemRoot(dir.path()), statfs.function());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].isRoot);
    // Nothing is known of the device: neither internal nor ejectable.
    EXPECT_FALSE(volumes[0].isInternal);
    EXPECT_FALSE(volumes[0].isEjectable);

    EXPECT_TRUE(VolumeReader::read(FileSystemRoot(TempDir().path()), statfs.function()).empty());
}

TEST(VolumeReader, ReadingRulesForSpaceAndNames) {
    VolumeReader::Values v;
    v.totalCapacity = 1000;
    auto r = readingOf(v);
    EXPECT_EQ(r.available, 0);
    EXPECT_EQ(r.free, 0);
    EXPECT_EQ(r.name, "x");
    EXPECT_FALSE(r.format);

    v.availableCapacity = 300;
    v.availableCapacityForImportantUsage = 500;
    r = readingOf(v);
    EXPECT_EQ(r.available, 500);
    EXPECT_EQ(r.free, 300);

    v.availableCapacityForImportantUsage = 200;
    r = readingOf(v);
    EXPECT_EQ(r.available, 200);
    EXPECT_EQ(r.free, 200);

    v.availableCapacityForImportantUsage.reset();
    v.name = "Data";
    r = readingOf(v);
    EXPECT_EQ(r.available, 300);
    EXPECT_EQ(r.name, "Data");
    v.localizedName = "Daten";
    EXPECT_EQ(readingOf(v).name, "Daten");

    v.isBrowsable = false;
    EXPECT_FALSE(VolumeReader::reading("file:///x/", "/x", v));
    v.isBrowsable.reset();
    v.totalCapacity = 0;
    EXPECT_FALSE(VolumeReader::reading("file:///x/", "/x", v));
}

TEST(VolumeReader, RootFirstThenNamesByCodePointAfterComposition) {
    auto make = [](std::string name, bool root = false) {
        VolumeReading v;
        v.url = directoryURL("/" + name);
        v.name = std::move(name);
        v.isRoot = root;
        return v;
    };
    // "é" composed and decomposed compare equal, so they keep their order.
    std::vector<VolumeReading> volumes = {make("zeta"), make("Zulu"), make("caf\u00e9 2"), make("cafe\u0301 1"),
                                          make("system", true), make("Alpha"), make("caf\u00e9 1")};
    VolumeReader::sort(volumes);
    EXPECT_EQ(namesOf(volumes), (std::vector<std::string>{"system", "Alpha", "Zulu", "cafe\u0301 1", "caf\u00e9 1",
                                                          "caf\u00e9 2", "zeta"}));
}

// Used and available as df shows them: used = (blocks − free blocks) × unit,
// available = blocks available to users × unit. Root's reserve counts as
// neither, so the total is their sum and the used share is df's "Use%".
TEST(VolumeReader, SpaceIsWhatDfShows) {
    struct Case {
        const char* name;
        unsigned long blocks, free, available, unit;
        std::int64_t total, used, availableBytes;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto huge = std::numeric_limits<unsigned long>::max();
    const Case cases[] = {
        {"ext4 with root's 5 %", 1000, 600, 550, 4096, 950 * 4096, 400 * 4096, 550 * 4096},
        {"no reserve", 1000, 600, 600, 4096, 1000 * 4096, 400 * 4096, 600 * 4096},
        {"full for users, reserve left", 1000, 50, 0, 4096, 950 * 4096, 950 * 4096, 0},
        {"empty", 1000, 1000, 950, 1024, 950 * 1024, 0, 950 * 1024},
        {"more free than blocks", 100, 120, 120, 512, 120 * 512, 0, 120 * 512},
        {"bytes past 64 bits", huge, 0, huge, 4096, max, max, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStatVfs statfs;
        statfs.set("/data", c.blocks, c.available, c.unit, c.free);
        auto values = VolumeReader::values(FileSystemRoot("/nonexistent"), {"/data", "8:1", "ext4", "/dev/sda1", "40", "1"},
                                           statfs.function());
        ASSERT_TRUE(values);
        auto r = VolumeReader::reading("file:///data/", "/data", *values);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->total, c.total);
        EXPECT_EQ(r->available, c.availableBytes);
        EXPECT_EQ(r->free, c.availableBytes);
        if (c.total != max) {
            EXPECT_EQ(r->used(), c.used);
        }
    }

    // df's Use% for the ext4 case: 400 of 950 blocks, rounded up to 43 %.
    FakeStatVfs statfs;
    statfs.set("/", 1000, 550, 4096, 600);
    auto values = VolumeReader::values(FileSystemRoot("/nonexistent"), {"/", "8:1", "ext4", "/dev/sda1", "27", "1"},
                                       statfs.function());
    ASSERT_TRUE(values);
    EXPECT_DOUBLE_EQ(VolumeReader::reading("file:///", "/", *values)->usedFraction(), 400.0 / 950.0);

    // Without a fragment size the block size is the unit, as df takes it.
    struct statvfs old {};
    old.f_bsize = 2048;
    old.f_blocks = 10;
    old.f_bfree = 4;
    old.f_bavail = 3;
    values = VolumeReader::values(FileSystemRoot("/nonexistent"), {"/", "8:1", "ext4", "/dev/sda1", "27", "1"},
                                  [&](const std::string&) { return std::optional(old); });
    ASSERT_TRUE(values);
    EXPECT_EQ(values->totalCapacity, 9 * 2048);
    EXPECT_EQ(values->availableCapacity, 3 * 2048);
}

// A container: the root is an overlay, the host's disk is bound in for a
// folder and for single files.
TEST(VolumeReader, ContainerRootOnAnOverlayIsListed) {
    TempDir dir;
    dir.write("/proc/self/mountinfo",
              "600 500 0:52 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
              "601 600 0:55 / /proc rw - proc proc rw\n"
              "602 600 0:56 / /dev rw - tmpfs tmpfs rw\n"
              "610 600 8:1 /var/lib/docker/containers/c1/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
              "611 600 8:1 /var/lib/docker/containers/c1/resolv.conf /etc/resolv.conf rw - ext4 /dev/sda1 rw\n"
              "612 600 8:1 /srv/shared /data rw - ext4 /dev/sda1 rw\n");
    dir.write("/etc/hosts", "127.0.0.1 localhost\n");
    dir.write("/etc/resolv.conf", "nameserver 192.0.2.53\n");
    FakeStatVfs statfs;
    statfs.set("/", 50000, 20000, 4096, 25000);
    statfs.set("/data", 50000, 20000, 4096, 25000);
    statfs.set("/etc/hosts", 50000, 20000, 4096, 25000);
    auto volumes = VolumeReader::read(FileSystemRoot(dir.path()), statfs.function());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].url, "file:///");
    EXPECT_TRUE(volumes[0].isRoot);
    EXPECT_EQ(volumes[0].format, "overlay");
    EXPECT_EQ(volumes[0].used(), 25000LL * 4096);
    EXPECT_EQ(volumes[1].url, "file:///data/");
    EXPECT_EQ(statfs.asked, (std::vector<std::string>{"/", "/data"}));
}

// The early boot's root file system stays mounted under the real one: the
// root that is seen is the one on top, whatever their order in the table.
TEST(VolumeReader, TheRootOnTopIsTheOneListed) {
    for (bool topFirst : {false, true}) {
        const std::string hidden = "1 1 0:1 / / rw - rootfs rootfs rw\n";
        const std::string real = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        TempDir dir;
        dir.write("/proc/self/mountinfo", topFirst ? real + hidden : hidden + real);
        auto mounts = VolumeReader::mounts(FileSystemRoot(dir.path()));
        ASSERT_EQ(mounts.size(), 1u) << topFirst;
        EXPECT_EQ(mounts[0].fsType, "ext4") << topFirst;
        EXPECT_EQ(mounts[0].source, "/dev/vda") << topFirst;
    }
}

// Subvolumes of one btrfs volume share its device number: one volume, at the
// root; a second btrfs volume is a volume of its own.
TEST(VolumeReader, BtrfsSubvolumesAreOneVolume) {
    TempDir dir;
    dir.write("/proc/self/mountinfo",
              "30 1 0:35 /@ / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,ssd,subvolid=256,subvol=/@\n"
              "31 30 0:35 /@home /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 rw,subvolid=257,subvol=/@home\n"
              "32 30 0:35 /@snapshots /.snapshots rw - btrfs /dev/nvme0n1p2 rw,subvolid=258,subvol=/@snapshots\n"
              "33 30 0:35 /@/var/lib/docker/btrfs /var/lib/docker/btrfs rw - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
              "40 30 0:41 / /mnt/backup rw,relatime shared:9 - btrfs /dev/sdb1 rw,subvolid=5,subvol=/\n");
    FakeStatVfs statfs;
    statfs.set("/", 1000000, 300000, 4096, 300000);
    statfs.set("/home", 1000000, 300000, 4096, 300000);
    statfs.set("/mnt/backup", 2000000, 1500000, 4096, 1500000);
    auto volumes = VolumeReader::read(FileSystemRoot(dir.path()), statfs.function());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].url, "file:///");
    EXPECT_EQ(volumes[0].format, "btrfs");
    EXPECT_EQ(volumes[1].url, "file:///mnt/backup/");
}

// A root installed on a ZFS pool mounts a dataset on every folder of the
// system (/srv, /usr/local, /var/lib, /var/log, /root...), each reporting the
// pool's free space: they are the pool's one volume, at the root. A person's
// home, a media folder and a second pool each hold data of their own.
TEST(VolumeReader, ZfsSystemDatasetsAreOneVolume) {
    const FileSystemRoot root(test::fixturePath("zfs-root"));
    std::vector<std::string> paths;
    for (const auto& mount : VolumeReader::mounts(root)) paths.push_back(mount.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/home/alice", "/media/alice/Films", "/tank"}));

    FakeStatVfs statfs;
    // Every dataset: its own use plus the pool's free space.
    for (const auto& mount : VolumeReader::parseMountTable(*root.readText("/proc/self/mountinfo")))
        statfs.set(mount.path, 300000, 250000);
    auto volumes = VolumeReader::read(root, statfs.function());
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[0].url, "file:///");
    EXPECT_TRUE(volumes[0].isRoot);
    EXPECT_EQ(volumes[0].format, "zfs");
    EXPECT_EQ(namesOf(volumes), (std::vector<std::string>{"/", "Films", "alice", "tank"}));
    // A dataset of the system pool elsewhere in the system still joins it,
    // whichever comes first; one in a folder of its own does not.
    TempDir dir;
    dir.write("/proc/self/mountinfo", mountLine(30, "8:2", "/", "ext4", "/dev/sda2") +
                                          mountLine(31, "0:41", "/var/lib", "zfs", "data/system") +
                                          mountLine(32, "0:42", "/opt", "zfs", "data/opt") +
                                          mountLine(33, "0:43", "/data", "zfs", "data/shared"));
    paths.clear();
    for (const auto& mount : VolumeReader::mounts(FileSystemRoot(dir.path()))) paths.push_back(mount.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/var/lib", "/data"}));
}

// The root on a device-mapper volume (LVM, encryption): named by its label,
// internal as the disk under it.
TEST(VolumeReader, RootOnADeviceMapperVolume) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
    dir.write(nvme + "/nvme0n1p3/partition", "3\n");
    dir.write(nvme + "/removable", "0\n");
    dir.mkdir("/sys/devices/virtual/block/dm-0/slaves/nvme0n1p3");
    dir.mkdir("/sys/class/block");
    dir.mkdir("/sys/block");
    dir.mkdir("/sys/dev/block");
    dir.mkdir("/dev/disk/by-label");
    fs::create_directory_symlink("../../devices/virtual/block/dm-0", dir.path() / "sys/class/block/dm-0");
    fs::create_directory_symlink("../.." + nvme.substr(4) + "/nvme0n1p3", dir.path() / "sys/class/block/nvme0n1p3");
    fs::create_directory_symlink("../.." + nvme.substr(4), dir.path() / "sys/block/nvme0n1");
    fs::create_directory_symlink("../../devices/virtual/block/dm-0", dir.path() / "sys/dev/block/254:0");
    fs::create_symlink("../../dm-0", dir.path() / "dev/disk/by-label/system");
    dir.write("/proc/self/mountinfo", "27 1 254:0 / / rw,relatime - ext4 /dev/mapper/vg-root rw\n");
    FakeStatVfs statfs;
    statfs.set("/", 1000, 550, 4096, 600);
    auto volumes = VolumeReader::read(FileSystemRoot(dir.path()), statfs.function());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "system");
    EXPECT_TRUE(volumes[0].isRoot);
    EXPECT_TRUE(volumes[0].isInternal);
    EXPECT_FALSE(volumes[0].isEjectable);
    EXPECT_EQ(volumes[0].used(), 400 * 4096);
}

namespace {

// Where `expected` (used and available bytes by volume URL, as statvfs or df
// saw them) lies outside what the reader showed just before and just after,
// widened by `unit`; empty when every volume agrees.
std::string disagreement(const std::vector<VolumeReading>& before, const std::vector<VolumeReading>& after,
                         const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& expected,
                         std::int64_t unit, const char* source) {
    auto within = [unit](std::int64_t value, std::int64_t a, std::int64_t b) {
        return value >= std::min(a, b) - unit && value <= std::max(a, b) + unit;
    };
    std::string out;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const VolumeReading& v = before[i];
        auto it = expected.find(v.url);
        if (it == expected.end()) {
            out += std::string(source) + " has no " + v.url + "\n";
            continue;
        }
        const auto [used, available] = it->second;
        if (!within(used, v.used(), after[i].used()) || !within(available, v.available, after[i].available))
            out += v.url + ": used " + std::to_string(v.used()) + " to " + std::to_string(after[i].used()) +
                   ", available " + std::to_string(v.available) + " to " + std::to_string(after[i].available) + "; " +
                   source + " " + std::to_string(used) + " and " + std::to_string(available) + "\n";
    }
    return out;
}

} // namespace

// Every volume listed on this machine shows the used and available space df
// shows for it, within one block. Other programs write while the test looks,
// so statvfs and df are asked between two readings and must fall between
// them; a few looks are allowed before a difference counts.
TEST(VolumeReader, ThisMachinesVolumesAgreeWithDf) {
    const FileSystemRoot root;
    std::string statvfsDifference = "not compared";
    std::string dfDifference = "not compared";
    for (int look = 0; look < 20 && !(statvfsDifference.empty() && dfDifference.empty()); ++look) {
        const auto volumes = VolumeReader::read(root);
        ASSERT_FALSE(volumes.empty());
        EXPECT_TRUE(volumes[0].isRoot);
        EXPECT_EQ(volumes[0].url, "file:///");

        std::map<std::string, std::string> pathOf;
        for (const auto& m : VolumeReader::mounts(root)) pathOf[directoryURL(m.path)] = m.path;

        std::map<std::string, std::pair<std::int64_t, std::int64_t>> fromStatvfs;
        std::int64_t unit = 1;
        std::vector<std::string> arguments = {"-B1", "--output=used,avail", "--"};
        for (const auto& v : volumes) {
            ASSERT_TRUE(pathOf.count(v.url)) << v.url;
            EXPECT_GT(v.total, 0) << v.url;
            EXPECT_LE(v.free, v.available) << v.url;
            struct statvfs s {};
            ASSERT_EQ(::statvfs(pathOf[v.url].c_str(), &s), 0) << v.url;
            const auto block = static_cast<std::int64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
            unit = std::max(unit, block);
            fromStatvfs[v.url] = {static_cast<std::int64_t>(s.f_blocks - s.f_bfree) * block,
                                  static_cast<std::int64_t>(s.f_bavail) * block};
            arguments.push_back(pathOf[v.url]);
        }

        // df prints a heading, then one line per path in the order given.
        auto df = runTool("/bin/df", arguments);
        ASSERT_TRUE(df) << "df failed";
        const auto after = VolumeReader::read(root);
        if (after.size() != volumes.size()) continue; // a volume came or went

        auto lines = split(trimmed(*df), '\n');
        ASSERT_EQ(lines.size(), volumes.size() + 1) << *df;
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> fromDf;
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            auto columns = splitWhitespace(lines[i + 1]);
            ASSERT_EQ(columns.size(), 2u) << lines[i + 1];
            auto used = parseWholeNumber<std::int64_t>(columns[0]);
            auto available = parseWholeNumber<std::int64_t>(columns[1]);
            ASSERT_TRUE(used && available) << lines[i + 1];
            fromDf[volumes[i].url] = {*used, *available};
        }
        statvfsDifference = disagreement(volumes, after, fromStatvfs, unit, "statvfs");
        dfDifference = disagreement(volumes, after, fromDf, unit, "df");
    }
    EXPECT_EQ(statvfsDifference, "");
    EXPECT_EQ(dfDifference, "");
}

TEST(VolumeReader, MountPointThatIsNotUTF8IsNamedWithReplacements) {
    TempDir dir;
    dir.write("/proc/self/mountinfo", mountLine(1, "8:1", "/media/bad\\377name", "ext4", "/dev/sda1"));
    FakeStatVfs statfs;
    statfs.set("/media/bad\xffname", 100, 50);
    auto volumes = VolumeReader::read(FileSystemRoot(dir.path()), statfs.function());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "bad\uFFFDname");
    EXPECT_EQ(volumes[0].url, "file:///media/bad%FFname/");
    EXPECT_NO_THROW(json::write(volumes[0].toJson()));
}
