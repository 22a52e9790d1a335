#pragma once

#include "Style/ThemeColor.h"
#include "MenuBar/StatusSegment.h"

#include <QFont>
#include <QImage>
#include <QStringList>

#include <optional>

#include <vector>

class QPainter;

namespace tavrick {

// How a status image is coloured: in the colours of an appearance, or in one
// colour with the alphas of the template form (black over a light panel,
// white over a dark one).
struct StatusImageStyle {
    bool monochrome = false;
    Appearance appearance = Appearance::light;
    bool operator==(const StatusImageStyle&) const = default;
};

// The geometry of the status image, in device-independent pixels with y
// growing downwards; the image is always this high.
namespace StatusImageMetrics {
inline constexpr double height = 22;
inline constexpr double segmentGap = 7;
inline constexpr double partGap = 3;
inline constexpr double graphWidth = 30;
inline constexpr double barWidth = 9;
inline constexpr double frameHeight = 18;
// From the top edge (and from the bottom: frames are centred).
inline constexpr double frameTop = 2;
inline constexpr double batteryMinimumWidth = 28;
// The square a symbol is drawn in.
inline constexpr double symbolSize = 14;
} // namespace StatusImageMetrics

// The width one segment takes: its parts side by side, 3 apart; 0 without parts.
double statusSegmentWidth(const StatusSegment& segment);
// The width of the whole image: the segments 7 apart, at least 1, rounded up.
double statusImageWidth(const std::vector<StatusSegment>& segments);

// Paints the segments side by side from (0, 0) in the painter's coordinates,
// 22 high. The painter may be scaled.
void paintStatusSegments(QPainter& painter, const std::vector<StatusSegment>& segments, StatusImageStyle style);

// The whole status image, drawn at a device pixel ratio (the image carries it).
QImage renderStatusImage(const std::vector<StatusSegment>& segments, StatusImageStyle style,
                         double devicePixelRatio = 1);

// How a segment of two lines of text (a rate over a rate) reads in a square:
// fitted whole, its lines would be a few pixels high. It shows its larger
// figure alone instead, on one line or broken at a space into two, whichever
// takes the larger type, centred. When its direction's arrow leaves the
// figure too small to read, the arrow goes and the figure takes the colour
// of its direction (pink out, blue in), as the graphs draw them.
struct SquareStatusText {
    // Below this, at the 22 pixels of a panel, a figure is no longer read.
    static constexpr double legibleAt22 = 8;
    QStringList lines;
    // In device pixels of the square.
    double pixelSize = 0;
    Tone tone = Tone::primary;
    QFont font() const;
};
// The square form of a segment, or none for one that fits as it is.
std::optional<SquareStatusText> squareStatusText(const StatusSegment& segment, int sidePixels);

// One segment fitted as large as it goes, keeping its proportions, into a
// transparent square of `sidePixels` device pixels (centred): a tray item's
// picture; a segment of two lines of text shows its square form. The image
// carries `devicePixelRatio`.
QImage paintStatusImage(const StatusSegment& segment, int sidePixels, StatusImageStyle style,
                        double devicePixelRatio = 1);

// The segment as paintStatusImage and paintStatusSegments see it: the graph's
// values clamped and cut to the points that fit, those too small to draw a
// bar made 0, a level bar too low to draw made empty. Two segments with the
// same drawn form give the same pixels in every size and style, so a picture
// is drawn again only when its drawn form changed.
StatusSegment drawnStatusSegment(StatusSegment segment);

// Frames of graphs and bars are drawn once per scale, colour and place in
// the pixel grid and copied after (the same pixels); this drops those kept
// on the calling thread, so that the next are drawn anew.
void forgetStatusFrames();

// Keeps the last image and gives it back while the segments, the style and
// the ratio are unchanged (the same QImage: equal cacheKey). Main thread.
class StatusImageCache {
public:
    QImage image(const std::vector<StatusSegment>& segments, StatusImageStyle style, double devicePixelRatio = 1);

private:
    std::vector<StatusSegment> segments_;
    StatusImageStyle style_;
    double ratio_ = 0;
    QImage image_;
};

// The segments alone, in order.
std::vector<StatusSegment> segmentsOf(const std::vector<ModuleSegment>& modules);

} // namespace tavrick
