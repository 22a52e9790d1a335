#pragma once

#include <functional>
#include <memory>

class QObject;

namespace tavrick {

// Where work done on another thread hands its answer back: an object of the
// owner's, on the owner's thread. Copies share one address. Any thread may
// post a call to it; the call runs later on the receiver's thread. The owner
// closes the address before the receiver (or what the calls use) goes: from
// then on nothing posted runs, even a call already on its way, and a thread
// that posts touches nothing of the owner's and nothing of the application.
// A thread that outlives its owner (a name look-up stuck in the resolver,
// a keyring that answers late) thus never reaches an object that is gone,
// not even the application object at the very end of the run.
class ReturnAddress {
public:
    // Calls run on `receiver`'s thread. Made on that thread.
    explicit ReturnAddress(QObject* receiver);

    // From any thread: `call` runs later on the receiver's thread unless the
    // address is closed first. False, and `call` is dropped where it is,
    // when the address is closed already.
    bool post(std::function<void()> call) const;
    // On the receiver's thread; nothing posted runs after it.
    void close() const;
    bool isOpen() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tavrick
