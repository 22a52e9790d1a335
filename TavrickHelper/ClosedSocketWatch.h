#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <vector>

class QSocketNotifier;

namespace tavrick {

// Relays the kernel's broadcasts of destroyed TCP sockets (only root may
// hear them): each closed socket's cookie and the bytes it moved in all, so
// that the application can charge the bytes a socket moved after its last
// sample to the process that held it. Listens only while a connection has
// asked since it was opened; keeps the latest closures in a bounded ring.
//
// Any local user can close sockets faster than a client asks (the ring is
// the whole machine's), and the kernel drops what it cannot queue: a client
// whose mark is older than the oldest closure kept, or behind a point where
// the kernel dropped some, is told how many it lost, so that it never takes
// what it got for all there was.
class ClosedSocketWatch final : public QObject {
    Q_OBJECT
public:
    struct ClosedSocket {
        std::uint64_t cookie = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        bool operator==(const ClosedSocket&) const = default;
    };
    struct Batch {
        std::vector<ClosedSocket> sockets;
        // The mark to ask after next time.
        std::uint64_t next = 0;
        // Closures between the mark asked after and those sent that the
        // client will never get: dropped from the ring, or one for each
        // time the kernel dropped an unknown number. At least this many.
        std::uint64_t lost = 0;
    };

    static constexpr std::size_t kept = 16384;
    static constexpr std::size_t perBatch = 4096;

    explicit ClosedSocketWatch(QObject* parent = nullptr);
    ~ClosedSocketWatch() override;

    // The closures after the mark; the connection's first call starts the
    // listening (and gets nothing older).
    Batch since(std::uint64_t after, std::uint64_t connection);
    // The connection closed; the listening stops with the last one.
    void forget(std::uint64_t connection);
    // Whether the connection has asked since it was opened.
    bool watches(std::uint64_t connection) const { return connections_.count(connection) != 0; }
    bool listening() const { return fd_ >= 0; }

    // Adds one closure (the kernel's, or a test's).
    void record(const ClosedSocket& closed);
    // Notes that the kernel dropped closures it could not queue.
    void recordDropped();
    // The closure a broadcast message reports, when it is one.
    static std::optional<ClosedSocket> parse(std::span<const std::uint8_t> message);

private:
    bool start();
    void stop();
    void readPending();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::set<std::uint64_t> connections_;
    // By sequence number; nothing where the kernel dropped some.
    std::deque<std::pair<std::uint64_t, std::optional<ClosedSocket>>> ring_;
    std::uint64_t sequence_ = 0;
};

} // namespace tavrick
