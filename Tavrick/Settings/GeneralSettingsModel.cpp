#include "Settings/GeneralSettingsModel.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Formatting/ValueFormat.h"
#include "Support/Buses.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace tavrick::GeneralSettingsModel {

std::vector<IntervalChoice> intervalChoices() {
    std::vector<IntervalChoice> choices;
    for (const int seconds : {1, 2, 3, 5}) {
        QString text = seconds == 1
                           //: A choice of "Update every" in Settings ▸ General: one second
                           ? QCoreApplication::translate("GeneralSettings", "Second")
                           //: A choice of "Update every" in Settings ▸ General; %n is a whole number of seconds
                           : QCoreApplication::translate("GeneralSettings", "%n seconds", nullptr, seconds);
        choices.push_back({static_cast<double>(seconds), text});
    }
    return choices;
}

std::optional<std::size_t> intervalIndex(const SettingsStore& settings) {
    const auto stored = settings.number(SettingsKeys::updateInterval);
    if (!stored) return std::nullopt;
    const auto choices = intervalChoices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].seconds == *stored) return i;
    return std::nullopt;
}

void setInterval(SettingsStore& settings, double seconds) {
    for (const auto& choice : intervalChoices())
        if (choice.seconds == seconds) settings.setNumber(SettingsKeys::updateInterval, seconds);
}

std::vector<DaysChoice> historyChoices() {
    std::vector<DaysChoice> choices;
    for (const int days : {7, 30, 90, 365}) {
        QString text;
        if (days == 7)
            //: A choice of "Keep the history for" in Settings ▸ General
            text = QCoreApplication::translate("HistorySettings", "A week");
        else if (days == 365)
            //: A choice of "Keep the history for" in Settings ▸ General
            text = QCoreApplication::translate("HistorySettings", "A year");
        else
            //: A choice of "Keep the history for" in Settings ▸ General; %n is a number of days
            text = QCoreApplication::translate("HistorySettings", "%n days", nullptr, days);
        choices.push_back({days, text});
    }
    return choices;
}

std::optional<std::size_t> historyIndex(const SettingsStore& settings) {
    const auto stored = settings.integer(SettingsKeys::historyDays);
    if (!stored) return std::nullopt;
    const auto choices = historyChoices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].days == *stored) return i;
    return std::nullopt;
}

std::int64_t historyDays(const SettingsStore& settings) {
    const auto stored = settings.integer(SettingsKeys::historyDays);
    if (!stored || *stored < 1) return Monitor::defaultHistoryDays;
    return *stored;
}

QString onDiskText(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes < 0) return QStringLiteral("–");
    return formatDecimalBytes(static_cast<double>(*bytes));
}

HelperRow helperRow(HelperService::State state, bool samplesEnergy, const std::string& failure,
                    HelperService::InstalledCopy copy, const std::string& installedApplication) {
    //: The button that installs the privileged helper (asks for the administrator's password)
    const QString install = QCoreApplication::translate("HelperSettings", "Install…");
    //: The button that removes the privileged helper
    const QString remove = QCoreApplication::translate("HelperSettings", "Remove");
    const QString installed = QString::fromStdString(installedApplication);
    //: The button that installs the running build for the privileged helper, in place of the copy it serves
    //: (asks for the administrator's password)
    const QString installThisBuild = QCoreApplication::translate("HelperSettings", "Install This Build…");
    switch (state) {
    case HelperService::State::installed:
        switch (copy) {
        case HelperService::InstalledCopy::thisProgram:
            break;
        case HelperService::InstalledCopy::sameBuild:
            //: The privileged helper's state in Settings ▸ General when this Tavrick was started from its build
            //: folder and the helper serves the installed copy of the same build; %1 is that copy's path
            return {QCoreApplication::translate("HelperSettings",
                                                "Installed for this build, but the helper serves only its "
                                                "installed copy: quit Tavrick and start %1.")
                        .arg(installed),
                    remove, HelperRow::Action::remove};
        case HelperService::InstalledCopy::replaced:
            //: The privileged helper's state in Settings ▸ General when Tavrick was installed again since it started
            return {QCoreApplication::translate("HelperSettings",
                                                "Tavrick was installed again since it started: quit it and start "
                                                "it again to use the helper."),
                    remove, HelperRow::Action::remove};
        case HelperService::InstalledCopy::otherBuild:
            //: The privileged helper's state in Settings ▸ General when it serves another build of Tavrick than the
            //: running one; %1 is the path of the copy it serves
            return {
                QCoreApplication::translate("HelperSettings", "The helper serves another Tavrick, %1, not this build.")
                    .arg(installed),
                installThisBuild, HelperRow::Action::install};
        }
        if (samplesEnergy)
            //: The privileged helper's state in Settings ▸ General
            return {QCoreApplication::translate("HelperSettings", "Running, sampling power"), remove,
                    HelperRow::Action::remove};
        //: The privileged helper's state in Settings ▸ General
        return {QCoreApplication::translate("HelperSettings", "Installed"), remove, HelperRow::Action::remove};
    case HelperService::State::failed: {
        // Installing this build failed while the helper serves another: the
        // offer stands.
        const QString again = copy == HelperService::InstalledCopy::otherBuild ? installThisBuild : install;
        if (!failure.empty()) return {QString::fromStdString(failure), again, HelperRow::Action::install};
        //: The privileged helper's state when its installation failed without a reason
        return {QCoreApplication::translate("HelperSettings", "Installing failed"), again, HelperRow::Action::install};
    }
    case HelperService::State::needsApproval:
        //: The privileged helper's state in Settings ▸ General when its systemd socket is installed but not enabled
        return {QCoreApplication::translate("HelperSettings", "Installed, not started"),
                //: Button that enables and starts the helper's systemd service (asks for an administrator)
                QCoreApplication::translate("HelperSettings", "Start Helper…"), HelperRow::Action::install};
    case HelperService::State::notInstalled:
        break;
    }
    //: The privileged helper's state in Settings ▸ General
    return {QCoreApplication::translate("HelperSettings", "Not installed"), install, HelperRow::Action::install};
}

QString sourcesWarning(Monitor::Sources sources) {
    if (sources.ioreport && sources.smc) return {};
    if (sources.ioreport)
        //: A warning in Settings ▸ About: no temperature or fan sensors could be read
        return QCoreApplication::translate("AboutSettings",
                                           "Linux did not give Tavrick the sensors (temperatures and fans).");
    if (sources.smc)
        //: A warning in Settings ▸ About: no frequency or energy counters could be read (they need the helper)
        return QCoreApplication::translate(
            "AboutSettings",
            "Linux did not give Tavrick the energy counters (frequencies and power): install the helper.");
    //: A warning in Settings ▸ About: neither the energy counters nor the sensors could be read
    return QCoreApplication::translate("AboutSettings",
                                       "Linux did not give Tavrick the energy counters (frequencies and power) "
                                       "or the sensors (temperatures and fans).");
}

QString versionLine(const QString& version, const QString& build) {
    //: Under the name in Settings ▸ About; %1 is the version, %2 the build
    return QCoreApplication::translate("AboutSettings", "Version %1 (%2)")
        .arg(version.isEmpty() ? QStringLiteral("?") : version, build.isEmpty() ? QStringLiteral("?") : build);
}

QString waitingForBuses(bool sessionLate, bool systemLate) {
    QStringList sentences;
    if (sessionLate) sentences << Buses::missingSentence(Buses::Kind::session);
    if (systemLate) sentences << Buses::missingSentence(Buses::Kind::system);
    return sentences.join(QLatin1Char(' '));
}

} // namespace tavrick::GeneralSettingsModel
