#pragma once

#include "Components/Rows/StatRow.h"
#include "NetworkDiagnostics/PublicAddress.h"
#include "NetworkDiagnostics/SpeedTest.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Whether the connection works and how fast it is: the last round trips to
// the router and the internet with the last minute in a tooltip, the public
// address, and the last speed test.
struct ConnectionViewModel {
    static constexpr double spacing = 6;

    // What the view reads of the connection model and the settings.
    struct Input {
        std::optional<std::string> router;
        std::vector<std::optional<double>> routerTrips;
        std::vector<std::optional<double>> internetTrips;
        std::optional<PublicAddress> publicAddress;
        std::vector<SpeedTest> tests;
        bool isTesting = false;
        bool speedToolMissing = false;
        bool checksInternet = false;
    };

    QString title;
    StatRow router;
    // With internet checks on.
    std::optional<StatRow> internet;
    std::optional<StatRow> publicAddress;
    // With internet checks off: the notice and its button.
    std::optional<QString> checksOff;
    QString turnOn;
    // The last test's rates, "No speed test yet", or that the test tool is
    // missing.
    QString speedLine;
    bool hasTest = false;
    // Responsiveness and date of the last test.
    std::optional<QString> speedDetail;
    bool isTesting = false;
    QString testing;
    QString testSpeed;
    QString testSpeedHelp;

    static ConnectionViewModel make(const Input& input);

    // The last trip: "–" without trips, "No answer" when unanswered.
    static QString lastTripText(const std::vector<std::optional<double>>& trips);
    // "Last minute: 2 of 3 answered, 4.0 ms on average"; empty without trips.
    static QString lastMinuteSummary(const std::vector<std::optional<double>>& trips);
    // The address and its country joined by " · ".
    static QString publicAddressText(const PublicAddress& address);
    static QString responsivenessText(double roundTripsPerMinute);
    // "↓ 245 Mbit/s  ↑ 12.0 Mbit/s" of a test.
    static QString speedText(const SpeedTest& test);
};

} // namespace tavrick
