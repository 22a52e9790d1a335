#pragma once

#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Readings/SystemReading.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The machine's network interfaces, a row each: a symbol of its kind, its
// name and identifier, its rates, its main address and link speed, and for
// the Wi-Fi interface a line about the network. The tooltip lists every
// address and the totals since the interface came up.
struct InterfaceListModel {
    static constexpr double spacing = 8;
    static constexpr double rowSpacing = 2;
    static constexpr double symbolWidth = 16;
    static constexpr double headerSpacing = 6;
    // The lines under the name start past the symbol and its gap.
    static constexpr double lineInset = 22;

    struct Row {
        std::string id;
        QString symbol;
        ThemeColor symbolColor;
        QString name;
        QString idText;
        QString rates;
        std::optional<QString> addressLine;
        std::optional<QString> wifiLine;
        QString toolTip;
        // The addresses a context menu copies, as they are.
        QStringList addresses;
    };

    bool isShown = false;
    QString title;
    std::vector<Row> rows;

    // A list of the interfaces under the title, each row read as it shows:
    // name, rates, address line and Wi-Fi line.
    AccessibleView accessibleView() const;

    static InterfaceListModel make(const std::optional<SystemReading>& reading);

    // The symbol of an interface by what it is: "wifi", "square.stack.3d.down.right",
    // "lock.shield" or "cable.connector".
    static QString interfaceSymbol(const InterfaceReading& interface);
    // Whole Mbit/s below 1 Gbit/s, else whole Gbit/s.
    static QString linkSpeedText(std::uint64_t bitsPerSecond);
    // The network, signal, rate, channel and standard joined by " · ".
    static QString wifiSummary(const WiFiReading& wifi);
    static QString interfaceTooltip(const InterfaceReading& interface);
    // The first IPv4 address, else the first address.
    static std::optional<std::string> mainAddress(const std::vector<std::string>& addresses);
    // "Copy %1" for an address.
    static QString copyText(const QString& address);
};

} // namespace tavrick
