// The watched list's browsing over a real avahi-daemon: sharing machines
// publish on one side of a two-namespace network, and the list, talking to
// the other side's daemon as its system bus, finds them while some view
// looks and only then. Needs root; skipped otherwise.

#include "SharingFakes.h"

#include "Models/Remote/WatchedMacs.h"
#include "Remote/AvahiNetwork.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::waitForNetwork;

constexpr const char* code = "BR0W-SE7K-M4NY";
const std::string ownName = "Watcher Box";

class WatchedMacsDiscovery : public test::AvahiNetwork {
protected:
    void SetUp() override {
        AvahiNetwork::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The list browses on the process's system bus, made once per
        // process: it must be the watching side's.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_[1].toUtf8());
        QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
        if (!bus || !bus->isServiceRegistered("org.freedesktop.Avahi"))
            GTEST_SKIP() << "This process opened its system bus before; run this test on its own (as ctest does).";

        WatchedMacs::Environment environment;
        environment.settings = &settings;
        environment.keychain = std::make_shared<test::MemoryKeychain>();
        environment.computerName = [] { return ownName; };
        list = std::make_unique<WatchedMacs>(std::move(environment));
        list->start();
    }

    void TearDown() override {
        list.reset();
        AvahiNetwork::TearDown();
    }

    // Lets the daemons and the list talk for a while: for what must not
    // happen, which a short wait can miss but never makes up.
    void settle() {
        waitForNetwork([] { return false; }, 100);
    }

    test::TempDir dir;
    SettingsStore settings{dir.path() / "Tavrick.conf"};
    std::unique_ptr<WatchedMacs> list;
};

TEST_F(WatchedMacsDiscovery, FindsSharingMachinesOnlyWhileSomeoneLooksAndNeverItself) {
    auto& office = inSide(0, "remote-share", {"--code", code, "--name", "Office Box"});
    // This machine, sharing itself, is seen on the network under its own name.
    auto& itself = inSide(0, "remote-share", {"--code", code, "--name", QString::fromStdString(ownName)});
    for (test::Child* sharer : {&office, &itself})
        ASSERT_TRUE(waitForNetwork([&] { return sharer->err.contains("Published as"); })) << sharer->err.toStdString();

    // Nobody looks: nothing is browsed.
    settle();
    EXPECT_EQ(list->browsers(), 0);
    EXPECT_TRUE(list->found().empty());

    // Two views look; the machine is found, this one left out.
    list->startBrowsing();
    list->startBrowsing();
    ASSERT_TRUE(waitForNetwork([&] { return !list->found().empty(); }));
    settle();
    EXPECT_EQ(list->found(), std::vector<std::string>{"Office Box"});

    // One view leaves; the other still sees a machine that starts sharing.
    list->stopBrowsing();
    EXPECT_EQ(list->browsers(), 1);
    auto& lab = inSide(0, "remote-share", {"--code", code, "--name", "Lab Box"});
    ASSERT_TRUE(waitForNetwork([&] { return list->found().size() == 2; })) << lab.err.toStdString();
    EXPECT_EQ(list->found(), (std::vector<std::string>{"Lab Box", "Office Box"}));

    // The last view leaves: the names stay as last seen, whatever happens.
    list->stopBrowsing();
    list->stopBrowsing();
    EXPECT_EQ(list->browsers(), 0);
    lab.stop();
    settle();
    EXPECT_EQ(list->found(), (std::vector<std::string>{"Lab Box", "Office Box"}));

    // Looking again browses afresh: the machine that left is gone.
    list->startBrowsing();
    ASSERT_TRUE(waitForNetwork([&] { return list->found().size() == 1; }));
    EXPECT_EQ(list->found(), std::vector<std::string>{"Office Box"});

    // A machine that stops sharing while looked at leaves the list.
    office.stop();
    ASSERT_TRUE(waitForNetwork([&] { return list->found().empty(); }));
    list->stopBrowsing();
}

} // namespace
} // namespace tavrick
