/*
 * Drives a LookBackLoader through a DashboardModel and checks which history slices it requests,
 * when it repeats or drops a request, and what the model then shows. In the fixture, reading the
 * archive and asking another machine are replaced by lambdas that only record the request and its
 * callback, so a test decides when an answer arrives and what it holds. Clock and delays are moved
 * by hand as well. A test changes the model, the zone or the watched machine first, then hands the
 * loader a fresh request. The last test uses the loader's own cut on a real archive instead.
 */
#include "App/Monitor/Monitor.h"
#include "Dashboard/LookBackLoader.h"
#include "History/HistoryArchive.h"

#include "DashboardTestSupport.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

const QUuid studio = QUuid::fromString(QStringLiteral("8F0B6D1E-1C7A-4C8E-9E55-2B1C0B7E4A11"));

// One recorded request, local or remote. Keeping the callback lets a test answer late, out of
// order, or after the request was replaced.
struct Cut {
    Date from;
    Date to;
    double step = 0;
    std::string zone;
    // Remote requests store a default token here, which never reports a stop, so only local cuts
    // can be checked for one.
    std::stop_token stop;
    LookBackLoader::SliceDone done;
};

// Members are destroyed in reverse order: the loader goes before the model it was built on, and
// the calendar scope outlives both.
struct Loading : ::testing::Test {
    test::CalendarScope scope{"en_US", "UTC"};
    test::TempDir dir;
    std::shared_ptr<HistoryArchive> archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date{800000000});
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>();
    // Read anew at each lookup, so a test can edit it between requests. Empty means the machine is
    // not in the list, whichever id is asked for.
    std::optional<WatchedMacInfo> watched;
    std::vector<Cut> cuts;
    std::vector<Cut> asked;
    std::unique_ptr<DashboardModel> model;
    std::unique_ptr<LookBackLoader> loader;
    // Counts change signals that find no slice in the model, which exposes even a brief blank that
    // a later look at lookBack() would miss.
    int cleared = 0;

    void SetUp() override {
        DashboardModel::Environment environment;
        environment.clock = clock;
        environment.watched = [this](const QUuid&) { return watched; };
        model = std::make_unique<DashboardModel>(DashboardPage::overview, environment);
        QObject::connect(model.get(), &DashboardModel::lookBackChanged, [this] {
            if (!model->lookBack()) ++cleared;
        });
        LookBackLoader::Environment loading;
        loading.archive = archive;
        loading.delays = delays;
        loading.cut = [this](std::shared_ptr<HistoryArchive>, Date from, Date to, double step, const std::string& zone,
                             std::stop_token stop, LookBackLoader::SliceDone done) {
            cuts.push_back({from, to, step, zone, stop, std::move(done)});
        };
        loading.askRemote = [this](const QUuid&, Date from, Date to, double step, const std::string& zone,
                                   LookBackLoader::SliceDone done) {
            asked.push_back({from, to, step, zone, {}, std::move(done)});
        };
        loader = std::make_unique<LookBackLoader>(*model, loading);
    }
    void request() { loader->update(LookBackRequest::of(*model)); }
    // Only the bounds are filled in, because the fixture's tests check no more than a slice's
    // presence, start and end.
    static HistorySlice slice(Date from, Date to) {
        HistorySlice made;
        made.start = from;
        made.end = to;
        return made;
    }
};

TEST_F(Loading, ShortSpansAtThePresentLoadNothingAndClearAnEarlierProblem) {
    // Planted first, so that the empty problem below proves a clearing and not just a default.
    model->setLookBackProblem(QStringLiteral("old"));
    model->jump(TimeScale::day);
    request();
    EXPECT_TRUE(cuts.empty());
    EXPECT_EQ(model->lookBack(), nullptr);
    EXPECT_EQ(model->lookBackProblem(), std::nullopt);
    EXPECT_TRUE(delays->pending().empty());
}

TEST_F(Loading, SpansAtThePresentReloadEveryMinuteWithoutGoingBlank) {
    model->jump(TimeScale::month);
    request();
    ASSERT_EQ(cuts.size(), 1u);
    // A month counts as 30 days here: 30 × 86400 = 2592000 seconds.
    EXPECT_EQ(cuts[0].step, HistorySlice::stepFor(2592000));
    EXPECT_EQ(cuts[0].to, clock->now());
    cuts[0].done(slice(cuts[0].from, cuts[0].to));
    ASSERT_NE(model->lookBack(), nullptr);
    ASSERT_EQ(delays->pending().size(), 1u);
    EXPECT_EQ(delays->pending()[0]->seconds, LookBackLoader::refreshSeconds);
    const int clearedBefore = cleared;
    // The clock must move before the delay fires, since the reload takes its end from the time at
    // that moment. Firing alone would not move it.
    clock->advance(60);
    delays->fire();
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[1].to, clock->now());
    // The second cut is still unanswered here, so this is the earlier slice, kept on show until
    // its replacement comes.
    EXPECT_NE(model->lookBack(), nullptr);
    cuts[1].done(slice(cuts[1].from, cuts[1].to));
    EXPECT_EQ(model->lookBack()->end, clock->now());
    EXPECT_EQ(cleared, clearedBefore);
    // Back to live: the slice goes at once.
    model->jump(TimeScale::live);
    request();
    EXPECT_EQ(model->lookBack(), nullptr);
    // The refresh left pending by the second answer has to be cancelled, or it would reload a span
    // no longer shown.
    EXPECT_TRUE(delays->pending().empty());
}

TEST_F(Loading, AStaleYearLongCutIsStoppedAndItsResultDropped) {
    model->jump(TimeScale::year);
    request();
    ASSERT_EQ(cuts.size(), 1u);
    model->jump(TimeScale::week);
    model->stepBack();
    request();
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_TRUE(cuts[0].stop.stop_requested());
    EXPECT_FALSE(cuts[1].stop.stop_requested());
    // A stop token is only a request, so a cut may still deliver after it. The loader has to
    // ignore that answer itself.
    cuts[0].done(slice(cuts[0].from, cuts[0].to));
    EXPECT_EQ(model->lookBack(), nullptr);
    cuts[1].done(slice(cuts[1].from, cuts[1].to));
    ASSERT_NE(model->lookBack(), nullptr);
    EXPECT_EQ(model->lookBack()->start, cuts[1].from);
    // A span in the past loads once.
    EXPECT_TRUE(delays->pending().empty());
    // The same request again starts nothing.
    request();
    EXPECT_EQ(cuts.size(), 2u);
}

TEST_F(Loading, ClosingTheWindowDropsWhatIsStillComing) {
    model->jump(TimeScale::week);
    request();
    loader->stop();
    EXPECT_TRUE(cuts[0].stop.stop_requested());
    cuts[0].done(slice(cuts[0].from, cuts[0].to));
    EXPECT_EQ(model->lookBack(), nullptr);
    EXPECT_TRUE(delays->pending().empty());
}

// Walks one machine through its states: no hello yet, a hello without history support, then live
// and able to answer. Only the last leads to a request; the others just set a problem text.
TEST_F(Loading, WatchedMachinesAreWaitedForAskedAndAskedAgain) {
    watched = WatchedMacInfo{"Studio", false, false, {}, {}, false};
    model->setRemote(studio);
    model->jump(TimeScale::week);
    request();
    EXPECT_EQ(model->lookBackProblem(), QStringLiteral("Waiting for Studio…"));
    EXPECT_TRUE(asked.empty());

    watched->hasHello = true;
    watched->version = "1.2";
    request();
    EXPECT_EQ(model->lookBackProblem(),
              QStringLiteral("Studio runs Tavrick 1.2, which keeps a day: update it to look back further."));

    watched->answersHistory = true;
    watched->isLive = true;
    request();
    EXPECT_EQ(model->lookBackProblem(), std::nullopt);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(cuts.empty());
    // An empty answer is how a failed request is reported. It sets the problem and schedules one
    // retry, which asks again without a new call to request().
    asked[0].done(std::nullopt);
    EXPECT_EQ(model->lookBackProblem(), QStringLiteral("Studio didn't answer: it may be asleep or out of reach."));
    ASSERT_EQ(delays->pending().size(), 1u);
    EXPECT_EQ(delays->pending()[0]->seconds, LookBackLoader::retrySeconds);
    delays->fire();
    ASSERT_EQ(asked.size(), 2u);
    asked[1].done(slice(asked[1].from, asked[1].to));
    EXPECT_NE(model->lookBack(), nullptr);
    EXPECT_EQ(model->lookBackProblem(), std::nullopt);

    // A machine gone from the list: this machine's archive is read instead.
    watched.reset();
    request();
    // The model still names the remote machine; the failed lookup alone switches to the local cut.
    // This is the first entry in cuts.
    EXPECT_EQ(cuts.size(), 1u);
}

TEST_F(Loading, AWatchedMachinesNameAndVersionAreShownOnOneLine) {
    // What the machine sent: line breaks, a bell, an escape sequence, a
    // direction override and runs of blanks.
    watched = WatchedMacInfo{"Studio\nof\t Ann\a\u202e", false, false, {}, {}, false};
    model->setRemote(studio);
    model->jump(TimeScale::week);
    request();
    // The line break becomes one blank, as do the tab and space together. The bell and the
    // override at the end leave nothing before the ellipsis.
    EXPECT_EQ(model->lookBackProblem(), QStringLiteral("Waiting for Studio of Ann…"));

    watched->hasHello = true;
    watched->version = "1.2\r\n\x1b[31mred";
    request();
    // The carriage return, line feed and escape character collapse into one blank, while the
    // printable rest of the sequence, [31m, stays as text.
    EXPECT_EQ(model->lookBackProblem(),
              QStringLiteral("Studio of Ann runs Tavrick 1.2 [31mred, which keeps a day: update it to look back further."));

    watched->answersHistory = true;
    watched->isLive = true;
    request();
    ASSERT_EQ(asked.size(), 1u);
    asked[0].done(std::nullopt);
    EXPECT_EQ(model->lookBackProblem(), QStringLiteral("Studio of Ann didn't answer: it may be asleep or out of reach."));
}

TEST_F(Loading, ANewTimeZoneCutsTheSliceAgainInIt) {
    model->jump(TimeScale::day);
    model->stepBack();
    request();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].zone, "UTC");
    cuts[0].done(slice(cuts[0].from, cuts[0].to));
    ASSERT_NE(model->lookBack(), nullptr);
    // The same span, asked again in the same zone, is not cut again.
    request();
    EXPECT_EQ(cuts.size(), 1u);

    // Yesterday begins at another moment in Tokyo.
    test::CalendarScope tokyo{"en_US", "Asia/Tokyo"};
    request();
    ASSERT_EQ(cuts.size(), 2u);
    // The first cut was answered long ago, yet its token is still told to stop once another
    // request takes its place.
    EXPECT_TRUE(cuts[0].stop.stop_requested());
    EXPECT_EQ(cuts[1].zone, "Asia/Tokyo");
    EXPECT_EQ(cuts[1].from, model->shownRange().start);
    // Midnight in Tokyo is 15:00 UTC, so the two days cannot start at the same moment.
    EXPECT_NE(cuts[1].from, cuts[0].from);
    // Unlike a minute's refresh, a change of zone drops the old slice at once, because its bounds
    // no longer match the shown range.
    EXPECT_EQ(model->lookBack(), nullptr);
}

// A watched machine cuts its slice in the zone this window shows, which is
// the one this program follows: asked again in the new one when it changes.
TEST_F(Loading, AWatchedMachineIsAskedInTheZoneThisWindowShows) {
    watched = WatchedMacInfo{"Studio", true, true, "1.2", {}, true};
    model->setRemote(studio);
    model->jump(TimeScale::week);
    {
        test::CalendarScope kathmandu{"en_US", "Asia/Kathmandu"};
        request();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].zone, "Asia/Kathmandu");
    }
    test::CalendarScope auckland{"en_US", "Pacific/Auckland"};
    request();
    // The first request was never answered; the new zone alone is enough to ask again.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].zone, "Pacific/Auckland");
}

TEST(LoadingFromTheArchive, ASliceIsCutOffTheMainThread) {
    test::TempDir dir;
    const auto archive = std::make_shared<HistoryArchive>(dir.path() / "History");
    const Date end = Date::now();
    // Thirty minutes of samples, from 3600 to 1860 seconds before the end, well inside the 7200
    // seconds shown below.
    for (int i = 0; i < 30; ++i)
        archive->record({{Metric::cpuUser(), MinuteValue{0.5, 0.6}}}, Monitor::minuteStart(end.adding(-3600 + i * 60.0)));
    archive->flush();
    DashboardModel model;
    model.showRange(end.adding(-7200), end);
    LookBackLoader::Environment environment;
    // No cut is supplied, so the loader falls back on its own, which reads this archive.
    environment.archive = archive;
    environment.delays = std::make_shared<test::ManualDelays>();
    LookBackLoader loader(model, environment);
    loader.update(LookBackRequest::of(model));
    // The result comes from another thread, so the test waits for the model to receive it before
    // looking at the values.
    ASSERT_TRUE(test::waitUntil([&] { return model.lookBack() != nullptr; }));
    EXPECT_FALSE(model.lookBack()->values.at(Metric::cpuUser()).empty());
}

} // namespace
} // namespace tavrick
