#include "Models/Network/NetworkProbe.h"

#include "NetworkDiagnostics/NetworkRoute.h"
#include "NetworkDiagnostics/Pinger.h"

namespace tavrick {

QCoro::Task<NetworkProbe::Result> NetworkProbe::run(bool internet) {
    Result result;
    result.router = NetworkRoute::router();
    if (result.router) result.routerTrip = co_await Pinger::pingAsync(*result.router, pingTimeout);
    if (internet) {
        result.internetPinged = true;
        result.internetTrip = co_await Pinger::pingAsync(internetTarget, pingTimeout);
    }
    co_return result;
}

} // namespace tavrick
