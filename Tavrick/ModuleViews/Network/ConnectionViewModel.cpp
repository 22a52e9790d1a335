#include "ModuleViews/Network/ConnectionViewModel.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Models/Network/ConnectionModel.h"
#include "Models/Network/NetworkProbe.h"

#include <QCoreApplication>

#include <cmath>

namespace tavrick {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

QString ConnectionViewModel::lastTripText(const std::vector<std::optional<double>>& trips) {
    if (trips.empty()) return missingValueText();
    if (!trips.back())
        //: The router's or the internet's round trip in the menu's Network details: the last ping went unanswered
        return QCoreApplication::translate("ConnectionView", "No answer");
    return formatRoundTrip(*trips.back());
}

QString ConnectionViewModel::lastMinuteSummary(const std::vector<std::optional<double>>& trips) {
    if (trips.empty()) return QString();
    long long answered = 0;
    double sum = 0;
    for (const auto& trip : trips)
        if (trip) {
            ++answered;
            sum += *trip;
        }
    QString average = missingValueText();
    const double mean = answered > 0 ? sum / static_cast<double>(answered) : 0;
    if (answered > 0 && isSensible(Quantity::seconds, mean))
        //: A round trip in milliseconds: "24 ms"
        average = QCoreApplication::translate("ConnectionView", "%1 ms")
                      .arg(formatPlainNumber(mean * 1000, 1));
    //: Tooltip of the router's or the internet's round trip in the menu's Network details: the pings answered of those sent in the last minute, and their average round trip ("3.2 ms")
    return QCoreApplication::translate("ConnectionView", "Last minute: %1 of %2 answered, %3 on average")
        .arg(QString::number(answered), QString::number(static_cast<long long>(trips.size())), average);
}

QString ConnectionViewModel::publicAddressText(const PublicAddress& address) {
    // An address is at most 45 characters: anything longer is cut so that
    // the row's label keeps its room.
    QString text = outsideText(address.address, 64);
    if (address.country) text += separator + outsideText(*address.country, 16);
    return text;
}

QString ConnectionViewModel::responsivenessText(double roundTripsPerMinute) {
    //: The last speed test's responsiveness in round trips a minute, as the speed test reports it: "Responsiveness 1200 RPM"
    return QCoreApplication::translate("ConnectionView", "Responsiveness %1 RPM").arg(formatNumber(roundTripsPerMinute, 0));
}

QString ConnectionViewModel::speedText(const SpeedTest& test) {
    return QStringLiteral("\u2193 %1  \u2191 %2").arg(formatLinkSpeed(test.download), formatLinkSpeed(test.upload));
}

ConnectionViewModel ConnectionViewModel::make(const Input& input) {
    ConnectionViewModel model;
    //: Title of the router's and the internet's round trips, the public address and the speed test, in the menu's Network details
    model.title = QCoreApplication::translate("ConnectionView", "Connection");
    const QString routerLabel =
        input.router
            //: The round trip to the router, labeled with its address (%1, such as 192.168.1.1), in the menu's Network details
            ? QCoreApplication::translate("ConnectionView", "Router %1").arg(outsideText(*input.router, 128))
            //: The round trip to the router, in the menu's Network details, before its address is known
            : QCoreApplication::translate("ConnectionView", "Router");
    const auto help = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
    model.router = StatRow{routerLabel, lastTripText(input.routerTrips), std::nullopt, help(lastMinuteSummary(input.routerTrips))};
    if (input.checksInternet) {
        //: The round trip to the internet, labelled with the address pinged (%1: 1.1.1.1), in the menu's Network details
        model.internet = StatRow{QCoreApplication::translate("ConnectionView", "Internet (%1)")
                                     .arg(QString::fromUtf8(NetworkProbe::internetTarget)),
                                 lastTripText(input.internetTrips), std::nullopt,
                                 help(lastMinuteSummary(input.internetTrips))};
        //: This machine's address as the internet sees it, in the menu's Network details
        model.publicAddress = StatRow{QCoreApplication::translate("ConnectionView", "Public address"),
                                      input.publicAddress ? publicAddressText(*input.publicAddress) : missingValueText(),
                                      std::nullopt, std::nullopt};
    } else {
        model.checksOff = QCoreApplication::translate("ConnectionView", "Internet latency and the public address are off.");
    }
    model.turnOn = QCoreApplication::translate("ConnectionView", "Turn On…");

    if (input.speedToolMissing) {
        //: In the menu's Network details, in place of the speed line, after Test Speed found no tool to test with
        model.speedLine = QCoreApplication::translate("ConnectionView", "Speed tests need the speedtest-cli program.");
    } else if (input.tests.empty()) {
        model.speedLine = QCoreApplication::translate("ConnectionView", "No speed test yet");
    } else {
        const SpeedTest& last = input.tests.back();
        model.hasTest = true;
        model.speedLine = speedText(last);
        QStringList detail;
        if (last.responsiveness && std::isfinite(*last.responsiveness)) detail << responsivenessText(*last.responsiveness);
        if (std::isfinite(last.date.sinceReferenceDate)) detail << formatDate(last.date, "MMMdjmm");
        model.speedDetail = detail.join(separator);
    }
    model.isTesting = input.isTesting;
    model.testing = QCoreApplication::translate("ConnectionView", "Testing…");
    model.testSpeed = QCoreApplication::translate("ConnectionView", "Test Speed");
    // The longest the test run lets the tool go before it stops it.
    //: Tooltip of the Test Speed button; %n is the longest a test may take
    model.testSpeedHelp = QCoreApplication::translate(
        "ConnectionView", "Runs speedtest-cli against public test servers for up to %n seconds", nullptr,
        SpeedTest::speedtestCliDeadline(ConnectionModel::speedTestSeconds));
    return model;
}

} // namespace tavrick
