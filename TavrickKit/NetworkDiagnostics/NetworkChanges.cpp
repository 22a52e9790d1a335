#include "NetworkDiagnostics/NetworkChanges.h"

#include "NetworkDiagnostics/WifiNetwork.h"

#include <QSocketNotifier>

#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>

namespace tavrick {

struct NetworkChanges::Watch {
    NetlinkSocket socket;
    QSocketNotifier* notifier = nullptr;
};

NetworkChanges::NetworkChanges(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

NetworkChanges::~NetworkChanges() {
    stop();
    *alive_ = false;
}

bool NetworkChanges::isRelevant(const NetlinkMessage& message) {
    switch (message.type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        // Wireless drivers send link messages that only carry a wireless
        // event (a finished scan and the like); the link itself did not change.
        constexpr std::size_t start = NLMSG_ALIGN(sizeof(ifinfomsg));
        if (message.payload.size() < sizeof(ifinfomsg)) return false;
        if (message.payload.size() > start) {
            auto attributes = netlinkAttributes(std::span<const std::uint8_t>(message.payload).subspan(start));
            if (findAttribute(attributes, IFLA_WIRELESS)) return false;
        }
        return true;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return true;
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        // Only the main table holds the default routes; the local table
        // changes along with every address, which is announced already.
        if (message.payload.size() < sizeof(rtmsg)) return false;
        rtmsg header;
        std::memcpy(&header, message.payload.data(), sizeof header);
        std::uint32_t table = header.rtm_table;
        constexpr std::size_t start = NLMSG_ALIGN(sizeof(rtmsg));
        if (message.payload.size() > start) {
            auto attributes = netlinkAttributes(std::span<const std::uint8_t>(message.payload).subspan(start));
            if (auto t = findAttribute(attributes, RTA_TABLE); t && t->u32()) table = *t->u32();
        }
        return table == RT_TABLE_MAIN;
    }
    default:
        return false;
    }
}

void NetworkChanges::start() {
    if (routes_) return;
    auto routeSocket =
        NetlinkSocket::open(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE, /*nonBlocking=*/true);
    if (!routeSocket) return;

    routes_ = std::make_unique<Watch>(Watch{std::move(*routeSocket), nullptr});
    routes_->notifier = new QSocketNotifier(routes_->socket.fd(), QSocketNotifier::Read);
    QObject::connect(routes_->notifier, &QSocketNotifier::activated, [this] { readRoutes(); });

    // Joining and leaving a Wi-Fi network, where the machine has Wi-Fi.
    if (auto control = NetlinkSocket::open(NETLINK_GENERIC)) {
        auto family = WifiNetwork::resolveFamily(*control, NL80211_GENL_NAME);
        if (family) {
            for (const auto& [name, group] : family->groups) {
                if (name != NL80211_MULTICAST_GROUP_MLME) continue;
                auto socket = NetlinkSocket::open(NETLINK_GENERIC, 0, /*nonBlocking=*/true);
                if (!socket || !socket->joinGroup(group)) break;
                wifiFamily_ = family->id;
                wifi_ = std::make_unique<Watch>(Watch{std::move(*socket), nullptr});
                wifi_->notifier = new QSocketNotifier(wifi_->socket.fd(), QSocketNotifier::Read);
                QObject::connect(wifi_->notifier, &QSocketNotifier::activated, [this] { readWifi(); });
                break;
            }
        }
    }
}

void NetworkChanges::release(std::unique_ptr<Watch>& watch) {
    if (!watch) return;
    // Disabling unregisters the descriptor from the event loop, so the socket
    // can be closed at once; a notifier that is emitting right now is
    // deleted later, when control is back in the event loop.
    watch->notifier->setEnabled(false);
    QObject::disconnect(watch->notifier, nullptr, nullptr, nullptr);
    if (delivering_)
        watch->notifier->deleteLater();
    else
        delete watch->notifier;
    watch.reset();
}

void NetworkChanges::stop() {
    release(routes_);
    release(wifi_);
    wifiFamily_ = 0;
}

void NetworkChanges::readRoutes() {
    if (!routes_) return;
    auto pending = routes_->socket.readPending();
    bool changed = pending.overrun;
    for (const auto& message : pending.messages) changed = changed || isRelevant(message);
    if (changed) deliver();
}

void NetworkChanges::readWifi() {
    if (!wifi_) return;
    auto pending = wifi_->socket.readPending();
    bool changed = pending.overrun;
    for (const auto& message : pending.messages)
        changed = changed || WifiNetwork::isConnectionEvent(message, wifiFamily_);
    if (changed) deliver();
}

void NetworkChanges::deliver() {
    // The callback may stop or even destroy this object: it runs on copies,
    // and nothing of this object is touched after it once it is gone.
    auto callback = onChange_;
    auto alive = alive_;
    delivering_ = true;
    if (callback) callback();
    if (!*alive) return;
    delivering_ = false;
}

} // namespace tavrick
