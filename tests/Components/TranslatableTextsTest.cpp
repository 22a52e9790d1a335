#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

const fs::path lupdate = "/usr/lib/qt6/bin/lupdate";

// Files whose texts are looked up under one context each: the extraction
// tool must file every one of their texts under that same context, or a
// translation made from its catalogue is never found.
const std::map<std::string, std::string> contextOfFile = {
    {"App/Sleep/SleepPhrases.cpp", "SleepPhrases"},
    {"Connections/ConnectionMapModel.cpp", "ConnectionMap"},
    {"Connections/ConnectionTableRows.cpp", "ConnectionsPage"},
    {"Dashboard/LookBack/ConnectionFlowList.cpp", "ConnectionsLookBack"},
    {"Dashboard/LookBack/LookBackCards.cpp", "LookBack"},
    {"Dashboard/LookBack/LookBackTexts.cpp", "LookBack"},
    {"Dashboard/LookBack/MissingHistory.cpp", "LookBack"},
    {"Dashboard/LookBack/TimelineRows.cpp", "LookBack"},
    {"Dashboard/Pages/OverviewTiles.cpp", "OverviewPage"},
    {"Dashboard/WeekSentences.cpp", "WeekSentences"},
    {"Models/HelperClient.cpp", "HelperClient"},
    {"Models/Network/GeoModel.cpp", "GeoModel"},
    {"ModuleViews/Fans/FanBoostControl.cpp", "FanBoostControl"},
    {"ModuleViews/Fans/FanBoostControlModel.cpp", "FanBoostControl"},
    {"ModuleViews/Power/AccessoryRing.cpp", "AccessoryBatteries"},
    {"ModuleViews/Power/BatteryDetailsModel.cpp", "BatteryDetails"},
    {"ModuleViews/Power/BatteryDrainModel.cpp", "BatteryDrain"},
    {"ModuleViews/Power/ChipPowerModel.cpp", "ChipPower"},
    {"ModuleViews/Power/FrozenEnergyNoticeModel.cpp", "FrozenEnergyNotice"},
    {"ModuleViews/Power/PowerSummaryModel.cpp", "PowerSummary"},
    {"ModuleViews/Sensors/AllSensorsModel.cpp", "AllSensors"},
    {"ModuleViews/Sensors/FanListModel.cpp", "FanList"},
    {"ModuleViews/Sensors/SensorSummaryModel.cpp", "SensorSummary"},
    {"ModuleViews/Sleep/SleepSummaryModel.cpp", "SleepSummary"},
    {"ModuleViews/Sleep/SleepViewModel.cpp", "SleepView"},
};

// Each text's context and the files it was found in, as the catalogue has them.
std::map<std::string, std::set<std::string>> contextsByFile(const QString& catalogue) {
    QFile file(catalogue);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, std::set<std::string>> contexts;
    QXmlStreamReader xml(&file);
    std::string context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name")
            context = xml.readElementText().toStdString();
        else if (xml.name() == u"location")
            contexts[QDir::cleanPath(xml.attributes().value("filename").toString()).toStdString()].insert(context);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return contexts;
}

TEST(TranslatableTexts, EveryTextIsExtractedUnderTheContextItIsLookedUpIn) {
    if (!fs::exists(lupdate)) GTEST_SKIP() << "lupdate is not installed (qt6-l10n-tools)";
    const fs::path sources = test::fixturePath().parent_path().parent_path() / "Tavrick";
    test::TempDir dir;
    const QString catalogue = QString::fromStdString((dir.path() / "texts.ts").string());
    QStringList arguments;
    for (const auto& [file, context] : contextOfFile) arguments << QString::fromStdString((sources / file).string());
    arguments << QStringLiteral("-ts") << catalogue;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(lupdate.string()), arguments);
    ASSERT_TRUE(process.waitForFinished(-1));
    const QString output = QString::fromUtf8(process.readAll());
    ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot invoke tr() like this"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("cannot be called without context"))) << output.toStdString();

    const auto found = contextsByFile(catalogue);
    for (const auto& [file, context] : contextOfFile) {
        SCOPED_TRACE(file);
        const std::string& name = file;
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&](const auto& entry) { return entry.first.ends_with("Tavrick/" + name); });
        ASSERT_NE(it, found.end()) << "no text extracted";
        EXPECT_EQ(it->second, std::set<std::string>{context});
    }
}

} // namespace
} // namespace tavrick
