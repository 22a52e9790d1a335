#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace tavrick {

// Many sockets watched for reading through one epoll descriptor: the
// thread's event loop polls one descriptor however many sockets wait, and
// a wake-up costs what is ready, not what is watched. A socket is ready as
// its SO_RCVLOWAT has it (enough bytes, or its end). At most `perTurn`
// ready ones are handed on per turn of the loop; the rest come next turn.
class ReadinessSet : public QObject {
public:
    static constexpr int perTurn = 64;

    explicit ReadinessSet(QObject* parent = nullptr);
    ~ReadinessSet() override;
    ReadinessSet(const ReadinessSet&) = delete;
    ReadinessSet& operator=(const ReadinessSet&) = delete;

    // False when the descriptor could not be watched.
    bool add(int descriptor, std::int64_t id);
    // Before the descriptor is closed or handed on.
    void remove(int descriptor);

    // A watched socket is ready; called with the id it was added under.
    std::function<void(std::int64_t id)> onReady;

private:
    void drain();

    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavrick
