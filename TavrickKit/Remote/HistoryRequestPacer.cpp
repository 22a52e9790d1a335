/*
 * Moves a request from waiting_ to answering_ and holds back the next until finish clears that
 * state. An answer finishes by being queued, leaving and being acknowledged, in that order, or by
 * failing. The caller passes in the time, from one clock throughout.
 */
#include "Remote/HistoryRequestPacer.h"

#include <utility>

namespace tavrick {

HistoryRequestPacer::HistoryRequestPacer(Limits limits, double now)
    : limits_(limits), allowance_(Allowance::whole(double(limits.burst), now)) {}

std::optional<std::int64_t> HistoryRequestPacer::arrived(RemoteHistoryRequest request) {
    std::optional<std::int64_t> replaced;
    if (waiting_) replaced = waiting_->id;
    waiting_ = std::move(request);
    return replaced;
}

std::optional<RemoteHistoryRequest> HistoryRequestPacer::next(double now) {
    // The allowance is asked last because take spends a go; a call that is blocked anyway must not
    // use one up.
    if (answering_ || !waiting_ || !allowance_.take(now, double(limits_.burst), limits_.refillSeconds)) return std::nullopt;
    RemoteHistoryRequest request = std::move(*waiting_);
    waiting_.reset();
    answering_ = request.id;
    answerNumber_.reset();
    answerLeft_ = false;
    return request;
}

std::optional<double> HistoryRequestPacer::waitFor(double now) const {
    if (answering_ || !waiting_) return std::nullopt;
    return allowance_.secondsToNext(now, double(limits_.burst), limits_.refillSeconds);
}

void HistoryRequestPacer::answerQueued(std::int64_t number) {
    answerNumber_ = number;
    answerLeft_ = false;
}

void HistoryRequestPacer::answerLeft() {
    // Without a number the answer is not queued yet, so what left was another message.
    if (answerNumber_) answerLeft_ = true;
}

// The count is a running total: an answer sent as message 7 stays open at 6 and finishes at 7 or
// 9.
bool HistoryRequestPacer::acknowledged(std::int64_t acknowledged) {
    // Gone from here, and in the watcher's hands: it acknowledges every
    // frame it receives, so one that does not read waits for ever.
    if (!answering_ || !answerLeft_ || !answerNumber_ || acknowledged < *answerNumber_) return false;
    finish();
    return true;
}

void HistoryRequestPacer::answerFailed() { finish(); }

void HistoryRequestPacer::finish() {
    answering_.reset();
    answerNumber_.reset();
    answerLeft_ = false;
}

} // namespace tavrick
