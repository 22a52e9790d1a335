/*
 * Passes items between two threads through one mutex-guarded deque. A put first removes what the
 * new message supersedes or crowds out, then appends it and posts at most one call to the owner;
 * take empties the deque and lets the next put post again. Closing clears the owner pointer, which
 * doubles as the closed flag.
 */
#include "Remote/RemoteClientInbox.h"

#include <QMetaObject>

#include <algorithm>

namespace tavrick {

namespace {

bool isMessageOf(const RemoteClientInbox::Item& item, RemoteMessage::Case messageCase) {
    const auto* message = std::get_if<RemoteMessage>(&item);
    return message && message->messageCase() == messageCase;
}

} // namespace

void RemoteClientInbox::put(RemoteClient::State state) {
    std::lock_guard guard(lock_);
    // Tested under the lock that close takes, so nothing is posted to the owner once close has
    // returned.
    if (!owner_) return;
    items_.push_back(std::move(state));
    callOwner();
}

void RemoteClientInbox::put(RemoteMessage message) {
    std::lock_guard guard(lock_);
    if (!owner_) return;
    const RemoteMessage::Case messageCase = message.messageCase();
    switch (messageCase) {
    // The newcomer still joins at the back: reading, history, reading leaves history, then the
    // newer reading.
    case RemoteMessage::Case::reading:
    case RemoteMessage::Case::hello:
    case RemoteMessage::Case::day:
        // Each replaces the one before it whole.
        std::erase_if(items_, [&](const Item& item) { return isMessageOf(item, messageCase); });
        break;
    case RemoteMessage::Case::culprits: {
        // One that weighs more than all may alone is not kept; else the
        // oldest go until the new one fits beside the rest.
        const std::size_t weight = weightOf(message);
        // Returning before the loop spares the minutes already waiting, and ensures that the
        // newcomer fits once the loop has removed enough.
        if (weight > culpritBytesWaiting) return;
        auto isCulprits = [](const Item& item) { return isMessageOf(item, RemoteMessage::Case::culprits); };
        auto count = std::size_t(std::count_if(items_.begin(), items_.end(), isCulprits));
        std::size_t held = culpritBytesHeld();
        // With 16 waiting, one goes and the newcomer makes 16 again; with 900,000 bytes held, a
        // minute of 200,000 would pass 1,048,576, so the oldest goes.
        while (count > 0 && (count >= culpritMinutesWaiting || held + weight > culpritBytesWaiting)) {
            const auto oldest = std::find_if(items_.begin(), items_.end(), isCulprits);
            held -= weightOf(std::get<RemoteMessage>(*oldest));
            items_.erase(oldest);
            --count;
        }
        break;
    }
    case RemoteMessage::Case::history: break;
    }
    items_.push_back(std::move(message));
    callOwner();
}

std::size_t RemoteClientInbox::weightOf(const RemoteMessage& message) {
    const auto* payload = message.as<RemoteMessage::Culprits>();
    if (!payload) return 0;
    // Per text, about what a string and its place in a list or a map cost.
    constexpr std::size_t overhead = 64;
    std::size_t weight = sizeof(RemoteMessage);
    for (const auto* list : {&payload->culprits.cpu, &payload->culprits.memory, &payload->culprits.energy,
                             &payload->culprits.disk, &payload->culprits.network})
        for (const auto& culprit : *list) weight += overhead + culprit.name.size();
    for (const auto& [name, path] : payload->paths) weight += 2 * overhead + name.size() + path.size();
    return weight;
}

// Does not lock, because put calls it with the non-recursive mutex already held.
std::size_t RemoteClientInbox::culpritBytesHeld() const {
    std::size_t held = 0;
    for (const auto& item : items_)
        if (const auto* message = std::get_if<RemoteMessage>(&item)) held += weightOf(*message);
    return held;
}

std::size_t RemoteClientInbox::culpritBytes() const {
    std::lock_guard guard(lock_);
    return culpritBytesHeld();
}

void RemoteClientInbox::callOwner() {
    if (called_) return;
    called_ = true;
    // Queued, so the call runs from the event loop and not inside put, where a take would deadlock
    // on the lock.
    QMetaObject::invokeMethod(owner_, call_, Qt::QueuedConnection);
}

std::vector<RemoteClientInbox::Item> RemoteClientInbox::take() {
    std::lock_guard guard(lock_);
    // Reset under the same lock as the emptying: a later put posts a new call, an earlier one is
    // in this batch.
    called_ = false;
    std::vector<Item> taken(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return taken;
}

void RemoteClientInbox::close() {
    std::lock_guard guard(lock_);
    owner_ = nullptr;
    items_.clear();
}

bool RemoteClientInbox::closed() const {
    std::lock_guard guard(lock_);
    return owner_ == nullptr;
}

std::size_t RemoteClientInbox::waiting() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

} // namespace tavrick
