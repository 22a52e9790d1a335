#include "MenuBar/StatusImage.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <span>

namespace tavrick {

namespace M = StatusImageMetrics;

namespace {

// The fonts of the image, in device-independent pixels.
QFont captionFont() { return Fonts::system(7, QFont::Bold); }
QFont valueUnderCaptionFont() { return Fonts::system(10, QFont::DemiBold); }
QFont twoLineFont() { return Fonts::system(9, QFont::DemiBold); }
QFont singleValueFont() { return Fonts::system(12, QFont::Medium); }
QFont batteryFont() { return Fonts::system(12, QFont::Bold); }

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

double widthOf(const std::string& text, const QFont& font) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(qText(text)));
}

double clamped(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// The one colour of the monochrome form: black over a light panel, white over
// a dark one.
QColor monochromeColor(const StatusImageStyle& style, double alpha = 1) {
    QColor color = style.appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor labelColor(const StatusImageStyle& style) {
    return style.monochrome ? monochromeColor(style) : resolve({ColorName::primary}, style.appearance);
}

QColor secondaryLabelColor(const StatusImageStyle& style) {
    return style.monochrome ? monochromeColor(style, 0.45) : resolve({ColorName::secondary}, style.appearance);
}

QColor toneColor(Tone tone, const StatusImageStyle& style) {
    if (style.monochrome) return monochromeColor(style, tone == Tone::secondary ? 0.45 : 1);
    switch (tone) {
    case Tone::blue: return resolve({ColorName::blue}, style.appearance);
    case Tone::pink: return resolve({ColorName::pink}, style.appearance);
    case Tone::green: return resolve({ColorName::green}, style.appearance);
    case Tone::yellow: return resolve({ColorName::yellow}, style.appearance);
    case Tone::red: return resolve({ColorName::red}, style.appearance);
    case Tone::primary: return labelColor(style);
    case Tone::secondary: return secondaryLabelColor(style);
    }
    return labelColor(style);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

bool hasSymbol(const StatusSegment& segment) {
    return segment.symbol && SymbolIcons::has(qText(*segment.symbol));
}

double batteryWidth(const StatusSegment::Battery& battery) {
    return std::max(M::batteryMinimumWidth, widthOf(battery.text, batteryFont()) + 10);
}

double textColumnWidth(const StatusSegment& segment) {
    std::vector<const std::string*> texts;
    if (segment.top) texts.push_back(&*segment.top);
    if (segment.bottom) texts.push_back(&*segment.bottom);
    texts.push_back(&segment.widthTemplate);
    const QFont font = segment.caption ? valueUnderCaptionFont() : segment.bottom ? twoLineFont() : singleValueFont();
    double widest = 0;
    for (const std::string* text : texts) widest = std::max(widest, widthOf(*text, font));
    if (segment.caption) widest = std::max(widest, widthOf(*segment.caption, captionFont()));
    return widest;
}

void drawFrame(QPainter& painter, const QRectF& rect, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    painter.fillPath(path, withAlpha(color, 0.1));
    painter.strokePath(path, QPen(withAlpha(color, 0.5), 1));
}

// Frames look the same from one picture to the next, and stroking their
// rounded corners is most of the cost of a picture: each is drawn once, on
// a layer of its own, for one scale, colour and place within the pixel
// grid, and then copied whole pixels away. Laid over the transparent image
// it gives the pixels drawing it there would. One list per thread.
struct FrameKey {
    double scale = 0;
    // Where the frame starts within its first device pixel.
    double offsetX = 0;
    double offsetY = 0;
    double width = 0;
    double height = 0;
    QRgb color = 0;
    int hints = 0;
    bool operator==(const FrameKey&) const = default;
};

struct KeptFrame {
    FrameKey key;
    QImage layer;
};

std::vector<KeptFrame>& keptFrames() {
    thread_local std::vector<KeptFrame> frames;
    return frames;
}

// A bar and a graph in each of five sizes, in either appearance, fit with room.
constexpr std::size_t keptFramesLimit = 64;

// Whether frames can be copied on this painter: device pixels one to one
// with the image, only scaled and moved, drawn over.
bool copiesFrames(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const QTransform transform = painter.deviceTransform();
    return device && device->devicePixelRatioF() == 1 && transform.type() <= QTransform::TxScale &&
           transform.m11() == transform.m22() && transform.m11() > 0 && !painter.hasClipping() &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1;
}

void paintFrameAt(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (!copiesFrames(painter)) {
        drawFrame(painter, rect, color);
        return;
    }
    const QTransform transform = painter.deviceTransform();
    const QPointF origin = transform.map(rect.topLeft());
    // The layer starts a pixel before the frame's first pixel, for its smoothed edge.
    const int left = static_cast<int>(std::floor(origin.x())) - 1;
    const int top = static_cast<int>(std::floor(origin.y())) - 1;
    const FrameKey key{transform.m11(), origin.x() - left, origin.y() - top, rect.width(), rect.height(),
                       color.rgba(), static_cast<int>(painter.renderHints())};
    std::vector<KeptFrame>& frames = keptFrames();
    auto kept = std::find_if(frames.begin(), frames.end(), [&](const KeptFrame& frame) { return frame.key == key; });
    if (kept == frames.end()) {
        const QRect bounds = transform.mapRect(rect).toAlignedRect();
        QImage layer(bounds.right() - left + 2, bounds.bottom() - top + 2, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.setRenderHints(painter.renderHints());
            layerPainter.setTransform(transform * QTransform::fromTranslate(-left, -top));
            drawFrame(layerPainter, rect, color);
        }
        if (frames.size() >= keptFramesLimit) frames.clear();
        frames.push_back({key, std::move(layer)});
        // The first is drawn in place, as every frame was before it was kept.
        drawFrame(painter, rect, color);
        return;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPoint(left, top), kept->layer);
    painter.restore();
}

// A frame of the graph or the bar; gives its content rectangle.
// How far a frame's content lies inside it.
constexpr double frameInset = 2;

QRectF paintFrame(QPainter& painter, const QRectF& rect, const StatusImageStyle& style) {
    paintFrameAt(painter, rect, labelColor(style));
    return rect.adjusted(frameInset, frameInset, -frameInset, -frameInset);
}

// The graph's slots: one every 2.5 across its content, as many as fit.
int graphSlotCount(double contentWidth) { return static_cast<int>(std::floor((contentWidth + 0.5) / 2.5)); }
// Bars no taller than these draw nothing (in the image's units).
constexpr double leastGraphHeight = 0.2;
constexpr double leastLevelHeight = 0.3;
// How far the mirrored graph's bars reach from its centre line.
double mirroredReach(double contentHeight) { return contentHeight * 0.5 - 0.25; }

void paintGraph(QPainter& painter, const QRectF& area, const StatusSegment::Graph& graph,
                const StatusImageStyle& style) {
    const int slotCount = graphSlotCount(area.width());
    const double firstSlot = area.right() - slotCount * 2.5 + 0.5;
    const std::size_t layers = std::min(graph.layers.size(), graph.tones.size());
    auto slotsOf = [&](const std::vector<double>& layer, auto draw) {
        const std::size_t shown = std::min(layer.size(), static_cast<std::size_t>(slotCount));
        const std::size_t skipped = layer.size() - shown;
        for (std::size_t j = 0; j < shown; ++j) {
            const std::size_t slot = static_cast<std::size_t>(slotCount) - shown + j;
            draw(slot, firstSlot + static_cast<double>(slot) * 2.5, clamped(layer[skipped + j]));
        }
    };
    if (!graph.mirrored) {
        std::vector<double> base(static_cast<std::size_t>(std::max(slotCount, 0)), area.bottom());
        for (std::size_t l = 0; l < layers; ++l) {
            const QColor color = toneColor(graph.tones[l], style);
            slotsOf(graph.layers[l], [&](std::size_t slot, double x, double value) {
                const double height = value * area.height();
                if (height <= leastGraphHeight) return;
                painter.fillRect(QRectF(x, base[slot] - height, 2, height), color);
                base[slot] -= height;
            });
        }
        return;
    }
    const double middle = area.center().y();
    const QColor line = style.monochrome ? monochromeColor(style, 0.35) : withAlpha(secondaryLabelColor(style), 0.35);
    painter.fillRect(QRectF(area.left(), middle - 0.25, area.width(), 0.5), line);
    const double reach = mirroredReach(area.height());
    for (std::size_t l = 0; l < layers; ++l) {
        const QColor color = toneColor(graph.tones[l], style);
        slotsOf(graph.layers[l], [&](std::size_t, double x, double value) {
            const double height = value * reach;
            if (height <= leastGraphHeight) return;
            // The first layer rises above the line, the others hang below it.
            const double top = l == 0 ? middle - 0.25 - height : middle + 0.25;
            painter.fillRect(QRectF(x, top, 2, height), color);
        });
    }
}

void paintLevelBar(QPainter& painter, const QRectF& area, const StatusSegment::Bar& bar, const StatusImageStyle& style) {
    const double height = clamped(bar.fraction) * area.height();
    if (height <= leastLevelHeight) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(area.left(), area.bottom() - height, area.width(), height), 1.5, 1.5);
    painter.fillPath(path, toneColor(bar.tone, style));
}

// The pill is always full; the charge is its number, cut out of it so that
// the panel shows through, and its colour.
void paintBattery(QPainter& painter, const QRectF& pill, const StatusSegment::Battery& battery,
                  const StatusImageStyle& style) {
    QPaintDevice* device = painter.device();
    if (!device) return;
    const Tone tone = style.monochrome  ? Tone::primary
                      : battery.charging ? Tone::green
                      : (std::isfinite(battery.fraction) && battery.fraction < 0.2) ? Tone::red
                                                                                     : Tone::primary;
    // The pill and its cut-out text are drawn on a layer of their own, over
    // the pill's device pixels, and then laid over the image.
    const QTransform toDevice = painter.deviceTransform();
    const QRect bounds = toDevice.mapRect(pill).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (bounds.isEmpty()) return;
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        layerPainter.setTransform(toDevice * QTransform::fromTranslate(-bounds.left(), -bounds.top()));
        QPainterPath path;
        path.addRoundedRect(pill, 4, 4);
        layerPainter.fillPath(path, toneColor(tone, style));
        layerPainter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        const QFont font = batteryFont();
        const QFontMetricsF metrics(font);
        const QString text = qText(battery.text);
        const double x = pill.center().x() - metrics.horizontalAdvance(text) / 2;
        const double baseline = pill.center().y() + (metrics.ascent() - metrics.descent()) / 2 - 0.5;
        layerPainter.setFont(font);
        layerPainter.setPen(Qt::black);
        layerPainter.drawText(QPointF(x, baseline), text);
    }
    const double ratio = device->devicePixelRatioF();
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(bounds.left() / ratio, bounds.top() / ratio), layer);
    painter.restore();
}

void drawText(QPainter& painter, double x, double baseline, const QString& text, const QFont& font,
              const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), text);
}

void paintTextColumn(QPainter& painter, double x, double width, const StatusSegment& segment,
                     const StatusImageStyle& style) {
    const QColor color = labelColor(style);
    const QString top = qText(*segment.top);
    if (segment.caption) {
        const QFont caption = captionFont();
        const QString captionText = qText(*segment.caption);
        const double captionWidth = QFontMetricsF(caption).horizontalAdvance(captionText);
        drawText(painter, x + (width - captionWidth) / 2, M::height - 13.5, captionText, caption,
                 secondaryLabelColor(style));
        const QFont value = valueUnderCaptionFont();
        const double valueWidth = QFontMetricsF(value).horizontalAdvance(top);
        drawText(painter, x + (width - valueWidth) / 2, M::height - 2.5, top, value, color);
    } else if (segment.bottom) {
        const QFont font = twoLineFont();
        const QFontMetricsF metrics(font);
        const QString bottom = qText(*segment.bottom);
        drawText(painter, x + width - metrics.horizontalAdvance(top), M::height - 12, top, font, color);
        drawText(painter, x + width - metrics.horizontalAdvance(bottom), M::height - 2.5, bottom, font, color);
    } else {
        const QFont font = singleValueFont();
        const QFontMetricsF metrics(font);
        const double baseline = M::height - ((M::height - metrics.capHeight()) / 2 - 0.5);
        drawText(painter, x + width - metrics.horizontalAdvance(top), baseline, top, font, color);
    }
}

void paintSegment(QPainter& painter, double x, const StatusSegment& segment, const StatusImageStyle& style) {
    const double frameTop = M::frameTop;
    if (hasSymbol(segment)) {
        const QRectF rect(x, (M::height - M::symbolSize) / 2, M::symbolSize, M::symbolSize);
        SymbolIcons::paint(painter, rect, qText(*segment.symbol), labelColor(style));
        x += M::symbolSize + M::partGap;
    }
    if (segment.graph) {
        const QRectF area = paintFrame(painter, QRectF(x, frameTop, M::graphWidth, M::frameHeight), style);
        paintGraph(painter, area, *segment.graph, style);
        x += M::graphWidth + M::partGap;
    }
    if (segment.bar) {
        const QRectF area = paintFrame(painter, QRectF(x, frameTop, M::barWidth, M::frameHeight), style);
        paintLevelBar(painter, area, *segment.bar, style);
        x += M::barWidth + M::partGap;
    }
    if (segment.battery) {
        const double width = batteryWidth(*segment.battery);
        paintBattery(painter, QRectF(x, frameTop, width, M::frameHeight), *segment.battery, style);
        x += width + M::partGap;
    }
    if (segment.top) paintTextColumn(painter, x, textColumnWidth(segment), segment, style);
}

QImage transparentImage(int width, int height) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

double validRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0 && ratio <= 16 ? ratio : 1.0;
}

} // namespace

double statusSegmentWidth(const StatusSegment& segment) {
    std::vector<double> parts;
    if (hasSymbol(segment)) parts.push_back(M::symbolSize);
    if (segment.graph) parts.push_back(M::graphWidth);
    if (segment.bar) parts.push_back(M::barWidth);
    if (segment.battery) parts.push_back(batteryWidth(*segment.battery));
    if (segment.top) parts.push_back(textColumnWidth(segment));
    if (parts.empty()) return 0;
    double width = M::partGap * static_cast<double>(parts.size() - 1);
    for (double part : parts) width += part;
    return width;
}

double statusImageWidth(const std::vector<StatusSegment>& segments) {
    double width = 0;
    for (const auto& segment : segments) width += statusSegmentWidth(segment);
    if (!segments.empty()) width += M::segmentGap * static_cast<double>(segments.size() - 1);
    return std::ceil(std::max(1.0, width));
}

namespace {

void paintSegments(QPainter& painter, std::span<const StatusSegment> segments, StatusImageStyle style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = 0;
    for (const auto& segment : segments) {
        paintSegment(painter, x, segment, style);
        x += statusSegmentWidth(segment) + M::segmentGap;
    }
    painter.restore();
}

// One segment alone, as paintStatusSegments draws it, without copying it into a list.
void paintSegment(QPainter& painter, const StatusSegment& segment, StatusImageStyle style) {
    paintSegments(painter, std::span<const StatusSegment>(&segment, 1), style);
}

} // namespace

void paintStatusSegments(QPainter& painter, const std::vector<StatusSegment>& segments, StatusImageStyle style) {
    paintSegments(painter, segments, style);
}

QImage renderStatusImage(const std::vector<StatusSegment>& segments, StatusImageStyle style, double devicePixelRatio) {
    const double ratio = validRatio(devicePixelRatio);
    const double width = statusImageWidth(segments);
    QImage image = transparentImage(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(M::height * ratio)));
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    paintStatusSegments(painter, segments, style);
    return image;
}

namespace {

// The tray's pictures are drawn in the same few sizes every tick. Making an
// image and setting up its raster engine is a good part of the cost of a
// small picture, and the engine lives as long as the image's pixels: each size keeps its image, and
// with it its engine, for the next picture of that size. A picture handed
// out shares those pixels; while one is still held, the next drawing gets
// pixels of its own (copy on write), so a picture never changes once given.
// One set per thread.
QImage& keptSquare(int side) {
    thread_local std::vector<QImage> squares;
    auto kept = std::find_if(squares.begin(), squares.end(), [&](const QImage& image) { return image.width() == side; });
    if (kept != squares.end()) return *kept;
    // Sizes beyond the few the tray uses are drawn, not kept for long.
    constexpr std::size_t keptSizes = 8;
    if (squares.size() >= keptSizes) squares.clear();
    squares.push_back(transparentImage(side, side));
    return squares.back();
}

} // namespace

QFont SquareStatusText::font() const {
    return Fonts::system(pixelSize, QFont::DemiBold);
}

std::optional<SquareStatusText> squareStatusText(const StatusSegment& segment, int sidePixels) {
    if (!segment.bottom || !segment.larger || segment.caption) return std::nullopt;
    const QStringList words = qText(*segment.larger).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    const int side = std::clamp(sidePixels, 1, 1024);
    // No larger than the single value of the bar at this size.
    const int largest = std::max(1, static_cast<int>(std::floor(side * 12 / M::height)));
    const auto fits = [side](const QStringList& lines, int size) {
        const QFontMetricsF metrics(SquareStatusText{{}, static_cast<double>(size)}.font());
        double widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest <= side && lines.size() * metrics.height() <= side + 1;
    };
    // The words on one line, or on two broken at a space, at the largest
    // size that fits.
    const auto fitted = [&](const QStringList& shown) {
        SquareStatusText best{{shown.join(QLatin1Char(' '))}, 1};
        std::vector<QStringList> layouts{{shown.join(QLatin1Char(' '))}};
        for (qsizetype at = 1; at < shown.size(); ++at)
            layouts.push_back({shown.mid(0, at).join(QLatin1Char(' ')), shown.mid(at).join(QLatin1Char(' '))});
        for (const QStringList& lines : layouts)
            for (int size = largest; size > best.pixelSize; --size)
                if (fits(lines, size)) {
                    best = SquareStatusText{lines, static_cast<double>(size)};
                    break;
                }
        return best;
    };
    SquareStatusText whole = fitted(words);
    const double legible = SquareStatusText::legibleAt22 * side / M::height;
    // The first word is the direction's arrow when the figure follows it.
    const bool arrowFirst = words.size() > 1 && !words.front().contains(QRegularExpression(QStringLiteral("\\d")));
    if (whole.pixelSize >= legible || !arrowFirst) return whole;
    SquareStatusText bare = fitted(words.mid(1));
    if (bare.pixelSize <= whole.pixelSize) return whole;
    bare.tone = *segment.larger == *segment.bottom ? Tone::blue : Tone::pink;
    return bare;
}

namespace {

void paintSquareText(QPainter& painter, const SquareStatusText& square, int side, const StatusImageStyle& style) {
    const QFont font = square.font();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    double top = (side - lineHeight * square.lines.size()) / 2;
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const QString& line : square.lines) {
        drawText(painter, (side - metrics.horizontalAdvance(line)) / 2, top + metrics.ascent(), line, font,
                 toneColor(square.tone, style));
        top += lineHeight;
    }
}

} // namespace

QImage paintStatusImage(const StatusSegment& segment, int sidePixels, StatusImageStyle style, double devicePixelRatio) {
    const double ratio = validRatio(devicePixelRatio);
    const int side = std::clamp(sidePixels, 1, 1024);
    QImage& image = keptSquare(side);
    // Held elsewhere: a new image of this size, not a copy of the old pixels.
    if (!image.isDetached()) image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    if (const std::optional<SquareStatusText> square = squareStatusText(segment, side)) {
        {
            QPainter painter(&image);
            paintSquareText(painter, *square, side, style);
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }
    const double width = std::max(1.0, statusSegmentWidth(segment));
    const double scale = std::min(side / width, side / M::height);
    {
        QPainter painter(&image);
        painter.translate((side - width * scale) / 2, (side - M::height * scale) / 2);
        painter.scale(scale, scale);
        paintSegment(painter, segment, style);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

StatusSegment drawnStatusSegment(StatusSegment segment) {
    const double contentWidth = M::graphWidth - 2 * frameInset;
    const double contentHeight = M::frameHeight - 2 * frameInset;
    if (segment.graph) {
        StatusSegment::Graph& graph = *segment.graph;
        const std::size_t layers = std::min(graph.layers.size(), graph.tones.size());
        graph.layers.resize(layers);
        graph.tones.resize(layers);
        const auto slotCount = static_cast<std::size_t>(std::max(graphSlotCount(contentWidth), 0));
        const double reach = graph.mirrored ? mirroredReach(contentHeight) : contentHeight;
        for (std::vector<double>& layer : graph.layers) {
            if (layer.size() > slotCount)
                layer.erase(layer.begin(), layer.end() - static_cast<std::ptrdiff_t>(slotCount));
            for (double& value : layer) {
                value = clamped(value);
                if (value * reach <= leastGraphHeight) value = 0;
            }
        }
    }
    if (segment.bar) {
        segment.bar->fraction = clamped(segment.bar->fraction);
        if (segment.bar->fraction * (M::frameHeight - 2 * frameInset) <= leastLevelHeight) {
            segment.bar->fraction = 0;
            segment.bar->tone = Tone::blue;
        }
    }
    return segment;
}

QImage StatusImageCache::image(const std::vector<StatusSegment>& segments, StatusImageStyle style,
                               double devicePixelRatio) {
    if (!image_.isNull() && segments == segments_ && style == style_ && devicePixelRatio == ratio_) return image_;
    image_ = renderStatusImage(segments, style, devicePixelRatio);
    segments_ = segments;
    style_ = style;
    ratio_ = devicePixelRatio;
    return image_;
}

void forgetStatusFrames() {
    keptFrames().clear();
}

std::vector<StatusSegment> segmentsOf(const std::vector<ModuleSegment>& modules) {
    std::vector<StatusSegment> segments;
    segments.reserve(modules.size());
    for (const auto& module : modules) segments.push_back(module.segment);
    return segments;
}

} // namespace tavrick
