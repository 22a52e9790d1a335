#pragma once

#include "HelperService.h"
#include "PeerCheck.h"
#include "Fans/HelperProtocol.h"
#include "Support/Clock.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace tavrick {

// Serves the helper's listening socket: checks each client before it reads
// a byte from it, serves at most 16 at once, runs each connection's
// requests through its own HelperService, and takes a connection's demand
// and request back when it closes. Keeps the clock of the last moment the
// helper had no connection. Everything runs on the event loop's thread, so
// accepting and counting never race.
class Listener final : public QObject {
    Q_OBJECT
public:
    // Nothing when the client is welcome; otherwise why not.
    using ClientCheck = std::function<std::optional<PeerCheck::Refusal>(int socket)>;

    Listener(HelperContext& context, ClientCheck check, std::shared_ptr<const Clock> clock,
             std::shared_ptr<HelperLog> log, QObject* parent = nullptr);
    ~Listener() override;

    // Starts accepting on a listening socket (never closed or unlinked here:
    // it belongs to the service manager).
    bool listen(int socket);

    int connections() const { return static_cast<int>(connections_.size()); }
    // The monotonic second the helper last became free of connections;
    // nothing while one is open.
    std::optional<double> idleSince() const { return idleSince_; }
    // Whether the helper may exit: no connection for more than `seconds`,
    // no power demand, no Fan Boost request and no fan being given back.
    bool isIdle(double seconds) const;

private:
    struct Connection;
    void acceptPending();
    void refuse(int socket, const std::string& reply, const std::string& reason);
    void readFrom(std::uint64_t id);
    void closed(std::uint64_t id);

    HelperContext& context_;
    ClientCheck check_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<HelperLog> log_;
    int socket_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextConnection_ = 1;
    std::optional<double> idleSince_;
};

} // namespace tavrick
