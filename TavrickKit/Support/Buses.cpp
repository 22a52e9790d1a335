#include "Support/Buses.h"

#include "Support/BusProbe.h"
#include "Support/Log.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace tavrick {

namespace {

// The program's one Buses, for the calls of any thread.
std::mutex currentBusesLock;
Buses* currentBuses = nullptr;
// The session bus's address when it was hidden from Qt's own parts.
std::string hiddenSessionAddress;
// Threads inside the bus library's opening of a bus.
std::atomic<int> openingsInLibrary{0};

int busIndex(Buses::Kind kind) { return kind == Buses::Kind::session ? 0 : 1; }

const char* busName(Buses::Kind kind) { return kind == Buses::Kind::session ? "session" : "system"; }

QDBusConnection qtDefaultBus(Buses::Kind kind) {
    return kind == Buses::Kind::session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
}

} // namespace

// What the opening threads share with the Buses they answer: they may
// outlive it, blocked on a bus that does not answer.
struct Buses::Shared {
    std::mutex lock;
    std::condition_variable wake;
    Buses* owner = nullptr;

    // Runs `call` with the owner on its thread, if the owner is still there.
    template <typename Call>
    void post(Call call) {
        std::lock_guard guard(lock);
        if (!owner) return;
        Buses* to = owner;
        QMetaObject::invokeMethod(to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }
};

Buses::Buses(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    qRegisterMetaType<tavrick::Buses::Kind>();
    shared_->owner = this;
    {
        std::lock_guard guard(currentBusesLock);
        currentBuses = this;
    }
    start(Kind::session);
    start(Kind::system);
    QTimer::singleShot(patienceMs, this, [this] {
        for (Kind kind : {Kind::session, Kind::system})
            if (!answered_[busIndex(kind)]) becameLate(kind);
    });
}

Buses::~Buses() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->owner = nullptr;
    }
    shared_->wake.notify_all();
    std::lock_guard guard(currentBusesLock);
    if (currentBuses == this) currentBuses = nullptr;
}

void Buses::hideSilentSessionBus() {
    const std::string address = sessionBusAddress();
    if (address.empty()) return;
    // Asked on a thread of its own, waited for a moment only.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    std::thread([address, answer, done] {
        const BusAnswer said = probeBus(address, std::chrono::milliseconds(probeTimeoutMs));
        std::lock_guard guard(done->first);
        answer->store(static_cast<int>(said));
        done->second.notify_all();
    }).detach();
    {
        std::unique_lock guard(done->first);
        done->second.wait_for(guard, std::chrono::milliseconds(firstAnswerMs), [&answer] { return answer->load() >= 0; });
    }
    const int said = answer->load();
    if (said == static_cast<int>(BusAnswer::answered) || said == static_cast<int>(BusAnswer::unknown)) return;
    hiddenSessionAddress = address;
    // An address nothing listens at: the library says so at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus-has-not-answered");
}

QString Buses::hiddenSessionBusAddress() { return QString::fromStdString(hiddenSessionAddress); }

QProcessEnvironment Buses::launchEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!hiddenSessionAddress.empty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(hiddenSessionAddress));
    return environment;
}

namespace {

// Opens the bus that answered the probe. Qt's own default connection is
// taken where it may be (so that whatever else of the program, or of Qt,
// asks for it later finds it open); a connection of the program's own where
// the bus is hidden from Qt's parts, or where Qt's default failed once (Qt
// keeps a default that failed as it is, for the whole run).
QDBusConnection openBus(Buses::Kind kind, const std::string& address, bool ownConnection) {
    if (!ownConnection) return qtDefaultBus(kind);
    const QString name =
        kind == Buses::Kind::session ? QStringLiteral("tavrick-session") : QStringLiteral("tavrick-system");
    // A named connection that failed stays registered under its name.
    QDBusConnection::disconnectFromBus(name);
    if (address.empty())
        return QDBusConnection::connectToBus(
            kind == Buses::Kind::session ? QDBusConnection::SessionBus : QDBusConnection::SystemBus, name);
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

} // namespace

void Buses::start(Kind kind) {
    const bool hidden = kind == Kind::session && !hiddenSessionAddress.empty();
    const std::string address =
        hidden ? hiddenSessionAddress : kind == Kind::session ? sessionBusAddress() : systemBusAddress();
    std::thread([shared = shared_, kind, address, hidden] {
        auto pause = std::chrono::milliseconds(1000);
        bool ownConnection = hidden;
        for (;;) {
            const BusAnswer answer = probeBus(address, std::chrono::milliseconds(probeTimeoutMs));
            if (answer == BusAnswer::answered || answer == BusAnswer::unknown) {
                ++openingsInLibrary;
                const QDBusConnection connection = openBus(kind, address, ownConnection);
                --openingsInLibrary;
                if (connection.isConnected()) {
                    shared->post([kind, connection](Buses* owner) { owner->opened(kind, connection); });
                    return;
                }
                // It answered the question, yet would not open: what waits
                // for it says so meanwhile, and it is asked again later.
                qCWarning(logApp, "The %s bus could not be opened: %s", busName(kind),
                          qPrintable(connection.lastError().message()));
                shared->post([kind](Buses* owner) { owner->becameLate(kind); });
                ownConnection = true;
            } else if (answer == BusAnswer::absent) {
                // Nothing there: what waits for it says so at once.
                shared->post([kind](Buses* owner) { owner->becameLate(kind); });
            }
            std::unique_lock guard(shared->lock);
            if (!shared->owner) return;
            shared->wake.wait_for(guard, pause, [&shared] { return shared->owner == nullptr; });
            if (!shared->owner) return;
            pause = std::min(pause * 2, std::chrono::milliseconds(30000));
        }
    }).detach();
}

void Buses::opened(Kind kind, const QDBusConnection& connection) {
    const int i = busIndex(kind);
    // Ours again from here on, before anything that reads it is wired: the
    // keyring's library, and the programs started from this one. Only ever
    // replaced, never removed, so a reader on another thread finds the old
    // value or the new (the C library keeps every value it was given).
    if (kind == Kind::session && !hiddenSessionAddress.empty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(hiddenSessionAddress));
    {
        std::lock_guard guard(currentBusesLock);
        connections_[i] = connection;
        answered_[i] = true;
    }
    qCInfo(logApp, "The %s bus answered", busName(kind));
    emit answered(kind);
    // Taken out first: a waiter may add others.
    std::vector<Waiter> ready;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->kind == kind && it->answered) {
            ready.push_back(std::move(*it));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(waiters_, [kind](const Waiter& waiter) { return waiter.kind == kind; });
    for (Waiter& waiter : ready)
        if (waiter.context) waiter.answered(connection);
}

void Buses::becameLate(Kind kind) {
    const int i = busIndex(kind);
    if (answered_[i] || late_[i]) return;
    {
        std::lock_guard guard(currentBusesLock);
        late_[i] = true;
    }
    qCWarning(logApp, "The %s bus has not answered: %s", busName(kind), qPrintable(missingSentence(kind)));
    emit late(kind);
    std::vector<Waiter> ready;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->kind == kind && it->late) {
            ready.push_back(std::move(*it));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (Waiter& waiter : ready)
        if (waiter.context) waiter.late();
}

Buses* Buses::instance() {
    std::lock_guard guard(currentBusesLock);
    return currentBuses;
}

QDBusConnection Buses::connection(Kind kind) {
    {
        std::lock_guard guard(currentBusesLock);
        if (currentBuses) return currentBuses->answered_[busIndex(kind)] ? currentBuses->connections_[busIndex(kind)]
                                                               : QDBusConnection(QString());
    }
    return qtDefaultBus(kind);
}

bool Buses::hasAnswered(Kind kind) {
    std::lock_guard guard(currentBusesLock);
    return !currentBuses || currentBuses->answered_[busIndex(kind)];
}

bool systemBusAnswered() { return Buses::hasAnswered(Buses::Kind::system); }

bool Buses::isLate(Kind kind) {
    std::lock_guard guard(currentBusesLock);
    return currentBuses && !currentBuses->answered_[busIndex(kind)] && currentBuses->late_[busIndex(kind)];
}

void Buses::whenAnswered(Kind kind, QObject* context, std::function<void(const QDBusConnection&)> then) {
    Buses* buses = nullptr;
    {
        std::lock_guard guard(currentBusesLock);
        buses = currentBuses;
    }
    if (!buses) {
        then(qtDefaultBus(kind));
        return;
    }
    if (buses->answered_[busIndex(kind)]) {
        then(buses->connections_[busIndex(kind)]);
        return;
    }
    buses->waiters_.push_back({kind, context, std::move(then), {}});
}

void Buses::whenLate(Kind kind, QObject* context, std::function<void()> then) {
    Buses* buses = nullptr;
    {
        std::lock_guard guard(currentBusesLock);
        buses = currentBuses;
    }
    if (!buses || buses->answered_[busIndex(kind)]) return;
    if (buses->late_[busIndex(kind)]) {
        then();
        return;
    }
    buses->waiters_.push_back({kind, context, {}, std::move(then)});
}

bool Buses::openingInLibrary() { return openingsInLibrary.load() > 0; }

int Buses::endProgram(int status) {
    if (!openingInLibrary()) return status;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

QString Buses::missingSentence(Kind kind) {
    if (kind == Kind::session)
        //: Shown while the desktop's session bus does not answer: what waits for it
        return QCoreApplication::translate(
            "Buses", "The desktop's session bus hasn't answered yet: notifications, the keyring, the desktop's light "
                     "or dark preference, the apps launched and the tray items wait for it.");
    //: Shown while the system bus does not answer: what waits for it
    return QCoreApplication::translate(
        "Buses", "The system bus hasn't answered yet: sleep and wake, the power profile, time zone changes, the helper "
                 "and finding other computers on the network wait for it.");
}

QString Buses::missingSentence(Kind kind, const QString& features) {
    if (kind == Kind::session)
        //: Shown while the desktop's session bus does not answer: %1 the features that wait for it ("notifications")
        return QCoreApplication::translate("Buses", "The desktop's session bus hasn't answered yet: %1 wait for it.")
            .arg(features);
    //: Shown while the system bus does not answer: %1 the features that wait for it
    return QCoreApplication::translate("Buses", "The system bus hasn't answered yet: %1 wait for it.").arg(features);
}

} // namespace tavrick
