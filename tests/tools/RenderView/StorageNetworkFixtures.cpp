/*
 * Makes storage and network figures for five sample machines, four plausible and one full of
 * broken values, and turns them into single readings or a monitor with an hour of history. Small
 * builders fill one record each, and storageFixture and networkFixture combine them for a machine.
 * storageNetworkReading keeps both results for each machine in a static map, copies them into a
 * reading and shifts the figures by step. storageNetworkMonitor feeds such readings in from oldest
 * to newest. The map has no lock, so readings must be made from one thread at a time.
 */
#include "StorageNetworkFixtures.h"

#include "FixtureNumbers.h"
#include "Fixtures.h"

#include <cmath>
#include <limits>
#include <map>

namespace tavrick::render {

namespace {

using fixtures::inf;
using fixtures::nan;
// Decimal and a double, so sizes such as 0.63 * GB can be written directly; storageVolume turns
// the product into whole bytes.
constexpr double GB = 1e9;

// A count of bytes made from a hostile rate: one that is no number, negative
// or past any count gives 0.
std::uint64_t countOf(double bytes) {
    // Converting a double that does not fit the integer type is undefined, so the range is checked
    // first. The limit of 1e19 lies below the type's maximum of about 1.8e19. A rate of 1e300
    // times 86,000 is finite but too large and gives 0, as do -5 and infinity.
    return std::isfinite(bytes) && bytes > 0 && bytes < 1e19 ? static_cast<std::uint64_t>(bytes) : 0;
}

// 4,000 characters of a name that carries line breaks, tabs and
// bidirectional overrides between its words.
std::string hostileText(const std::string& word) {
    std::string name;
    const std::string pieces[] = {word, "\n", "\u202E", "evil", "\t", "\u2066", "<b>bold</b>", "\u200F", "&amp;", "\x1b[31m"};
    // Goes round the pieces until there are at least 4000 bytes, then cuts. The limit counts
    // bytes, so the cut can land inside a piece or a multi-byte character. With "eth0" a round is
    // 40 bytes and 100 rounds fit exactly; with "Drive" it is 41, and the text ends in the middle
    // of the bold markup.
    std::size_t i = 0;
    while (name.size() < 4000) name += pieces[i++ % std::size(pieces)];
    return name.substr(0, 4000);
}

// The sizes come in as doubles and are converted without a check, so callers must pass values that
// fit a signed 64-bit count. The extreme volumes below set their fields after the call for that
// reason.
VolumeReading storageVolume(const std::string& path, const std::string& name, double total, double available,
                            std::optional<std::string> format, bool internal, bool ejectable) {
    VolumeReading v;
    v.url = directoryURL(path);
    v.name = name;
    v.total = static_cast<std::int64_t>(total);
    v.available = static_cast<std::int64_t>(available);
    // No purgeable space by default; a caller that wants some lowers free afterwards.
    v.free = v.available;
    v.format = std::move(format);
    v.isInternal = internal;
    v.isEjectable = ejectable;
    // Follows from the path alone, so exactly the volume mounted at "/" counts as the root.
    v.isRoot = path == "/";
    return v;
}

// Rates and latencies are stored as given, even when they are no numbers. Only the two totals are
// converted, unchecked, so they must be non-negative and below 2^64; the largest used here is
// 1.8e19.
DiskReading storageDisk(const std::string& id, std::optional<std::string> name, bool external, double read,
                        double write, std::optional<double> readLatency, std::optional<double> writeLatency,
                        double bytesRead, double bytesWritten) {
    DiskReading d;
    d.id = id;
    d.name = std::move(name);
    d.isExternal = external;
    d.readBytesPerSecond = read;
    d.writeBytesPerSecond = write;
    d.readLatency = readLatency;
    d.writeLatency = writeLatency;
    d.bytesRead = static_cast<std::uint64_t>(bytesRead);
    d.bytesWritten = static_cast<std::uint64_t>(bytesWritten);
    return d;
}

// Nothing is converted here, so infinite, negative and not-a-number figures reach the record
// unchanged.
DriveHealth storageDrive(const std::string& id, std::optional<std::string> model, double used, double spare,
                         std::optional<double> temperature, double read, double written, double hours, double cycles,
                         double unsafe, double errors, bool warning = false) {
    DriveHealth d;
    d.id = id;
    d.model = std::move(model);
    d.used = used;
    d.availableSpare = spare;
    // The same threshold for every drive. The second drive of the amd machine has a spare of 0.08,
    // below this, while its warning flag stays false, so the two signs of trouble can be seen
    // apart.
    d.spareThreshold = 0.1;
    d.hasWarning = warning;
    d.temperature = temperature;
    d.bytesRead = read;
    d.bytesWritten = written;
    d.powerOnHours = hours;
    d.powerCycles = cycles;
    d.unsafeShutdowns = unsafe;
    d.mediaErrors = errors;
    return d;
}

// Each interface made here is linked. Rates are stored as given, while the totals derived from
// them go through countOf, so a broken rate adds nothing to a total.
InterfaceReading networkInterface(const std::string& id, std::optional<std::string> display, InterfaceKind kind,
                                  std::optional<InterfaceMedium> medium, bool primary, double in, double out,
                                  std::optional<std::uint64_t> speed, std::vector<std::string> addresses) {
    InterfaceReading i;
    i.id = id;
    i.displayName = std::move(display);
    i.kind = kind;
    i.medium = medium;
    i.isLinked = true;
    i.isPrimary = primary;
    i.receivedPerSecond = in;
    i.sentPerSecond = out;
    // Totals as if the rates had run for a day.
    i.received = 3'200'000'000 + countOf(in * 86'000);
    // The constant gives even an idle interface a total. At 82,000 bytes a second the day adds
    // 7.052e9, giving 7.462e9. The sum cannot overflow, because countOf stays below 1e19.
    i.sent = 410'000'000 + countOf(out * 86'000);
    i.linkSpeed = speed;
    i.addresses = std::move(addresses);
    return i;
}

TrafficMonitor::ProcessTraffic trafficProcess(std::int32_t pid, const std::string& name,
                                              std::optional<std::string> path, double in, double out) {
    TrafficMonitor::ProcessTraffic p;
    p.pid = pid;
    p.name = name;
    p.path = std::move(path);
    p.inPerSecond = in;
    p.outPerSecond = out;
    // Totals as if the rates had held for 900 s: 1.2e6 a second gives 1.08e9 bytes. Broken rates
    // stay in the rate fields but count as 0 here.
    p.bytesIn = countOf(in * 900);
    p.bytesOut = countOf(out * 900);
    return p;
}

// The interface is the same for every machine and need not be among its interfaces. Responsiveness
// is not a parameter; callers set it on the result.
SpeedTest speedTest(Date date, std::optional<double> down, std::optional<double> up) {
    SpeedTest test;
    test.date = date;
    test.download = down;
    test.upload = up;
    test.interface = "wlan0";
    return test;
}

// Thirty round trips between 0.8 and 1.2 times the base, with a missing value for each lost one.
// With lostEvery = 11 the trips at i = 10 and 21 are lost; 0 loses none.
std::vector<std::optional<double>> trips(double base, int lostEvery) {
    std::vector<std::optional<double>> result;
    for (int i = 0; i < 30; ++i) {
        // The test for a positive lostEvery must come first, since a remainder by zero is
        // undefined.
        if (lostEvery > 0 && i % lostEvery == lostEvery - 1)
            result.push_back(std::nullopt);
        else
            result.push_back(base * (0.8 + 0.4 * std::fmod(i * 0.37, 1.0)));
    }
    return result;
}

} // namespace

QString machineName(Machine machine) {
    switch (machine) {
    case Machine::hybrid: return QStringLiteral("hybrid");
    case Machine::apple: return QStringLiteral("apple");
    case Machine::amd: return QStringLiteral("amd");
    case Machine::vm: return QStringLiteral("vm");
    case Machine::hostile: return QStringLiteral("hostile");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new machine lacks a name.
    return {};
}

// Kept by hand: a new machine must be added here as well as to the switches, or code that walks
// this list will pass it by.
const std::vector<Machine>& allMachines() {
    static const std::vector<Machine> all{Machine::hybrid, Machine::apple, Machine::amd, Machine::vm, Machine::hostile};
    return all;
}

// Each case fills disks, volumes and drives on its own; nothing is shared between machines.
StorageFixture storageFixture(Machine machine) {
    StorageFixture f;
    switch (machine) {
    case Machine::hybrid:
        f.disks = {{storageDisk("nvme0n1", "SAMSUNG MZVL2512HCJQ-00B00", false, 2.4e6, 8.1e5, 0.00012, 0.00031, 4.8e11,
                                3.1e11)}};
        f.volumes = {{storageVolume("/", "Fedora", 511 * GB, 208 * GB, "btrfs", true, false),
                      storageVolume("/boot/efi", "EFI", 0.63 * GB, 0.6 * GB, "vfat", true, false),
                      storageVolume("/run/media/alex/BACKUP", "BACKUP", 1000 * GB, 120 * GB, "exfat", false, true)}};
        f.drives = {
            {storageDrive("nvme0n1", "SAMSUNG MZVL2512HCJQ-00B00", 0.03, 1.0, 38, 2.1e13, 1.84e13, 2311, 1482, 41, 0)}};
        break;
    case Machine::apple:
        // No reads are going on, so the read latency is absent instead of zero.
        f.disks = {
            {storageDisk("nvme0n1", "APPLE SSD AP1024Z", false, 0, 1.2e5, std::nullopt, 0.00008, 9.1e10, 6.6e10)}};
        f.volumes = {{storageVolume("/", "fedora_asahi", 994 * GB, 610 * GB, "btrfs", true, false),
                      storageVolume("/boot", "boot", 1.07 * GB, 0.7 * GB, "ext4", true, false),
                      storageVolume("/boot/efi", "EFI - FEDOR", 0.5 * GB, 0.47 * GB, "vfat", true, false)}};
        // The drive is there, but its health log needs root.
        f.drives = std::vector<DriveHealth>{};
        break;
    case Machine::amd:
        // Covers the mixes a list must cope with: a busy disk, one that only writes, one that only
        // reads, and an external one with no traffic and no latencies.
        f.disks = {
            {storageDisk("nvme0n1", "Samsung SSD 990 PRO 2TB", false, 5.2e7, 1.9e7, 0.00009, 0.00002, 3.3e13, 2.7e13),
             storageDisk("nvme1n1", "WD_BLACK SN850X 1000GB", false, 0, 3.4e5, std::nullopt, 0.00004, 1.2e13, 9.9e12),
             storageDisk("sda", "ST4000DM004-2CV104", false, 1.1e6, 0, 0.0081, std::nullopt, 4.4e12, 1.2e12),
             storageDisk("sdb", "SanDisk Ultra Fit", true, 0, 0, std::nullopt, std::nullopt, 2.2e9, 8.8e8)}};
        // The network share is neither internal nor ejectable, unlike the USB stick, which is
        // external and ejectable.
        f.volumes = {{storageVolume("/", "nvme0n1p2", 1000 * GB, 412 * GB, "ext4", true, false),
                      storageVolume("/home", "home", 1000 * GB, 120 * GB, "ext4", true, false),
                      storageVolume("/mnt/data", "data", 4000 * GB, 310 * GB, "xfs", true, false),
                      storageVolume("/media/sam/USB STICK", "USB STICK", 64 * GB, 51 * GB, "vfat", false, true),
                      storageVolume("/mnt/nas", "nas", 8000 * GB, 2100 * GB, "nfs4", false, false)}};
        f.drives = {
            {storageDrive("nvme0n1", "Samsung SSD 990 PRO 2TB", 0.04, 1.0, 41, 3.3e13, 2.7e13, 9120, 812, 12, 0),
             storageDrive("nvme1n1", "WD_BLACK SN850X 1000GB", 0.23, 0.08, 47, 1.2e13, 9.9e13, 20100, 2120, 133, 2)}};
        break;
    case Machine::vm:
        // A disk without a name, so whatever shows it has only the id to go by.
        f.disks = {{storageDisk("vda", std::nullopt, false, 3.1e4, 9.8e4, 0.0004, 0.0011, 2.2e9, 5.1e9)}};
        f.volumes = {{storageVolume("/", "debian", 41 * GB, 28 * GB, "ext4", true, false)}};
        // The type is spelled out because bare braces assigned to an optional would clear it, and
        // an empty list is not the same input as no list.
        f.drives = std::vector<DriveHealth>{};
        break;
    case Machine::hostile: {
        std::vector<DiskReading> disks;
        // Not a number, infinite and negative figures beside a total close to the top of the
        // unsigned 64-bit range.
        disks.push_back(storageDisk(hostileText("nvme0n1"), hostileText("Drive"), false, nan, inf, nan, -1, 1.8e19, 0));
        disks.push_back(storageDisk("sda", std::nullopt, true, -5e6, 1e300, inf, std::nullopt, 0, 1e19));
        // Many small disks to make the list long. Numbers 0, 3, 6 and 9 have a write rate that is
        // no number, the even ones are external, and the name carries markup that should appear as
        // plain text.
        for (int i = 0; i < 12; ++i)
            disks.push_back(storageDisk("loop" + std::to_string(i), "<i>loop</i>", i % 2 == 0, i * 1e5,
                                        i % 3 == 0 ? nan : 0, std::nullopt, std::nullopt, 0, 0));
        f.disks = std::move(disks);
        std::vector<VolumeReading> volumes;
        // More space available than the volume holds. storageNetworkReading cuts this to the
        // total, so the excess is seen only by code that uses the fixture directly.
        volumes.push_back(storageVolume("/", hostileText("Root"), 500 * GB, 600 * GB, hostileText("fs"), true, false));
        // A total of zero, on which any unguarded share of used space would divide by zero.
        volumes.push_back(storageVolume("/media/zero", "Zero", 0, 0, std::nullopt, false, true));
        VolumeReading extreme = storageVolume("/media/\u202Eevil\n", "Extreme", 0, 0, "ext4", true, false);
        // Subtracting this available figure from the total or from free overflows a signed 64-bit
        // integer. storageNetworkReading skips the volume before it does such a sum.
        extreme.total = std::numeric_limits<std::int64_t>::max();
        extreme.available = std::numeric_limits<std::int64_t>::min();
        extreme.free = std::numeric_limits<std::int64_t>::max();
        volumes.push_back(extreme);
        VolumeReading negative = storageVolume("/media/negative", "Negative", 0, 0, "ext4", true, false);
        negative.total = -5;
        negative.available = -10;
        negative.free = -20;
        volumes.push_back(negative);
        VolumeReading purge = storageVolume("/media/purge", "<b>Purge</b>", 100 * GB, 80 * GB, "apfs", true, false);
        // Leaves 80 GB available but 20 GB free, so 60 GB are purgeable.
        purge.free = 20 * 1'000'000'000LL;
        volumes.push_back(purge);
        f.volumes = std::move(volumes);
        // The first drive mixes missing numbers with infinities, the second has negative figures
        // and a set warning, and the third is worn to 1.3 with a model name made only of invisible
        // direction marks.
        f.drives = {{storageDrive(hostileText("nvme0n1"), hostileText("Model"), nan, nan, nan, nan, inf, -5, 1e300, nan,
                                  inf, false),
                     storageDrive("nvme1n1", std::nullopt, -3, -1, -40, -1, -1, 1e15, -2, 1e19, 1e300, true),
                     storageDrive("nvme2n1", "\u202E\u2066", 1.3, 0.05, inf, 0, 0, 0, 0, 0, nan)}};
        break;
    }
    }
    return f;
}

// Sets a working connection first and then lets each machine change what differs. The order
// matters: the cases replace or clear these defaults, and hybrid keeps them all.
NetworkFixture networkFixture(Machine machine) {
    NetworkFixture f;
    const Date now = fixtureNow();
    f.trafficUpdated = now;
    f.connection.router = "192.168.1.1";
    f.connection.routerTrips = trips(0.0031, 0);
    // Two of the thirty trips are lost, so the internet line shows gaps while the router's has
    // none.
    f.connection.internetTrips = trips(0.0142, 11);
    f.connection.publicAddress = PublicAddress{"203.0.113.7", "DE"};
    // Taken 5400 s, an hour and a half, before now. The list must hold this entry before back() is
    // used on it.
    f.connection.tests = {speedTest(now.adding(-5400), 245e6, 38.2e6)};
    f.connection.tests.back().responsiveness = 1234.4;
    f.connection.checksInternet = true;
    switch (machine) {
    case Machine::hybrid: {
        NetworkReading n;
        // One interface in use, a tunnel with a little traffic, and an idle bridge with no display
        // name.
        n.interfaces = {networkInterface("wlp0s20f3", "Wi-Fi", InterfaceKind::physical, InterfaceMedium::wifi, true,
                                         1.4e6, 8.2e4, 866'700'000,
                                         {"192.168.1.20", "2001:db8::5", "2001:db8::a4c1:9f2e"}),
                        networkInterface("tun0", "WireGuard", InterfaceKind::tunnel, std::nullopt, false, 2.1e4, 1.1e4,
                                         std::nullopt, {"10.8.0.4"}),
                        networkInterface("docker0", std::nullopt, InterfaceKind::virtual_, InterfaceMedium::bridge,
                                         false, 0, 0, std::nullopt, {"172.17.0.1"})};
        // The first field repeats the id of the interface above, which is what links the two
        // records; keep them equal.
        n.wifi = WiFiReading{"wlp0s20f3", "Home Network", -52, -92, 866.7, 36, "5 GHz", "802.11ax"};
        f.network = n;
        // Deliberately not in order of rate, and with one idle process, so the order on screen has
        // to come from the code that shows the list.
        f.traffic = {trafficProcess(4211, "firefox", "/usr/lib64/firefox/firefox", 1.2e6, 4.1e4),
                     trafficProcess(5120, "ssh", "/usr/bin/ssh", 1.1e3, 9.8e3),
                     trafficProcess(880, "gnome-software", "/usr/bin/gnome-software", 2.3e5, 3.2e3),
                     trafficProcess(1893, "evolution", "/usr/bin/evolution", 0, 0),
                     trafficProcess(2230, "syncthing", "/usr/bin/syncthing", 3.3e4, 5.1e4),
                     trafficProcess(9912, "curl", "/usr/bin/curl", 5.4e4, 210)};
        break;
    }
    case Machine::apple: {
        NetworkReading n;
        // The link-local address comes first, ahead of the ones worth showing, and the second
        // interface has no address at all.
        n.interfaces = {networkInterface("wlp1s0f0", "Wi-Fi", InterfaceKind::physical, InterfaceMedium::wifi, true,
                                         3.4e5, 2.2e4, 1'200'000'000,
                                         {"fe80::1%wlp1s0f0", "10.0.0.42", "2001:db8::42"}),
                        networkInterface("enx00e04c680001", "USB Ethernet", InterfaceKind::physical,
                                         InterfaceMedium::ethernet, false, 0, 0, 1'000'000'000, {})};
        n.wifi = WiFiReading{"wlp1s0f0", "Studio", -61, -95, 1200.9, 149, "5 GHz", "802.11ax"};
        f.network = n;
        f.traffic = {trafficProcess(3120, "chromium", "/usr/lib64/chromium-browser/chromium-browser", 8.8e5, 2.1e4),
                     trafficProcess(3344, "dnf", "/usr/bin/dnf", 2.2e6, 1.4e3)};
        f.connection.router = "10.0.0.1";
        // A test is running and, with the list cleared, there is no earlier result to show
        // meanwhile.
        f.connection.isTesting = true;
        f.connection.tests.clear();
        break;
    }
    case Machine::amd: {
        NetworkReading n;
        n.interfaces = {networkInterface("enp6s0", "Ethernet", InterfaceKind::physical, InterfaceMedium::ethernet, true,
                                         1.1e7, 9.4e5, 2'500'000'000, {"192.168.178.23", "2001:db8:1::23"}),
                        networkInterface("wg0", "WireGuard", InterfaceKind::tunnel, std::nullopt, false, 4.4e3, 2.9e3,
                                         std::nullopt, {"10.66.0.2", "fd00:66::2"}),
                        networkInterface("virbr0", std::nullopt, InterfaceKind::virtual_, InterfaceMedium::bridge,
                                         false, 0, 0, std::nullopt, {"192.168.122.1"})};
        // Must be set before the reading is copied into the fixture on the next line, or the
        // errors would be lost.
        n.interfaces[0].errorsPerSecond = 0.5;
        f.network = n;
        // Fourteen workers with rates rising from zero, and the two busiest processes added after
        // them, so a list cut to its first entries without sorting would miss the largest.
        for (int i = 0; i < 14; ++i)
            f.traffic.push_back(
                trafficProcess(1000 + i, "worker-" + std::to_string(i), "/usr/bin/worker", i * 1.3e4, i * 2.1e3));
        f.traffic.push_back(
            trafficProcess(7001, "steam", "/home/sam/.local/share/Steam/ubuntu12_32/steam", 9.1e6, 4.4e4));
        f.traffic.push_back(trafficProcess(7002, "qbittorrent", "/usr/bin/qbittorrent", 2.2e6, 1.9e6));
        f.connection.router = "192.168.178.1";
        break;
    }
    case Machine::vm: {
        NetworkReading n;
        n.interfaces = {networkInterface("enp1s0", std::nullopt, InterfaceKind::physical, InterfaceMedium::ethernet,
                                         true, 2.1e3, 8.8e2, std::nullopt, {"10.0.2.15", "fec0::5054:ff:fe12:3456"})};
        f.network = n;
        f.traffic = {};
        // No router address, although the trips below still hold one answer and one loss.
        f.connection.router.reset();
        f.connection.routerTrips = {0.0004, std::nullopt};
        f.connection.internetTrips.clear();
        f.connection.publicAddress.reset();
        f.connection.tests.clear();
        // Goes with the cleared internet trips and public address, and with storageNetworkMonitor,
        // which records the internet as not pinged for this machine.
        f.connection.checksInternet = false;
        break;
    }
    case Machine::hostile: {
        NetworkReading n;
        InterfaceReading bad = networkInterface(
            hostileText("eth0"), hostileText("Name"), InterfaceKind::other, InterfaceMedium::wifi, true, nan, inf,
            std::numeric_limits<std::uint64_t>::max(), {hostileText("addr"), "::1", "<img src=file:///etc/passwd>"});
        bad.errorsPerSecond = inf;
        // Replaces the total the builder made, which was only its constant because the incoming
        // rate is no number.
        bad.received = std::numeric_limits<std::uint64_t>::max();
        // The other two bring negative and infinite rates with a link speed of 0, and a rate of
        // 1e300 with the same address 200 times over.
        n.interfaces = {bad,
                        networkInterface("neg0", std::nullopt, InterfaceKind::tunnel, InterfaceMedium::other, false,
                                         -1e9, -inf, 0, {}),
                        networkInterface("big0", "Big", InterfaceKind::virtual_, std::nullopt, false, 1e300, 1e-300,
                                         999'999'999, std::vector<std::string>(200, "10.0.0.1"))};
        // The signal and noise figures sit at opposite ends of the signed range, so their
        // difference overflows in integer arithmetic.
        n.wifi = WiFiReading{hostileText("eth0"),
                             hostileText("SSID"),
                             std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max(),
                             nan,
                             std::numeric_limits<std::int64_t>::max(),
                             hostileText("band"),
                             hostileText("phy")};
        f.network = n;
        f.traffic.reserve(10'000);
        for (int i = 0; i < 10'000; ++i) {
            // The incoming rate changes with each process and the outgoing one after every eight,
            // so 64 in a row cover every pair. Process 15 gets 3e6 in and infinity out.
            const double rates[] = {nan, inf, -inf, -5, 0, 1e300, 12.5, 3e6};
            // Every 97th process has a 4000-byte name and four in five have a path of that length,
            // about 32 MB of paths in all.
            f.traffic.push_back(trafficProcess(i, i % 97 == 0 ? hostileText("proc") : "p" + std::to_string(i),
                                               i % 5 == 0 ? std::optional<std::string>() : hostileText("/usr/bin/x"),
                                               rates[i % 8], rates[(i / 8) % 8]));
        }
        f.connection.router = hostileText("router");
        f.connection.routerTrips = {nan, inf, -0.5, 1e300, std::nullopt};
        // Thirty trips and not one answer, so an average or a maximum has nothing to work on.
        f.connection.internetTrips = std::vector<std::optional<double>>(30, std::nullopt);
        f.connection.publicAddress = PublicAddress{hostileText("203.0.113.7"), hostileText("DE")};
        // The date is no number either, so neither an age nor a sort order can be worked out from
        // it.
        f.connection.tests = {speedTest(Date{nan}, nan, -inf)};
        f.connection.tests.back().responsiveness = inf;
        break;
    }
    }
    return f;
}

// Gives the machine's figures as they stand at a step, where 180 is the present and 0 an hour
// earlier. The 20 matches the seconds between the readings in storageNetworkMonitor.
SystemReading storageNetworkReading(Machine machine, Date date, int step) {
    SystemReading reading(date, 20);
    // Made once per machine: the hostile one is large.
    static std::map<Machine, std::pair<StorageFixture, NetworkFixture>> made;
    auto found = made.find(machine);
    // The references taken below stay valid when other machines are added later, because a
    // std::map does not move its elements.
    if (found == made.end()) found = made.emplace(machine, std::pair(storageFixture(machine), networkFixture(machine))).first;
    const StorageFixture& storage = found->second.first;
    const NetworkFixture& network = found->second.second;
    // Copies, so the changes further down touch this reading alone and never pile up in the stored
    // fixture.
    reading.disks = storage.disks;
    reading.volumes = storage.volumes;
    reading.drives = storage.drives;
    reading.network = network.network;
    // Earlier steps move the figures so that the charts have shape: the
    // volumes fill over the hour, the disks and the network come in spells.
    const double wave = 0.5 + 0.5 * std::sin(step / 9.0);
    // Nine steps out of every 37 run at three times the rate. Step 180 leaves a remainder of 32,
    // so the present falls outside such a spell.
    const double spell = step % 37 < 9 ? 3.0 : 1.0;
    if (reading.volumes)
        for (VolumeReading& volume : *reading.volumes) {
            // Leaves out volumes whose figures the sums below cannot handle: the zero, negative
            // and extreme ones, and anything over 100 TB.
            if (volume.total <= 0 || volume.available <= 0 || volume.free < 0 || volume.total > 1e14) continue;
            // The space still unused at that step, falling from 1.2 % of the total at step 0 to
            // nothing at 180. A volume of 511 GB starts with about 6.1 GB more available. Steps
            // past 180 count as 180.
            const double taken = static_cast<double>(180 - std::min(step, 180)) / 180.0 * 0.012 * static_cast<double>(volume.total);
            const std::int64_t purgeable = volume.available - volume.free;
            volume.available = std::min(volume.total, volume.available + static_cast<std::int64_t>(taken));
            // Keeps the purgeable amount constant. With 80 GB available and 20 free of 100, step 0
            // gives 81.2 and 21.2, still 60 apart. It must use the new available figure, after the
            // cap at the total.
            volume.free = volume.available - purgeable;
        }
    if (reading.disks)
        for (DiskReading& disk : *reading.disks) {
            // One broken rate leaves both as they are, so those values reach the view unchanged.
            if (!std::isfinite(disk.readBytesPerSecond) || !std::isfinite(disk.writeBytesPerSecond)) continue;
            // The added amount gives idle disks some activity too. Reads follow the wave and
            // writes its opposite, so their peaks alternate. At step 180 the wave is about 0.956,
            // which turns 2.4e6 into roughly 2.49e6.
            disk.readBytesPerSecond = (disk.readBytesPerSecond + 2e5) * wave * spell;
            disk.writeBytesPerSecond = (disk.writeBytesPerSecond + 1e5) * (1 - wave) * spell;
        }
    if (reading.network)
        for (InterfaceReading& i : reading.network->interfaces) {
            if (!std::isfinite(i.receivedPerSecond) || !std::isfinite(i.sentPerSecond)) continue;
            // Only multiplied, so an idle interface stays at zero. The received and sent totals
            // are not moved along with the rates.
            i.receivedPerSecond *= wave * spell;
            // The 0.3 keeps outgoing traffic from dying away when the wave nears zero, as incoming
            // traffic does.
            i.sentPerSecond *= (0.3 + wave) * spell;
        }
    return reading;
}

// Replays an hour into a new monitor, one reading and one pair of pings at a time. The caller owns
// the result.
std::unique_ptr<Monitor> storageNetworkMonitor(Machine machine) {
    Monitor::Environment environment;
    environment.threaded = false;
    auto monitor = std::make_unique<Monitor>(false, std::move(environment));
    const Date end = fixtureNow();
    constexpr int steps = 180; // an hour of readings 20 s apart
    // Both ends are included, which makes 181 readings for 180 gaps.
    for (int i = 0; i <= steps; ++i) {
        // Counts the other way from i: i = 0 lies 3600 s before the end and i = 180 on it. The
        // date uses this value while storageNetworkReading gets i; swapping them would run the
        // changes backwards in time.
        const int step = steps - i;
        const Date at = end.adding(-20.0 * step);
        monitor->apply(storageNetworkReading(machine, at, i));
        // Rounds 52, 105 and 158 go unanswered by router and internet alike. The vm loses none.
        const bool lost = machine != Machine::vm && i % 53 == 52;
        const double base = machine == Machine::amd ? 0.0008 : 0.0031;
        // Router times swing by 40 % around the base, from 0.00186 to 0.00434 for 0.0031; internet
        // times lie between 0.008 and 0.02. Both carry the date of the reading just applied, so
        // the charts line up.
        monitor->recordPings(lost ? Monitor::Ping::unanswered() : Monitor::Ping::answered(base * (1 + std::sin(i / 7.0) * 0.4)),
                             machine == Machine::vm   ? Monitor::Ping::notPinged()
                             : lost                   ? Monitor::Ping::unanswered()
                                                      : Monitor::Ping::answered(0.014 + 0.006 * std::sin(i / 5.0)),
                             at);
    }
    return monitor;
}

} // namespace tavrick::render
