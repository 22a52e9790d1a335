// Pictures of the desktop widgets: every widget in every size, from a
// recorded-looking snapshot, from the sample, with no snapshot, and from a
// hostile one (names with controls and bidirectional overrides, values that
// are not finite or absurd, more rows than fit, a stale date).

#include "RenderRegistry.h"

#include "Desktop/WidgetGallery.h"
#include "History/WidgetSnapshot.h"
#include "Timeline/Providers.h"
#include "Views/WidgetView.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace tavrick::render {

namespace {

using namespace tavrick::widgets;

// A fixed moment, so the pictures do not change with the clock.
const Date moment = Date::fromUnix(1'781'000'000);

// Sixty points that wander around the base. The sine and cosine product stays between -1 and 1, so
// the values never leave base ± swing: a base of 0.3 with a swing of 0.2 stays within 0.1 and 0.5.
// The phase shifts the sine so that the series do not all move together.
std::vector<std::optional<double>> waveSeries(double base, double swing, double phase, bool gaps) {
    std::vector<std::optional<double>> values;
    for (int i = 0; i < 60; ++i) {
        if (gaps && i >= 20 && i < 26) {
            // A gap is an empty entry, not a skipped one, so the series keeps its sixty places and
            // the points after it stay at their own times. Six entries, 20 to 25, are empty.
            values.emplace_back();
            continue;
        }
        values.emplace_back(base + swing * std::sin(phase + i / 4.0) * std::cos(i / 11.0));
    }
    return values;
}

WidgetSnapshot recorded() {
    WidgetSnapshot snapshot;
    // Slightly older than the moment the widget is drawn for, as a snapshot read from disk would
    // be.
    snapshot.date = moment.adding(-42);
    snapshot.name = "atlas-workstation";
    snapshot.now.cpu = 0.37;
    snapshot.now.gpu = 0.12;
    snapshot.now.memory = 0.71;
    snapshot.now.pressure = MemoryPressure::warning;
    snapshot.now.temperature = 63;
    snapshot.now.power = 38.4;
    snapshot.now.received = 2'340'000;
    snapshot.hour["cpu"] = waveSeries(0.3, 0.2, 0, true);
    snapshot.hour["gpu"] = waveSeries(0.1, 0.08, 1, false);
    snapshot.hour["memory"] = waveSeries(0.68, 0.04, 0, false);
    snapshot.hour["temperature"] = waveSeries(60, 8, 2, true);
    snapshot.hour["power"] = waveSeries(35, 12, 3, false);
    // The swing is smaller than the base, so the rate stays between 300,000 and 2,700,000 and
    // never turns negative.
    snapshot.hour["received"] = waveSeries(1'500'000, 1'200'000, 4, false);
    // The lists differ in length on purpose of coverage: six apps by processor, four by memory and
    // two for each of the others, so short lists are drawn too.
    snapshot.busiest["cpu"] = {{"Firefox", 1.32}, {"GNU Image Manipulation Program", 0.84}, {"Terminal", 0.21},
                               {"Files", 0.06}, {"Text Editor", 0.03}, {"Music Player", 0.02}};
    snapshot.busiest["memory"] = {{"Firefox", 2.6e9}, {"GNU Image Manipulation Program", 1.1e9},
                                  {"Terminal", 180e6}, {"Files", 96e6}};
    snapshot.busiest["energy"] = {{"Firefox", 6.2}, {"Terminal", 0.4}};
    snapshot.busiest["network"] = {{"Firefox", 420e6}, {"Files", 12e6}};
    snapshot.busiest["disk"] = {{"Files", 2.1e9}, {"Firefox", 88e6}};
    WidgetSnapshot::OtherMac studio;
    studio.id = "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
    studio.name = "studio";
    studio.isConnected = true;
    studio.cpu = 0.12;
    studio.temperature = 47;
    studio.power = 22.5;
    WidgetSnapshot::OtherMac render;
    render.id = "0B1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
    render.name = "render-node";
    render.isConnected = true;
    render.cpu = 0.96;
    render.temperature = 84;
    render.power = 212;
    WidgetSnapshot::OtherMac laptop;
    laptop.id = "9A1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
    laptop.name = "travel laptop";
    // The laptop has only an id and a name. Its connection and readings stay at the struct's
    // defaults, beside two machines that are connected and fully read.
    snapshot.others = {studio, render, laptop};
    return snapshot;
}

WidgetSnapshot hostile() {
    WidgetSnapshot snapshot;
    snapshot.date = moment.adding(-3600);
    // U+202E forces right-to-left order until U+202C ends it, and the line break would split a
    // label meant for one line.
    snapshot.name = "a machine with a name far too long \u202Eto fit\u202C in\nany widget at all";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    snapshot.now.cpu = nan;
    snapshot.now.gpu = -0.5;
    snapshot.now.memory = 1e300;
    snapshot.now.pressure = MemoryPressure::critical;
    snapshot.now.temperature = inf;
    snapshot.now.power = 1e12;
    snapshot.now.received = -1;
    // Seven entries rather than sixty, mixing values that cannot be plotted with a gap and with
    // numbers below 0 and above 1.
    snapshot.hour["cpu"] = {nan, inf, -inf, 0.5, std::nullopt, 2.0, -1.0};
    // Sixty empty entries: the series has its full length but not one value to scale by. Compare
    // the power series below, which has sixty real zeros and so a range of no height.
    snapshot.hour["gpu"] = std::vector<std::optional<double>>(60);
    // A single point, which has no second one to draw a line to.
    snapshot.hour["memory"] = {0.5};
    snapshot.hour["temperature"] = waveSeries(120, 10, 0, true);
    snapshot.hour["power"] = std::vector<std::optional<double>>(60, 0.0);
    // Base and swing are equal, so the values run from about zero up towards 2e15.
    snapshot.hour["received"] = waveSeries(1e15, 1e15, 1, false);
    // Sixteen rows, the first not a number and the second infinite. From the third on they fall in
    // order, from 40 / 3, about 13.3, to 40 / 16 = 2.5. The names hold an isolate pair, U+2066 and
    // U+2069.
    for (int i = 0; i < 16; ++i)
        snapshot.busiest["cpu"].push_back(
            {"An app whose name goes on and on \u2066and on\u2069 without end " + std::to_string(i),
             i == 0 ? nan : i == 1 ? inf : 40.0 / (i + 1)});
    // Markup and a tab in the names show whether a label takes its text as rich text. The values
    // are huge but finite, and so is their sum.
    for (int i = 0; i < 16; ++i) snapshot.busiest["memory"].push_back({"<b>bold</b>\t" + std::to_string(i), 1e300});
    for (int i = 0; i < 6; ++i) {
        WidgetSnapshot::OtherMac mac;
        mac.id = "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5" + std::to_string(i);
        // The override is left open here, unlike the one in the snapshot's name, so it could run
        // on into text joined after it.
        mac.name = "<img src=x> a watched machine with an endless \u202Ename " + std::to_string(i);
        // Machines 0, 2 and 4 are connected. Of these, 0 has a processor value that is not a
        // number and 2 has no temperature.
        mac.isConnected = i % 2 == 0;
        mac.cpu = i == 0 ? std::optional<double>(nan) : 123.0;
        mac.temperature = i == 2 ? std::optional<double>() : 1e9;
        mac.power = -inf;
        snapshot.others.push_back(mac);
    }
    return snapshot;
}

// App icons as the application writes them, for a few of the apps.
const QTemporaryDir& iconFolder() {
    // Made on the first call and shared by all pictures. Being static, the folder stays until the
    // program exits, when QTemporaryDir removes it.
    static const QTemporaryDir folder = [] {
        QTemporaryDir made;
        // QImage::save does not create missing directories.
        QDir(made.path()).mkpath(QStringLiteral("Icons"));
        // Only three apps get an icon, so the other names, such as "Text Editor", show a row
        // without an icon file.
        const std::pair<const char*, QColor> apps[] = {
            {"Firefox", QColor(240, 110, 30)}, {"Terminal", QColor(50, 50, 56)}, {"Files", QColor(70, 140, 220)}};
        for (const auto& [name, colour] : apps) {
            QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised pixels, which would otherwise show in the corners
            // outside the rounded square.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(22, 22, 20, 20));
            // Painting has to be finished before the image is saved.
            painter.end();
            // The path comes from the snapshot's own iconURL, given the same folder that make()
            // hands to the view, so that the view looks where the file was written.
            image.save(QString::fromStdString(WidgetSnapshot::iconURL(made.path().toStdString(), name).string()));
        }
        return made;
    }();
    return folder;
}

enum class Source { recorded, sample, none, hostile, stale };

// Builds one widget from one kind of snapshot. For Source::none the optional stays empty, which is
// how the view is told there is no snapshot.
std::unique_ptr<QWidget> make(WidgetKind kind, WidgetFamily family, Source source, WidgetMeasure measure) {
    auto view = std::make_unique<WidgetView>(kind, family);
    view->setMeasure(measure);
    std::optional<WidgetSnapshot> snapshot;
    switch (source) {
    case Source::recorded:
        snapshot = recorded();
        break;
    case Source::stale:
        snapshot = recorded();
        // One second over fifteen minutes, against 42 seconds for the recorded one. The contents
        // are otherwise identical, so any difference between the two pictures comes from age.
        snapshot->date = moment.adding(-901);
        break;
    case Source::sample:
        snapshot = sampleSnapshot(moment);
        break;
    case Source::hostile:
        snapshot = hostile();
        break;
    case Source::none:
        break;
    }
    // The entry's time is the fixed moment, not the clock, so ages come out the same on every run.
    view->setEntry(moment, std::move(snapshot), iconFolder().path().toStdString());
    view->setFixedSize(widgetSize(family));
    return view;
}

const char* slug(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::thisMac:
        return "this-mac";
    case WidgetKind::busiestApps:
        return "busiest-apps";
    case WidgetKind::otherMacs:
        return "other-macs";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new kind is not handled above.
    return "";
}

struct Registrations {
    Registrations() {
        // The registry copies each name.
        std::string name;
        // The recorded snapshot has no suffix, so it is the picture under the plain name.
        const std::pair<Source, const char*> sources[] = {{Source::recorded, ""},
                                                          {Source::sample, "@sample"},
                                                          {Source::none, "@empty"},
                                                          {Source::stale, "@stale"},
                                                          {Source::hostile, "@hostile"}};
        for (WidgetKind kind : allKinds)
            for (WidgetFamily family : describe(kind).families)
                for (const auto& [source, suffix] : sources) {
                    // The parts are kind, family and source, so a name starts like
                    // "widget@other-macs@" and may end in "@stale". Only the families a kind lists
                    // for itself are registered.
                    name = std::string("widget@") + slug(kind) + "@" + std::string(rawValue(family)) + suffix;
                    // The lambda copies what it needs, as it runs after the loops are over. The
                    // source is captured by an initialiser because C++17 does not allow a
                    // structured binding to be captured directly.
                    RegisterRenderer(name.c_str(), "a desktop widget",
                                      [kind, family, source = source](const RenderOptions&) {
                                          return make(kind, family, source, WidgetMeasure::cpu);
                                      });
                }
        for (WidgetMeasure measure : allMeasures) {
            // The loops above already draw this widget by processor use.
            if (measure == WidgetMeasure::cpu) continue;
            name = std::string("widget@busiest-apps@medium@") + std::string(rawValue(measure));
            RegisterRenderer(name.c_str(), "the Busiest Apps widget by another measure",
                              [measure](const RenderOptions&) {
                                  return make(WidgetKind::busiestApps, WidgetFamily::medium, Source::recorded, measure);
                              });
        }
        // The hostile pictures above all measure by processor, so this is the one that shows the
        // memory list with its markup, tabs and huge values.
        RegisterRenderer("widget@busiest-apps@large@memory@hostile", "the Busiest Apps widget by memory, hostile names and values",
                          [](const RenderOptions&) {
                              return make(WidgetKind::busiestApps, WidgetFamily::large, Source::hostile,
                                          WidgetMeasure::memory);
                          });
    }
};
// Constructing this object before main does the registering.
const Registrations registrations;

const RegisterRenderer gallery("widget-gallery", "the gallery of widgets", [](const RenderOptions&) {
    return std::unique_ptr<QWidget>(new WidgetGallery);
});

} // namespace

} // namespace tavrick::render
