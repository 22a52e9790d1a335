#include "Components/Culprits/CulpritTotalsModel.h"
#include "Components/Events/EventText.h"
#include "Dashboard/DashboardModel.h"
#include "History/HistoryArchive.h"
#include "Dashboard/LookBack/ConnectionsLookBack.h"
#include "Dashboard/LookBack/LookBackPage.h"

#include "../Components/PinnedLocale.h"
#include "../History/SyntheticHistory.h"
#include "LookBackSlices.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// Draws every page over the model's slice, each with its cards, and checks it.
void drawEveryPage(DashboardModel& model, const std::function<void(LookBackPage&)>& check) {
    for (DashboardPage page : allDashboardPages()) {
        SCOPED_TRACE(rawValue(page));
        PageContext context;
        context.model = &model;
        LookBackPage made(context, page);
        made.resize(800, 900);
        made.show();
        EXPECT_EQ(made.state(), LookBackState::cards);
        QImage image(made.size(), QImage::Format_ARGB32_Premultiplied);
        made.render(&image);
        check(made);
    }
}

// An archive the way a damaged disk, a clock set wrong and months switched
// off leave it: a day months ago, a day of garbage, a day cut short, a day
// dated in the future. A look-back over it draws what can be read.
TEST(BadHistory, ThePageDrawsWhatIsReadableAndNothingCrashes) {
    test::PinnedLocale pinned(test::english24, "UTC");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path path = fs::path(folder.path().toStdString()) / "History";
    const Date now = Date::fromUnix(1773100800 + 12 * 3600);  // 2026-03-10 12:00 UTC
    const Date today = Date::fromUnix(1773100800);
    auto writeDay = [](HistoryArchive& archive, Date start, int minutes) {
        for (int m = 0; m < minutes; ++m) {
            const Date minute = start.adding(m * 60.0);
            archive.record(synthetic::values(static_cast<std::int64_t>(minute.unixSeconds())), minute);
        }
    };
    {
        HistoryArchive archive(path);
        writeDay(archive, today.adding(-100 * 86400.0), 600);  // months before the rest
        writeDay(archive, today.adding(-2 * 86400.0), 600);    // to be overwritten with garbage
        writeDay(archive, today.adding(-1 * 86400.0), 600);    // to be cut short
        writeDay(archive, today.adding(30 * 86400.0), 60);     // a clock set wrong
        archive.record(HistoryEvent(today.adding(-100 * 86400.0 + 300), HistoryEvent::Kind::slept,
                                    std::string("idle"), {}, 3600.0));
        archive.flush();
    }
    const std::string garbage = HistoryArchive::dayText(today.adding(-2 * 86400.0));
    const std::string cut = HistoryArchive::dayText(today.adding(-1 * 86400.0));
    int damaged = 0;
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(garbage)) {
            std::ofstream out(entry.path(), std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xff));
            ++damaged;
        } else if (name.starts_with(cut)) {
            fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
            ++damaged;
        }
    }
    ASSERT_GE(damaged, 2);
    // A day copied in from another machine's archive, under a name that is
    // not its own.
    const fs::path elsewhere = fs::path(folder.path().toStdString()) / "Elsewhere";
    {
        HistoryArchive other(elsewhere);
        writeDay(other, today.adding(-50 * 86400.0), 120);
        other.flush();
    }
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
        const std::string name = entry.path().filename().string();
        fs::copy_file(entry.path(),
                      path / (HistoryArchive::dayText(today.adding(-3 * 86400.0)) + name.substr(name.find('.'))));
    }

    std::shared_ptr<HistorySlice> slice;
    {
        HistoryArchive archive(path);
        slice = std::make_shared<HistorySlice>(
            archive.slice(today.adding(-120 * 86400.0), now, HistorySlice::stepFor(120 * 86400.0), "UTC"));
    }
    // The day months ago is there, the future is not.
    ASSERT_FALSE(slice->values.empty());
    for (const auto& [metric, points] : slice->values)
        for (const auto& point : points) EXPECT_LE(point.date, now);
    EXPECT_FALSE(slice->events.empty());
    // The garbage day and the foreign one are named as unreadable.
    EXPECT_EQ(slice->unreadableDays,
              (std::vector<Date>{today.adding(-3 * 86400.0), today.adding(-2 * 86400.0)}));

    auto clock = std::make_shared<ManualClock>(1000.0, now);
    DashboardModel::Environment environment;
    environment.clock = clock;
    DashboardModel model(DashboardPage::overview, environment);
    model.showRange(today.adding(-120 * 86400.0), now);
    model.setLookBack(slice);
    drawEveryPage(model, [](LookBackPage& made) {
        // The page says what is missing: the months between the old day and
        // the day cut short, the rest of that day and today, and the days
        // that could not be read.
        EXPECT_EQ(made.missingText().toStdString(),
                  "No history for 100 days of this span, the longest stretch from Nov 30, 12:00 to Mar 9, 00:00. "
                  "2 days of history could not be read.");
    });

    // Only the corrupt days in the span: the page says nothing was recorded.
    HistorySlice empty;
    {
        HistoryArchive archive(path);
        empty = archive.slice(today.adding(-2 * 86400.0), today.adding(-2 * 86400.0 + 3600), 60, "UTC");
    }
    EXPECT_TRUE(empty.values.empty());
    model.setLookBack(std::make_shared<HistorySlice>(empty));
    PageContext context;
    context.model = &model;
    LookBackPage made(context, DashboardPage::cpu);
    EXPECT_EQ(made.state(), LookBackState::nothingRecorded);
}

// Whether a text holds what would break a line, turn it round or hide in it.
bool holdsControls(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
    return false;
}

// A week of numbers no reading holds and names from outside, from a damaged
// archive or a watched machine gone wrong: every page draws it without
// undefined behaviour, and no name from outside reaches the page with
// control or direction characters in it.
TEST(BadHistory, EveryPageDrawsAbsurdNumbersAndNamesFromOutside) {
    test::PinnedLocale pinned(test::english24, "UTC");
    DashboardModel model(DashboardPage::overview);
    model.jump(TimeScale::week);
    model.stepBack();
    const DateInterval span = model.shownRange();
    const std::shared_ptr<HistorySlice> slice = test::hostileSlice(span.start, span.end);
    model.setLookBack(slice);
    drawEveryPage(model, [](LookBackPage& made) {
        if (ConnectionsLookBack* connections = made.connections()) {
            ASSERT_FALSE(connections->list().rows.empty());
            for (const ConnectionFlowRow& row : connections->list().rows)
                for (const QString& text : {row.app, row.server, row.address.value_or(QString()), row.port})
                    EXPECT_FALSE(holdsControls(text)) << text.toStdString();
        }
    });
    // The fan at the top of the numbers is counted from 1 without running over.
    LookBackInputs inputs;
    inputs.page = DashboardPage::sensors;
    inputs.slice = slice;
    std::vector<QString> fans;
    for (const LookBackCard& card : lookBackCards(inputs))
        if (card.title == QStringLiteral("Fans"))
            for (const ChartSeries& series : card.items.front().chart.series) fans.push_back(series.id);
    EXPECT_EQ(fans, (std::vector<QString>{QStringLiteral("Fan 1"), QStringLiteral("Fan 9223372036854775807")}));
    // The busiest apps and the events keep the names, cleaned.
    for (CulpritKind kind : allCulpritKinds)
        for (const auto& row : CulpritTotalsModel::lookBack(kind, 10, *slice).rows)
            EXPECT_FALSE(holdsControls(QString::fromStdString(row.name))) << row.name;
    for (const HistoryEvent& event : slice->events) EXPECT_FALSE(holdsControls(eventText(event)));
    // A million watt-hours every ten minutes is more than any machine draws
    // in a week: the app's total reads as the dash, as any absurd figure.
    bool browser = false;
    for (const auto& row : CulpritTotalsModel::lookBack(CulpritKind::energy, 10, *slice).rows)
        if (row.name == "Browser") {
            browser = true;
            EXPECT_EQ(row.value, QStringLiteral("–"));
        }
    EXPECT_TRUE(browser);
}

} // namespace
} // namespace tavrick
