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
    if (!owner_) return;
    items_.push_back(std::move(state));
    callOwner();
}

void RemoteClientInbox::put(RemoteMessage message) {
    std::lock_guard guard(lock_);
    if (!owner_) return;
    const RemoteMessage::Case messageCase = message.messageCase();
    switch (messageCase) {
    case RemoteMessage::Case::reading:
    case RemoteMessage::Case::hello:
    case RemoteMessage::Case::day:
        // Each replaces the one before it whole.
        std::erase_if(items_, [&](const Item& item) { return isMessageOf(item, messageCase); });
        break;
    case RemoteMessage::Case::culprits: {
        const auto count = std::count_if(items_.begin(), items_.end(),
                                         [](const Item& item) { return isMessageOf(item, RemoteMessage::Case::culprits); });
        if (std::size_t(count) >= culpritMinutesWaiting)
            items_.erase(std::find_if(items_.begin(), items_.end(), [](const Item& item) {
                return isMessageOf(item, RemoteMessage::Case::culprits);
            }));
        break;
    }
    case RemoteMessage::Case::history: break;
    }
    items_.push_back(std::move(message));
    callOwner();
}

void RemoteClientInbox::callOwner() {
    if (called_) return;
    called_ = true;
    QMetaObject::invokeMethod(owner_, call_, Qt::QueuedConnection);
}

std::vector<RemoteClientInbox::Item> RemoteClientInbox::take() {
    std::lock_guard guard(lock_);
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
