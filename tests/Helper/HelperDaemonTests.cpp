#include "HelperProcess.h"
#include "Support/Json.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/HelperConstants.h"
#include "PeerCheck.h"
#include "Fans/HelperProtocol.h"
#include "Readings/Processes/RawProcessUsage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {
namespace {

using test::eventually;

const std::string fan1Manual = "/sys/class/hwmon/hwmon0/fan1_manual";
const std::string fan1Output = "/sys/class/hwmon/hwmon0/fan1_output";
const std::string fan2Manual = "/sys/class/hwmon/hwmon0/fan2_manual";
const std::string fan2Output = "/sys/class/hwmon/hwmon0/fan2_output";

Json boostArgs(const FanBoostRequest& request) {
    Json args = Json::object();
    args["request"] = json::write(request.toJson());
    return args;
}

struct HelperDaemonTest : ::testing::Test {
    test::HelperProcess helper;

    void SetUp() override {
        if (!helper.authorityReady()) GTEST_SKIP() << "no dbus-daemon for polkit's fake authority";
    }

    bool fansBoosted(const std::string& target) const {
        return helper.machineFile(fan1Manual) == "1" && helper.machineFile(fan2Manual) == "1" &&
               helper.machineFile(fan1Output) == target && helper.machineFile(fan2Output) == target;
    }
    // Log lines of refused requests with this sentence.
    int refusalsLogged(const std::string& sentence) const {
        std::istringstream lines(helper.log());
        std::string line;
        int count = 0;
        while (std::getline(lines, line))
            if (line.rfind("error: Refused a request of connection ", 0) == 0 &&
                line.size() > sentence.size() && line.compare(line.size() - sentence.size(), sentence.size(), sentence) == 0)
                ++count;
        return count;
    }
    bool fansAutomatic() const {
        return helper.machineFile(fan1Manual) == "0" && helper.machineFile(fan2Manual) == "0";
    }
};

TEST_F(HelperDaemonTest, TheFiveMethodsAnswer) {
    helper.start();
    auto client = helper.connect();

    EXPECT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})"));

    auto usage = client.call("processUsage", json::parse("{\"pids\":[" + std::to_string(::getpid()) + "]}"));
    ASSERT_TRUE(usage);
    ASSERT_EQ((*usage)["usage"].size(), 1u);
    EXPECT_EQ(RawProcessUsage::fromJson((*usage)["usage"][0]).pid, ::getpid());

    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5))),
              json::parse(R"({"id":3,"ok":true})"));
    EXPECT_TRUE(fansBoosted("3600"));
    EXPECT_EQ(test::readFile(helper.fansTaken()), "0,1");

    auto status = client.call("fanBoostStatus");
    ASSERT_TRUE(status);
    const auto decoded = FanBoostStatus::fromJson((*status)["status"]);
    EXPECT_EQ(decoded.level, 0.5);
    ASSERT_EQ(decoded.fans.size(), 2u);
    EXPECT_TRUE(decoded.fans[0].manual);
    EXPECT_EQ(decoded.fans[0].target, 3600);

    auto energy = client.call("setEnergySampling", json::parse(R"({"milliseconds":2000})"));
    EXPECT_EQ(energy, json::parse(R"({"id":5,"running":true})"));
    // The relay leaves the counters for the helper alone, which hands them
    // on through the socket while the demand holds.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); })) << helper.log();
    EXPECT_EQ(test::readFile(helper.relayFile()), "intel-rapl:0 123456789 262143328850 package-0\n");
    struct stat info {};
    ASSERT_EQ(::stat(helper.relayFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(helper.runFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(client.call("energyCounters"),
              json::parse(R"({"id":6,"zones":[{"zone":"intel-rapl:0","energy":123456789,"range":262143328850,"name":"package-0"}]})"));
    helper.setMachineFile("/sys/class/powercap/intel-rapl:0/energy_uj", "123999999\n");
    EXPECT_TRUE(eventually([&] {
        auto reply = client.call("energyCounters");
        return reply && (*reply)["zones"].size() == 1 && (*reply)["zones"][0]["energy"] == 123999999;
    }));

    auto stopped = client.call("setEnergySampling", json::parse(R"({"milliseconds":0})"));
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["running"], false);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(helper.relayFile()); }));
    EXPECT_TRUE(helper.logged("power relay samples every 2000 ms"));
    // No relay, no counters.
    EXPECT_EQ(client.call("energyCounters").value()["zones"], Json::array());

    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(0))).value()["ok"], true);
    EXPECT_TRUE(fansAutomatic());
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
}

TEST_F(HelperDaemonTest, AClosedConnectionGivesItsBoostAndDemandBack) {
    helper.start();
    {
        auto client = helper.connect();
        client.call("setFanBoost", boostArgs(FanBoostRequest::level(1)));
        client.call("setEnergySampling", json::parse(R"({"milliseconds":1000})"));
        ASSERT_TRUE(fansBoosted("6000")) << helper.log() << helper.machineFile(fan1Output);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); }));
    }
    EXPECT_TRUE(eventually([&] { return fansAutomatic(); }));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(helper.relayFile()); }));
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
    // Another client is served as before.
    auto next = helper.connect();
    EXPECT_EQ(next.call("version"), json::parse(R"({"id":1,"version":"3"})"));
}

// A client allowed power sampling that toggles its demand, as fast as the
// helper answers: one relay serves it all along, and one line says so.
TEST_F(HelperDaemonTest, ADemandToggledAgainAndAgainStartsOneRelay) {
    // The installed grace period.
    helper.environment.erase("TAVRICK_HELPER_RELAY_GRACE");
    // The helper's own line about a launch comes at most once a minute: the
    // launches themselves are counted.
    helper.environment["TAVRICK_HELPER_SHOW_LAUNCHES"] = "1";
    helper.start();
    auto client = helper.connect();
    for (int toggle = 0; toggle < 200; ++toggle) {
        auto on = client.call("setEnergySampling", Json{{"milliseconds", 1000}});
        ASSERT_TRUE(on) << helper.log();
        ASSERT_EQ((*on)["running"], true) << *on << helper.log();
        auto off = client.call("setEnergySampling", Json{{"milliseconds", 0}});
        ASSERT_TRUE(off) << helper.log();
    }
    std::istringstream lines(helper.log());
    std::string line;
    int launches = 0, launchLines = 0;
    while (std::getline(lines, line)) {
        if (line == "Tool launched") ++launches;
        if (line.rfind("power relay samples every", 0) == 0) ++launchLines;
    }
    EXPECT_EQ(launches, 1) << helper.log();
    EXPECT_EQ(launchLines, 1) << helper.log();
    // The relay runs on for a while with no one asking, and SIGTERM ends it.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); })) << helper.log();
    EXPECT_EQ(helper.stop(SIGTERM), 0);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(helper.relayFile()); }));
}

TEST_F(HelperDaemonTest, SIGTERMGivesTheFansBackAndStopsTheRelay) {
    helper.start();
    auto client = helper.connect();
    client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5)));
    client.call("setEnergySampling", json::parse(R"({"milliseconds":1000})"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); })) << helper.log();
    EXPECT_EQ(helper.stop(SIGTERM), 0) << helper.log();
    EXPECT_TRUE(fansAutomatic());
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(helper.relayFile()); }));
    EXPECT_TRUE(helper.logged("Terminated: giving the fans back before exiting"));
}

// A test's helper is killed as the test ends, its relay running or not:
// the relay goes with it and is reaped, rather than sampling on for ten
// minutes after the suite.
TEST_F(HelperDaemonTest, AHelperKilledAsItsTestEndsLeavesNoRelayRunning) {
    std::vector<pid_t> relays;
    // Open until after the helper is gone: its demand holds the relay.
    std::optional<test::HelperConnection> client;
    {
        test::HelperProcess ending;
        ASSERT_TRUE(ending.authorityReady());
        ending.start();
        client.emplace(ending.connect());
        ASSERT_EQ(client->call("setEnergySampling", Json{{"milliseconds", 1000}}).value()["running"], true);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ending.relayFile()); })) << ending.log();
        relays = ending.started();
    }
    ASSERT_EQ(relays.size(), 1u);
    // Neither running nor waiting to be reaped.
    for (const pid_t relay : relays) {
        EXPECT_NE(::kill(relay, 0), 0) << relay;
        ::kill(relay, SIGKILL);
    }
}

TEST_F(HelperDaemonTest, AtStartFansLeftTakenAreGivenBack) {
    helper.setMachineFile(fan1Manual, "1");
    helper.setMachineFile(fan1Output, "5000");
    std::ofstream(helper.fansTaken()) << "0";
    helper.start();
    EXPECT_TRUE(fansAutomatic());
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
    EXPECT_TRUE(helper.logged("Fans given back to the firmware after the last helper ended with them taken"));
}

TEST_F(HelperDaemonTest, AHostileRecordMeansAllFansAndNothingElse) {
    helper.setMachineFile(fan1Manual, "1");
    helper.setMachineFile(fan2Manual, "1");
    // A link to a file the helper must never act on or change.
    test::TempDir elsewhere;
    const auto target = elsewhere.write("secret", "7,../../etc");
    std::filesystem::create_symlink(target, helper.fansTaken());
    helper.start();
    EXPECT_TRUE(fansAutomatic());
    EXPECT_EQ(test::readFile(target), "7,../../etc");
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
}

// A client that connects as the helper starts keeps it, however slow the
// start: waiting on the socket, then served, it is never idleness.
TEST_F(HelperDaemonTest, AnIdleHelperExitsAndAnOpenConnectionKeepsItRunning) {
    helper.environment["TAVRICK_HELPER_IDLE"] = "0.5";
    helper.environment["TAVRICK_HELPER_HOUSEKEEPING"] = "0.25";
    helper.environment["TAVRICK_HELPER_SHOW_CHECKS"] = "1";
    const auto checks = [&] {
        const std::string log = helper.log();
        int count = 0;
        for (auto at = log.find("Housekeeping check\n"); at != std::string::npos;
             at = log.find("Housekeeping check\n", at + 1))
            ++count;
        return count;
    };
    {
        // Connected before the helper runs, as the service manager starts
        // it for a client that connected.
        auto client = helper.connect();
        ASSERT_TRUE(client.connected());
        helper.start();
        EXPECT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})")) << helper.log();
        // Several checks pass while the connection is open, for longer than
        // the helper stays without one.
        const int before = checks();
        ASSERT_TRUE(eventually([&] { return checks() >= before + 4 || !helper.running(); })) << helper.log();
        ASSERT_TRUE(helper.running()) << helper.log();
    }
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_TRUE(helper.logged("Idle: exiting until the app connects again"));
}

TEST_F(HelperDaemonTest, AReplacedExecutableGivesTheFansBackAndExits) {
    const auto copy = helper.dir().path() / "TavrickHelper";
    std::filesystem::copy_file(TAVRICK_HELPER_PROGRAM, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    helper.environment["TAVRICK_HELPER_HOUSEKEEPING"] = "0.25";
    helper.start(copy);
    auto client = helper.connect();
    client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5)));
    ASSERT_TRUE(fansBoosted("3600"));
    // A package upgrade writes the new file beside the old and renames it over.
    const auto next = helper.dir().path() / "TavrickHelper.new";
    std::filesystem::copy_file(copy, next);
    std::filesystem::rename(next, copy);
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_TRUE(helper.logged("Replaced on disk: exiting so systemd starts the new helper"));
    EXPECT_TRUE(fansAutomatic());
}

// Every refusal: the sentence the client gets, a line in the log (one a
// minute for each user and sentence, however many connections it opens),
// and the helper still serving the next client.
TEST_F(HelperDaemonTest, EveryRefusalIsAnsweredLoggedAndTheHelperServesOn) {
    helper.start();
    const std::string unknownFanBoost = HelperProtocol::unknownFanBoost;
    const std::string unknownRequest = HelperProtocol::unknownRequest;
    struct Case {
        const char* name;
        std::string message;
        std::string refusal;
    };
    std::string huge = R"({"level":{"_0":0.5)" + std::string(1100, '0') + "}}";
    const std::vector<Case> cases = {
        {"a request over 1024 bytes", json::write(Json{{"id", 1}, {"method", "setFanBoost"},
                                                       {"args", {{"request", huge}}}}),
         unknownFanBoost},
        {"an unknown method", R"({"id":1,"method":"runAsRoot","args":{"command":"sh"}})", unknownRequest},
        {"wrong types", R"({"id":1,"method":"setEnergySampling","args":{"milliseconds":"1000"}})", unknownRequest},
        {"a NaN level", R"({"id":1,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":NaN}}"}})",
         unknownFanBoost},
        {"a level above 1", R"({"id":1,"method":"setFanBoost","args":{"request":"{\"level\":{\"_0\":1.5}}"}})",
         unknownFanBoost},
        {"a curve too hot", R"({"id":1,"method":"setFanBoost","args":{"request":"{\"curve\":{\"_0\":{\"start\":60,\"full\":120}}}"}})",
         unknownFanBoost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = helper.connect();
        ASSERT_TRUE(client.sendRaw(c.message));
        auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["refused"], c.refusal);
        // Logged before it is answered.
        EXPECT_EQ(refusalsLogged(c.refusal), 1) << helper.log();
        EXPECT_EQ(client.call("version"), json::parse(R"({"id":1,"version":"3"})"));
    }
    EXPECT_TRUE(fansAutomatic());

    // 9,000 ids: only the first 8,192 distinct ones are read.
    Json pids = Json::array();
    for (int i = 1; i < 9000; ++i) pids.push_back(-i);
    pids.push_back(::getpid());
    auto client = helper.connect();
    auto many = client.call("processUsage", Json{{"pids", pids}});
    ASSERT_TRUE(many);
    EXPECT_TRUE((*many)["usage"].empty());
    Json fewer = Json::array();
    for (int i = 1; i < 8192; ++i) fewer.push_back(-i);
    fewer.push_back(::getpid());
    EXPECT_EQ(client.call("processUsage", Json{{"pids", fewer}}).value()["usage"].size(), 1u);
}

TEST_F(HelperDaemonTest, ClientsThatAreNotTheInstalledApplicationAreTurnedAway) {
    helper.start();
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto reply = helper.dir().path() / "reply";
    const std::string notApplication = HelperProtocol::notTheApplication;
    auto refusal = [](const std::string& sentence) { return json::write(Json{{"id", 0}, {"refused", sentence}}); };

    // The installed application itself is served.
    EXPECT_EQ(test::runClientRole(self, helper.socket(), reply), R"({"id":1,"version":"3"})");

    struct Case {
        const char* name;
        std::function<std::filesystem::path()> executable;
        bool traced;
        std::string answer;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"another program", [&] {
             const auto other = helper.dir().path() / "Other";
             std::filesystem::copy_file(self, other);
             return other;
         }, false, refusal(notApplication), " runs \"" + (helper.dir().path() / "Other").string() + "\""},
        // A path is the client's to choose: it must not forge a line of the
        // log, nor close the quotes around it.
        {"a path made to forge a log line", [&] {
             const auto other = helper.dir().path() / "Other\nerror: forged \"line\"";
             std::filesystem::copy_file(self, other);
             return other;
         }, false, refusal(notApplication),
         " runs \"" + helper.dir().path().string() + R"(/Other\nerror: forged \"line\"")"},
        {"an executable others may write", [&] {
             const auto copy = helper.dir().path() / "Tavrick";
             std::filesystem::copy_file(self, copy);
             std::filesystem::permissions(copy, std::filesystem::perms::all);
             return copy;
         }, false, refusal(notApplication), ", which others may write"},
        {"a traced client", [&] { return self; }, true, refusal(HelperProtocol::tracedClient),
         " is traced by process " + std::to_string(::getpid())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto executable = c.executable();
        // The writable copy is what this helper takes for the installed
        // application; otherwise the test program is.
        helper.stop(SIGTERM);
        helper.environment["TAVRICK_HELPER_CLIENT"] =
            std::string(c.name) == "an executable others may write" ? executable.string() : self.string();
        helper.start();
        EXPECT_EQ(test::runClientRole(executable, helper.socket(), reply, c.traced), c.answer);
        EXPECT_NE(helper.log().find(c.logged), std::string::npos) << helper.log();
        EXPECT_FALSE(helper.logged("error: forged \"line\"")) << helper.log();
    }
    // And the rightful client is served after all of them.
    helper.stop(SIGTERM);
    helper.environment["TAVRICK_HELPER_CLIENT"] = self.string();
    helper.start();
    EXPECT_EQ(test::runClientRole(self, helper.socket(), reply), R"({"id":1,"version":"3"})");
}

// Other users, as only root may connect as them; the fake polkit allows
// those at its seat.
constexpr uid_t others[] = {65531, 65532, 65533, 65534};

TEST_F(HelperDaemonTest, TheSeventeenthConnectionIsRefusedUntilOneCloses) {
    if (::getuid() != 0) GTEST_SKIP() << "connecting as other users needs root";
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    helper.polkit.setSeat({static_cast<std::int32_t>(::getuid()), 65532, 65533, 65534});
    helper.start();
    // Sixteen connections of four users, each allowed something.
    std::vector<test::HelperConnection> own;
    for (int i = 0; i < 4; ++i) {
        own.push_back(helper.connect());
        ASSERT_FALSE(own.back().call("processUsage", Json{{"pids", Json::array({::getpid()})}})->contains("refused"));
    }
    std::vector<std::unique_ptr<test::HeldConnections>> held;
    for (uid_t uid : {others[1], others[2], others[3]}) {
        held.push_back(std::make_unique<test::HeldConnections>(
            self, helper.socket(), test::HeldConnections::Options{uid, 4, true, false}));
        EXPECT_EQ(held.back()->answers(), std::vector<std::string>(4, "allowed")) << uid << "\n" << helper.log();
    }
    test::HeldConnections seventeenth(self, helper.socket(), {others[0], 1, false, false});
    EXPECT_EQ(seventeenth.answers(), std::vector<std::string>{HelperProtocol::tooManyConnections});
    EXPECT_NE(helper.log().find(": already 16 connections"), std::string::npos) << helper.log();

    own.front().close();
    EXPECT_TRUE(eventually([&] {
        test::HeldConnections again(self, helper.socket(), {others[0], 1, false, false});
        return again.answers() == std::vector<std::string>{"served"};
    }));
    EXPECT_EQ(own.back().call("version"), json::parse(R"({"id":2,"version":"3"})"));
}

// The hold any local user could take on the helper: connections left open
// by a process that exited (its sockets handed to another), connections
// that ask for nothing, as many as it may open.
TEST_F(HelperDaemonTest, ConnectionsLeftToAnotherProcessCloseWhenTheirProcessExits) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    helper.start();
    test::HeldConnections left(self, helper.socket(), {::getuid(), HelperProtocol::maxConnectionsPerUser, false, true});
    ASSERT_EQ(left.answers(), std::vector<std::string>(HelperProtocol::maxConnectionsPerUser, "served"));
    ASSERT_EQ(left.handedOver().size(), static_cast<std::size_t>(HelperProtocol::maxConnectionsPerUser));
    for (auto& connection : left.handedOver()) {
        auto farewell = connection.receive();
        ASSERT_TRUE(farewell) << helper.log();
        EXPECT_EQ((*farewell)["refused"], HelperProtocol::notTheApplication);
        EXPECT_FALSE(connection.receive());
    }
    // Logged once for the four.
    std::istringstream lines(helper.log());
    std::string line;
    int logged = 0;
    while (std::getline(lines, line))
        if (line.find(": its process exited and left it to another") != std::string::npos) ++logged;
    EXPECT_EQ(logged, 1) << helper.log();
    // The user at the seat (the same user: its four were taken) is served.
    auto client = helper.connect();
    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5))).value()["ok"], true);
    EXPECT_TRUE(fansBoosted("3600"));
}

TEST_F(HelperDaemonTest, IdleConnectionsOfOneUserLeaveRoomForAnother) {
    if (::getuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    helper.start();
    test::HeldConnections other(self, helper.socket(), {others[3], HelperProtocol::maxConnections, false, false});
    std::vector<std::string> expected(HelperProtocol::maxConnectionsPerUser, "served");
    expected.resize(HelperProtocol::maxConnections, HelperProtocol::tooManyOfOneUser);
    EXPECT_EQ(other.answers(), expected) << helper.log();
    auto client = helper.connect();
    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5))).value()["ok"], true);
    EXPECT_TRUE(fansBoosted("3600"));
}

TEST_F(HelperDaemonTest, WhenEveryConnectionIsTakenOneAllowedNothingMakesRoom) {
    if (::getuid() != 0) GTEST_SKIP() << "connecting as other users needs root";
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    helper.start();
    std::vector<std::unique_ptr<test::HeldConnections>> held;
    for (uid_t uid : others) {
        held.push_back(std::make_unique<test::HeldConnections>(
            self, helper.socket(), test::HeldConnections::Options{uid, 4, false, false}));
        ASSERT_EQ(held.back()->answers(), std::vector<std::string>(4, "served")) << uid << "\n" << helper.log();
    }
    auto client = helper.connect();
    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(0.5))).value()["ok"], true) << helper.log();
    EXPECT_TRUE(fansBoosted("3600"));
    EXPECT_NE(helper.log().find("which polkit had allowed nothing, to serve process " + std::to_string(::getpid())),
              std::string::npos)
        << helper.log();
}

// A connection polkit allowed nothing is closed once its time is up; one it
// allowed something stays, though it was opened earlier.
TEST_F(HelperDaemonTest, AConnectionAllowedNothingInTimeIsClosed) {
    // Time for polkit to allow the first connection, on a loaded machine.
    helper.environment["TAVRICK_HELPER_ALLOWED_WITHIN"] = "3";
    helper.start();
    auto allowed = helper.connect();
    ASSERT_FALSE(allowed.call("processUsage", Json{{"pids", Json::array({::getpid()})}})->contains("refused"));
    // What each of the others is answered before its time is up, if the
    // machine is quick enough for that; then the same last word.
    auto idle = helper.connect();
    ASSERT_TRUE(idle.sendRaw(R"({"id":1,"method":"version"})"));
    // Refused by polkit: no more than asking nothing.
    helper.polkit.setSeat({});
    ASSERT_TRUE(helper.polkit.announceChanged(helper.systemBus()));
    auto refused = helper.connect();
    ASSERT_TRUE(refused.sendRaw(R"({"id":1,"method":"fanBoostStatus"})"));
    const std::pair<test::HelperConnection*, Json> answered[] = {
        {&idle, json::parse(R"({"id":1,"version":"3"})")},
        {&refused, Json{{"id", 1}, {"refused", HelperProtocol::notAuthorized}}},
    };
    for (const auto& [connection, answer] : answered) {
        auto message = connection->receive();
        ASSERT_TRUE(message) << helper.log();
        if (*message == answer) message = connection->receive();
        ASSERT_TRUE(message) << helper.log();
        EXPECT_EQ((*message)["refused"], HelperProtocol::allowedNothing) << *message;
        EXPECT_FALSE(connection->receive());
    }
    // Logged once for the user's two.
    EXPECT_TRUE(helper.logged("error: Closed connection 2 (process " + std::to_string(::getpid()) + " of uid " +
                              std::to_string(::getuid()) + "): polkit allowed it nothing within 3 s"))
        << helper.log();
    EXPECT_EQ(helper.log().find("Closed connection 3"), std::string::npos) << helper.log();
    // What it was allowed holds until polkit is asked again.
    EXPECT_EQ(allowed.call("version").value()["version"], "3");
}

TEST_F(HelperDaemonTest, AnOversizedFrameClosesOnlyThatConnectionAndIsLoggedOnce) {
    helper.start();
    auto other = helper.connect();
    auto client = helper.connect();
    std::string big(200000, 'x');
    client.sendRaw(big);
    // More of the same after it: never read.
    client.sendRaw(big);
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["refused"], HelperProtocol::requestTooLarge);
    EXPECT_FALSE(client.receive());
    EXPECT_EQ(other.call("version"), json::parse(R"({"id":1,"version":"3"})"));
    EXPECT_EQ(refusalsLogged(std::string(HelperProtocol::requestTooLarge) + " Its connection is closed."), 1)
        << helper.log();
}

// Thousands of small requests in one burst, many frames to each read: every
// one is answered, in order, and another client is served meanwhile.
TEST_F(HelperDaemonTest, ABurstOfSmallRequestsIsServedInOrder) {
    helper.start();
    auto other = helper.connect();
    auto client = helper.connect();
    constexpr int count = 5000;
    std::string burst;
    for (int id = 1; id <= count; ++id)
        burst += HelperProtocol::frame(R"({"id":)" + std::to_string(id) + R"(,"method":"version"})");
    ASSERT_GT(burst.size(), HelperProtocol::maxRequestFrame);
    ASSERT_TRUE(client.sendFramed(burst));
    EXPECT_EQ(other.call("version"), json::parse(R"({"id":1,"version":"3"})"));
    for (int id = 1; id <= count; ++id) {
        auto reply = client.receive();
        ASSERT_TRUE(reply) << id;
        ASSERT_EQ((*reply)["id"], id);
    }
}

// A client that asks for much and reads nothing holds its own replies back,
// not the helper: the others are served all along.
TEST_F(HelperDaemonTest, AClientThatDoesNotReadItsRepliesStopsOnlyItself) {
    helper.start();
    auto hog = helper.connect();
    hog.setNonBlocking();
    std::string request;
    for (int id = 1; id <= 2000; ++id)
        request += HelperProtocol::frame(R"({"id":)" + std::to_string(id) + R"(,"method":"processUsage","args":{"pids":[]}})");
    // As much as the socket takes; the helper stops reading it soon.
    hog.sendFramed(request);
    auto other = helper.connect();
    for (int i = 0; i < 5; ++i) {
        auto reply = other.call("version");
        ASSERT_TRUE(reply) << helper.log();
        EXPECT_EQ((*reply)["version"], "3");
    }
}

} // namespace
} // namespace tavrick

namespace tavrick {
namespace {

const std::string notAuthorized = HelperProtocol::notAuthorized;

// One request of each kind that polkit decides, with its action.
struct Asked {
    const char* method;
    Json args;
    const char* action;
};
std::vector<Asked> everyAction() {
    return {
        {"processUsage", Json{{"pids", Json::array({::getpid()})}}, HelperConstants::readProcessesAction},
        {"driveHealth", Json::object(), HelperConstants::readProcessesAction},
        {"setFanBoost", boostArgs(FanBoostRequest::level(0.5)), HelperConstants::fanBoostAction},
        {"fanBoostStatus", Json::object(), HelperConstants::fanBoostAction},
        {"setEnergySampling", Json{{"milliseconds", 1000}}, HelperConstants::readEnergyAction},
        {"energyCounters", Json::object(), HelperConstants::readEnergyAction},
    };
}

TEST_F(HelperDaemonTest, TheUserAtTheSeatIsAdmittedForEachActionAskedOnceAConnection) {
    helper.start();
    auto client = helper.connect();
    for (const auto& asked : everyAction()) {
        SCOPED_TRACE(asked.method);
        auto reply = client.call(asked.method, asked.args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->contains("refused")) << *reply;
    }
    EXPECT_TRUE(fansBoosted("3600"));
    // Asked of polkit once per action and connection, about this very
    // process, without a prompt.
    const auto questions = helper.polkit.questions();
    ASSERT_EQ(questions.size(), 3u);
    for (const auto& question : questions) {
        EXPECT_EQ(question.kind, "unix-process");
        EXPECT_EQ(question.pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(question.startTime, PeerCheck::startTime(::getpid()).value());
        EXPECT_EQ(question.uid, static_cast<std::int32_t>(::getuid()));
        EXPECT_EQ(question.flags, 0u);
    }
    EXPECT_EQ(helper.polkit.questionCount(HelperConstants::readProcessesAction), 1u);
    EXPECT_EQ(helper.polkit.questionCount(HelperConstants::fanBoostAction), 1u);
    EXPECT_EQ(helper.polkit.questionCount(HelperConstants::readEnergyAction), 1u);
    // The version tells nothing: polkit is not asked for it.
    EXPECT_EQ(client.call("version").value()["version"], "3");
    EXPECT_EQ(helper.polkit.questions().size(), 3u);
}

TEST_F(HelperDaemonTest, AnotherUserIsRefusedEveryActionAndEachRefusalIsLogged) {
    helper.polkit.setSeat({static_cast<std::int32_t>(::getuid()) + 1});
    helper.start();
    auto client = helper.connect();
    for (const auto& asked : everyAction()) {
        SCOPED_TRACE(asked.method);
        auto reply = client.call(asked.method, asked.args);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["refused"], notAuthorized);
        EXPECT_NE(helper.log().find(std::string(asked.action) + ": polkit says no): " + notAuthorized),
                  std::string::npos)
            << helper.log();
    }
    // Logged once per action and connection: a client asking again every
    // few seconds does not fill the journal.
    EXPECT_EQ(refusalsLogged(notAuthorized), 3);
    client.call("processUsage", Json{{"pids", Json::array()}});
    EXPECT_EQ(refusalsLogged(notAuthorized), 3);
    // Nothing was done on its account; the connection still serves what
    // needs no right.
    EXPECT_TRUE(fansAutomatic());
    EXPECT_FALSE(std::filesystem::exists(helper.relayFile()));
    EXPECT_EQ(client.call("version").value()["version"], "3");
}

TEST_F(HelperDaemonTest, ADeniedActionDeniesNoOther) {
    helper.polkit.deny(HelperConstants::fanBoostAction);
    helper.start();
    auto client = helper.connect();
    EXPECT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(1))).value()["refused"], notAuthorized);
    auto usage = client.call("processUsage", Json{{"pids", Json::array({::getpid()})}});
    ASSERT_TRUE(usage);
    EXPECT_EQ((*usage)["usage"].size(), 1u);
    EXPECT_EQ(client.call("setEnergySampling", Json{{"milliseconds", 1000}}).value()["running"], true);
    EXPECT_EQ(client.call("fanBoostStatus").value()["refused"], notAuthorized);
    EXPECT_TRUE(fansAutomatic());
}

// polkit's Changed (its policy, or who sits at the seat) ends what the
// connection was told: the next request is asked again.
TEST_F(HelperDaemonTest, AnAnswerHoldsUntilPolkitSaysItChanged) {
    helper.start();
    auto client = helper.connect();
    const Json pids{{"pids", Json::array({::getpid()})}};
    EXPECT_FALSE(client.call("processUsage", pids).value().contains("refused"));
    EXPECT_FALSE(client.call("processUsage", pids).value().contains("refused"));
    EXPECT_EQ(helper.polkit.questionCount(HelperConstants::readProcessesAction), 1u);

    // The user left the seat.
    helper.polkit.setSeat({});
    ASSERT_TRUE(helper.polkit.announceChanged(helper.systemBus()));
    EXPECT_TRUE(eventually([&] {
        auto reply = client.call("processUsage", pids);
        return reply && (*reply)["refused"] == notAuthorized;
    })) << helper.log();
    EXPECT_GE(helper.polkit.questionCount(HelperConstants::readProcessesAction), 2u);
}

// What a connection holds lasts only as long as polkit allows it: a change
// that still allows keeps it, one to "no" ends it at once, without waiting
// for the client's next request.
TEST_F(HelperDaemonTest, APolkitChangeToNoEndsAHeldBoostAndPowerDemand) {
    helper.start();
    auto client = helper.connect();
    ASSERT_EQ(client.call("setFanBoost", boostArgs(FanBoostRequest::level(1))).value()["ok"], true);
    ASSERT_EQ(client.call("setEnergySampling", Json{{"milliseconds", 1000}}).value()["running"], true);
    ASSERT_TRUE(fansBoosted("6000"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); })) << helper.log();

    // Asked again about what it holds; still allowed.
    ASSERT_TRUE(helper.polkit.announceChanged(helper.systemBus()));
    ASSERT_TRUE(eventually([&] {
        return helper.polkit.questionCount(HelperConstants::fanBoostAction) == 2 &&
               helper.polkit.questionCount(HelperConstants::readEnergyAction) == 2;
    })) << helper.log();
    EXPECT_TRUE(fansBoosted("6000"));

    // The user left the seat.
    helper.polkit.setSeat({});
    ASSERT_TRUE(helper.polkit.announceChanged(helper.systemBus()));
    EXPECT_TRUE(eventually([&] { return fansAutomatic(); })) << helper.log();
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(helper.relayFile()); })) << helper.log();
    EXPECT_FALSE(std::filesystem::exists(helper.fansTaken()));
    EXPECT_TRUE(helper.logged("Gave up what connection 1 (process " + std::to_string(::getpid()) +
                              " of uid " + std::to_string(::getuid()) + ") held under " +
                              HelperConstants::fanBoostAction + ": polkit says no"))
        << helper.log();
    EXPECT_EQ(client.call("fanBoostStatus").value()["refused"], notAuthorized);
}

TEST_F(HelperDaemonTest, WithoutPolkitEveryActionIsRefused) {
    helper.environment["TAVRICK_HELPER_SYSTEM_BUS"] = "unix:path=" + (helper.dir().path() / "no-bus").string();
    helper.start();
    auto client = helper.connect();
    EXPECT_EQ(client.call("processUsage", Json{{"pids", Json::array()}}).value()["refused"], notAuthorized);
    EXPECT_NE(helper.log().find("polkit cannot be reached"), std::string::npos) << helper.log();
    EXPECT_EQ(client.call("version").value()["version"], "3");
    // Refused again (polkit is asked again: no answer is no answer to keep),
    // and not logged again within the minute.
    EXPECT_EQ(client.call("processUsage", Json{{"pids", Json::array()}}).value()["refused"], notAuthorized);
    EXPECT_EQ(refusalsLogged(notAuthorized), 1);
}

// The counters the kernel keeps from other users: in a file of the helper's
// user alone, and through the socket only for a user polkit allows.
TEST_F(HelperDaemonTest, EnergyCountersAreNotReadableByAnotherUser) {
    helper.start();
    auto seat = helper.connect();
    ASSERT_EQ(seat.call("setEnergySampling", Json{{"milliseconds", 1000}}).value()["running"], true);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper.relayFile()); })) << helper.log();
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(helper.relayFile().c_str(), &file), 0);
    ASSERT_EQ(::stat(helper.runFolder().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0077, 0u);
    EXPECT_EQ(folder.st_mode & 0077, 0u);
    EXPECT_EQ(file.st_uid, ::geteuid());

    helper.polkit.setSeat({static_cast<std::int32_t>(::getuid()) + 1});
    ASSERT_TRUE(helper.polkit.announceChanged(helper.systemBus()));
    auto other = helper.connect();
    EXPECT_EQ(other.call("energyCounters").value()["refused"], notAuthorized);
    EXPECT_EQ(other.call("setEnergySampling", Json{{"milliseconds", 1000}}).value()["refused"], notAuthorized);
}

} // namespace
} // namespace tavrick
