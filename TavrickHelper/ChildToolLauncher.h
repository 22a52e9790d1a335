#pragma once

#include "ToolLauncher.h"

#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tavrick {

// Runs tools as child processes on the Qt event loop: no shell, a fixed
// environment, standard input from and output to the null device, signals
// back to their defaults and unblocked (the daemon blocks the ones it reads
// through a descriptor). Each child is watched through a pidfd and reaped
// when it ends; one that ignores termination is killed after a grace time.
class ChildToolLauncher final : public QObject, public ToolLauncher {
    Q_OBJECT
public:
    explicit ChildToolLauncher(int graceMilliseconds = 5000, QObject* parent = nullptr);
    ~ChildToolLauncher() override;

    Launch launch(const std::string& path, const std::vector<std::string>& arguments) override;
    void terminate(std::uint64_t handle) override;
    bool isRunning(std::uint64_t handle) const override;

private:
    struct Child {
        int pid = 0;
        int pidfd = -1;
        QSocketNotifier* notifier = nullptr;
        QTimer* killTimer = nullptr;
    };
    void reap(std::uint64_t handle);

    int graceMilliseconds_;
    std::uint64_t nextHandle_ = 1;
    std::map<std::uint64_t, Child> children_;
};

} // namespace tavrick
