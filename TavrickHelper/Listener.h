#pragma once

#include "Authority.h"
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

class QSocketNotifier;

namespace tavrick {

// Serves the helper's listening socket: checks each client before it reads
// a byte from it, serves at most 16 at once, asks the authority (polkit)
// whether the client's process may do what each request asks, runs the
// requests through the connection's own HelperService, and takes a
// connection's demand and request back when it closes. Keeps the clock of
// the last moment the helper had no connection.
//
// A connection's requests are served one at a time, in order. Of each
// client it holds at most one frame of the largest request size unread,
// and it reads no further while a request waits for the authority or while
// more than that many reply bytes wait to be sent, so no client can make
// the helper hold more than a few of its frames. Everything runs on the
// event loop's thread, so accepting and counting never race.
class Listener final : public QObject {
    Q_OBJECT
public:
    using ClientCheck = std::function<PeerCheck::Result(int socket)>;

    Listener(HelperContext& context, ClientCheck check, Authority& authority, std::shared_ptr<const Clock> clock,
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
    // Reads what the connection has room for, then serves.
    void readFrom(std::uint64_t id);
    // Serves the requests that have arrived, as far as it may go on.
    void serve(std::uint64_t id);
    // One request: asks the authority first when it needs an answer not
    // yet known. False when it has to wait for one.
    bool dispatch(Connection& connection, const std::string& message);
    void authorised(std::uint64_t id, std::uint64_t generation, const std::string& action, Authority::Answer answer);
    // `why` says why the authority said no; empty when that was said and
    // logged before on this connection.
    void respond(Connection& connection, const Json& request, bool allowed, const std::string& action,
                 const std::string& why);
    void send(Connection& connection, const std::string& message);
    // Writes what it can; false when the connection ended.
    bool flush(std::uint64_t id);
    void updateNotifiers(Connection& connection);
    void closed(std::uint64_t id);

    HelperContext& context_;
    ClientCheck check_;
    Authority& authority_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<HelperLog> log_;
    int socket_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextConnection_ = 1;
    std::optional<double> idleSince_;
    // Goes up whenever the authority's answers may no longer hold: an
    // answer asked for before is then used once and not kept.
    std::uint64_t generation_ = 0;
};

} // namespace tavrick
