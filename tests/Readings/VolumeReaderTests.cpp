#include "Readings/VolumeReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavrick;
using tavrick::test::TempDir;

namespace {

struct FakeStatVfs {
    std::map<std::string, struct statvfs> answers;
    std::vector<std::string> asked;

    void set(const std::string& path, unsigned long blocks, unsigned long available, unsigned long unit = 4096) {
        struct statvfs s {};
        s.f_frsize = unit;
        s.f_bsize = unit;
        s.f_blocks = blocks;
        s.f_bfree = available;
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
        {"/", "overlay", "overlay", false},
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
        VolumeReader::Mount m{c.path, "8:1", c.type, c.source};
        EXPECT_EQ(VolumeReader::qualifies(m), c.expected) << c.path << " " << c.type;
    }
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

TEST(VolumeReader, ThisMachinesRootMatchesStatvfs) {
    auto volumes = VolumeReader::read(FileSystemRoot());
    ASSERT_FALSE(volumes.empty());
    const auto& root = volumes[0];
    ASSERT_TRUE(root.isRoot);
    EXPECT_EQ(root.url, "file:///");
    struct statvfs s {};
    ASSERT_EQ(::statvfs("/", &s), 0);
    EXPECT_EQ(root.total, static_cast<std::int64_t>(s.f_blocks * s.f_frsize));
    EXPECT_LE(root.free, root.available);
    for (const auto& v : volumes) EXPECT_GT(v.total, 0) << v.url;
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
