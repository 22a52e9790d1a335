#include "ModuleViews/Network/InterfaceListModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

namespace tavrick {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

QString InterfaceListModel::interfaceSymbol(const InterfaceReading& interface) {
    if (interface.medium == InterfaceMedium::wifi) return QStringLiteral("wifi");
    if (interface.kind == InterfaceKind::virtual_) return QStringLiteral("square.stack.3d.down.right");
    if (interface.kind == InterfaceKind::tunnel) return QStringLiteral("lock.shield");
    if (interface.medium == InterfaceMedium::bridge) return QStringLiteral("square.stack.3d.down.right");
    return QStringLiteral("cable.connector");
}

QString InterfaceListModel::linkSpeedText(std::uint64_t bitsPerSecond) {
    if (!isSensible(Quantity::bitRate, static_cast<double>(bitsPerSecond))) return missingValueText();
    if (bitsPerSecond < 1'000'000'000ULL)
        //: A network link's speed in megabits a second: "940 Mbit/s"
        return QCoreApplication::translate("InterfaceList", "%1 Mbit/s")
            .arg(formatPlainNumber(static_cast<double>(bitsPerSecond / 1'000'000ULL), 0));
    //: A network link's speed in gigabits a second: "1.20 Gbit/s"
    return QCoreApplication::translate("InterfaceList", "%1 Gbit/s")
        .arg(formatPlainNumber(static_cast<double>(bitsPerSecond / 1'000'000'000ULL), 0));
}

QString InterfaceListModel::wifiSummary(const WiFiReading& wifi) {
    QStringList parts;
    if (wifi.ssid) parts << outsideText(*wifi.ssid, 64);
    if (wifi.rssi)
        //: The Wi-Fi signal's strength in decibel-milliwatts, on the Network page: "-52 dBm"
        parts << QCoreApplication::translate("InterfaceList", "%1 dBm")
                     .arg(formatNumber(sensible(Quantity::signal, static_cast<double>(*wifi.rssi)), 0));
    if (wifi.transmitRate) {
        const std::optional<double> bits = sensible(Quantity::bitRate, *wifi.transmitRate * 1e6);
        parts << QCoreApplication::translate("InterfaceList", "%1 Mbit/s")
                     .arg(bits ? formatPlainNumber(*bits / 1e6, 0) : missingValueText());
    }
    if (wifi.channel) {
        if (wifi.band)
            //: The Wi-Fi channel, short for channel, then its band, on the Network page: "ch 36 (5 GHz)"
            parts << QCoreApplication::translate("InterfaceList", "ch %1 (%2)")
                         .arg(formatCount(*wifi.channel), outsideText(*wifi.band, 32));
        else
            //: The Wi-Fi channel, short for channel, on the Network page: "ch 36"
            parts << QCoreApplication::translate("InterfaceList", "ch %1").arg(formatCount(*wifi.channel));
    }
    if (wifi.phyMode) parts << outsideText(*wifi.phyMode, 32);
    return parts.join(separator);
}

QString InterfaceListModel::interfaceTooltip(const InterfaceReading& interface) {
    QStringList lines;
    for (const std::string& address : interface.addresses) lines << outsideText(address, 128);
    //: Tooltip of a network interface on the Network page: the bytes it received and sent ("1.2 GB") since it came up
    lines << QCoreApplication::translate("InterfaceList", "%1 received, %2 sent since the interface came up")
                 .arg(formatDecimalBytes(static_cast<double>(interface.received)),
                      formatDecimalBytes(static_cast<double>(interface.sent)));
    if (interface.errorsPerSecond > 0)
        //: Tooltip of a network interface on the Network page: its errors a second, such as 0.5
        lines << QCoreApplication::translate("InterfaceList", "%1 errors/s")
                     .arg(formatNumber(sensible(Quantity::eventRate, interface.errorsPerSecond), 1));
    return lines.join(QLatin1Char('\n'));
}

std::optional<std::string> InterfaceListModel::mainAddress(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses)
        if (address.find(':') == std::string::npos) return address;
    if (addresses.empty()) return std::nullopt;
    return addresses.front();
}

QString InterfaceListModel::copyText(const QString& address) {
    //: An item of a network interface's context menu on the Network page: copies one of its addresses (%1, such as 192.168.1.20)
    return QCoreApplication::translate("InterfaceList", "Copy %1").arg(address);
}

InterfaceListModel InterfaceListModel::make(const std::optional<SystemReading>& reading) {
    InterfaceListModel model;
    //: Title of the network interfaces (Wi-Fi, Ethernet, VPN tunnels) on the Network page
    model.title = QCoreApplication::translate("InterfaceList", "Interfaces");
    if (!reading || !reading->network) return model;
    model.isShown = true;
    const NetworkReading& network = *reading->network;
    model.rows.reserve(network.interfaces.size());
    for (const InterfaceReading& interface : network.interfaces) {
        Row row;
        row.id = interface.id;
        row.symbol = interfaceSymbol(interface);
        row.symbolColor = interface.isPrimary ? ThemeColor{ColorName::blue} : ThemeColor{ColorName::secondary};
        row.idText = outsideText(interface.id, 64);
        row.name = interface.displayName ? outsideText(*interface.displayName) : row.idText;
        // The device's name beside a display name that is that same name
        // would only say it twice.
        if (row.name == row.idText) row.idText.clear();
        row.rates = QStringLiteral("\u2193 %1  \u2191 %2")
                        .arg(formatRate(interface.receivedPerSecond), formatRate(interface.sentPerSecond));
        if (const auto address = mainAddress(interface.addresses)) {
            QString line = outsideText(*address, 128);
            if (interface.linkSpeed) line += separator + linkSpeedText(*interface.linkSpeed);
            row.addressLine = line;
        }
        if (interface.medium == InterfaceMedium::wifi && network.wifi && network.wifi->interface == interface.id)
            if (QString line = wifiSummary(*network.wifi); !line.isEmpty()) row.wifiLine = line;
        row.toolTip = interfaceTooltip(interface);
        for (const std::string& address : interface.addresses) row.addresses << outsideText(address, 128);
        model.rows.push_back(std::move(row));
    }
    return model;
}

AccessibleView InterfaceListModel::accessibleView() const {
    QStringList items;
    for (const Row& row : rows)
        items << joinedForReading({row.idText.isEmpty() ? row.name : row.name + QLatin1Char(' ') + row.idText,
                                   row.rates, row.addressLine.value_or(QString()), row.wifiLine.value_or(QString())});
    return AccessibleView::list(isShown ? title : QString(), items);
}

} // namespace tavrick
