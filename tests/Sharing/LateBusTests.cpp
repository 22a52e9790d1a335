// A bus that answers only after the program gave up its first wait for it
// (LateBus, then the private bus of this test program, PrivateKeyring.h):
// what goes through it works once it answers.

#include "EventLoopWait.h"
#include "LateBus.h"
#include "PrivateKeyring.h"

#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/SecretServiceKeychain.h"
#include "Remote/Avahi.h"
#include "Support/Buses.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tavrick {
namespace {

using test::LateBus;
using test::PrivateSession;
using test::socketOf;

TEST(LateSessionBus, TheKeyringWorksOnceItAnswersAndProgramsStartedMeanwhileGetItsAddress) {
    REQUIRE_KEYRING();
    const std::optional<std::string> socket = socketOf(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!socket) GTEST_SKIP() << "The private bus has no socket path";
    LateBus late;
    ASSERT_TRUE(late.ready());
    qputenv("DBUS_SESSION_BUS_ADDRESS", late.address());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", late.address());

    // It has not answered at the start: hidden from Qt's own parts.
    Buses::hideSilentSessionBus();
    ASSERT_EQ(Buses::hiddenSessionBusAddress().toUtf8(), late.address());
    EXPECT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), late.address());
    Buses buses;
    SecretServiceKeychain keychain;
    std::atomic<int> saved{-1};
    keychain.saveInBackground("4711-0815", PairingCodes::service, "late-bus", "Late bus",
                              [&saved](Keychain::Status status) { saved = status; });
    // A program started meanwhile gets the bus's own address.
    EXPECT_EQ(Buses::launchEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8(), late.address());

    ASSERT_TRUE(late.answerWith(*socket));
    ASSERT_TRUE(test::waitUntil([] { return Buses::hasAnswered(Buses::Kind::session); }));
    // The environment is the bus's own again, for every program started now.
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), late.address());
    EXPECT_EQ(Buses::launchEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8(), late.address());
    // The code asked to be kept meanwhile is kept once it answered.
    ASSERT_TRUE(test::waitUntil([&saved] { return saved.load() >= 0; }));
    EXPECT_EQ(saved.load(), Keychain::success);
    EXPECT_EQ(keychain.read(PairingCodes::service, "late-bus").value, "4711-0815");
    keychain.remove(PairingCodes::service, "late-bus");
}

// The Avahi daemon's publishing calls, answered on a thread of its own; keeps
// the names of the services added.
class FakeAvahi : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const QString member = message.member();
        if (member == QLatin1String("EntryGroupNew")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Group1")))));
            return true;
        }
        if (member == QLatin1String("AddService") && message.arguments().size() > 3) {
            std::lock_guard guard(lock_);
            added_.push_back(message.arguments().at(3).toString());
        }
        connection.send(message.createReply());
        return true;
    }

    std::vector<QString> added() const {
        std::lock_guard guard(lock_);
        return added_;
    }

private:
    mutable std::mutex lock_;
    std::vector<QString> added_;
};

TEST(LateSystemBus, SharingIsAdvertisedOnceItAnswers) {
    PrivateSession& session = PrivateSession::shared();
    if (!session.hasBus()) GTEST_SKIP() << session.why();
    const QByteArray realAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> socket = socketOf(realAddress);
    if (!socket) GTEST_SKIP() << "The private bus has no socket path";
    QThread avahiThread;
    FakeAvahi avahi;
    QDBusConnection daemon =
        QDBusConnection::connectToBus(QString::fromUtf8(realAddress), QStringLiteral("fake-avahi"));
    ASSERT_TRUE(daemon.registerVirtualObject(QStringLiteral("/"), &avahi, QDBusConnection::SubPath));
    ASSERT_TRUE(daemon.registerService(QString::fromLatin1(Avahi::service)));
    // Answers on a thread of its own: the publisher's calls wait for it.
    avahi.moveToThread(&avahiThread);
    avahiThread.start();

    LateBus late;
    ASSERT_TRUE(late.ready());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", late.address());
    Buses buses;
    Avahi::Publisher publisher;
    EXPECT_FALSE(publisher.publish(QStringLiteral("Studio"), QStringLiteral("_tavrick._tcp"), 4242));

    ASSERT_TRUE(late.answerWith(*socket));
    ASSERT_TRUE(test::waitUntil([&avahi] { return !avahi.added().empty(); }));
    EXPECT_EQ(avahi.added(), std::vector<QString>{QStringLiteral("Studio")});

    daemon.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    avahiThread.quit();
    avahiThread.wait();
}

} // namespace
} // namespace tavrick
