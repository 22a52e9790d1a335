/*
 * Checks the world map of connections from its land outlines up to the painted widget. The first
 * tests damage copies of the land file, then follow a point from longitude and latitude through
 * the projection and the camera to the screen and back. The next ones turn places with rates into
 * lines, markers and sentences without a widget. The view tests join a geolocation model, a
 * database written into a temporary folder and a fixed list of processes, and steer a fake
 * download with a gate: start it, refresh the view, open the gate, wait for the model, refresh
 * again. The last test compares two painted frames of the bare canvas.
 */
#include "Components/Formatting/DateText.h"
#include "Connections/ConnectionMapModel.h"
#include "Connections/ConnectionSymbols.h"
#include "Connections/ConnectionMapView.h"
#include "Connections/WorldGeometry.h"
#include "Connections/WorldMapCanvas.h"

#include "App/Settings/SettingsStore.h"
#include "History/Format/Crc32.h"
#include "Models/Network/ConnectionModel.h"
#include "NetworkDiagnostics/GeoDatabase.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "PlaceFixtures.h"
#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QPushButton>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtEndian>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using tavrick::test::nan;

// Gives the raw bytes so that a test can damage its own copy. A file that does not open is noted
// with EXPECT, since ASSERT cannot be used in a function that returns a value; the empty array
// that follows then fails to decode in the caller.
QByteArray bundledLand() {
    ensureConnectionResources();
    QFile file(QStringLiteral(":/connections/land.bin"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(LandFile, TheBundledFileHoldsTheWorld) {
    // The counts are lower bounds, so the outlines can be redrawn in more or less detail without
    // touching the test.
    const LandShapes& world = LandFile::world();
    EXPECT_GT(world.rings.size(), 1000u);
    EXPECT_GT(world.borders.size(), 100u);
    // Somewhere in the middle of Africa is land on the file's outlines: a
    // ring's bounding box holds it, and every point lies on the globe.
    bool africa = false;
    for (const auto& ring : world.rings) {
        // Each bound starts at the opposite end of its range, so a ring's first point replaces all
        // four.
        double left = 180, right = -180, bottom = 90, top = -90;
        for (LonLat p : ring) {
            ASSERT_LE(std::abs(p.x()), 180.0);
            ASSERT_LE(std::abs(p.y()), 90.0);
            left = std::min(left, p.x()), right = std::max(right, p.x());
            bottom = std::min(bottom, p.y()), top = std::max(top, p.y());
        }
        // Only a box reaching from west of Greenwich to past 40 east and from below 30 south to
        // above 30 north passes. Antarctica fails on its top, and Eurasia without Africa on its
        // bottom.
        if (left < 0 && right > 40 && bottom < -30 && top > 30) africa = true;
    }
    EXPECT_TRUE(africa);
}

// Each case changes one thing in a file that is known to decode, so the reason given must come
// from that change.
TEST(LandFile, RefusesDamagedFilesWithTheReason) {
    const QByteArray good = bundledLand();
    ASSERT_TRUE(LandFile::decode(good));
    QByteArray flipped = good;
    // The middle byte lies far behind the 28 bytes of magic and header, so the damage falls in the
    // payload that the checksum covers. XOR with 0x40 changes the byte whatever it was.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray newerVersion = good;
    // The version is a little-endian 16-bit number right after the four magic bytes, so this sets
    // its low byte: 1 becomes 2.
    newerVersion[4] = 2;
    // Counts that claim more points than there are, with a CRC that matches.
    QByteArray lyingCounts = good;
    // Offset 16 is the point count: 4 bytes of magic plus 12 into the header, as laid out in the
    // next test. The checksum covers the payload alone, so it still matches and only a check of
    // the counts can refuse the file.
    qToLittleEndian<std::uint32_t>(5'000'000, lyingCounts.data() + 16);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // The header alone is 4 + 24 = 28 bytes, just long enough to get past the first length check.
    // Three bytes too few and four too many give the same reason, so the length has to match
    // exactly, not merely suffice.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), "shorter than its header"},
        {"a header alone", good.left(28), "truncated"},
        {"truncated", good.left(good.size() - 3), "truncated"},
        {"padded", good + QByteArray(4, '\0'), "truncated"},
        {"a flipped bit", flipped, "checksum"},
        {"not a land file", wrongMagic, "not a land file"},
        {"a newer version", newerVersion, "version"},
        {"counts out of range", lyingCounts, "out of range"},
    };
    // The reason is looked for as a part of the message, so its wording can change around those
    // words. The case's name goes into the output because the loop runs them all under one test.
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(LandFile::decode(c.bytes, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
    }
}

// Builds a whole file by hand, because changing the payload of the bundled one would be caught by
// the checksum before any line was walked.
TEST(LandFile, ALineRunningPastThePointsIsRefusedEvenWithAGoodChecksum) {
    // One ring of three points that says it has four.
    QByteArray payload;
    auto u32 = [&](std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        payload.append(b, 4);
    };
    // The payload is one length word and three point words, 4 × 4 = 16 bytes. The length claims 4
    // points while the header below truthfully counts 3, so every total agrees and only following
    // the ring shows that it runs out.
    u32(4);
    for (int i = 0; i < 3; ++i) u32(static_cast<std::uint32_t>(i * 1000));
    QByteArray file("TVLD");
    // Not initialised, so the writes below must cover all of it: two 16-bit fields and five 32-bit
    // ones, 4 + 20 = 24 bytes.
    char header[24];
    qToLittleEndian<std::uint16_t>(1, header);
    qToLittleEndian<std::uint16_t>(0, header + 2);
    qToLittleEndian<std::uint32_t>(1, header + 4);
    qToLittleEndian<std::uint32_t>(0, header + 8);
    qToLittleEndian<std::uint32_t>(3, header + 12);
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(payload.size()), header + 16);
    // Computed over the finished payload, so it has to come after the last u32() call.
    qToLittleEndian<std::uint32_t>(
        crc32(std::span(reinterpret_cast<const std::uint8_t*>(payload.constData()), std::size_t(payload.size()))),
        header + 20);
    file.append(header, 24);
    file.append(payload);
    QString error;
    EXPECT_FALSE(LandFile::decode(file, &error));
    EXPECT_TRUE(error.contains(QLatin1String("past the points"))) << error.toStdString();
}

TEST(EqualEarth, RoundTripsScreenAndGlobe) {
    const QSizeF size(900, 600);
    // The world at rest, and two closer cameras with their centre moved. At zoom 12 many of the
    // points lie far outside the 900 by 600 view and must still get a screen position:
    // screenPoint() does not clip.
    for (const MapCamera& camera : {MapCamera{}, MapCamera{3, QPointF(0.5, 0.4)}, MapCamera{12, QPointF(-2, -1)}}) {
        // Starting half a degree inside the edge keeps rounding from pushing a point off the
        // world, where lonLatAt() has no answer. The steps are uneven on purpose of coverage:
        // latitudes run from -89.5 to 89, longitudes from -179.5 to 170.
        for (double lat = -89.5; lat <= 89.5; lat += 11.9) {
            for (double lon = -179.5; lon <= 179.5; lon += 23.3) {
                const auto screen = camera.screenPoint(LonLat(lon, lat), size);
                ASSERT_TRUE(screen);
                const auto back = camera.lonLatAt(*screen, size);
                ASSERT_TRUE(back) << lon << "," << lat;
                EXPECT_NEAR(back->x(), lon, 1e-6);
                EXPECT_NEAR(back->y(), lat, 1e-6);
            }
        }
    }
    // The corners of the world and its middle.
    EXPECT_NEAR(EqualEarth::project(LonLat(180, 0))->x(), EqualEarth::maxX, 1e-12);
    EXPECT_NEAR(EqualEarth::project(LonLat(0, 90))->y(), EqualEarth::maxY, 1e-12);
    EXPECT_EQ(*EqualEarth::project(LonLat(0, 0)), QPointF(0, 0));
    // At rest the whole world is on screen, centred.
    const MapCamera rest;
    EXPECT_EQ(rest.toScreen(QPointF(0, 0), size), QPointF(450, 300));
    const QPointF east = rest.toScreen(QPointF(EqualEarth::maxX, 0), size);
    // Half the world is more than 400 and less than 450 pixels wide here, which leaves a margin
    // narrower than 50 pixels at each side.
    EXPECT_GT(east.x(), 850);
    EXPECT_LT(east.x(), 900);
}

TEST(EqualEarth, RefusesWhatIsNotOnTheGlobe) {
    for (LonLat p : {LonLat(nan, 0), LonLat(0, nan), LonLat(181, 0), LonLat(0, -91), LonLat(INFINITY, 0)})
        EXPECT_FALSE(EqualEarth::project(p));
    EXPECT_FALSE(EqualEarth::unproject(QPointF(nan, 0)));
    EXPECT_FALSE(EqualEarth::unproject(QPointF(0, 2)));
    // The world is widest at the equator, so a point past maxX at y = 0 is outside whatever the
    // outline does elsewhere.
    EXPECT_FALSE(EqualEarth::unproject(QPointF(EqualEarth::maxX + 0.1, 0)));
    const MapCamera camera;
    EXPECT_FALSE(camera.lonLatAt(QPointF(1, 1), QSizeF(900, 600))); // a corner outside the world
    EXPECT_FALSE(camera.screenPoint(LonLat(nan, nan), QSizeF(900, 600)));
}

TEST(MapCamera, FitsThePlacesAndStaysWithinBounds) {
    const QSizeF size(900, 600);
    // Nothing, or places all over the world: the whole world.
    EXPECT_EQ(MapCamera::fitting({}, size), MapCamera{});
    // Places this far apart need no closer view, and fitting never goes further out than the whole
    // world.
    EXPECT_EQ(MapCamera::fitting({LonLat(-170, -50), LonLat(170, 60)}, size).zoom, 1);
    // Places in Europe only: closer in, every place on screen with room around it.
    const std::vector<LonLat> europe = {LonLat(-9, 38.7), LonLat(24.9, 60.2), LonLat(2.35, 48.86), LonLat(23.7, 38)};
    const MapCamera fit = MapCamera::fitting(europe, size);
    EXPECT_GT(fit.zoom, 3);
    for (LonLat p : europe) {
        // Taken without a check because all four places are valid coordinates; screenPoint() is
        // empty only for what cannot be projected, not for what is off screen.
        const QPointF s = *fit.screenPoint(p, size);
        EXPECT_GT(s.x(), 40);
        EXPECT_LT(s.x(), 860);
        EXPECT_GT(s.y(), 40);
        EXPECT_LT(s.y(), 560);
    }
    // One place: the closest zoom allowed, centred on it.
    const MapCamera one = MapCamera::fitting({LonLat(139.7, 35.7)}, size);
    // A single place has no extent, so a zoom worked out from its size would have no limit.
    // Fitting stops at 6.
    EXPECT_EQ(one.zoom, 6);
    EXPECT_NEAR(one.screenPoint(LonLat(139.7, 35.7), size)->x(), 450, 1e-6);
    // Not-a-number points are passed over.
    EXPECT_EQ(MapCamera::fitting({LonLat(nan, 3)}, size), MapCamera{});
    // Zooming keeps the point under the pointer; bounds hold.
    const MapCamera zoomed = MapCamera{}.zoomedAround(2, QPointF(600, 200), size);
    EXPECT_NEAR(zoomed.lonLatAt(QPointF(600, 200), size)->x(), MapCamera{}.lonLatAt(QPointF(600, 200), size)->x(), 1e-9);
    // Factors far beyond both limits end exactly on them. A factor that is not a number leaves the
    // camera as it was.
    EXPECT_EQ(MapCamera{}.zoomedAround(1e9, QPointF(1, 1), size).zoom, MapCamera::maxZoom);
    EXPECT_EQ(MapCamera{}.zoomedAround(1e-9, QPointF(1, 1), size).zoom, MapCamera::minZoom);
    EXPECT_EQ(MapCamera{}.zoomedAround(nan, QPointF(1, 1), size), MapCamera{});
    // Dragging left shows what lies east, and screen y grows downwards while map y grows north, so
    // this drag moves the centre towards plus on both axes. It stops at the world's edge.
    const MapCamera panned = MapCamera{}.pannedBy(QPointF(-1e7, 1e7), size);
    EXPECT_EQ(panned.center, QPointF(EqualEarth::maxX, EqualEarth::maxY));
    // A zoom that is not a number becomes 1 and such a centre coordinate becomes 0, each on its
    // own: the good y of 1 is kept. The extra parentheses keep the macro from splitting its
    // arguments at the commas in the braces.
    EXPECT_EQ((MapCamera{nan, QPointF(nan, 1)}.clamped()), (MapCamera{1, QPointF(0, 1)}));
}

TEST(GreatCircle, CrossesTheAntimeridianInTwoPiecesThatMeetThere) {
    // Tokyo to San Francisco goes over the Pacific.
    const auto pieces = greatCircle(LonLat(139.7, 35.7), LonLat(-122.4, 37.8));
    // An ASSERT, since the lines below index both pieces.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].front(), LonLat(139.7, 35.7));
    EXPECT_EQ(pieces[1].back(), LonLat(-122.4, 37.8));
    // The ends sit exactly on the two edges and at the same latitude, so the line leaves the map
    // on the right and comes back on the left at the same height.
    EXPECT_EQ(pieces[0].back().x(), 180);
    EXPECT_EQ(pieces[1].front().x(), -180);
    EXPECT_DOUBLE_EQ(pieces[0].back().y(), pieces[1].front().y());
    // The arc bends north of both ends, as great circles do.
    EXPECT_GT(pieces[0].back().y(), 45);
    // A longer step in longitude inside one piece would be drawn as a stroke across the whole map.
    for (const auto& piece : pieces)
        for (std::size_t i = 1; i < piece.size(); ++i) EXPECT_LE(std::abs(piece[i].x() - piece[i - 1].x()), 180);
    // Frankfurt to New York stays in one piece, with a point every few degrees.
    const auto atlantic = greatCircle(LonLat(8.7, 50.1), LonLat(-74, 40.7));
    ASSERT_EQ(atlantic.size(), 1u);
    // The arc is about 56 degrees long, so more than 20 points means steps of less than 3 degrees
    // on average.
    EXPECT_GT(atlantic[0].size(), 20u);
    // Westward across: Fiji to Samoa the other way round.
    EXPECT_EQ(greatCircle(LonLat(-172, -13.8), LonLat(178.4, -18.1)).size(), 2u);
}

TEST(GreatCircle, DegenerateEnds) {
    // Equal ends give no direction to draw in, so there is no piece at all, as with ends that are
    // not on the globe.
    EXPECT_TRUE(greatCircle(LonLat(10, 10), LonLat(10, 10)).empty());
    EXPECT_TRUE(greatCircle(LonLat(nan, 10), LonLat(10, 10)).empty());
    EXPECT_TRUE(greatCircle(LonLat(10, 10), LonLat(10, 95)).empty());
    // Antipodes: some great circle, ending where asked.
    const auto half = greatCircle(LonLat(0, 0), LonLat(180, 0));
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.front().front(), LonLat(0, 0));
    EXPECT_EQ(half.back().back().x(), 180);
}

// A place with a single connection, so the place's rates are the ones passed in. The connection is
// filled by position, with host and service empty just before the two rates; a field added or
// moved in the struct has to be followed here.
MapPlace placeWith(std::string id, double in, double out, double lat = 10, double lon = 10) {
    MapPlace p;
    p.id = std::move(id);
    p.location.latitude = lat;
    p.location.longitude = lon;
    p.location.city = "City";
    p.connections.push_back({"c", "proc", {}, "1.2.3.4", {}, {}, in, out});
    return p;
}

TEST(ConnectionMapModel, MarkersAndLinesBySizeColourAndSelection) {
    // The largest rate never falls below 1, so idle places can still be measured against it.
    EXPECT_EQ(ConnectionMapModel::largestRate({}), 1);
    EXPECT_EQ(ConnectionMapModel::largestRate({placeWith("a", 0, 0)}), 1);
    // Both directions count, 300 + 100 = 400, and the place whose rate is not a number adds
    // nothing.
    EXPECT_EQ(ConnectionMapModel::largestRate({placeWith("a", nan, 0), placeWith("b", 300, 100)}), 400);
    EXPECT_EQ(ConnectionMapModel::markerDiameter(0, 1), 8);
    EXPECT_EQ(ConnectionMapModel::lineWidth(0, 1), 1);
    EXPECT_EQ(ConnectionMapModel::markerDiameter(400, 400), 26);
    EXPECT_EQ(ConnectionMapModel::lineWidth(400, 400), 4);
    // Sizes grow with the square root of the share. A quarter of the largest rate gives a half: 8
    // + 18 × 0.5 = 17 for the marker and 1 + 3 × 0.5 = 2.5 for the line.
    EXPECT_EQ(ConnectionMapModel::markerDiameter(100, 400), 17);
    EXPECT_EQ(ConnectionMapModel::lineWidth(100, 400), 2.5);
    // Rates that are not finite or are below zero get the smallest marker, as an idle place does.
    EXPECT_EQ(ConnectionMapModel::markerDiameter(nan, 400), 8);
    EXPECT_EQ(ConnectionMapModel::markerDiameter(-5, 400), 8);
    EXPECT_EQ(ConnectionMapModel::markerDiameter(INFINITY, 400), 8);

    // Pink needs more out than in; a tie stays blue.
    EXPECT_EQ(ConnectionMapModel::placeColor(placeWith("a", 1, 2)).name, ColorName::pink);
    EXPECT_EQ(ConnectionMapModel::placeColor(placeWith("a", 2, 2)).name, ColorName::blue);

    const std::vector<MapPlace> places = {placeWith("busy", 300, 100, 40, -74), placeWith("idle", 0, 0, 35, 139)};
    GeoLocation home;
    home.latitude = 50;
    home.longitude = 8;
    auto scene = ConnectionMapModel::scene(places, home, std::nullopt);
    ASSERT_EQ(scene.lines.size(), 2u);
    EXPECT_EQ(scene.lines[0].color.opacity, 0.7);
    EXPECT_EQ(scene.lines[0].width, 4);
    // Markers: the busiest drawn last.
    ASSERT_EQ(scene.markers.size(), 2u);
    EXPECT_EQ(scene.markers[1].id, "busy");
    EXPECT_EQ(scene.markers[1].fill.opacity, 0.85);
    EXPECT_EQ(scene.markers[1].outline, 1);
    // Selecting the idle place fades the busy line to 0.15. Its own marker is at index 0, because
    // the quietest is drawn first.
    scene = ConnectionMapModel::scene(places, home, std::string("idle"));
    EXPECT_EQ(scene.lines[0].color.opacity, 0.15);
    EXPECT_EQ(scene.lines[1].color.opacity, 0.7);
    EXPECT_EQ(scene.markers[0].outline, 2.5);
    // A selection that vanished dims every line and outlines no marker.
    scene = ConnectionMapModel::scene(places, home, std::string("gone"));
    EXPECT_EQ(scene.lines[0].color.opacity, 0.15);
    EXPECT_EQ(scene.lines[1].color.opacity, 0.15);
    EXPECT_EQ(scene.markers[0].outline, 1);
    // Without this machine's place: no lines, the markers still.
    scene = ConnectionMapModel::scene(places, std::nullopt, std::nullopt);
    EXPECT_TRUE(scene.lines.empty());
    EXPECT_EQ(scene.markers.size(), 2u);
    EXPECT_FALSE(scene.home);
    // Markers at coordinates that are not numbers are left out.
    scene = ConnectionMapModel::scene({placeWith("bad", 1, 1, nan, 3)}, home, std::nullopt);
    EXPECT_TRUE(scene.markers.empty());
    // The line is kept without any pieces, although the marker is dropped, so line indices still
    // follow the places.
    EXPECT_TRUE(scene.lines[0].pieces.empty());
}

TEST(ConnectionMapModel, Texts) {
    using namespace ConnectionMapModel;
    // Zero reads differently in each of the three rate texts: "idle" for a place, a plain rate in
    // the details, a dash for a connection. What is not finite is a dash in the place and detail
    // texts.
    EXPECT_EQ(placeRateText(0), "idle");
    EXPECT_EQ(placeRateText(-3), "idle");
    EXPECT_EQ(placeRateText(nan), "\u2013");
    EXPECT_EQ(placeRateText(INFINITY), "\u2013");
    EXPECT_TRUE(placeRateText(2500).endsWith("/s"));
    EXPECT_TRUE(detailRateText(0).endsWith("/s"));
    EXPECT_EQ(detailRateText(nan), "\u2013");
    EXPECT_EQ(connectionRateText(0), "\u2013");
    EXPECT_TRUE(connectionRateText(10).endsWith("/s"));
    EXPECT_EQ(connectionCountText(3), "3 connections");
    MapPlace::Connection c{"c", "p", {}, "1.2.3.4", {}, "https", 0, 0};
    EXPECT_EQ(connectionSubtitle(c), "1.2.3.4 \u00B7 https");
    // A known host name takes the place of the address, and without a service the dot goes too.
    c.host = "a.example";
    c.service.reset();
    EXPECT_EQ(connectionSubtitle(c), "a.example");
    // The first flag, for a past span, decides alone; the second only chooses between still
    // reading and nothing found.
    EXPECT_EQ(emptyListText(true, false), "No connection to the internet then");
    EXPECT_EQ(emptyListText(false, false), "Reading the connections…");
    EXPECT_EQ(emptyListText(false, true), "No connection to the internet now");
    EXPECT_EQ(homeText(true, false), "");
    EXPECT_EQ(homeText(false, true), "Finding this computer's place from its public address…");
    EXPECT_TRUE(homeText(false, false).startsWith("Lines start at this computer when Settings"));
    // Formatted in UTC, so a build time near the end of a month names the same month in every time
    // zone. The expected text uses the default locale, as the tests may run under any.
    EXPECT_EQ(builtText(Date::fromUnix(1'760'000'000)), QStringLiteral("\u00B7 ") + QLocale().toString(
        QDateTime::fromSecsSinceEpoch(1'760'000'000, QTimeZone::utc()), QStringLiteral("MMM yyyy")));
    EXPECT_EQ(builtText(std::nullopt), "");
    MapPlace four;
    for (auto [name, rate] : {std::pair{"d", 1.0}, {"a", 5.0}, {"b", 4.0}, {"c", 3.0}})
        four.connections.push_back({"c", name, {}, "a", {}, {}, rate, 0});
    // The rates are 1, 5, 4 and 3, so the three busiest are a, b and c in that order, and d is
    // left out.
    EXPECT_EQ(processSummary(four), formatAndList({"a", "b", "c"}));
}

TEST(ConnectionMapModel, TheDownloadPromptFollowsTheDatabaseState) {
    using Kind = GeoModel::State::Kind;
    using ConnectionMapModel::Content;
    EXPECT_EQ(ConnectionMapModel::contentFor(GeoModel::State::absent()), Content::prompt);
    // A failure leads back to the prompt, where the download can be tried again.
    EXPECT_EQ(ConnectionMapModel::contentFor(GeoModel::State::failed("No.")), Content::prompt);
    EXPECT_EQ(ConnectionMapModel::contentFor(GeoModel::State::downloading()), Content::downloading);
    EXPECT_EQ(ConnectionMapModel::contentFor(GeoModel::State::ready()), Content::map);
    EXPECT_EQ(ConnectionMapModel::failureText(GeoModel::State::failed("DB-IP has no database.")), "DB-IP has no database.");
    EXPECT_EQ(ConnectionMapModel::failureText(GeoModel::State::absent()), "");
    (void)Kind::ready;
    EXPECT_TRUE(ConnectionMapModel::promptText("60 MB").contains("a 60 MB download, 130 MB on disk"));
    EXPECT_EQ(ConnectionMapModel::downloadingText("60 MB"), "Downloading DB-IP's location database (60 MB)…");
}

// The view through a download: the prompt, the progress, the failure with
// its sentence, a retry, the map.
TEST(ConnectionMapView, FollowsTheDownload) {
    test::TempDir dir;
    // Holds the fake download until triggered.
    QAction gate;
    // The signal reaches only a coroutine that is already waiting for it, so open() has to come
    // after geo.download().
    auto open = [&] { gate.trigger(); };
    bool fail = true;
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    environment.download = [&](std::filesystem::path to, Date) -> QCoro::Task<void> {
        co_await qCoro(&gate, &QAction::triggered);
        if (fail) throw std::runtime_error("DB-IP has no database for this month or the last.");
        // writeFixtureDatabase() takes a folder and adds the database's file name itself, hence
        // the parent of the target.
        test::writeFixtureDatabase(to.parent_path());
    };
    GeoModel geo(environment);
    HostNames hosts([] { return false; });
    const auto processes = test::fixtureProcesses();
    ConnectionMapContext context;
    context.geo = &geo;
    context.hostNames = &hosts;
    // Only a pointer is handed over, so the list is declared before the view and outlives it.
    context.fixedProcesses = &processes;
    ConnectionMapView view(context);
    view.resize(900, 600);
    using ConnectionMapModel::Content;
    EXPECT_EQ(view.content(), Content::prompt);
    geo.download();
    view.refreshNow();
    EXPECT_EQ(view.content(), Content::downloading);
    open();
    // The coroutine may resume through the event loop, so the state is waited for instead of being
    // read straight after the gate opens.
    ASSERT_TRUE(test::waitUntil([&] { return geo.state().kind != GeoModel::State::Kind::downloading; }));
    view.refreshNow();
    EXPECT_EQ(view.content(), Content::prompt);
    EXPECT_EQ(geo.state().kind, GeoModel::State::Kind::failed);
    fail = false;
    geo.download();
    view.refreshNow();
    EXPECT_EQ(view.content(), Content::downloading);
    open();
    ASSERT_TRUE(test::waitUntil([&] { return geo.state().kind != GeoModel::State::Kind::downloading; }));
    view.refreshNow();
    EXPECT_EQ(view.content(), Content::map);
    // 7 and 60 share no factor, so the first sixty connections step through each city once. Three
    // of them (5, 28 and 51) go to the second city's IPv6 network instead, and the next round
    // reaches the cities they skipped. Local, unknown and listening connections add no place.
    EXPECT_EQ(view.grouping().places.size(), 60u);
}

// The footer under a past span's map follows "Check the internet connection"
// as it is turned on and off, without the span being drawn again.
TEST(ConnectionMapView, FollowsTheInternetChecksSetting) {
    test::TempDir dir;
    // Written before the model is made, which then starts out ready without a download.
    test::writeFixtureDatabase(dir.path());
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    GeoModel geo(environment);
    ASSERT_EQ(geo.state().kind, GeoModel::State::Kind::ready);
    SettingsStore settings(dir.path() / "Tavrick.conf");
    ConnectionMapContext context;
    context.geo = &geo;
    context.settings = &settings;
    ConnectionMapView view(context);
    view.setFlows(std::vector<ConnectionFlow>{}, 3600, {});
    view.resize(900, 600);
    view.show();
    // Searches the labels afresh on each try, so one made or changed later is found too. Hidden
    // labels do not count, as the view may hold texts it is not showing.
    const auto footerShows = [&](const QString& text) {
        return test::waitUntil([&] {
            for (const QLabel* label : view.findChildren<QLabel*>())
                if (label->isVisibleTo(&view) && label->text() == text) return true;
            return false;
        });
    };
    EXPECT_TRUE(footerShows(ConnectionMapModel::homeText(false, false)));
    // No refreshNow() or setFlows() follows, so the footer changes only if the view notices the
    // setting by itself.
    settings.setBoolean(ConnectionModel::internetChecksKey, true);
    EXPECT_TRUE(footerShows(ConnectionMapModel::homeText(false, true)));
    settings.setBoolean(ConnectionModel::internetChecksKey, false);
    EXPECT_TRUE(footerShows(ConnectionMapModel::homeText(false, false)));
}

// A screen reader hears a failed download as it happens, in the product's
// own sentence, and again after another try that fails the same way; the
// Download button is read with the prompt's paragraph (and the failure)
// as its description, the provider's link as a link.
TEST(ConnectionMapView, AFailedDownloadIsToldAndTheButtonIsDescribedByThePrompt) {
    test::AccessibilityRecorder recorder;
    test::TempDir dir;
    QAction gate;
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    environment.download = [&](std::filesystem::path, Date) -> QCoro::Task<void> {
        co_await qCoro(&gate, &QAction::triggered);
        // The exception's text differs from the sentence expected below, so the test fails if the
        // raw network message is shown to the user.
        throw GeoDatabase::NetworkError(3, "Host download.db-ip.com not found");
    };
    GeoModel geo(environment);
    HostNames hosts([] { return false; });
    const auto processes = test::fixtureProcesses();
    ConnectionMapContext context;
    context.geo = &geo;
    context.hostNames = &hosts;
    context.fixedProcesses = &processes;
    ConnectionMapView view(context);
    view.resize(900, 600);
    view.show();
    QPushButton* download = nullptr;
    QPushButton* about = nullptr;
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == "Download Database") download = button;
        if (button->text() == "About DB-IP") about = button;
    }
    ASSERT_TRUE(download && about);
    QAccessibleInterface* button = test::elementOf(download);
    const QString paragraph = ConnectionMapModel::promptText(GeoModel::downloadSize());
    EXPECT_EQ(button->text(QAccessible::Description), paragraph);
    EXPECT_EQ(test::elementOf(about)->role(), QAccessible::Link);
    const QString sentence = "DB-IP could not be reached. Check this computer's connection to the internet, then try again.";
    // Keeps only notifications being shown, in the order they came; other events of the view are
    // no announcements of a failure.
    const auto told = [&] {
        QStringList texts;
        for (const auto& seen : recorder.announcements())
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) texts << seen.name;
        return texts;
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        download->click();
        // Refreshed while the download runs, so the view passes through that state between two
        // failures with the same text.
        view.refreshNow();
        gate.trigger();
        ASSERT_TRUE(test::waitUntil([&] { return geo.state().kind == GeoModel::State::Kind::failed; }));
        view.refreshNow();
        // The list holds `attempt` copies of the sentence: one after the first failure, two after
        // the second. An equal text must therefore be told again.
        EXPECT_EQ(told(), QStringList(attempt, sentence));
        EXPECT_EQ(button->text(QAccessible::Description), sentence + u' ' + paragraph);
        // Read once: a refresh with nothing new tells nothing.
        view.refreshNow();
        EXPECT_EQ(told().size(), attempt);
    }
}

// Download pressed from the keyboard hides the button while it runs, and Qt
// moves the keyboard on; a failure gives it back to the button, where the
// failure is read, unless the user took it elsewhere in the meantime.
TEST(ConnectionMapView, AFailedDownloadGivesTheKeyboardBackToTheButton) {
    test::TempDir dir;
    QAction gate;
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    environment.download = [&](std::filesystem::path, Date) -> QCoro::Task<void> {
        co_await qCoro(&gate, &QAction::triggered);
        throw GeoDatabase::NetworkError(3, "Host download.db-ip.com not found");
    };
    GeoModel geo(environment);
    HostNames hosts([] { return false; });
    const auto processes = test::fixtureProcesses();
    ConnectionMapContext context;
    context.geo = &geo;
    context.hostNames = &hosts;
    context.fixedProcesses = &processes;
    // Declared after the model, the names and the processes, so it is destroyed first and takes
    // the view with it. The buttons on either side give the keyboard somewhere to go when Download
    // is hidden.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ConnectionMapView(context, &window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // Without an active window there is no focus widget, and the checks below would say nothing
    // about the view.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QPushButton* download = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == "Download Database") download = button;
    ASSERT_TRUE(download);

    // The second pass starts from the failure the first one left, so it also covers a retry from
    // the keyboard.
    for (const bool userMovesOn : {false, true}) {
        SCOPED_TRACE(userMovesOn ? "the user moves the keyboard while it runs" : "the keyboard left where Qt put it");
        download->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), download);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // A push button clicks when Space is released, so both events are needed to start the
        // download.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(download, &press);
        QApplication::sendEvent(download, &release);
        view->refreshNow();
        ASSERT_EQ(view->content(), ConnectionMapModel::Content::downloading);
        ASSERT_NE(QApplication::focusWidget(), download);
        // Stands for the user's own move; after it the failure must leave the keyboard on this
        // button.
        if (userMovesOn) before->setFocus(Qt::BacktabFocusReason);
        gate.trigger();
        ASSERT_TRUE(test::waitUntil([&] { return geo.state().kind == GeoModel::State::Kind::failed; }));
        view->refreshNow();
        ASSERT_EQ(view->content(), ConnectionMapModel::Content::prompt);
        EXPECT_EQ(QApplication::focusWidget(), userMovesOn ? static_cast<QWidget*>(before) : download);
    }
}

// Bad input drawn for real: ten thousand places, names of 253 characters
// with control characters, rates that are not numbers.
TEST(ConnectionMapView, DrawsHostileInputWithoutTrouble) {
    test::TempDir dir;
    // The extra networks form a grid with a location of its own for each, and gridAddress(i) lies
    // in network i.
    test::writeFixtureDatabase(dir.path(), 10'000);
    GeoModel::Environment environment;
    environment.dataFolder = dir.path();
    GeoModel geo(environment);
    // One direction override, one bell, 249 letters and a line end make 253 characters, or 255
    // bytes in UTF-8.
    const std::string hostile = std::string("\u202e\x07") + std::string(249, 'h') + "\r\n";
    // Every address gets the hostile name. The work is run and reported within the same call, so
    // no name arrives later from another thread.
    HostNames hosts([] { return true; }, [&](const std::string&) { return std::optional(hostile); },
                    [](std::function<HostNames::Result()> work, std::function<void(HostNames::Result)> done) {
                        done(work());
                    });
    auto processes = test::fixtureProcesses();
    processes[0].name = hostile;
    processes[1].connections[0].inPerSecond = nan;
    processes[1].connections[1].outPerSecond = INFINITY;
    for (int i = 0; i < 10'000; ++i)
        processes[2].connections.push_back(test::fixtureConnection(50'000 + i, test::gridAddress(i), 443, i % 3, 1));
    ConnectionMapContext context;
    context.geo = &geo;
    context.hostNames = &hosts;
    context.fixedProcesses = &processes;
    // Gives this machine a place, so lines are drawn as well as markers.
    context.publicAddress = [] { return std::optional<std::string>(test::cityAddress(0)); };
    ConnectionMapView view(context);
    view.resize(900, 600);
    view.refreshNow();
    // The sixty cities plus one place for each of the 10,000 grid networks.
    EXPECT_EQ(view.grouping().places.size(), 10'060u);
    view.setSelection(view.grouping().places.front().id);
    // grab() paints the widget without showing it. The picture itself is not judged; getting
    // through the painting is the test.
    const QImage picture = view.grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

TEST(WorldMapCanvas, AFrameWithTheLandCachedDrawsTheSame) {
    WorldMapCanvas canvas;
    canvas.resize(300, 200);
    ConnectionMapModel::Scene scene;
    scene.markers.push_back({"a", LonLat(10, 50), 12, ThemeColor{ColorName::blue}, 1, "A"});
    canvas.setScene(scene);
    canvas.setCamera(MapCamera{});
    auto frame = [&] {
        // A new QImage holds uninitialised pixels, so two frames are equal only if the canvas
        // paints over every one of them.
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas.paintMap(painter, Appearance::light);
        return image;
    };
    const QImage cold = frame();
    // The first frame is painted with no land cached yet; the second is given the same scene, size
    // and camera.
    EXPECT_EQ(frame(), cold);
    // Land at the middle of Africa, sea in the middle of the Pacific.
    const MapCamera camera = canvas.camera();
    const QPointF africa = *camera.screenPoint(LonLat(20, 5), QSizeF(300, 200));
    const QPointF pacific = *camera.screenPoint(LonLat(-150, 0), QSizeF(300, 200));
    // Two blank frames would be equal too, so this shows that land was drawn. The marker at 10
    // east, 50 north is away from both points.
    EXPECT_NE(cold.pixelColor(africa.toPoint()), cold.pixelColor(pacific.toPoint()));
}

} // namespace
} // namespace tavrick
