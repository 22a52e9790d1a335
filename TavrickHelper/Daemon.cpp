/*
 * Wires the helper's parts together and decides when the process ends. The constructor fills in
 * default callbacks, builds the workers and hands them to the listener through context_; start()
 * then arms the sleep watcher, the termination signal and the housekeeping timer, and listens once
 * the fans are recovered. Exits run through finish(), which sets finished_ so that later timer
 * ticks, signals and the recovery callback do nothing. The workers made with this as parent are
 * QObject children, while energy_ is owned as a member.
 */
#include "Daemon.h"

#include "Authority.h"
#include "Fans/HelperConstants.h"
#include "Readings/SampleParts.h"
#include "Readings/Storage/DriveHealthReader.h"
#include "Readings/SystemSampler.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <climits>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {

namespace {

std::vector<std::string> relayArguments(const HelperSettings& settings, std::int64_t milliseconds) {
    auto arguments = HelperConstants::powerRelayArguments(milliseconds);
    if (settings.relayTakesPaths) {
        arguments.insert(arguments.end(), {"-r", settings.root.root().string(), "-o", settings.relayFile().string()});
    }
    return arguments;
}

} // namespace

Daemon::Daemon(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {
    const HelperSettings& settings = environment_.settings;
    // Filled in here so that later code can call both without testing them.
    if (!environment_.exit) environment_.exit = [](int status) { QCoreApplication::exit(status); };
    if (!environment_.openControl) environment_.openControl = [root = settings.root] { return FanControl::open(root); };

    energy_ = std::make_unique<EnergySampling>(
        environment_.launcher, settings.relayExecutable,
        [settings](std::int64_t milliseconds) { return relayArguments(settings, milliseconds); },
        environment_.clock, environment_.log, settings.relayGraceSeconds);

    FanBoost::Environment boost;
    boost.openControl = environment_.openControl;
    // std::function needs a copyable callable, so the unique_ptr sits inside a shared_ptr. The
    // sampler is made at the first reading and kept for the later ones.
    auto sampler = std::make_shared<std::unique_ptr<SystemSampler>>();
    const FileSystemRoot root = settings.root;
    boost.readSensors = [sampler, root]() -> std::optional<SensorsReading> {
        if (!*sampler) *sampler = std::make_unique<SystemSampler>(root);
        return (*sampler)->read(SampleParts::sensors).sensors;
    };
    boost.clock = environment_.clock;
    boost.log = environment_.log;
    boost.record = settings.fansTakenFile();
    fans_ = new FanBoostThread(std::move(boost), this);
    closedSockets_ = new ClosedSocketWatch(this);
    processReads_ = new HelperWorkThread(QStringLiteral("Process reads"), this);
    driveReads_ = new HelperWorkThread(QStringLiteral("Drive reads"), this);

    // These pointers are borrowed; they are set before the listener is built on context_.
    context_.energy = energy_.get();
    context_.fans = fans_;
    context_.root = settings.root;
    context_.drives = [root] { return DriveHealthReader::read(root); };
    context_.closedSockets = closedSockets_;
    context_.relayFile = settings.relayFile();
    context_.log = environment_.log;
    context_.processReads = processReads_;
    context_.driveReads = driveReads_;

    authority_ = new PolkitAuthority(settings.systemBus, environment_.log, this);
    PeerCheck check(settings.clientExecutable);
    Listener::Limits limits;
    limits.allowedWithin = settings.allowedWithinSeconds;
    listener_ = new Listener(
        context_, [check](int socket) { return check.check(socket); }, *authority_, environment_.clock,
        environment_.log, limits, this);
}

// The listener is not left to QObject's destructor: that one deletes the children only after the
// members are gone, energy_ among them, which the listener reaches through context_.
Daemon::~Daemon() {
    // The listener asks the authority and is told by it: it goes first.
    delete listener_;
    listener_ = nullptr;
}

void Daemon::start(int listeningSocket, int terminationSignal) {
    listening_ = listeningSocket;
    if (environment_.watchSleep) {
        sleep_ = new SleepWatcher(
            environment_.settings.systemBus, [this](std::function<void()> done) { willSleep(std::move(done)); },
            [this] { poweredOn(); }, this);
        sleep_->start();
    }
    if (terminationSignal >= 0) {
        signals_ = new QSocketNotifier(terminationSignal, QSocketNotifier::Read, this);
        connect(signals_, &QSocketNotifier::activated, this, [this, terminationSignal] {
            // Reads until nothing is left, or the notifier would fire again for the same signal.
            // The descriptor has to be non-blocking: the last read would otherwise hold up the
            // event loop.
            signalfd_siginfo info{};
            while (::read(terminationSignal, &info, sizeof info) == sizeof info) {
            }
            terminate();
        });
    }
    // The path is settled now, since /proc/self/exe no longer gives the plain path once the file
    // has been replaced.
    executable_ = environment_.executable ? environment_.executable : ownExecutable();
    if (executable_) startStamp_ = executableStamp(*executable_);
    housekeeping_ = new QTimer(this);
    connect(housekeeping_, &QTimer::timeout, this, [this] { housekeeping(); });
    housekeeping_->start(static_cast<int>(environment_.settings.housekeepingSeconds * 1000));
    // No request may reach the fans before those left taken are back.
    fans_->recoverTakenFans(this, [this, listeningSocket] {
        // terminate() may have run while the fans were being recovered; the helper must not begin
        // to serve then.
        if (finished_) return;
        listener_->listen(listeningSocket);
        environment_.log->info(std::string("Helper ") + HelperConstants::version + " listening");
    });
}

void Daemon::willSleep(std::function<void()> done) { fans_->setSleeping(true, this, std::move(done)); }

void Daemon::poweredOn() {
    fans_->setSleeping(false, this, [] {});
}

void Daemon::terminate() {
    if (finished_) return;
    environment_.log->info("Terminated: giving the fans back before exiting");
    // The fans and the relay come before finish(), which asks the event loop to end.
    fans_->releaseAll();
    energy_->stopAll();
    finish(0);
}

void Daemon::housekeeping() {
    if (finished_) return;
    if (listener_->isIdle(environment_.settings.idleSeconds) && !clientWaiting()) {
        environment_.log->info("Idle: exiting until the app connects again");
        // A relay in its grace period goes too.
        energy_->stopAll();
        finish(0);
        return;
    }
    // A path that cannot be read, as between the removal of the old file and the arrival of the
    // new one, counts as unchanged: the helper exits only once a different file is there.
    auto now = startStamp_ && executable_ ? executableStamp(*executable_) : std::nullopt;
    if (!now || *now == *startStamp_) {
        if (environment_.checked) environment_.checked();
        return;
    }
    environment_.log->info("Replaced on disk: exiting so systemd starts the new helper");
    fans_->releaseAll();
    energy_->stopAll();
    finish(0);
}

bool Daemon::clientWaiting() const {
    if (listening_ < 0) return false;
    pollfd p{listening_, POLLIN, 0};
    // The zero timeout makes this a mere look: a listening socket is readable when a connection
    // waits to be accepted, and none is accepted here.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void Daemon::finish(int status) {
    // Set first, so that whatever the exit callback sets off finds the run already over.
    finished_ = true;
    if (housekeeping_) housekeeping_->stop();
    environment_.exit(status);
}

// A file renamed over the path has another inode, and one rewritten in place another modification
// time.
std::optional<Daemon::ExecutableStamp> Daemon::executableStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return ExecutableStamp{info.st_dev, info.st_ino, info.st_mtim};
}

std::optional<std::string> Daemon::ownExecutable() {
    char link[PATH_MAX + 1];
    // readlink() writes no terminating zero, so the path is built from the length it returns.
    const ssize_t length = ::readlink("/proc/self/exe", link, PATH_MAX);
    if (length <= 0) return std::nullopt;
    std::string path(link, static_cast<std::size_t>(length));
    // A file replaced before the stamp was taken: there is nothing to watch.
    if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return std::nullopt;
    return path;
}

} // namespace tavrick
