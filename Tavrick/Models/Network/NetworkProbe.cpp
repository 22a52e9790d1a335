#include "Models/Network/NetworkProbe.h"

#include "NetworkDiagnostics/NetworkRoute.h"
#include "NetworkDiagnostics/Pinger.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <linux/netlink.h>

#include <memory>

namespace tavrick {

namespace {

// The lookups' own threads: a lookup asks over the socket it is given, in
// that socket's network namespace, whatever namespace its thread started in.
// Never destroyed, as the lookup is quick and a late one must not hold the
// exit.
QThreadPool& routeLookupPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

QCoro::Task<std::optional<std::string>> routerOffThread(NetworkProbe::RouterLookup lookup) {
    auto opened = NetlinkSocket::open(NETLINK_ROUTE);
    if (!opened) co_return std::nullopt;
    auto socket = std::make_shared<NetlinkSocket>(std::move(*opened));
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    QFuture<std::optional<std::string>> future = promise->future();
    promise->start();
    routeLookupPool().start([promise, socket, lookup = std::move(lookup)] {
        promise->addResult(lookup ? lookup(*socket) : NetworkRoute::router(*socket));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace

QCoro::Task<NetworkProbe::Result> NetworkProbe::run(bool internet, RouterLookup lookup) {
    Result result;
    result.router = co_await routerOffThread(std::move(lookup));
    if (result.router) result.routerTrip = co_await Pinger::pingAsync(*result.router, pingTimeout);
    if (internet) {
        result.internetPinged = true;
        result.internetTrip = co_await Pinger::pingAsync(internetTarget, pingTimeout);
    }
    co_return result;
}

} // namespace tavrick
