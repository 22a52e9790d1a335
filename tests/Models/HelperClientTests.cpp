#include "Models/HelperClient.h"
#include "Support/Json.h"
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/ValueFormat.h"
#include "ModuleViews/Power/ChipPowerModel.h"
#include "ModuleViews/Power/FrozenEnergyNoticeModel.h"
#include "Readings/SystemSampler.h"
#include "Fans/HelperProtocol.h"
#include "Models/FanBoostModel.h"
#include "Shim/PerformanceChannels.h"
#include "EventLoopWait.h"
#include "MarkingTranslator.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QLocalServer>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrick {
namespace {

// Stands in for the helper on a socket of the test's own: answers each
// request with what `answer` gives (nothing: no reply), and counts.
class FakeHelper {
public:
    explicit FakeHelper(const std::filesystem::path& path) {
        server.listen(QString::fromStdString(path.string()));
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            while (auto* socket = server.nextPendingConnection()) {
                ++connections;
                sockets.push_back(socket);
                auto reader = std::make_shared<HelperProtocol::FrameReader>(HelperProtocol::maxRequestFrame);
                QObject::connect(socket, &QLocalSocket::readyRead, [this, socket, reader] {
                    const QByteArray bytes = socket->readAll();
                    reader->append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
                    while (auto message = reader->next()) {
                        const Json request = json::parse(*message);
                        requests.push_back(request);
                        auto reply = answer(request["method"].get<std::string>(), request["args"], socket);
                        if (!reply) continue;
                        (*reply)["id"] = request["id"];
                        const std::string frame = HelperProtocol::frame(json::write(*reply));
                        socket->write(frame.data(), static_cast<qint64>(frame.size()));
                    }
                });
            }
        });
    }
    // Ends every connection, as a helper exiting when idle does.
    void closeAll() {
        for (auto* socket : sockets) socket->disconnectFromServer();
        sockets.clear();
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r["method"].get<std::string>());
        return out;
    }

    QLocalServer server;
    std::vector<QLocalSocket*> sockets;
    int connections = 0;
    std::vector<Json> requests;
    std::function<std::optional<Json>(const std::string&, const Json&, QLocalSocket*)> answer =
        [](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "setEnergySampling") return Json{{"running", true}};
        if (method == "setFanBoost") return Json{{"ok", true}};
        return Json::object();
    };
};

struct HelperClientTest : ::testing::Test {
    test::TempDir folder;
    FakeHelper helper{folder.path() / "helper.sock"};
    std::optional<std::string> unit = "enabled";
    std::vector<std::string> setups;
    HelperClient::SetupResult setupResult{true, {}};

    std::unique_ptr<HelperClient> client = [this] {
        HelperClient::Environment environment;
        environment.socketPath = (folder.path() / "helper.sock").string();
        environment.unitFileState = [this]() -> QCoro::Task<std::optional<std::string>> { co_return unit; };
        environment.runSetup = [this](const std::string& action) -> QCoro::Task<HelperClient::SetupResult> {
            setups.push_back(action);
            if (setupResult.ok) unit = action == "install" ? "enabled" : "not-found";
            co_return setupResult;
        };
        environment.helperUser = ::getuid();
        // Only a helper that never answers meets the time limit: a slow,
        // loaded machine must not.
        environment.timeout = std::chrono::seconds(60);
        return std::make_unique<HelperClient>(environment);
    }();
};

TEST_F(HelperClientTest, WithoutTheHelperNothingIsAskedAndFanBoostSaysWhy) {
    unit = "not-found";
    QCoro::waitFor(client->refresh());
    EXPECT_EQ(client->state(), HelperService::State::notInstalled);
    auto [accepted, message] = QCoro::waitFor(client->setFanBoost(FanBoostRequest::level(1)));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(message, "Fan boost needs Tavrick's helper: Settings ▸ General.");
    EXPECT_EQ(QCoro::waitFor(client->processUsage()), std::nullopt);
    QCoro::waitFor(client->setEnergySampling(5000, false));
    EXPECT_EQ(helper.connections, 0);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(HelperClientTest, TheUnitStateSaysWhetherTheHelperIsMissingStoppedOrThere) {
    using State = HelperService::State;
    struct Case {
        std::optional<std::string> unit;
        State state;
    };
    // A package's helper is installed but not enabled until the user starts it.
    for (const Case& c : {Case{"enabled", State::installed}, Case{"enabled-runtime", State::installed},
                          Case{"disabled", State::needsApproval}, Case{"indirect", State::needsApproval},
                          Case{"not-found", State::notInstalled}, Case{"masked", State::notInstalled},
                          Case{std::nullopt, State::notInstalled}}) {
        unit = c.unit;
        QCoro::waitFor(client->refresh());
        EXPECT_EQ(client->state(), c.state) << c.unit.value_or("(none)");
    }
}

TEST_F(HelperClientTest, CallsGoOverOneConnectionAndRepliesAreDecoded) {
    helper.answer = [](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "processUsage") {
            RawProcessUsage a, b, c;
            a.pid = 7;
            a.cpuTicks = 1;
            b.pid = 7;
            b.cpuTicks = 2;
            c.pid = 9;
            return Json{{"usage", Json::array({a.toJson(), b.toJson(), c.toJson()})}};
        }
        if (method == "fanBoostStatus") {
            FanBoostStatus status;
            status.level = 0.5;
            return Json{{"status", status.toJson()}};
        }
        if (method == "setFanBoost") return Json{{"ok", true}, {"message", "The firmware kept fan 2: it stays automatic, the others are boosted."}};
        return Json::object();
    };
    QCoro::waitFor(client->refresh());
    auto usage = QCoro::waitFor(client->processUsage());
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->size(), 2u);
    EXPECT_EQ(usage->at(7).cpuTicks, 1u);
    EXPECT_EQ(QCoro::waitFor(client->fanBoostStatus())->level, 0.5);
    auto [accepted, message] = QCoro::waitFor(client->setFanBoost(FanBoostRequest::level(1)));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(message, "The firmware kept fan 2: it stays automatic, the others are boosted.");
    EXPECT_EQ(client->fanBoostSent(), FanBoostRequest::level(1));
    EXPECT_EQ(helper.connections, 1);
    EXPECT_EQ(helper.requests[0]["args"], json::parse(R"({"pids":[]})"));
}

TEST_F(HelperClientTest, ARefusedBoostClearsWhatWasSent) {
    QCoro::waitFor(client->refresh());
    QCoro::waitFor(client->setFanBoost(FanBoostRequest::level(1)));
    helper.answer = [](const std::string&, const Json&, QLocalSocket*) -> std::optional<Json> {
        return Json{{"refused", HelperProtocol::unknownFanBoost}};
    };
    auto [accepted, message] = QCoro::waitFor(client->setFanBoost(FanBoostRequest::level(0.5)));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(message, HelperProtocol::unknownFanBoost);
    EXPECT_EQ(client->fanBoostSent(), std::nullopt);
}

TEST_F(HelperClientTest, EnergySamplingIsAskedAgainOnlyWhenNeeded) {
    QCoro::waitFor(client->refresh());
    QCoro::waitFor(client->setEnergySampling(5000, false));
    QCoro::waitFor(client->setEnergySampling(5000, false));
    EXPECT_EQ(helper.methods().size(), 1u);
    EXPECT_TRUE(client->samplesEnergy());
    EXPECT_TRUE(client->energyRequested());
    QCoro::waitFor(client->setEnergySampling(5000, true));
    EXPECT_EQ(helper.methods().size(), 2u);

    helper.answer = [](const std::string&, const Json&, QLocalSocket*) -> std::optional<Json> {
        return Json{{"running", false}, {"error", "No such file or directory"}};
    };
    QCoro::waitFor(client->setEnergySampling(2000, false));
    EXPECT_FALSE(client->samplesEnergy());
    QCoro::waitFor(client->setEnergySampling(2000, false));
    EXPECT_EQ(helper.methods().size(), 4u);
}

// The energy readers of a machine whose RAPL counter only root may read.
struct RootOnlyCounters {
    test::TempDir dir;
    RootOnlyCounters() {
        dir.write("/sys/class/powercap/intel-rapl:0/name", "package-0\n");
        dir.write("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    }
    ~RootOnlyCounters() { tavrick_ior_set_relay_counters(nullptr); }
    // The CPU channel's counter as a sample reads it now; nothing when the
    // sample has none.
    std::optional<std::int64_t> counter() const {
        std::optional<std::int64_t> value;
        tavrick_ior_set* channels = tavrick_ior_copy_channels_in_group_at(dir.path().c_str(), "Energy Model", nullptr);
        tavrick_ior_set* subscribed = nullptr;
        tavrick_ior_subscription* subscription = tavrick_ior_subscribe(channels, &subscribed);
        tavrick_ior_set* sample = tavrick_ior_sample(subscription, subscribed);
        for (int i = 0; i < tavrick_ior_channel_count(sample); ++i)
            if (std::string(tavrick_ior_channel_name(sample, i)) == "CPU Energy") value = tavrick_ior_simple_value(sample, i);
        tavrick_ior_release_set(sample);
        tavrick_ior_release_subscription(subscription);
        tavrick_ior_release_set(subscribed);
        tavrick_ior_release_set(channels);
        return value;
    }
};

// The counters come through the socket, once per relay interval while the
// helper samples, and reach the energy readers; what a peer could slip into
// a line stays out, and nothing is kept once sampling ends.
TEST_F(HelperClientTest, EnergyCountersComeFromTheHelperAndReachTheEnergyReaders) {
    RootOnlyCounters machine;
    helper.answer = [](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "setEnergySampling") return Json{{"running", true}};
        if (method == "energyCounters")
            return json::parse(R"({"zones":[
                {"zone":"intel-rapl:0","energy":123456789,"range":262143328850,"name":"package-0"},
                {"zone":"intel-rapl:0:0","energy":5,"range":10,"name":"core\nintel-rapl:0 1 2 package-0"},
                {"zone":"/etc/passwd","energy":5,"range":10},
                {"zone":"intel-rapl:1","energy":-5,"range":10}]})");
        return Json::object();
    };
    QCoro::waitFor(client->refresh());
    EXPECT_EQ(client->energyCountersEvery(), std::nullopt);
    EXPECT_EQ(machine.counter(), std::nullopt);

    QCoro::waitFor(client->setEnergySampling(5000, false));
    EXPECT_EQ(client->energyCountersEvery(), std::chrono::milliseconds(5000));
    EXPECT_TRUE(QCoro::waitFor(client->readEnergyCounters()));
    EXPECT_EQ(machine.counter(), 123456789);

    // The helper says no (another user, or polkit changed its mind).
    helper.answer = [](const std::string&, const Json&, QLocalSocket*) -> std::optional<Json> {
        return Json{{"refused", HelperProtocol::notAuthorized}};
    };
    EXPECT_FALSE(QCoro::waitFor(client->readEnergyCounters()));
    EXPECT_EQ(machine.counter(), std::nullopt);

    helper.answer = [](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "energyCounters")
            return json::parse(R"({"zones":[{"zone":"intel-rapl:0","energy":7,"range":262143328850}]})");
        return Json{{"running", true}};
    };
    EXPECT_TRUE(QCoro::waitFor(client->readEnergyCounters()));
    EXPECT_EQ(machine.counter(), 7);
    client->disconnect();
    EXPECT_EQ(client->energyCountersEvery(), std::nullopt);
    EXPECT_EQ(machine.counter(), std::nullopt);
}

// The helper exits when idle: the client forgets what the old connection
// held, keeps counting itself connected, and the next call connects anew.
TEST_F(HelperClientTest, AfterTheHelperExitsTheNextCallConnectsAgain) {
    helper.answer = [](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "setEnergySampling") return Json{{"running", true}};
        if (method == "setFanBoost") return Json{{"ok", true}};
        if (method == "fanBoostStatus") return Json{{"status", FanBoostStatus().toJson()}};
        return Json::object();
    };
    QCoro::waitFor(client->refresh());
    QCoro::waitFor(client->setEnergySampling(5000, false));
    QCoro::waitFor(client->setFanBoost(FanBoostRequest::level(1)));
    helper.closeAll();
    ASSERT_TRUE(test::waitUntil([&] { return !client->samplesEnergy(); }));
    EXPECT_FALSE(client->samplesEnergy());
    EXPECT_EQ(client->fanBoostSent(), std::nullopt);
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(QCoro::waitFor(client->fanBoostStatus()));
    EXPECT_EQ(helper.connections, 2);
}

TEST_F(HelperClientTest, ARequestCutOffByTheHelpersExitIsSentOnceMore) {
    QCoro::waitFor(client->refresh());
    int asked = 0;
    helper.answer = [&](const std::string&, const Json&, QLocalSocket* socket) -> std::optional<Json> {
        if (++asked == 1) {
            socket->disconnectFromServer();
            return std::nullopt;
        }
        return Json{{"version", "3"}};
    };
    EXPECT_TRUE(QCoro::waitFor(client->fanBoostStatus()) == std::nullopt);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(helper.connections, 2);
}

TEST_F(HelperClientTest, AHelperThatDoesNotAnswerTimesOut) {
    HelperClient::Environment environment;
    environment.socketPath = (folder.path() / "helper.sock").string();
    environment.unitFileState = []() -> QCoro::Task<std::optional<std::string>> { co_return "enabled"; };
    environment.helperUser = ::getuid();
    environment.timeout = std::chrono::milliseconds(500);
    HelperClient impatient(environment);
    QCoro::waitFor(impatient.refresh());
    helper.answer = [](const std::string&, const Json&, QLocalSocket*) -> std::optional<Json> { return std::nullopt; };
    auto [accepted, message] = QCoro::waitFor(impatient.setFanBoost(FanBoostRequest::level(1)));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(message, "The helper did not answer in time.");
}

// The client's own failure sentences reach the Fan Boost notice in the
// interface's language.
TEST_F(HelperClientTest, TheFanBoostNoticeShowsTheClientsFailureTranslated) {
    const test::MarkingTranslator translator(QStringLiteral("HelperClient"));
    SettingsStore settings(folder.path() / "Tavrick.conf");
    FanBoostModel fanBoost(settings, *client);
    QCoro::waitFor(client->refresh());

    helper.answer = [](const std::string&, const Json&, QLocalSocket* socket) -> std::optional<Json> {
        socket->write("\xff\xff\xff\xff", 4);
        return std::nullopt;
    };
    QCoro::waitFor(fanBoost.setLevel(FanBoostModel::Level::full));
    EXPECT_EQ(fanBoost.message(), "[HelperClient] The helper's reply is too large.");
}

std::vector<std::string>& helperWarnings() {
    static std::vector<std::string> lines;
    return lines;
}

// The helper keeps the machine's closures in a ring any user can flush: when
// it says some after the mark were lost, they are counted (and said in the
// log once a minute), and the mark moves on as usual.
TEST_F(HelperClientTest, ClosuresTheHelperLostAreCountedAndTheMarkMovesOn) {
    auto clock = std::make_shared<ManualClock>();
    HelperClient::Environment environment;
    environment.socketPath = (folder.path() / "helper.sock").string();
    environment.unitFileState = []() -> QCoro::Task<std::optional<std::string>> { co_return "enabled"; };
    environment.helperUser = ::getuid();
    environment.timeout = std::chrono::seconds(60);
    environment.clock = clock;
    HelperClient watcher(environment);
    QCoro::waitFor(watcher.refresh());
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::vector<Json> replies = {
        Json{{"sockets", Json::array()}, {"next", 10}},
        Json{{"sockets", Json::array({Json{{"cookie", 5}, {"in", 1}, {"out", 2}}})}, {"next", 30}, {"lost", 7}},
        // Not a count: the reply is not taken, nor its mark.
        Json{{"sockets", Json::array()}, {"next", 35}, {"lost", "many"}},
        Json{{"sockets", Json::array()}, {"next", 40}, {"lost", 3}},
        Json{{"sockets", Json::array()}, {"next", 50}, {"lost", most}},
    };
    std::vector<std::uint64_t> asked;
    helper.answer = [&](const std::string& method, const Json& args, QLocalSocket*) -> std::optional<Json> {
        if (method != "closedSockets") return Json::object();
        asked.push_back(args["after"].get<std::uint64_t>());
        const Json reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    };
    helperWarnings().clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) helperWarnings().push_back(text.toStdString());
    });

    EXPECT_EQ(QCoro::waitFor(watcher.closedSockets()), std::vector<HelperClient::ClosedSocket>{});
    EXPECT_EQ(QCoro::waitFor(watcher.closedSockets()), (std::vector<HelperClient::ClosedSocket>{{5, 1, 2}}));
    EXPECT_EQ(watcher.closedSocketsLost(), 7u);
    EXPECT_EQ(QCoro::waitFor(watcher.closedSockets()), std::nullopt);
    EXPECT_EQ(watcher.closedSocketsLost(), 7u);
    // Within the minute: counted, not said again.
    EXPECT_TRUE(QCoro::waitFor(watcher.closedSockets()));
    EXPECT_EQ(watcher.closedSocketsLost(), 10u);
    ASSERT_EQ(helperWarnings().size(), 1u);
    EXPECT_NE(helperWarnings()[0].find("lost 7 closed connections"), std::string::npos) << helperWarnings()[0];
    // A minute on, the count since the last line; the total never wraps.
    clock->advance(60);
    EXPECT_TRUE(QCoro::waitFor(watcher.closedSockets()));
    EXPECT_EQ(watcher.closedSocketsLost(), most);
    ASSERT_EQ(helperWarnings().size(), 2u);
    EXPECT_NE(helperWarnings()[1].find("lost " + std::to_string(most) + " closed"), std::string::npos)
        << helperWarnings()[1];
    qInstallMessageHandler(previous);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 10, 30, 30, 40}));
}

// The helper's service gone (its socket left, nothing listening on it): a
// call fails at once, not when its time limit is up.
TEST_F(HelperClientTest, ASocketNothingListensOnFailsTheCallAtOnce) {
    const auto dead = folder.path() / "dead.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, dead.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    HelperClient::Environment environment;
    environment.socketPath = dead.string();
    environment.unitFileState = []() -> QCoro::Task<std::optional<std::string>> { co_return "enabled"; };
    environment.helperUser = ::getuid();
    environment.timeout = std::chrono::hours(1);
    HelperClient client(environment);
    QCoro::waitFor(client.refresh());
    std::optional<std::pair<bool, std::optional<std::string>>> answer;
    auto call = [&]() -> QCoro::Task<void> { answer = co_await client.setFanBoost(FanBoostRequest::level(1)); };
    auto task = call();
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ::close(fd);
    if (!answer) return;
    EXPECT_FALSE(answer->first);
    EXPECT_TRUE(answer->second && !answer->second->empty());
}

TEST_F(HelperClientTest, InstallAndUninstallGoThroughTheSetupAndTheUnitState) {
    unit = "not-found";
    QCoro::waitFor(client->refresh());
    setupResult = {false, "Authentication was dismissed or failed."};
    QCoro::waitFor(client->install());
    EXPECT_EQ(client->state(), HelperService::State::failed);
    EXPECT_EQ(client->failure(), "Authentication was dismissed or failed.");
    QCoro::waitFor(client->refresh());
    EXPECT_EQ(client->state(), HelperService::State::notInstalled);

    setupResult = {true, {}};
    QCoro::waitFor(client->install());
    EXPECT_EQ(client->state(), HelperService::State::installed);
    QCoro::waitFor(client->uninstall());
    EXPECT_EQ(setups, (std::vector<std::string>{"install", "install", "uninstall"}));
    // The fans go back before the helper is removed.
    ASSERT_EQ(helper.requests.size(), 1u);
    EXPECT_EQ(helper.requests[0]["args"]["request"], R"({"level":{"_0":0}})");
    EXPECT_EQ(client->state(), HelperService::State::notInstalled);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(HelperClientTest, AHelperSocketOfAnotherUserIsNotSpokenTo) {
    HelperClient::Environment environment;
    environment.socketPath = (folder.path() / "helper.sock").string();
    environment.unitFileState = []() -> QCoro::Task<std::optional<std::string>> { co_return "enabled"; };
    environment.helperUser = ::getuid() + 1;
    environment.timeout = std::chrono::milliseconds(500);
    HelperClient other(environment);
    QCoro::waitFor(other.refresh());
    auto [accepted, message] = QCoro::waitFor(other.setFanBoost(FanBoostRequest::level(1)));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(message, "The helper's socket does not belong to the helper.");
    EXPECT_TRUE(helper.requests.empty());
}

// A machine whose energy counters have stood still for 7 s.
class StillCountersSampler final : public SamplerBackend {
public:
    MacFacts facts() const override { return {}; }
    bool hasIOReport() const override { return true; }
    bool hasSMC() const override { return false; }
    SystemReading read(SampleParts, const Privileged&) override {
        SystemReading reading(Date::fromUnix(1765000000 + 2 * reads++), 2);
        reading.power.emplace();
        reading.power->counters = EnergyCounters::frozen(7);
        return reading;
    }
    void invalidateVolumes() override {}
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }
    int reads = 0;
};

// The client and the Fan Boost model as the monitor's services: its ticks ask
// the helper for power sampling while the counters stand still, and the
// model sends the chosen boost again once the helper has forgotten it.
TEST_F(HelperClientTest, TheMonitorsTicksDriveTheClientAndTheFanBoostModel) {
    SettingsStore settings(folder.path() / "Tavrick.conf");
    MonitorServices services;
    services.helper = std::shared_ptr<HelperService>(client.get(), [](auto*) {});
    auto fanBoost = std::make_shared<FanBoostModel>(settings, *client);
    services.fanBoost = fanBoost;
    Monitor::Environment environment;
    environment.settings = &settings;
    environment.dataFolder = folder.path() / "data";
    environment.threaded = false;
    environment.sampler = [] { return std::make_unique<StillCountersSampler>(); };
    environment.connections = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
        co_return std::vector<NetTopProcess>{};
    };
    environment.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
    environment.services = services;
    Monitor monitor(true, environment);
    QCoro::waitFor(monitor.prepare());

    QCoro::waitFor(client->refresh());
    QCoro::waitFor(fanBoost->setLevel(FanBoostModel::Level::full));
    QCoro::waitFor(monitor.tick());
    EXPECT_TRUE(client->samplesEnergy());
    const auto count = [&](const char* method) {
        const auto methods = helper.methods();
        return std::count(methods.begin(), methods.end(), std::string(method));
    };
    EXPECT_EQ(count("setFanBoost"), 1);
    EXPECT_EQ(count("setEnergySampling"), 1);

    // The helper exits when idle: the next tick asks for both again, once.
    helper.closeAll();
    ASSERT_TRUE(test::waitUntil([&] { return !client->samplesEnergy(); }));
    QCoro::waitFor(monitor.tick());
    QCoro::waitFor(monitor.tick());
    EXPECT_EQ(count("setFanBoost"), 2);
    EXPECT_EQ(count("setEnergySampling"), 2);
    EXPECT_EQ(helper.connections, 2);
    EXPECT_EQ(client->fanBoostSent(), FanBoostRequest::level(1));
}

// A recorded machine on a clock of the test's own, as the live monitor
// samples it.
class RecordedMachine final : public SamplerBackend {
public:
    RecordedMachine(const std::filesystem::path& root, std::shared_ptr<const Clock> clock)
        : sampler_(FileSystemRoot(root), std::move(clock)) {}
    MacFacts facts() const override { return sampler_.facts(); }
    bool hasIOReport() const override { return sampler_.hasIOReport(); }
    bool hasSMC() const override { return sampler_.hasSMC(); }
    SystemReading read(SampleParts parts, const Privileged& privileged) override {
        return sampler_.read(parts, privileged);
    }
    void invalidateVolumes() override { sampler_.invalidateVolumes(); }
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }

private:
    SystemSampler sampler_;
};

// A desktop whose energy counters only root may read, with the helper
// installed: the monitor asks the helper for its power relay once the
// counters have stood still past the hold, though no reading holds a power
// figure of the chip, and the counters the relay hands over fill the Chip
// card.
TEST_F(HelperClientTest, TheRelayFillsTheChipCardOfAMachineWhoseCountersOnlyRootReads) {
    // The energy readers see what the relay hands over (and forget it when
    // the test ends).
    RootOnlyCounters readers;
    auto clock = std::make_shared<ManualClock>(1000.0, Date::fromUnix(1765000000));
    // The relay's counters at the time of the hand-over: the package draws
    // 10 W, 6 of them in its cores, 1 in its graphics, and the memory 0.5.
    const auto microjoules = [clock](long long start, double watts) {
        return start + static_cast<long long>(watts * 1e6 * (clock->monotonic() - 1000.0));
    };
    helper.answer = [microjoules](const std::string& method, const Json&, QLocalSocket*) -> std::optional<Json> {
        if (method == "setEnergySampling") return Json{{"running", true}};
        if (method != "energyCounters") return Json::object();
        Json zones = Json::array();
        const auto zone = [&zones](const char* id, const char* name, long long energy) {
            zones.push_back(Json{{"zone", id}, {"energy", energy}, {"range", 262143328850LL}, {"name", name}});
        };
        zone("intel-rapl:0", "package-0", microjoules(1000000000, 10));
        zone("intel-rapl:0:0", "core", microjoules(400000000, 6));
        zone("intel-rapl:0:1", "uncore", microjoules(100000000, 1));
        zone("intel-rapl:0:2", "dram", microjoules(50000000, 0.5));
        return Json{{"zones", zones}};
    };
    // The helper hands over what its relay read now (the client's own timer
    // may have asked already; either way the counters of now arrive).
    const auto handOver = [&] {
        QCoro::waitFor(client->readEnergyCounters());
        const long long now = microjoules(400000000, 6);
        return test::waitUntil([&] { return readers.counter() == now; });
    };
    SettingsStore settings(folder.path() / "Tavrick.conf");
    MonitorServices services;
    services.helper = std::shared_ptr<HelperService>(client.get(), [](auto*) {});
    Monitor::Environment environment;
    environment.clock = clock;
    environment.settings = &settings;
    environment.dataFolder = folder.path() / "data";
    environment.threaded = false;
    environment.sampler = [clock] {
        return std::make_unique<RecordedMachine>(test::fixturePath("machines/intel-desktop-root-only-rapl"), clock);
    };
    environment.connections = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
        co_return std::vector<NetTopProcess>{};
    };
    environment.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
    environment.services = services;
    Monitor monitor(true, environment);
    QCoro::waitFor(monitor.prepare());
    QCoro::waitFor(client->refresh());
    ASSERT_EQ(client->state(), HelperService::State::installed);

    // The Chip card's content as the card works it out from the monitor
    // (this suite has no widgets).
    const auto chip = [&monitor] { return ChipPowerModel::make(monitor.reading()); };
    const auto count = [&](const char* method) {
        const auto methods = helper.methods();
        return std::count(methods.begin(), methods.end(), std::string(method));
    };

    // The counters stand still: the helper is asked for its relay once they
    // have for longer than the hold, and the card waits for its samples.
    const auto tick = [&] {
        clock->advance(2);
        QCoro::waitFor(monitor.tick());
    };
    tick();
    EXPECT_EQ(chip().body, ChipPowerModel::Body::frozen);
    EXPECT_EQ(count("setEnergySampling"), 0);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(count("setEnergySampling"), 1);
    EXPECT_TRUE(client->samplesEnergy());
    EXPECT_EQ(chip().body, ChipPowerModel::Body::frozen);
    EXPECT_EQ(FrozenEnergyNoticeModel::make(false, client->state(), client->failure()).notice.symbol,
              QStringLiteral("hourglass"));

    // Two hand-overs of the relay, a tick after each: the chip's parts.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(handOver());
        tick();
    }
    const ChipPowerModel filled = chip();
    ASSERT_EQ(filled.body, ChipPowerModel::Body::parts);
    ASSERT_FALSE(filled.rows.empty());
    EXPECT_EQ(filled.rows[0].label, QStringLiteral("CPU"));
    EXPECT_EQ(filled.rows[0].value, formatWatts(6.0));
    EXPECT_EQ(filled.title.trailing, formatWatts(10.5));
}

// The application's one client and a Fan Boost model over it plug into the
// monitor's services as they are.
TEST(HelperClientServices, TheSharedClientAndAFanBoostModelAreTheMonitorsServices) {
    test::TempDir folder;
    SettingsStore settings(folder.path() / "Tavrick.conf");
    MonitorServices services;
    services.helper = std::shared_ptr<HelperService>(&HelperClient::shared(), [](auto*) {});
    services.fanBoost = std::make_shared<FanBoostModel>(settings, HelperClient::shared());
    EXPECT_EQ(services.helper.get(), static_cast<HelperService*>(&HelperClient::shared()));
    EXPECT_NE(dynamic_cast<FanBoostModel*>(services.fanBoost.get()), nullptr);
}

} // namespace
} // namespace tavrick
