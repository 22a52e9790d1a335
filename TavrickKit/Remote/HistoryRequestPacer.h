#pragma once

#include "Remote/RemoteHistoryRequest.h"
#include "Support/Allowance.h"

#include <cstdint>
#include <optional>

namespace tavrick {

// The history requests of one watcher, on their way to the server's owner,
// which cuts each answer from the archive.
//
// The owner answers one request of a watcher at a time: the next goes to it
// once the answer to the last has left for the watcher and the watcher has
// acknowledged it, so a watcher that does not read gets one answer cut and
// no more. Of the requests that come meanwhile only the newest waits its
// turn: a watcher's window asks again at every change of span and shows only
// the newest answer, so a request that a newer one replaces is answered at
// once without a slice. And the owner gets at most `burst` requests of a
// watcher in a row, then one every `refillSeconds`: a request that comes
// past them waits, as the newest, until the allowance lets it go (or a newer
// one replaces it).
//
// So whatever a watcher sends, at any rate, every request is answered (its
// slice, or at once without one when replaced), its newest with a slice; the
// owner cuts at most one answer at a time and no more than the allowance for
// it; and what a watcher's requests hold here is one request.
class HistoryRequestPacer {
public:
    struct Limits {
        int burst = 8;
        double refillSeconds = 1;
    };

    HistoryRequestPacer(Limits limits, double now);

    // A request came: it is the newest. The id of the request it replaced
    // (answer it at once, without a slice), if one waited.
    std::optional<std::int64_t> arrived(RemoteHistoryRequest request);
    // The request to hand the owner now, if one may go: none is being
    // answered, one waits, and the allowance has a go for it (taken).
    std::optional<RemoteHistoryRequest> next(double now);
    // Seconds from `now` after which the waiting request may go, when only
    // the allowance holds it back.
    std::optional<double> waitFor(double now) const;

    // Whether a message answering `id` is the answer the owner is making.
    bool isAnswer(std::int64_t id) const { return answering_ == id; }
    // That answer was handed to the socket as the watcher's `number`th
    // message (counting from 1).
    void answerQueued(std::int64_t number);
    // It left the socket.
    void answerLeft();
    // The watcher has acknowledged `acknowledged` messages in all: true when
    // that finishes the answer, so the next request may go.
    bool acknowledged(std::int64_t acknowledged);
    // The owner's answer could not be made: the next request may go.
    void answerFailed();

    bool waits() const { return waiting_.has_value(); }

private:
    void finish();

    Limits limits_;
    Allowance allowance_;
    std::optional<std::int64_t> answering_;
    std::optional<std::int64_t> answerNumber_;
    bool answerLeft_ = false;
    std::optional<RemoteHistoryRequest> waiting_;
};

} // namespace tavrick
