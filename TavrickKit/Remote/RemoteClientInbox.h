#pragma once

// What a client's worker has for its owner, waiting for the owner's thread.
// It is handed over in one batch per turn of that thread's event loop,
// however fast a sharer sends, so a flood never queues more for the owner
// than one batch: of the readings, hellos and days waiting only the newest
// of each is kept, and the culprit minutes waiting are held to a count and
// to a weight in bytes, the oldest going first; states and history answers
// (only those awaited come) are never dropped.

// The value types' headers use C++20 concepts, which moc cannot parse;
// moc needs only their names.
#ifndef Q_MOC_RUN
#include "Remote/RemoteClient.h"
#include "Remote/RemoteMessage.h"
#endif

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

namespace tavrick {

class RemoteClientInbox {
public:
    using Item = std::variant<RemoteClient::State, RemoteMessage>;

    // Culprit minutes kept waiting, and the bytes they may hold together; a
    // sharer sends one a minute, of some kilobytes.
    static constexpr std::size_t culpritMinutesWaiting = 16;
    static constexpr std::size_t culpritBytesWaiting = 1u << 20;

    // About what a culprit minute holds in memory, its texts and their
    // overhead; 0 for other messages.
    static std::size_t weightOf(const RemoteMessage& message);

    // `call` runs on the owner's thread (the thread of `owner`) to say that
    // something waits; it is not called again until the owner has taken.
    RemoteClientInbox(QObject* owner, std::function<void()> call) : owner_(owner), call_(std::move(call)) {}

    // From any thread.
    void put(RemoteClient::State state);
    void put(RemoteMessage message);
    // Everything waiting, in the order it came (the owner's thread).
    std::vector<Item> take();
    // The owner is going (its thread): what waits is dropped and nothing
    // more is kept.
    void close();
    bool closed() const;
    std::size_t waiting() const;
    // The weight of the culprit minutes waiting.
    std::size_t culpritBytes() const;

private:
    // With the lock held.
    void callOwner();
    std::size_t culpritBytesHeld() const;

    mutable std::mutex lock_;
    QObject* owner_;
    std::function<void()> call_;
    std::deque<Item> items_;
    // The owner has been called and has not taken yet.
    bool called_ = false;
};

} // namespace tavrick
