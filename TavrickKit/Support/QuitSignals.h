#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

namespace tavrick {

// SIGINT, SIGTERM and SIGHUP as a Qt signal, through a signalfd: the three
// are blocked and read on the event loop, so the quit runs as ordinary code,
// never inside a signal handler.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the three in the calling thread; call first thing in main, so
    // that every thread started later inherits the mask.
    static void block();

    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the calling thread back the mask it had before: signals blocked
    // only for this object take their default action again (and children
    // started later no longer inherit them blocked).
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    void onReadable();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    sigset_t previous_{};
};

} // namespace tavrick
