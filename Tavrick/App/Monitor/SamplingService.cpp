/*
 * Runs sampler work as jobs on one worker thread and hands the results back through futures.
 * prepare(), read() and readMinuteProcesses() each give submit() a lambda, which it posts and
 * whose result finishes a promise; invalidateVolumes() posts without a result. Jobs reach backend_
 * through this one queue, so it needs no lock, and until prepare() has made a backend the reads
 * give nullopt.
 */
#include "App/Monitor/SamplingService.h"

#include <QMetaObject>

#include <QCoro/QCoroFuture>

namespace tavrick {

SamplingService::SamplingService(Factory factory, bool threaded) : factory_(std::move(factory)) {
    if (!threaded) return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("Sampling"));
    // A bare QObject is enough: living on the thread, it makes that thread's event loop run the
    // functors posted to it.
    worker_ = new QObject;
    worker_->moveToThread(thread_.get());
    thread_->start();
}

SamplingService::~SamplingService() {
    if (!thread_) return;
    // The samplers go on the thread that used them; jobs still queued run first.
    QMetaObject::invokeMethod(worker_, [this] { backend_.reset(); }, Qt::BlockingQueuedConnection);
    // worker_ is deleted only after wait(), when no event loop can still deliver to it.
    thread_->quit();
    thread_->wait();
    delete worker_;
}

QThread* SamplingService::thread() const { return thread_ ? thread_.get() : QThread::currentThread(); }

void SamplingService::post(std::function<void()> work) {
    // Without a thread the job is done before post() returns, so submit() hands back a finished
    // future.
    if (!thread_) {
        work();
        return;
    }
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

QCoro::Task<SamplingService::Prepared> SamplingService::prepare() {
    QFuture<Prepared> future = submit<Prepared>([this](std::unique_ptr<SamplerBackend>& backend) {
        if (!backend && factory_) backend = factory_();
        if (!backend) return Prepared{};
        return Prepared{backend->facts(), backend->hasIOReport(), backend->hasSMC()};
    });
    co_return co_await future;
}

QCoro::Task<std::optional<SystemReading>> SamplingService::read(SampleParts parts,
                                                                SamplerBackend::Privileged privileged) {
    QFuture<std::optional<SystemReading>> future = submit<std::optional<SystemReading>>(
        [parts, privileged = std::move(privileged)](std::unique_ptr<SamplerBackend>& backend)
            -> std::optional<SystemReading> {
            if (!backend) return std::nullopt;
            return backend->read(parts, privileged);
        });
    co_return co_await future;
}

QCoro::Task<std::optional<ProcessesReading>> SamplingService::readMinuteProcesses(
    double seconds, SamplerBackend::Privileged privileged) {
    QFuture<std::optional<ProcessesReading>> future = submit<std::optional<ProcessesReading>>(
        [seconds, privileged = std::move(privileged)](std::unique_ptr<SamplerBackend>& backend)
            -> std::optional<ProcessesReading> {
            if (!backend) return std::nullopt;
            return backend->readMinuteProcesses(seconds, privileged);
        });
    co_return co_await future;
}

void SamplingService::invalidateVolumes() {
    post([this] {
        if (backend_) backend_->invalidateVolumes();
    });
}

} // namespace tavrick
