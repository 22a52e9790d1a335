/*
 * Turns a LookBackRequest into a history slice or a problem sentence on the dashboard model.
 * update() starts a run under a new generation, begin() clears the old result and decides whether
 * there is anything to ask, and pass() sends one question to the watched machine or to the
 * archive. The answer comes back through received(), which writes the model and may schedule the
 * next pass() with waitThen(). Callbacks carry the generation they were sent with, so work from
 * before a stop() or a restart finds current() false and changes nothing.
 */
#include "Dashboard/LookBackLoader.h"

#include "Dashboard/Remote/RemoteMacTexts.h"
#include "History/GregorianCalendar.h"
#include "History/HistoryArchive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tavrick {

LookBackRequest LookBackRequest::of(const DashboardModel& model) {
    LookBackRequest request;
    // False only for a short scale standing at the present: the same scale moved away from the
    // present looks back, and so does a longer scale even at the present.
    request.looksBack = !(model.isAtPresent() && isShortScale(model.scale()));
    request.scale = model.scale();
    request.anchor = model.anchor();
    request.custom = model.custom();
    request.remote = model.remote();
    if (const auto mac = model.watchedMac()) {
        request.remoteHello = mac->hasHello;
        request.remoteAnswers = mac->hasHello && mac->answersHistory;
        // begin() does not read this, but as part of the request a changed link makes update()
        // restart at once instead of sitting out the retry wait.
        request.remoteConnected = mac->isLive;
    }
    request.timeZone = GregorianCalendar::currentTimeZone();
    return request;
}

namespace {

// A version is a short text; a longer one is cut.
constexpr int versionLimit = 60;

void cutOnPool(std::shared_ptr<HistoryArchive> archive, Date from, Date to, double step, const std::string& timeZone,
               std::stop_token stop, LookBackLoader::SliceDone done) {
    // The answer is handed back through the application object, which
    // outlives every window; the caller drops what no longer concerns it.
    QThreadPool::globalInstance()->start([archive = std::move(archive), from, to, step, timeZone, stop,
                                          done = std::move(done)]() mutable {
        std::optional<HistorySlice> slice;
        // The task may have been stopped while it was queued, so the cut is skipped then; done
        // still runs, with no slice.
        if (!stop.stop_requested()) slice = archive->slice(from, to, step, timeZone, stop);
        if (stop.stop_requested()) slice.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), slice = std::move(slice)]() mutable { done(std::move(slice)); },
            Qt::QueuedConnection);
    });
}

} // namespace

LookBackLoader::LookBackLoader(DashboardModel& model, Environment environment, QObject* parent)
    : QObject(parent), model_(model), environment_(std::move(environment)) {
    if (!environment_.cut) environment_.cut = cutOnPool;
    if (!environment_.delays) environment_.delays = std::make_shared<BootDelayScheduler>();
}

LookBackLoader::~LookBackLoader() { stop(); }

void LookBackLoader::update(const LookBackRequest& request) {
    // Only a running load absorbs an equal request: after stop() the same request loads afresh.
    if (running_ && request_ == request) return;
    stop();
    request_ = request;
    running_ = true;
    begin();
}

void LookBackLoader::stop() {
    if (!running_) return;
    running_ = false;
    // A restart raises the generation twice, here and in begin(): run 1 becomes 2 when stopped and
    // 3 when begun again. For a watched machine this is what disowns the answer, since askRemote
    // gets no stop token.
    ++generation_;
    stop_.request_stop();
    wait_.reset();
}

void LookBackLoader::begin() {
    ++generation_;
    // A stop source stays stopped once asked, so each run needs a fresh one.
    stop_ = std::stop_source();
    model_.setLookBack(nullptr);
    if (model_.lookBackProblem()) model_.setLookBackProblem(std::nullopt);
    if (!request_->looksBack) return;
    if (const auto mac = model_.watchedMac()) {
        // Both come from the machine: one line each, nothing that turns text.
        const QString name = RemoteMac::oneLine(mac->name);
        // No timer is set here: the wait ends when update() brings a request whose remoteHello has
        // changed.
        if (!mac->hasHello) {
            //: Instead of a looked-back chart: the watched machine has not introduced itself yet; %1 is its name
            model_.setLookBackProblem(tr("Waiting for %1…").arg(name));
            return;
        }
        if (!mac->answersHistory) {
            model_.setLookBackProblem(
                //: Instead of a looked-back chart: %1 is a watched machine's name, %2 the version of Tavrick it runs
                tr("%1 runs Tavrick %2, which keeps a day: update it to look back further.")
                    .arg(name, RemoteMac::oneLine(mac->version, versionLimit)));
            return;
        }
    }
    pass(generation_);
}

void LookBackLoader::pass(std::uint64_t generation) {
    if (!current(generation)) return;
    wait_.reset();
    const DateInterval range = model_.shownRange();
    const double step = HistorySlice::stepFor(range.duration());
    QPointer<LookBackLoader> self(this);
    if (const auto mac = model_.watchedMac(); mac && environment_.askRemote) {
        environment_.askRemote(*model_.remote(), range.start, range.end, step, request_->timeZone,
                               [self, generation](std::optional<HistorySlice> slice) {
                                   if (self) self->received(generation, true, std::move(slice));
                               });
        return;
    }
    if (environment_.archive) {
        environment_.cut(environment_.archive, range.start, range.end, step, request_->timeZone, stop_.get_token(),
                         [self, generation](std::optional<HistorySlice> slice) {
                             if (self) self->received(generation, false, std::move(slice));
                         });
        return;
    }
    // With nobody to ask, this takes the path of an empty answer: no problem is shown, and at the
    // present the next try comes after 60 s.
    received(generation, false, std::nullopt);
}

void LookBackLoader::received(std::uint64_t generation, bool remote, std::optional<HistorySlice> slice) {
    // A stale answer (a cancelled run, a changed span) is dropped unseen.
    if (!current(generation)) return;
    if (!slice) {
        // Only a watched machine's silence is put into words and retried after 15 s, whether or
        // not the span is at the present; a slice from an earlier pass stays in the model.
        if (remote) {
            const auto mac = model_.watchedMac();
            const QString name = mac ? RemoteMac::oneLine(mac->name) : QString();
            //: Instead of a looked-back chart: the watched machine gave no history; %1 is its name
            model_.setLookBackProblem(tr("%1 didn't answer: it may be asleep or out of reach.").arg(name));
            waitThen(generation, retrySeconds);
            return;
        }
    } else {
        model_.setLookBack(std::make_shared<const HistorySlice>(std::move(*slice)));
        if (model_.lookBackProblem()) model_.setLookBackProblem(std::nullopt);
    }
    // Away from the present the span is not asked for again until the request changes.
    if (model_.isAtPresent()) waitThen(generation, refreshSeconds);
}

void LookBackLoader::waitThen(std::uint64_t generation, double seconds) {
    QPointer<LookBackLoader> self(this);
    // The next pass keeps the run's generation and is scheduled only once an answer is in, so the
    // passes of one run do not overlap.
    wait_ = environment_.delays->after(seconds, [self, generation] {
        if (self) self->pass(generation);
    });
}

} // namespace tavrick
