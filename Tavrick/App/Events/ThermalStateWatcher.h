#pragma once

#include <QObject>
#include <QTimer>

#include "Support/FileSystemRoot.h"

#include <memory>
#include <optional>

namespace tavrick {

class ThermalPressureReader;

// The machine's thermal state as the event timeline records it, 0 nominal,
// 1 fair, 2 serious, 3 critical, from the kernel's thermal zones and cooling
// devices, looked at every few seconds. `changed` tells each new state; the
// state found first is only remembered.
class ThermalStateWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int pollMilliseconds = 5000;

    explicit ThermalStateWatcher(const FileSystemRoot& root, QObject* parent = nullptr);
    ~ThermalStateWatcher() override;

    // Starts the polling (after one look at once); nothing without zones.
    void start();
    // Looks once (the timer's work; tests call it).
    void poll();
    std::optional<int> state() const { return state_; }

    // The thermal state of a thermal-pressure level (0 nominal to 4 sleeping).
    static int stateOfPressure(int level);

signals:
    void changed(int state);

private:
    std::unique_ptr<ThermalPressureReader> reader_;
    QTimer timer_;
    std::optional<int> state_;
};

} // namespace tavrick
