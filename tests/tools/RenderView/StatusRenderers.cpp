// Pictures of the status items: each module's segment in each style, drawn
// as the bar draws it and fitted into tray squares, in colour and monochrome;
// the whole bar; and the product icon.

#include "FixtureNumbers.h"
#include "RenderRegistry.h"

#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "History/History.h"
#include "MenuBar/MenuBarLayout.h"
#include "MenuBar/ProductIcon.h"
#include "MenuBar/StatusImage.h"
#include "MenuBar/StatusSegment.h"
#include "Readings/SystemReading.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick::render {

namespace {

using fixtures::GiB;
// The panel sizes that each tray row walks through, smallest first. The row captions spell the
// numbers out as text, so a change here needs the captions changed too.
constexpr int traySides[] = {22, 32, 48};

// A busy machine with a battery, and the last half minute of its history.
struct StatusFixture {
    SystemReading reading;
    History history;
};

// Built on the first call and kept for the life of the program, so pictures that show readings all
// draw the same values. Callers get a const reference and cannot alter what the next picture sees.
const StatusFixture& fixture() {
    static const StatusFixture made = [] {
        StatusFixture f;
        SystemReading& r = f.reading;
        // A fixed moment instead of the clock. The history below is dated relative to it, so the
        // samples keep their distance from the reading.
        r.date = Date{813600000};
        r.cpu = CPUReading{};
        r.cpu->user = 0.37;
        r.cpu->system = 0.11;
        r.gpu = GPUReading{};
        r.gpu->utilization = 0.64;
        r.memory = MemoryReading{};
        r.memory->total = 16 * GiB;
        r.memory->used = 11 * GiB;
        r.memory->pressure = MemoryPressure::warning;
        VolumeReading root;
        root.name = "System";
        root.total = 1'000'000'000'000;
        root.available = 620'000'000'000;
        // Free equals available, so this volume has no gap between the two figures; 380 of its
        // 1000 GB are taken.
        root.free = root.available;
        root.isRoot = true;
        r.volumes = std::vector<VolumeReading>{root};
        InterfaceReading eth;
        eth.id = "eth0";
        eth.isLinked = true;
        eth.isPrimary = true;
        eth.receivedPerSecond = 1'430'000;
        eth.sentPerSecond = 84'200;
        r.network = NetworkReading{};
        r.network->interfaces = {eth};
        r.sensors = SensorsReading{};
        r.sensors->groups = {{SensorGroup::cpu, 58.6, 51, 8}, {SensorGroup::storage, 39, 39, 1}};
        r.power = PowerReading{};
        r.power->system = 14.8;
        r.battery = BatteryReading{};
        r.battery->charge = 0.76;
        r.battery->watts = -12.1;

        // Smooth, made-up series: the same on every run.
        auto wave = [](int i, double phase, double low, double high) {
            // Maps the sine from -1..1 onto low..high. At i = 0 and phase 0 it gives the midpoint,
            // 0.325 for the user share of 0.1 to 0.55. One wave takes about 11.4 samples, so
            // thirty of them hold two and a half; the phase keeps the series from moving in step.
            return low + (high - low) * (0.5 + 0.5 * std::sin(i * 0.55 + phase));
        };
        for (int i = 0; i < 30; ++i) {
            // One sample a second, oldest first: i = 0 lies 30 s before the reading and i = 29
            // lies 1 s before it, so no sample shares the reading's own date.
            const Date at{r.date.sinceReferenceDate - 30 + i};
            f.history.append(Metric::cpuUser(), wave(i, 0, 0.1, 0.55), at, false);
            f.history.append(Metric::cpuSystem(), wave(i, 1.3, 0.03, 0.2), at, false);
            f.history.append(Metric::gpu(), wave(i, 2, 0.05, 0.9), at, false);
            f.history.append(Metric::memoryUsed(), wave(i, 0.4, 9.5, 11.5) * GiB, at, false);
            // Reads drop to nothing at i = 3, 10, 17 and 24, which puts sharp gaps into an
            // otherwise smooth series.
            f.history.append(Metric::diskRead(), i % 7 == 3 ? 0 : wave(i, 0.8, 0, 40e6), at, false);
            f.history.append(Metric::diskWrite(), wave(i, 2.6, 0, 18e6), at, false);
            f.history.append(Metric::networkIn(), wave(i, 0.2, 0.1e6, 1.6e6), at, false);
            f.history.append(Metric::networkOut(), wave(i, 1.7, 10e3, 300e3), at, false);
            f.history.append(Metric::systemPower(), wave(i, 0.9, 6, 22), at, false);
        }
        return f;
    }();
    return made;
}

// Where a tray shows its icons: a strip in the panel's colour.
QColor panelColour(Appearance appearance) {
    // Fixed colours instead of theme ones, because the strip stands for the desktop's panel and
    // not for a surface of the application.
    return appearance == Appearance::dark ? QColor(43, 43, 46) : QColor(232, 232, 235);
}

// Rows of pictures with a caption each, drawn as they come.
class StatusPictures : public QWidget {
public:
    // The images function is called more than once: with ratio 1 when the widget is measured, and
    // with the real ratio at each paint. It must therefore be repeatable and give the same logical
    // sizes at every ratio, or the pictures will not fit the space kept for them.
    struct Row {
        QString caption;
        // Images made for a device pixel ratio, each drawn at its logical size.
        std::function<std::vector<QImage>(double ratio)> images;
        // Paints a strip in the panel's colour behind the row's pictures; without it they stand on
        // the widget's own background.
        bool onPanel = false;
    };

    // Finds the widget's fixed size by making the images of each row once at ratio 1 and adding up
    // their logical sizes. The images are then dropped; painting makes its own. The loop reads the
    // member, since the parameter has been moved from.
    StatusPictures(std::vector<Row> rows, Appearance appearance) : rows_(std::move(rows)), appearance_(appearance) {
        int height = 12;
        int width = 240;
        const QFontMetricsF captionMetrics(Fonts::caption());
        for (const Row& row : rows_) {
            width = std::max(width, static_cast<int>(std::ceil(captionMetrics.horizontalAdvance(row.caption))) + 24);
            int rowWidth = 12;
            int rowHeight = 0;
            for (const QImage& image : row.images(1)) {
                // Each picture brings a gap of 12 after it. Tray squares of 22, 32 and 48 make 12
                // + 102 + 36 = 150, and 162 with the margin added below, so the minimum width of
                // 240 still decides.
                rowWidth += static_cast<int>(std::ceil(image.deviceIndependentSize().width())) + 12;
                rowHeight = std::max(rowHeight, static_cast<int>(std::ceil(image.deviceIndependentSize().height())));
            }
            width = std::max(width, rowWidth + 12);
            // Has to match the steps paintEvent takes down the page. A row whose tallest picture
            // is 48 takes 22 + 48 + 20 = 90; if the two sums drift apart, the last rows are cut
            // off or leave a blank band.
            height += captionHeight + rowHeight + 12 + 8;
        }
        setFixedSize(width, height);
    }

protected:
    // Walks the rows as the constructor did, but makes the images at the ratio of the target so
    // that they stay sharp.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ratio of what is drawn into (a picture may be scaled).
        const double ratio = painter.device()->devicePixelRatioF();
        double y = 12;
        for (const Row& row : rows_) {
            painter.setFont(Fonts::caption());
            painter.setPen(resolve({ColorName::secondary}, appearance_));
            painter.drawText(QPointF(12, y + 10), row.caption);
            y += captionHeight;
            const std::vector<QImage> images = row.images(ratio);
            double rowHeight = 0;
            double x = 12;
            // The tallest picture must be known before anything is drawn, because both the strip
            // and the vertical centring depend on it.
            for (const QImage& image : images) rowHeight = std::max(rowHeight, image.deviceIndependentSize().height());
            if (row.onPanel) {
                double width = 12;
                for (const QImage& image : images) width += image.deviceIndependentSize().width() + 12;
                // Filled before the pictures, which would otherwise be covered. The strip starts 6
                // to the left of them and reaches 6 above and below the tallest.
                painter.fillRect(QRectF(6, y - 6, width, rowHeight + 12), panelColour(appearance_));
            }
            for (const QImage& image : images) {
                const QSizeF size = image.deviceIndependentSize();
                // Centres each picture in the row: a square of 22 beside one of 48 is moved down
                // by 13.
                painter.drawImage(QPointF(x, y + (rowHeight - size.height()) / 2), image);
                x += size.width() + 12;
            }
            y += rowHeight + 12 + 8;
        }
    }

private:
    // Shared by the measuring and the painting, so that the room kept for a caption and the step
    // past it stay equal.
    static constexpr int captionHeight = 22;
    std::vector<Row> rows_;
    Appearance appearance_;
};

Appearance appearanceOf(const RenderOptions& options) {
    return options.dark ? Appearance::dark : Appearance::light;
}

// A tray's pictures at one device pixel a pixel, each pixel drawn as a block
// of 3 by 3: what a panel of that size really shows.
std::vector<QImage> enlarged(const StatusSegment& segment, const StatusImageStyle& style, double ratio) {
    std::vector<QImage> images;
    for (int side : traySides) {
        // Painted at ratio 1, so the image has exactly as many pixels as the side says, then blown
        // up without smoothing to keep hard block edges. At ratio 2 a side of 22 becomes 132
        // pixels, 6 for each original one.
        QImage image = paintStatusImage(segment, side, style, 1)
                           .scaled(static_cast<int>(std::lround(side * 3 * ratio)),
                                   static_cast<int>(std::lround(side * 3 * ratio)), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation);
        // Makes the 132 pixels count as 66 logical ones. Without it the picture would be drawn
        // larger as the ratio grows, and would no longer fit the size measured at ratio 1.
        image.setDevicePixelRatio(ratio);
        images.push_back(image);
    }
    return images;
}

// Gives the rows in colour first, then in monochrome. A single segment yields three rows for each,
// six in all; any other number yields just the bar row for each, two in all.
std::vector<StatusPictures::Row> segmentRows(std::vector<StatusSegment> segments, Appearance appearance) {
    std::vector<StatusPictures::Row> rows;
    for (bool monochrome : {false, true}) {
        const StatusImageStyle style{monochrome, appearance};
        const QString kind = monochrome ? QStringLiteral("monochrome") : QStringLiteral("colour");
        // The function keeps its own copies of the segments and the style, because it runs at
        // paint time, long after this call has returned.
        rows.push_back({QStringLiteral("Bar, %1, 22 pt").arg(kind),
                        [segments, style](double ratio) { return std::vector<QImage>{renderStatusImage(segments, style, ratio)}; },
                        true});
        // A tray square holds one segment, so a whole bar has no tray rows. The check also keeps
        // front() below from being called on an empty list.
        if (segments.size() != 1) continue;
        // These squares grow with the ratio: 22 at ratio 1.5 is painted in 33 pixels and still
        // takes 22 logical ones.
        rows.push_back({QStringLiteral("Tray squares of 22, 32 and 48 px, %1").arg(kind),
                        [segment = segments.front(), style](double ratio) {
                            std::vector<QImage> images;
                            for (int side : traySides)
                                images.push_back(paintStatusImage(segment, static_cast<int>(std::lround(side * ratio)), style, ratio));
                            return images;
                        },
                        true});
        rows.push_back({QStringLiteral("The same squares in their own pixels, enlarged 3 times"),
                        [segment = segments.front(), style](double ratio) { return enlarged(segment, style, ratio); },
                        true});
    }
    return rows;
}

// The segment is worked out once here; later paints only draw it again. The sensor group asked for
// is one the fixture has figures for.
std::unique_ptr<QWidget> segmentPicture(Module module, SegmentStyle style, const RenderOptions& options) {
    const StatusFixture& f = fixture();
    const StatusSegment segment = statusSegment(module, style, f.reading, f.history, SensorGroup::cpu, false);
    return std::make_unique<StatusPictures>(segmentRows({segment}, appearanceOf(options)), appearanceOf(options));
}

// Names and descriptions must outlive the registry's copies only while they
// are made; the registry keeps its own.
[[maybe_unused]] const bool registeredSegments = [] {
    // Runs while the program's static objects are initialised, so each pair of module and style is
    // registered without a call from elsewhere. A new module or style gets its picture by being in
    // these two lists.
    for (Module module : allModules)
        for (SegmentStyle style : allSegmentStyles) {
            // The name joins the raw values of both, so it stays unique as long as those values
            // are.
            const std::string name = "status-" + std::string(rawValue(module)) + "-" + std::string(rawValue(style));
            const std::string description = "the " + moduleTitle(module) + " segment as " + segmentStyleTitle(style) +
                                            ", in the bar and tray squares";
            // The registering object is a temporary that is gone after this statement. The
            // function captures module and style by value, because the loop variables are gone too
            // when a picture is asked for.
            RegisterRenderer(name.c_str(), description.c_str(), [module, style](const RenderOptions& options) {
                return segmentPicture(module, style, options);
            });
        }
    return true;
}();

// Puts two sets of rows into one picture: the default layout with the fixture's readings, then a
// layout of every module with no reading and an empty history.
const RegisterRenderer bar("status-bar", "the default bar as one image, with readings and before the first one",
                           [](const RenderOptions& options) {
                               const StatusFixture& f = fixture();
                               const MenuBarLayout layout = MenuBarLayout::defaultLayout();
                               std::vector<StatusPictures::Row> rows =
                                   segmentRows(segmentsOf(statusSegments(layout, f.reading, f.history, SensorGroup::cpu, false)),
                                               appearanceOf(options));
                               MenuBarLayout everything = layout;
                               everything.inBar = {allModules.begin(), allModules.end()};
                               // Drops the styles copied from the default layout, so the second
                               // set does not depend on choices made for the first.
                               everything.styles.clear();
                               const History empty;
                               for (auto& row : segmentRows(segmentsOf(statusSegments(everything, std::nullopt, empty,
                                                                                      SensorGroup::cpu, false)),
                                                            appearanceOf(options))) {
                                   // Both sets come from segmentRows with the same captions, so
                                   // the prefix is what tells them apart.
                                   row.caption = QStringLiteral("Every module before the first reading: ") + row.caption;
                                   rows.push_back(std::move(row));
                               }
                               return std::make_unique<StatusPictures>(std::move(rows), appearanceOf(options));
                           });

// Shows the icon in three ways, each made by a different call: the template image, the painted
// tray squares, and the SVG rendered directly.
const RegisterRenderer icon("product-icon", "the product icon: 16 pt, tray squares, and the application icon",
                            [](const RenderOptions& options) {
                                const Appearance appearance = appearanceOf(options);
                                std::vector<StatusPictures::Row> rows;
                                rows.push_back({QStringLiteral("Template image, 16 pt"),
                                                [](double ratio) { return std::vector<QImage>{productIcon(ratio)}; }, true});
                                rows.push_back({QStringLiteral("Tray squares of 22, 32 and 48 px"),
                                                [appearance](double ratio) {
                                                    std::vector<QImage> images;
                                                    const QColor colour = resolve({ColorName::primary}, appearance);
                                                    for (int side : traySides)
                                                        images.push_back(paintProductIcon(
                                                            static_cast<int>(std::lround(side * ratio)), colour, ratio));
                                                    return images;
                                                },
                                                true});
                                rows.push_back({QStringLiteral("Application icon, 48 and 128 px"), [](double ratio) {
                                                    std::vector<QImage> images;
                                                    // Parsed once for each call and used for both sizes.
                                                    QSvgRenderer svg(productIconSvg().toUtf8());
                                                    for (int side : {48, 128}) {
                                                        const int pixels = static_cast<int>(std::lround(side * ratio));
                                                        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
                                                        // A new QImage has undefined contents, so it must be
                                                        // cleared first or stray pixels would show around
                                                        // the icon.
                                                        image.fill(Qt::transparent);
                                                        QPainter painter(&image);
                                                        svg.render(&painter);
                                                        // The painter has to let go of the image before the
                                                        // image is changed and copied into the list.
                                                        painter.end();
                                                        // Set after the drawing, so the painter works in
                                                        // plain pixels: 48 at ratio 2 is rendered into 96
                                                        // pixels and then drawn 48 wide.
                                                        image.setDevicePixelRatio(ratio);
                                                        images.push_back(image);
                                                    }
                                                    return images;
                                                }});
                                return std::make_unique<StatusPictures>(std::move(rows), appearance);
                            });

} // namespace

} // namespace tavrick::render
