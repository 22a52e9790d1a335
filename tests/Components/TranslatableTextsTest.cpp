#include "TestSupport.h"

#include "App/Alerts/AlertKind.h"
#include "Components/Labels/ValueLabels.h"
#include "MenuBar/MenuBarLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

const fs::path lupdate = "/usr/lib/qt6/bin/lupdate";

// The folders of both programs' sources: what a translator runs the
// extraction over (never a build folder or the tests' fixtures).
const char* const sourceFolders[] = {"Tavrick", "TavrickKit", "TavrickWidgets", "TavrickHelper"};

// Files whose texts are looked up under one context each: the extraction
// tool must file every one of their texts under that same context, or a
// translation made from its catalogue is never found.
const std::map<std::string, std::string> contextOfFile = {
    {"Tavrick/App/Sleep/SleepPhrases.cpp", "SleepPhrases"},
    {"Tavrick/Connections/ConnectionMapModel.cpp", "ConnectionMap"},
    {"Tavrick/Connections/ConnectionTableRows.cpp", "ConnectionsPage"},
    {"Tavrick/Dashboard/LookBack/ConnectionFlowList.cpp", "ConnectionsLookBack"},
    {"Tavrick/Dashboard/LookBack/LookBackCards.cpp", "LookBack"},
    {"Tavrick/Dashboard/LookBack/LookBackTexts.cpp", "LookBack"},
    {"Tavrick/Dashboard/LookBack/MissingHistory.cpp", "LookBack"},
    {"Tavrick/Dashboard/LookBack/TimelineRows.cpp", "LookBack"},
    {"Tavrick/Dashboard/Pages/OverviewTiles.cpp", "OverviewPage"},
    {"Tavrick/Dashboard/WeekSentences.cpp", "WeekSentences"},
    {"Tavrick/Models/HelperClient.cpp", "HelperClient"},
    {"Tavrick/Models/Network/GeoModel.cpp", "GeoModel"},
    {"Tavrick/Models/Remote/RemoteSharingService.cpp", "tavrick::RemoteSharingService"},
    {"Tavrick/ModuleViews/Fans/FanBoostControl.cpp", "FanBoostControl"},
    {"Tavrick/ModuleViews/Fans/FanBoostControlModel.cpp", "FanBoostControl"},
    {"Tavrick/ModuleViews/Power/AccessoryRing.cpp", "AccessoryBatteries"},
    {"Tavrick/ModuleViews/Power/BatteryDetailsModel.cpp", "BatteryDetails"},
    {"Tavrick/ModuleViews/Power/BatteryDrainModel.cpp", "BatteryDrain"},
    {"Tavrick/ModuleViews/Power/ChipPowerModel.cpp", "ChipPower"},
    {"Tavrick/ModuleViews/Power/FrozenEnergyNoticeModel.cpp", "FrozenEnergyNotice"},
    {"Tavrick/ModuleViews/Power/PowerSummaryModel.cpp", "PowerSummary"},
    {"Tavrick/ModuleViews/Sensors/AllSensorsModel.cpp", "AllSensors"},
    {"Tavrick/ModuleViews/Sensors/FanListModel.cpp", "FanList"},
    {"Tavrick/ModuleViews/Sensors/SensorSummaryModel.cpp", "SensorSummary"},
    {"Tavrick/ModuleViews/Sleep/SleepSummaryModel.cpp", "SleepSummary"},
    {"Tavrick/ModuleViews/Sleep/SleepViewModel.cpp", "SleepView"},
    {"Tavrick/ModuleViews/Storage/DriveHealthModel.cpp", "DriveHealth"},
};

using Text = std::pair<std::string, std::string>; // context, English text

struct Catalogue {
    // Each text's context and the files it was found in, as the catalogue has them.
    std::map<std::string, std::set<std::string>> contextsByFile;
    std::set<Text> texts;
};

Catalogue read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Catalogue catalogue;
    QXmlStreamReader xml(&file);
    std::string context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText().toStdString();
        } else if (xml.name() == u"location") {
            const std::string where = QDir::cleanPath(xml.attributes().value("filename").toString()).toStdString();
            catalogue.contextsByFile[where].insert(context);
        } else if (xml.name() == u"source") {
            catalogue.texts.insert({context, xml.readElementText().toStdString()});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return catalogue;
}

// Runs the extraction over the source folders into a fresh catalogue.
Catalogue extracted() {
    if (!fs::exists(lupdate)) return {};
    const fs::path root = test::fixturePath().parent_path().parent_path();
    static test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "texts.ts").string());
    QStringList arguments{QStringLiteral("-no-obsolete")};
    for (const char* folder : sourceFolders) arguments << QString::fromStdString((root / folder).string());
    arguments << QStringLiteral("-ts") << path;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(lupdate.string()), arguments);
    // It takes a second or two; a construct its parser loops on (a call
    // naming a namespace among a translate()'s arguments) takes it forever,
    // so a generous bound turns that into a failure.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(-1);
        ADD_FAILURE() << "the extraction did not finish over the source folders";
        return {};
    }
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot invoke tr() like this"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("cannot be called without context"))) << output.toStdString();
    // A tr() of a class the tool cannot place is filed under a context the
    // program never looks up.
    EXPECT_FALSE(output.contains(QStringLiteral("Qualifying with unknown namespace/class"))) << output.toStdString();
    return read(path);
}

const Catalogue& catalogue() {
    static const Catalogue found = extracted();
    return found;
}

TEST(TranslatableTexts, EveryFileIsExtractedUnderTheContextItIsLookedUpIn) {
    if (!fs::exists(lupdate)) GTEST_SKIP() << "lupdate is not installed (qt6-l10n-tools)";
    const auto& found = catalogue().contextsByFile;
    for (const auto& [file, context] : contextOfFile) {
        SCOPED_TRACE(file);
        const std::string suffix = "/" + file;
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&](const auto& entry) { return entry.first.ends_with(suffix); });
        ASSERT_NE(it, found.end()) << "no text extracted";
        EXPECT_EQ(it->second, std::set<std::string>{context});
    }
}

// Records every text the program looks up, as a translation would be asked.
class RecordingTranslator final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // Qt asks for the layout direction whenever a translator comes or goes.
        if (context && source && *source && std::string_view(source) != "QT_LAYOUT_DIRECTION")
            asked.insert({context, source});
        return {};
    }
    mutable std::set<Text> asked;
};

// The texts the settings, the notices and the menu bar look up are in the
// catalogue under the context they are looked up by: the notifications'
// switches, footnotes, units and sections, the modules' names and captions.
TEST(TranslatableTexts, TextsTheProgramLooksUpAreInTheCatalogue) {
    if (!fs::exists(lupdate)) GTEST_SKIP() << "lupdate is not installed (qt6-l10n-tools)";
    RecordingTranslator recorder;
    QCoreApplication::installTranslator(&recorder);
    for (AlertKind kind : allAlertKinds()) {
        (void)title(kind);
        (void)footnote(kind);
        (void)threshold(kind);
    }
    for (AlertGroup group : allAlertGroups()) (void)title(group);
    for (Module module : allModules) {
        (void)moduleTitle(module);
        (void)moduleCaption(module);
    }
    for (SensorGroup group : allSensorGroups) (void)sensorGroupAbbreviation(group);
    QCoreApplication::removeTranslator(&recorder);

    // The ones that once escaped the extraction, named so that losing one
    // says which.
    const std::set<Text> known = {
        {"AlertKind", "In an hour, and still growing: often a leak."},
        {"AlertKind", "For 30 seconds; and again when it is back. Without the internet check, when the router "
                      "stops answering."},
        {"AlertKind", "Needs Settings ▸ General ▸ Check the internet connection."},
        {"AlertKind", "For two minutes; and again when it is back."},
        {"AlertKind", "On Monday morning: the busiest apps, sleep, heat, the network."},
        {"AlertThreshold", "GB"},
        {"AlertGroup", "Apps"},
        {"AlertGroup", "This Computer"},
        {"AlertGroup", "Network"},
        {"AlertGroup", "Other Computers"},
        {"AlertGroup", "Summary"},
        {"ModuleCaption", "MEM"},
        {"ModuleCaption", "SSD"},
        {"Labels", "MEM"},
    };
    for (const Text& text : known) {
        EXPECT_TRUE(recorder.asked.contains(text)) << text.first << ": " << text.second << " is not looked up";
    }
    const auto& texts = catalogue().texts;
    for (const Text& text : recorder.asked)
        EXPECT_TRUE(texts.contains(text)) << text.first << ": " << text.second << " is not extracted";
}

} // namespace
} // namespace tavrick
