/*
 * Runs FanBoostModel against a settings store in a temporary folder and a scripted helper client,
 * and checks the three places its effects show: the saved numbers, the list of requests sent and
 * the model's own getters. A test either stores values before building the model or steers the
 * fake through its public fields between calls. The model's calls are coroutines, so each is
 * waited for before its effects are checked.
 */
#include "App/Settings/SettingsStore.h"
#include "Models/FanBoostModel.h"
#include "TestSupport.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <deque>

namespace tavrick {
namespace {

// A helper client that answers as the test says and keeps what was sent.
class FakeFanBoostHelper final : public FanBoostHelper {
public:
    HelperService::State helperState() const override { return state; }
    std::optional<FanBoostRequest> sentRequest() const override { return held; }
    // Records the request before choosing the answer, so refused requests count in `sent` too.
    // With no answers queued it accepts; otherwise it uses them up from the front.
    QCoro::Task<std::pair<bool, std::optional<std::string>>> sendFanBoost(const FanBoostRequest& request) override {
        sent.push_back(request);
        auto answer = answers.empty() ? std::pair<bool, std::optional<std::string>>{true, std::nullopt}
                                      : answers.front();
        if (!answers.empty()) answers.pop_front();
        // A refusal also clears a request accepted earlier, so sentRequest() is then empty.
        held = answer.first ? std::optional<FanBoostRequest>(request) : std::nullopt;
        co_return answer;
    }
    QCoro::Task<std::optional<FanBoostStatus>> readFanBoostStatus() override { co_return status; }

    HelperService::State state = HelperService::State::installed;
    std::optional<FanBoostRequest> held;
    std::vector<FanBoostRequest> sent;
    std::deque<std::pair<bool, std::optional<std::string>>> answers;
    std::optional<FanBoostStatus> status;
};

struct FanBoostModelTest : ::testing::Test {
    test::TempDir folder;
    // Must stay declared after `folder`: members are initialized in declaration order, and the
    // path comes from it.
    SettingsStore settings{folder.path() / "Tavrick.conf"};
    FakeFanBoostHelper helper;

    // Built on demand so that a test can store values before the model exists.
    std::unique_ptr<FanBoostModel> model() { return std::make_unique<FanBoostModel>(settings, helper); }
};

TEST_F(FanBoostModelTest, SavedValuesLoadWithTheirFallbacks) {
    // A missing bound takes its default, 60 or 85, before the pair is checked: a start of 70 alone
    // gives 70 to 85, but 90 alone would give 90 to 85, so both bounds fall back. A boost of 0.3
    // matches no level and loads as automatic.
    struct Case {
        std::optional<double> boost, start, full;
        FanBoostModel::Level level;
        FanCurve curve;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, FanBoostModel::Level::automatic, {60, 85}},
        {0.3, std::nullopt, std::nullopt, FanBoostModel::Level::automatic, {60, 85}},
        {-1, 50, 70, FanBoostModel::Level::temperature, {50, 70}},
        {0.5, 80, 70, FanBoostModel::Level::medium, {60, 85}},
        {1, 70, std::nullopt, FanBoostModel::Level::full, {70, 85}},
        {0.25, 90, std::nullopt, FanBoostModel::Level::low, {60, 85}},
    };
    for (const auto& c : cases) {
        for (auto [key, value] : {std::pair{FanBoostModel::boostKey, c.boost},
                                  std::pair{FanBoostModel::curveStartKey, c.start},
                                  std::pair{FanBoostModel::curveFullKey, c.full}}) {
            // All cases share one store, so absent values must be removed: the 70 left by the
            // fourth case would otherwise become the fifth's full bound.
            if (value)
                settings.setNumber(key, *value);
            else
                settings.remove(key);
        }
        auto m = model();
        EXPECT_EQ(m->level(), c.level);
        EXPECT_EQ(m->curve(), c.curve);
    }
    EXPECT_EQ(FanBoostModel::level(0.3), std::nullopt);
    EXPECT_EQ(FanBoostModel::title(FanBoostModel::Level::temperature), "By Temperature");
}

TEST_F(FanBoostModelTest, AChosenLevelIsSavedAndSentAndAutomaticSendsZero) {
    auto m = model();
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::medium));
    EXPECT_EQ(settings.number(FanBoostModel::boostKey), 0.5);
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::automatic));
    EXPECT_EQ(helper.sent, (std::vector<FanBoostRequest>{FanBoostRequest::level(0.5), FanBoostRequest::level(0)}));
}

TEST_F(FanBoostModelTest, ARefusedRequestFallsBackToAutomaticAndStopsFollowing) {
    auto m = model();
    helper.answers.push_back({false, "Fan boost needs Tavrick's helper: Settings ▸ General."});
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::low));
    EXPECT_EQ(m->level(), FanBoostModel::Level::automatic);
    EXPECT_EQ(settings.number(FanBoostModel::boostKey), 0);
    EXPECT_EQ(m->message(), "Fan boost needs Tavrick's helper: Settings ▸ General.");
    // The helper holds nothing after the refusal, yet nothing is sent again because the level is
    // now automatic; the one request is the refused one.
    QCoro::waitFor(m->follow());
    EXPECT_EQ(helper.sent.size(), 1u);
}

TEST_F(FanBoostModelTest, FollowSendsAgainOnlyWhatTheHelperNoLongerHolds) {
    settings.setNumber(FanBoostModel::boostKey, -1);
    auto m = model();
    // At launch the first tick sends the saved choice.
    QCoro::waitFor(m->follow());
    ASSERT_EQ(helper.sent.size(), 1u);
    EXPECT_EQ(helper.sent[0], FanBoostRequest::curve({60, 85}));
    QCoro::waitFor(m->follow());
    EXPECT_EQ(helper.sent.size(), 1u);
    // The connection was interrupted: the client forgot what it sent.
    helper.held.reset();
    QCoro::waitFor(m->follow());
    EXPECT_EQ(helper.sent.size(), 2u);
    // Not installed: nothing.
    helper.held.reset();
    // The held request is cleared as well, so the state alone explains why nothing is sent.
    helper.state = HelperService::State::notInstalled;
    QCoro::waitFor(m->follow());
    EXPECT_EQ(helper.sent.size(), 2u);
}

TEST_F(FanBoostModelTest, TheCurveIsSavedAlwaysAndSentOnlyByTemperature) {
    auto m = model();
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::low));
    // A curve needs its full bound above its start, so equal bounds are dropped and nothing is
    // saved.
    QCoro::waitFor(m->setCurve(70, 70));
    EXPECT_FALSE(settings.contains(FanBoostModel::curveStartKey));
    // NaN compares false with every number, so a plain check for full <= start would let it
    // through.
    QCoro::waitFor(m->setCurve(50, std::nan("")));
    EXPECT_FALSE(settings.contains(FanBoostModel::curveStartKey));
    QCoro::waitFor(m->setCurve(50, 75));
    EXPECT_EQ(settings.number(FanBoostModel::curveStartKey), 50);
    EXPECT_EQ(settings.number(FanBoostModel::curveFullKey), 75);
    // The one request is the low level; the valid curve was saved without being sent.
    EXPECT_EQ(helper.sent.size(), 1u);
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::temperature));
    QCoro::waitFor(m->setCurve(55, 80));
    EXPECT_EQ(helper.sent.back(), FanBoostRequest::curve({55, 80}));
}

TEST_F(FanBoostModelTest, AStatusThatGaveUpFallsBackButACurveBelowItsStartDoesNot) {
    auto m = model();
    QCoro::waitFor(m->setLevel(FanBoostModel::Level::full));
    // Both statuses carry a message, so a message alone must not end the boost. This one also has
    // a temperature, which the second leaves unset.
    FanBoostStatus waiting;
    waiting.message = "The firmware kept fan 2: it stays automatic, the others are boosted.";
    waiting.temperature = 50;
    helper.status = waiting;
    QCoro::waitFor(m->refreshStatus());
    EXPECT_EQ(m->level(), FanBoostModel::Level::full);

    FanBoostStatus gaveUp;
    gaveUp.message = "The firmware would not hand the fans over: they are back on automatic.";
    helper.status = gaveUp;
    QCoro::waitFor(m->refreshStatus());
    EXPECT_EQ(m->level(), FanBoostModel::Level::automatic);
    EXPECT_EQ(m->message(), gaveUp.message);
    EXPECT_EQ(settings.number(FanBoostModel::boostKey), 0);

    // The fake would still return the last status, so the empty result must come from the state.
    helper.state = HelperService::State::notInstalled;
    QCoro::waitFor(m->refreshStatus());
    EXPECT_EQ(m->status(), std::nullopt);
}

} // namespace
} // namespace tavrick
