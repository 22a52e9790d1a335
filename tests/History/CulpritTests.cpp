#include "History/Culprits/CulpritHistory.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(Culprits, NamesAreCleanedOfControlAndBidiCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a\x07" "b\xE2\x80\xAE" "c", "abc"},              // BEL, RIGHT-TO-LEFT OVERRIDE
        {"\x01\x1F\x7F\xC2\x80\xC2\x9F", ""},              // only control characters
        {"", ""},
        {"Mail\tHelper\r\n", "MailHelper"},
        {"x\xE2\x81\xA6y\xE2\x81\xA9z", "xyz"},             // LRI ... PDI
        {"\xD8\x9C" "a\xE2\x80\x8E\xE2\x80\x8F", "a"},      // ALM, LRM, RLM
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zerowidth"}, // Cf: ZWSP, BOM
        {"soft\xC2\xAD" "hyphen", "softhyphen"},            // Cf: SOFT HYPHEN
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"line\xE2\x80\xA8sep", "line\xE2\x80\xA8sep"},     // Zl is not a control character
        {"bad\xFF" "byte\xC3", "bad\xEF\xBF\xBD" "byte\xEF\xBF\xBD"},
        {std::string("nul\0in", 6), "nulin"},
    };
    for (const auto& c : cases) EXPECT_EQ(removingControlCharacters(c.in), c.out) << c.in;
}

TEST(Culprits, KindsAndJson) {
    EXPECT_EQ(culpritKind("network"), CulpritKind::network);
    EXPECT_FALSE(culpritKind("Network"));
    EXPECT_FALSE(culpritKind(""));
    for (CulpritKind kind : allCulpritKinds) EXPECT_EQ(culpritKind(rawValue(kind)), kind);
    EXPECT_EQ(json::decode<CulpritKind>(Json("disk")), CulpritKind::disk);
    EXPECT_THROW(json::decode<CulpritKind>(Json("gpu")), DecodingError);

    EXPECT_EQ(Culprit::fromJson(json::parse(R"({"n":"Mail","v":1.5})")), (Culprit{"Mail", 1.5}));
    EXPECT_THROW(Culprit::fromJson(json::parse(R"({"n":"Mail"})")), DecodingError);
    EXPECT_THROW(Culprit::fromJson(json::parse(R"({"n":1,"v":1})")), DecodingError);

    MinuteCulprits minute(Date{120});
    minute.cpu = {{"A", 1}};
    minute.network = {{"B", 2048}};
    const char* text = R"({"d":120,"c":[{"n":"A","v":1}],"m":[],"e":[],"k":[],"n":[{"n":"B","v":2048}]})";
    EXPECT_EQ(json::write(minute.toJson()), text);
    EXPECT_EQ(MinuteCulprits::fromJson(json::parse(text)), minute);
    for (const char* broken : {R"({"d":1,"c":[],"m":[],"e":[],"k":[]})", R"({"d":1,"c":{},"m":[],"e":[],"k":[],"n":[]})",
                               R"({"d":1,"c":[{"n":"A"}],"m":[],"e":[],"k":[],"n":[]})"})
        EXPECT_THROW(MinuteCulprits::fromJson(json::parse(broken)), DecodingError) << broken;
}

MinuteCulprits minuteAt(double date, std::vector<Culprit> cpu = {}) {
    MinuteCulprits minute(Date{date});
    minute.cpu = std::move(cpu);
    return minute;
}

TEST(CulpritHistory, AppendKeepsOneDayAndPrunesPathsPastTheLimit) {
    CulpritHistory history;
    history.append(minuteAt(0), {});
    EXPECT_EQ(history.minutes().size(), 1u);
    for (int i = 1; i <= 1440; ++i) history.append(minuteAt(i * 60.0), {});
    ASSERT_EQ(history.minutes().size(), 1440u);
    EXPECT_EQ(history.minutes().front().date, Date{60});

    history.append(minuteAt(1441 * 60.0, {{"Kept", 1}}), {{"Kept", "/old"}});
    history.append(minuteAt(1442 * 60.0), {{"Kept", "/new"}});
    EXPECT_EQ(history.paths().at("Kept"), "/new");

    std::map<std::string, std::string> many;
    for (int i = 0; i < 3999; ++i) many["App" + std::to_string(i)] = "/p";
    history.append(minuteAt(1443 * 60.0), many);
    EXPECT_EQ(history.paths().size(), 4000u); // at the limit: left alone
    history.append(minuteAt(1444 * 60.0), {{"One more", "/p"}});
    EXPECT_EQ(history.paths(), (std::map<std::string, std::string>{{"Kept", "/new"}}));
}

TEST(CulpritHistory, RestoreKeepsTheLastDaySorted) {
    const Date now{100000};
    CulpritHistory history;
    std::vector<MinuteCulprits> given = {minuteAt(100000), minuteAt(100001), minuteAt(100000 - 86400),
                                         minuteAt(100000 - 86401), minuteAt(50000, {{"first", 1}}),
                                         minuteAt(50000, {{"second", 1}})};
    history.restore(given, {{"A", "/a"}}, now);
    ASSERT_EQ(history.minutes().size(), 4u);
    EXPECT_EQ(history.minutes()[0].date, Date{100000 - 86400});
    EXPECT_EQ(history.minutes()[1].cpu[0].name, "first");
    EXPECT_EQ(history.minutes()[2].cpu[0].name, "second");
    EXPECT_EQ(history.minutes()[3].date, now);
    EXPECT_EQ(history.paths().size(), 1u);

    std::vector<MinuteCulprits> lots;
    for (int i = 0; i < 1500; ++i) lots.push_back(minuteAt(100000 - i * 10.0));
    std::map<std::string, std::string> paths;
    for (int i = 0; i < 4001; ++i) paths["App" + std::to_string(i)] = "/p";
    history.restore(lots, paths, now);
    ASSERT_EQ(history.minutes().size(), 1440u);
    EXPECT_EQ(history.minutes().front().date, Date{100000 - 1439 * 10.0});
    EXPECT_TRUE(history.paths().empty());
}

TEST(CulpritHistory, MinuteAtFindsTheMinuteHoldingTheDate) {
    CulpritHistory history;
    // 12:33, 12:34, 12:36 of 2001-01-01.
    for (double m : {753.0, 754.0, 756.0}) history.append(minuteAt(m * 60), {});
    EXPECT_EQ(history.minute(Date{754 * 60 + 59.9})->date, Date{754 * 60});
    EXPECT_EQ(history.minute(Date{754 * 60})->date, Date{754 * 60});
    EXPECT_FALSE(history.minute(Date{755 * 60 + 1}));
    EXPECT_FALSE(history.minute(Date{NAN}));
}

TEST(CulpritHistory, TotalsPerKindOverAWindow) {
    CulpritHistory history;
    for (int i = 0; i < 10; ++i) {
        MinuteCulprits minute(Date{i * 60.0});
        if (i % 2 == 0) minute.cpu = {{"Busy", 2.0}};
        minute.cpu.push_back({"Idle", 0});
        minute.memory = {{"Big", 100.0 + i}};
        if (i == 3) {
            minute.energy = {{"Hot", 60}};
            minute.network = {{"Chatty", 1000}};
            minute.disk = {{"Writer", 10}};
        }
        history.append(minute, {});
    }
    auto cpu = history.totals(CulpritKind::cpu, Date{0});
    EXPECT_EQ(cpu.minutes, 10);
    EXPECT_EQ(cpu.culprits, (std::vector<Culprit>{{"Busy", 1.0}, {"Idle", 0}}));
    EXPECT_EQ(history.totals(CulpritKind::memory, Date{0}).culprits, (std::vector<Culprit>{{"Big", 109}}));
    EXPECT_EQ(history.totals(CulpritKind::energy, Date{0}).culprits, (std::vector<Culprit>{{"Hot", 1}}));
    EXPECT_EQ(history.totals(CulpritKind::network, Date{0}).culprits, (std::vector<Culprit>{{"Chatty", 60000}}));
    EXPECT_EQ(history.totals(CulpritKind::disk, Date{0}).culprits, (std::vector<Culprit>{{"Writer", 600}}));

    // The end is excluded, the start included.
    auto window = history.totals(CulpritKind::memory, Date{120}, Date{180});
    EXPECT_EQ(window.minutes, 1);
    EXPECT_EQ(window.culprits, (std::vector<Culprit>{{"Big", 102}}));
    // A single minute divides cpu by one.
    EXPECT_EQ(history.totals(CulpritKind::cpu, Date{0}, Date{60}).culprits[0], (Culprit{"Busy", 2.0}));
    auto none = history.totals(CulpritKind::cpu, Date{10000});
    EXPECT_EQ(none.minutes, 0);
    EXPECT_TRUE(none.culprits.empty());
}

} // namespace
} // namespace tavrick
