/*
 * Runs GeoModel on real database files in a temporary folder, with a fake download that replaces
 * the transfer alone: the bytes in `served` go to disk and through the real
 * GeoDatabaseDownload::install. The fixture's fields decide what the download meets. They are read
 * while it runs, so a test may change them after making the model or between two downloads. A
 * database the model should start with has to be on disk before the model is constructed. City
 * names and build times then tell which database is loaded.
 */
#include "Models/Network/GeoModel.h"

#include "../NetworkDiagnostics/MaxMindWriter.h"
#include "NetworkDiagnostics/GeoDatabaseDownload.h"
#include "NetworkModelFakes.h"
#include "MarkingTranslator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <stdexcept>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using StateKind = GeoModel::State::Kind;

std::string cityDatabase(const std::string& city, std::uint64_t built = 1'700'000'000,
                         const std::string& type = "DBIP-City-Lite") {
    test::MmdbWriter writer(6, 24);
    writer.insert("1.0.0.0/8", writer.data.cityRecord(10, 20, city, "Region", "Country", "CC"));
    const auto image = writer.build(writer.standardMetadata(type, built));
    return std::string(image.begin(), image.end());
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, whose settings it takes into account. With room
    // for the whole output, a single deflate call with Z_FINISH reaches Z_STREAM_END; a buffer too
    // small would end it with Z_OK.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused zero bytes, which would otherwise follow the gzip trailer.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The environment's download captures the fixture itself, so a model must not outlive it; the
// tests keep theirs as locals. Without changes to the fields, a download succeeds and installs the
// "New" database.
struct GeoModelTest : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    test::Gate gate;
    bool gated = false;
    // What the fake download installs: a gzip file's bytes, or an error.
    std::string served = gzip(cityDatabase("New", 1'710'000'000));
    std::optional<std::string> networkFailure;
    // A file error the download meets (a full disk, a folder it may not write).
    std::optional<std::error_code> fileFailure;
    int downloads = 0;

    fs::path databasePath() const { return dir.path() / GeoDatabase::fileName; }

    GeoModel::Environment environment() {
        GeoModel::Environment environment;
        environment.clock = clock;
        environment.dataFolder = dir.path();
        // Everything the real download does after the transfer.
        environment.download = [this](fs::path to, Date) -> QCoro::Task<void> {
            // Counted before the gate, so that a test can see a download that is still held, and
            // one that goes on to fail.
            ++downloads;
            if (gated) co_await gate.wait();
            // Both failures are thrown before anything is written, so the folder stays as it was.
            // A network failure wins if both are set.
            if (networkFailure) throw GeoDatabase::NetworkError(1, *networkFailure);
            if (fileFailure) throw fs::filesystem_error("cannot write the database", to, *fileFailure);
            const fs::path downloaded = dir.write("download.gz", served);
            GeoDatabaseDownload::install(downloaded, to, 536'870'912);
        };
        return environment;
    }
};

// An answer given without a database is not cached, or the miss would still be served once a
// database had been downloaded.
TEST_F(GeoModelTest, WithoutAFileItIsAbsentAndAnswersAndCachesNothing) {
    GeoModel model(environment());
    EXPECT_EQ(model.state(), GeoModel::State::absent());
    EXPECT_EQ(model.location("1.2.3.4"), std::nullopt);
    EXPECT_EQ(model.cacheSize(), 0u);
    model.refreshIfStale(); // nothing loaded: nothing to refresh
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(GeoModel::downloadSize(), "60 MB");
    EXPECT_EQ(GeoModel::attributionURL().scheme(), "https");
}

// Files on disk that are no usable database leave the model absent.
TEST_F(GeoModelTest, AFileThatDoesNotOpenLeavesItAbsent) {
    const std::string good = cityDatabase("Old");
    // An empty file, the first half of a database, plain text, and a database short of its last 20
    // bytes. The format keeps its metadata at the end, so both cuts damage it.
    for (const std::string& bytes : {std::string(), good.substr(0, good.size() / 2), std::string("not a database"),
                                     good.substr(0, good.size() - 20)}) {
        dir.write(GeoDatabase::fileName, bytes);
        GeoModel model(environment());
        EXPECT_EQ(model.state(), GeoModel::State::absent()) << bytes.size();
        EXPECT_FALSE(model.hasDatabase());
        EXPECT_EQ(model.location("1.2.3.4"), std::nullopt);
    }
}

TEST_F(GeoModelTest, LoadsTheFileAndCachesAnswersFoundOrNot) {
    dir.write(GeoDatabase::fileName, cityDatabase("Old"));
    GeoModel model(environment());
    EXPECT_EQ(model.state(), GeoModel::State::ready());
    EXPECT_EQ(model.built(), Date::fromUnix(1'700'000'000));
    auto found = model.location("1.2.3.4");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->city, "Old");
    EXPECT_EQ(model.location("9.9.9.9"), std::nullopt);
    EXPECT_EQ(model.location("not an address"), std::nullopt);
    EXPECT_EQ(model.cacheSize(), 3u);
    EXPECT_EQ(model.location("1.2.3.4"), found);
    EXPECT_EQ(model.cacheSize(), 3u);
}

TEST_F(GeoModelTest, TheCacheIsEmptiedWholeOncePastItsLimit) {
    dir.write(GeoDatabase::fileName, cityDatabase("Old"));
    GeoModel model(environment());
    // Spreads the low 24 bits of the index over the last three parts, so each index below 2^24
    // gives its own address: 65,793 (0x010101) becomes 10.1.1.1.
    auto address = [](std::size_t i) {
        return "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255);
    };
    // The inclusive bound makes one entry more than the limit. The cache may pass its limit by
    // one, because it is emptied by the next new address and not by the one that crosses the
    // limit.
    for (std::size_t i = 0; i <= GeoModel::cacheLimit; ++i) model.location(address(i));
    ASSERT_EQ(model.cacheSize(), GeoModel::cacheLimit + 1);
    model.location(address(0)); // cached: answered without emptying
    EXPECT_EQ(model.cacheSize(), GeoModel::cacheLimit + 1);
    // A new address finds the cache past its limit, so the old entries go and this one is left
    // alone in it.
    model.location("1.2.3.4");
    EXPECT_EQ(model.cacheSize(), 1u);
}

TEST_F(GeoModelTest, AFirstDownloadGoesFromDownloadingToReadyAndASecondRequestIsIgnored) {
    gated = true;
    GeoModel model(environment());
    std::vector<StateKind> states;
    QObject::connect(&model, &GeoModel::stateChanged, [&] { states.push_back(model.state().kind); });
    model.download();
    model.download();
    EXPECT_EQ(model.state(), GeoModel::State::downloading());
    EXPECT_EQ(downloads, 1);
    // Opening the gate also drains the event loop, so the held download has resumed and installed
    // its file before the next line.
    gate.open();
    EXPECT_EQ(model.state(), GeoModel::State::ready());
    EXPECT_EQ(states, (std::vector<StateKind>{StateKind::downloading, StateKind::ready}));
    EXPECT_EQ(model.built(), Date::fromUnix(1'710'000'000));
    EXPECT_EQ(model.location("1.2.3.4")->city, "New");
    EXPECT_TRUE(fs::exists(databasePath()));
}

// The download's own failures show their sentences while no database is loaded.
struct FailureCase {
    const char* name;
    std::string served;
    std::optional<std::string> networkFailure;
    std::string sentence;
};

// GoogleTest finds this by its name and signature and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GeoModelDownloadFailure : public GeoModelTest, public ::testing::WithParamInterface<FailureCase> {};

// Nothing is gated here, so the fake download never suspends and its outcome is in place when
// download() returns.
TEST_P(GeoModelDownloadFailure, LeavesTheModelFailedWithTheSentence) {
    const FailureCase& c = GetParam();
    served = c.served;
    networkFailure = c.networkFailure;
    GeoModel model(environment());
    model.download();
    EXPECT_EQ(model.state(), GeoModel::State::failed(c.sentence));
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_FALSE(fs::exists(databasePath()));
    EXPECT_EQ(model.location("1.2.3.4"), std::nullopt);

    // Accepted again from failed.
    served = gzip(cityDatabase("New"));
    networkFailure.reset();
    model.download();
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(model.state(), GeoModel::State::ready());
}

// Half of the stream still has a valid gzip header, so unpacking starts well and then runs out of
// input before the end of the stream.
std::string truncatedGzip() {
    const std::string whole = gzip(cityDatabase("New"));
    return whole.substr(0, whole.size() / 2);
}

// The cases fail at successive stages: unpacking, opening the result as a database, and checking
// its type. The country database is well formed and is refused for its type alone. The network
// case leaves `served` empty because its error is thrown before those bytes are used.
INSTANTIATE_TEST_SUITE_P(
    Failures, GeoModelDownloadFailure,
    ::testing::Values(
        FailureCase{"Truncated", truncatedGzip(), std::nullopt, "The download could not be unpacked."},
        FailureCase{"NotGzip", cityDatabase("New"), std::nullopt, "The download could not be unpacked."},
        FailureCase{"NotADatabase", gzip("<html>Not here</html>"), std::nullopt,
                    "The download is not DB-IP's city database."},
        FailureCase{"CountryDatabase", gzip(cityDatabase("New", 1'700'000'000, "DBIP-Country-Lite")), std::nullopt,
                    "The download is not DB-IP's city database."},
        // The system's English message stays in the log; the user reads ours.
        FailureCase{"Network", {}, "Connection refused",
                    "DB-IP could not be reached. Check this computer's connection to the internet, then try again."}),
    [](const auto& info) { return std::string(info.param.name); });

// A file error shows a sentence of the model's own, in the interface's
// language, never the system's English message with its path.
TEST_F(GeoModelTest, AFileErrorShowsATranslatedSentence) {
    // Puts "[GeoModel] " before sentences translated in that context, so one that bypassed
    // translation would not match.
    const test::MarkingTranslator translator(QStringLiteral("GeoModel"));
    const struct {
        int error;
        std::string sentence;
    } cases[] = {
        {ENOSPC, "[GeoModel] There is no room on the disk for the database."},
        {EDQUOT, "[GeoModel] There is no room on the disk for the database."},
        {EACCES, "[GeoModel] Tavrick may not write the database into its folder."},
        {EROFS, "[GeoModel] Tavrick may not write the database into its folder."},
        {EIO, "[GeoModel] The database could not be saved on the disk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fileFailure = std::error_code(c.error, std::generic_category());
        // A new model for each error. The failure leaves no file behind, so each starts without a
        // database and can show the failed state; with one loaded it would stay ready.
        GeoModel model(environment());
        model.download();
        EXPECT_EQ(model.state(), GeoModel::State::failed(c.sentence));
    }
}

TEST_F(GeoModelTest, AFailedRefreshKeepsTheDatabaseItsDateAndItsCache) {
    dir.write(GeoDatabase::fileName, cityDatabase("Old"));
    gated = true;
    GeoModel model(environment());
    model.location("1.2.3.4");
    // Takes effect although the model already exists, because the download reads it after the gate
    // opens.
    served = truncatedGzip();
    model.download();
    EXPECT_TRUE(model.isRefreshing());
    EXPECT_EQ(model.state(), GeoModel::State::ready());
    model.download(); // ignored while refreshing
    EXPECT_EQ(downloads, 1);
    gate.open();
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(model.state(), GeoModel::State::ready());
    EXPECT_EQ(model.built(), Date::fromUnix(1'700'000'000));
    EXPECT_EQ(model.cacheSize(), 1u);
    EXPECT_EQ(model.location("1.2.3.4")->city, "Old");
}

TEST_F(GeoModelTest, ASuccessfulRefreshReplacesTheDatabaseAndEmptiesTheCache) {
    dir.write(GeoDatabase::fileName, cityDatabase("Old"));
    GeoModel model(environment());
    EXPECT_EQ(model.location("1.2.3.4")->city, "Old");
    int builtChanges = 0;
    QObject::connect(&model, &GeoModel::builtChanged, [&] { ++builtChanges; });
    model.download();
    EXPECT_EQ(builtChanges, 1);
    // The answer cached above came from the old database and would otherwise hide the new one.
    EXPECT_EQ(model.cacheSize(), 0u);
    EXPECT_EQ(model.location("1.2.3.4")->city, "New");
}

TEST_F(GeoModelTest, RefreshesOnlyAFileMoreThanThirtyFiveDaysOld) {
    dir.write(GeoDatabase::fileName, cityDatabase("Old"));
    // Age is measured from the file's modification time, not its build time. The build time of
    // 1,700,000,000 lies 60,000,000 s earlier, far more than 35 days (3,024,000 s), so going by it
    // would start a download at the first check. The limit itself is still fresh; one second more
    // is stale.
    const double modified = 1'760'000'000;
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, databasePath().c_str(), times, 0), 0);
    GeoModel model(environment());
    clock->setNow(Date::fromUnix(modified + GeoModel::refreshAge));
    model.refreshIfStale();
    EXPECT_EQ(downloads, 0);
    clock->setNow(Date::fromUnix(modified + GeoModel::refreshAge + 1));
    model.refreshIfStale();
    EXPECT_EQ(downloads, 1);
}

} // namespace
} // namespace tavrick
