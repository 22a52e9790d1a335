#pragma once

#include "App/Monitor/SamplerBackend.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavrick {

// The one thread that owns the samplers. Every call into them is a job run
// there in the order asked, one at a time, so two reads never overlap and the
// main thread never waits on /proc or /sys. The samplers are made by the
// first `prepare()`, on that thread, and live as long as the service.
class SamplingService {
public:
    using Factory = std::function<std::unique_ptr<SamplerBackend>()>;

    struct Prepared {
        MacFacts facts;
        bool hasIOReport = false;
        bool hasSMC = false;
    };

    // `threaded` false runs every job at once on the caller's thread (tests
    // that drive the loop step by step).
    explicit SamplingService(Factory factory, bool threaded = true);
    ~SamplingService();
    SamplingService(const SamplingService&) = delete;
    SamplingService& operator=(const SamplingService&) = delete;

    // Makes the samplers when there are none; their facts and sources.
    QCoro::Task<Prepared> prepare();
    // Nothing before `prepare()`.
    QCoro::Task<std::optional<SystemReading>> read(SampleParts parts, SamplerBackend::Privileged privileged);
    QCoro::Task<std::optional<ProcessesReading>> readMinuteProcesses(double seconds,
                                                                     SamplerBackend::Privileged privileged);
    // The next read that asks for volumes reads the list again.
    void invalidateVolumes();

    // The thread the jobs run on (the caller's when not threaded).
    QThread* thread() const;

private:
    template <typename T>
    QFuture<T> submit(std::function<T(std::unique_ptr<SamplerBackend>&)> job);
    void post(std::function<void()> work);

    Factory factory_;
    // Touched only by jobs.
    std::unique_ptr<SamplerBackend> backend_;
    std::unique_ptr<QThread> thread_;
    QObject* worker_ = nullptr;
};

template <typename T>
QFuture<T> SamplingService::submit(std::function<T(std::unique_ptr<SamplerBackend>&)> job) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    post([this, promise, job = std::move(job)] {
        promise->addResult(job(backend_));
        promise->finish();
    });
    return future;
}

} // namespace tavrick
