#include "NetworkDiagnostics/NetworkState.h"

#include "NetworkDiagnostics/WifiNetwork.h"

#include <QCoreApplication>

#include <linux/if_arp.h>

namespace tavrick {

namespace {

// A kernel interface name is safe as one path component; anything else is
// not looked up.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string translated(const char* text) { return QCoreApplication::translate("NetworkState", text).toStdString(); }

} // namespace

std::string NetworkState::displayName(const RouteNetlink::Link& link, const FileSystemRoot& root) {
    if (link.type == ARPHRD_LOOPBACK) {
        //: Name shown for the loopback network interface.
        return translated(QT_TRANSLATE_NOOP("NetworkState", "Loopback"));
    }
    if (!isPlainName(link.name)) return link.name;
    const std::string folder = "/sys/class/net/" + link.name;
    if (root.exists(folder + "/wireless") || root.exists(folder + "/phy80211")) {
        //: Name shown for a wireless network interface.
        return translated(QT_TRANSLATE_NOOP("NetworkState", "Wi-Fi"));
    }
    if (root.exists(folder + "/bridge")) {
        //: Name shown for a network bridge interface.
        return translated(QT_TRANSLATE_NOOP("NetworkState", "Bridge"));
    }
    if (link.type == ARPHRD_ETHER && root.exists(folder + "/device")) {
        //: Name shown for a wired network interface.
        return translated(QT_TRANSLATE_NOOP("NetworkState", "Ethernet"));
    }
    return link.name;
}

NetworkState NetworkState::from(const RouteNetlink::Snapshot& snapshot, const FileSystemRoot& root,
                                const WifiLookup& wifi) {
    NetworkState state;
    auto route = RouteNetlink::primaryRoute(snapshot.routes);
    if (!route) return state;
    state.router = route->gateway;
    const auto* link = RouteNetlink::link(snapshot, *route->interfaceIndex);
    if (!link) return state;
    state.interface = link->name;
    if (const auto* address = RouteNetlink::firstAddress(snapshot, link->index)) state.address = address->address;
    state.interfaceName = displayName(*link, root);
    if (wifi) state.wifi = wifi(link->index);
    return state;
}

NetworkState NetworkState::read(const FileSystemRoot& root) {
    auto snapshot = RouteNetlink::read();
    if (!snapshot) return NetworkState();
    return from(*snapshot, root, [](int index) { return WifiNetwork::name(index); });
}

NetworkState NetworkState::read() { return read(FileSystemRoot::fromEnvironment()); }

} // namespace tavrick
