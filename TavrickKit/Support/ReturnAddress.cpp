#include "Support/ReturnAddress.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

namespace tavrick {

struct ReturnAddress::State {
    std::mutex mutex;
    // Cleared by close(); while set, the receiver stands: its owner closes
    // the address (under the lock) before it lets the receiver go.
    QObject* receiver = nullptr;
};

ReturnAddress::ReturnAddress(QObject* receiver) : state_(std::make_shared<State>()) {
    state_->receiver = receiver;
}

bool ReturnAddress::post(std::function<void()> call) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return false;
    // A call still on its way when the address closes is dropped when it
    // arrives: the receiver may outlive the owner's objects by a little.
    return QMetaObject::invokeMethod(
        state_->receiver,
        [state = state_, call = std::move(call)] {
            {
                std::lock_guard arrived(state->mutex);
                if (!state->receiver) return;
            }
            call();
        },
        Qt::QueuedConnection);
}

void ReturnAddress::close() const {
    std::lock_guard lock(state_->mutex);
    state_->receiver = nullptr;
}

bool ReturnAddress::isOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver != nullptr;
}

} // namespace tavrick
