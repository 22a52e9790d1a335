/*
 * Paints one widget from the last entry it was given, describes it to screen readers and tells
 * which link lies under a point. Setters store their value, refresh the accessible text and ask
 * for a repaint. paintEvent draws the panel and hands over to one paint method per kind, which
 * takes texts, colours and series from the model functions and does the layout itself. Icons are
 * read when an entry arrives, so painting opens no files. The row links are rebuilt by each paint,
 * so linkAt answers for the layout last drawn. The methods for the three kinds dereference
 * snapshot_ unchecked and rely on paintEvent turning an empty one away.
 */
#include "Views/WidgetView.h"

#include "Style/ThemeColor.h"
#include "Views/WidgetModels.h"
#include "Support/ShortenedText.h"

#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavrick::widgets {

namespace {

constexpr double padding = 13;
constexpr double cornerRadius = 18;
// Shared by the app rows and the machine rows; it is also the side of an app's icon.
constexpr double rowHeight = 16;

// The widgets' type scale, the application's: caption and caption 2 for
// labels, callout and title 3 for values, title 2 for symbols.
QFont sizedFont(double pixelSize, QFont::Weight weight = QFont::Normal) {
    // Sized in pixels, not points, so text keeps its proportion to the pixel constants of the
    // layout. QFont needs a size above zero, hence the floor of 1: 0.4 would round to 0.
    QFont result = QGuiApplication::font();
    result.setPixelSize(std::max(1, qRound(pixelSize)));
    result.setWeight(weight);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}
QFont caption(QFont::Weight weight = QFont::Normal) {
    return sizedFont(11, weight);
}
QFont caption2(QFont::Weight weight = QFont::Normal) {
    return sizedFont(10, weight);
}

double lineHeight(const QFont& f) {
    // Rounded up, so a box of this height is never lower than the font's own line.
    return std::ceil(QFontMetricsF(f).height());
}
double textWidth(const QString& text, const QFont& f) {
    // Callers that size a box to its text add 1 to this, so that a fraction of a pixel does not
    // make drawLine shorten text that fits.
    return QFontMetricsF(f).horizontalAdvance(text);
}

// One line of plain text, vertically centred in `rect`, shortened with an
// ellipsis when it does not fit: never wrapped, never over a neighbour.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& f, const QColor& color,
              Qt::Alignment alignment = Qt::AlignLeft, Qt::TextElideMode elide = Qt::ElideRight) {
    // Callers may pass what is left beside a neighbour, which can be negative: a header whose age
    // takes the full width leaves the name -4.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QString shown = QFontMetricsF(f).elidedText(text, elide, rect.width());
    // elidedText gives the text back unchanged when it fits, so a difference means something was
    // cut.
    if (shown != text) tellShortenedText(text, shown);
    painter.setFont(f);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// Plain text broken at word boundaries in `rect`; what does not fit below is
// left out, and said so.
void drawWrapped(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    // Measured at the real width but with practically unlimited height, which gives the height the
    // whole text would need. The font is the painter's, so callers set it before the call.
    const QRectF needed = QFontMetricsF(painter.font()).boundingRect(QRectF(rect.topLeft(), QSizeF(rect.width(), 1e6)), flags, text);
    // Half a pixel of tolerance keeps rounding in the measurement from counting as cut text.
    if (needed.height() > rect.height() + 0.5) tellShortenedText(text, {});
    painter.drawText(rect, flags, text);
}

// A value that may shrink to 0.7 of its size before it is shortened.
void drawShrinkingLine(QPainter& painter, const QRectF& rect, const QString& text, QFont f, const QColor& color) {
    // The font must have been sized in pixels, as sizedFont does: pixelSize() is -1 for one sized
    // in points.
    const double size = f.pixelSize();
    const double width = textWidth(text, f);
    if (width > rect.width() && width > 0) {
        // Text 100 wide in a box of 80 gets the factor 0.8, so 15 px becomes 12. In a box of 50
        // the factor stops at 0.7, so 13 px becomes 9, and drawLine shortens what still does not
        // fit.
        f.setPixelSize(std::max(1, qRound(size * std::max(0.7, rect.width() / width))));
    }
    drawLine(painter, rect, text, f, color);
}

// The points come in the box's own coordinates, so the painter is moved to its corner while they
// are drawn. Values that give no point leave no gap: the line runs straight from one neighbour to
// the next.
void drawSparkline(QPainter& painter, const QRectF& rect, const std::vector<std::optional<double>>& values,
                   std::optional<double> maximum, const QColor& color) {
    const auto points = sparklinePoints(values, maximum, rect.size());
    // front() and back() below need at least one point. With exactly one, the area has no width
    // and the line no segment, so nothing shows.
    if (points.empty()) return;
    painter.save();
    // Set before the translation, because `rect` is in the widget's coordinates. The extra pixel
    // leaves room for the half of the 1.2 px line that lies outside when a value sits on the top
    // edge. It replaces the clip from paintEvent until restore().
    painter.setClipRect(rect.adjusted(-1, -1, 1, 1));
    painter.translate(rect.topLeft());
    QPainterPath area;
    // The outline starts and ends on the bottom edge, so closing it runs along the base instead of
    // cutting across the curve.
    area.moveTo(points.front().x(), rect.height());
    for (const QPointF& point : points) area.lineTo(point);
    area.lineTo(points.back().x(), rect.height());
    area.closeSubpath();
    QColor fill = color;
    // A quarter of the colour's own opacity, so a translucent colour stays in proportion: 0.8
    // gives 0.2.
    fill.setAlphaF(color.alphaF() * 0.25f);
    painter.fillPath(area, fill);
    QPainterPath line;
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
    QPen pen(color, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(line, pen);
    painter.restore();
}

// The generic app: a dashed rounded square.
void drawGenericApp(QPainter& painter, const QRectF& rect, const QColor& color) {
    QPen pen(color, 1.1, Qt::DashLine);
    // Dash lengths count in pen widths: 2.0 and 1.6 at 1.1 px are a dash of 2.2 px and a gap of
    // 1.76 px.
    pen.setDashPattern({2.0, 1.6});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Drawn a pixel inside the box, so that the outer half of the stroke stays within it.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 3.5, 3.5);
}

// A gauge with its needle a third of the way round: the empty view's symbol.
void drawGauge(QPainter& painter, const QRectF& rect, const QColor& color) {
    // The pixel taken off holds the outer half of the 1.6 px stroke: a box of 24 gives a radius of
    // 11.
    const double radius = std::min(rect.width(), rect.height()) / 2 - 1;
    // The arc is open at the bottom, so its centre goes down by a fifth of the radius to look
    // centred: 2.2 px for a radius of 11.
    const QPointF centre = rect.center() + QPointF(0, radius * 0.2);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one runs
    // from -30 over the top to 210 and leaves 120 degrees open below.
    painter.drawArc(circle, -30 * 16, 240 * 16);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i <= 4; ++i) {
        // Five dots at 210, 150, 90, 30 and -30 degrees, from the arc's left end to its right. The
        // sine is negated because y grows downwards.
        const double angle = (210 - i * 60) * M_PI / 180;
        const QPointF dot = centre + QPointF(std::cos(angle), -std::sin(angle)) * radius * 0.68;
        painter.drawEllipse(dot, 1.1, 1.1);
    }
    // 0.33 of the 240 degree sweep, counted from the left end: 210 - 79.2 = 130.8 degrees, so the
    // needle points up and to the left.
    const double needle = (210 - 0.33 * 240) * M_PI / 180;
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(std::cos(needle), -std::sin(needle)) * radius * 0.55);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, 2.2, 2.2);
}

} // namespace

// A family the kind does not offer is replaced by the first one it does, so the kind must list at
// least one.
WidgetView::WidgetView(WidgetKind kind, WidgetFamily family, QWidget* parent)
    : QWidget(parent), kind_(kind), family_(offers(kind, family) ? family : describe(kind).families.front()) {
    // The corners outside the rounded panel are left unpainted, so Qt has to keep filling in what
    // lies behind the widget.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateAccessibleText();
}

QSize WidgetView::sizeHint() const {
    return widgetSize(family_);
}

void WidgetView::setFamily(WidgetFamily family) {
    // Unlike the constructor, an unoffered family is ignored here and the current one stays.
    if (!offers(kind_, family) || family == family_) return;
    family_ = family;
    updateAccessibleText();
    // sizeHint depends on the family, so a surrounding layout has to be told to ask again.
    updateGeometry();
    update();
}

// No icons are loaded here: for Busiest Apps, loadIcons has already fetched those of every measure
// in allMeasures.
void WidgetView::setMeasure(WidgetMeasure measure) {
    if (measure == measure_) return;
    measure_ = measure;
    updateAccessibleText();
    update();
}

// The snapshot must be stored before loadIcons, which reads the app names from it. There is no
// early return for an equal entry, since a new date alone can turn the age stale.
void WidgetView::setEntry(Date date, std::optional<WidgetSnapshot> snapshot,
                          std::optional<std::filesystem::path> iconFolder) {
    date_ = date;
    snapshot_ = std::move(snapshot);
    loadIcons(iconFolder);
    updateAccessibleText();
    update();
}

void WidgetView::loadIcons(const std::optional<std::filesystem::path>& folder) {
    // Emptied before the early return, so an entry without a folder or snapshot does not keep the
    // previous entry's icons.
    icons_.clear();
    if (!folder || !snapshot_ || kind_ == WidgetKind::otherMacs) return;
    // Only the lists this widget can show: the CPU list of This Computer, every
    // measure's list of Busiest Apps (the measure may change before the next
    // entry). At most a dozen small files each.
    for (WidgetMeasure measure : allMeasures) {
        if (kind_ == WidgetKind::thisMac && measure != WidgetMeasure::cpu) continue;
        const auto& culprits = snapshot_->busiestApps(culpritKind(measure));
        // Twelve is the longest list busiestCount asks for; the large This Computer widget draws
        // four.
        for (std::size_t i = 0; i < std::min<std::size_t>(culprits.size(), 12); ++i) {
            const QString name = QString::fromStdString(culprits[i].name);
            // An app can be in several lists. A failed icon is stored too, so its file is not
            // tried again for this entry.
            if (icons_.contains(name)) continue;
            const std::filesystem::path file = WidgetSnapshot::iconURL(*folder, culprits[i].name);
            QImageReader reader(QString::fromStdString(file.string()), "png");
            // Stays null when a check or the decoding fails. Size and dimensions are tested before
            // read(), so an oversized image is never decoded. A missing file has size 0, passes
            // the first test and stops at canRead().
            QPixmap pixmap;
            // An icon is 64 by 64; a file claiming more is not read.
            // A file that is not a PNG at all is passed over quietly.
            if (QFileInfo(reader.fileName()).size() < (1 << 20) && reader.canRead() && reader.size().width() <= 1024 &&
                reader.size().height() <= 1024) {
                const QImage image = reader.read();
                if (!image.isNull()) pixmap = QPixmap::fromImage(image);
            }
            // A null pixmap is stored as well; paintBusiestList then draws the dashed square. The
            // key is converted from the name just as the lookup converts row.app, and the two must
            // stay alike.
            icons_.insert(name, pixmap);
        }
    }
}

// Works from the five members that decide what is drawn, so it has to run after a setter has
// stored its value, or the previous state would be read out.
void WidgetView::updateAccessibleText() {
    // Read as the application's painted lists are: the widget's title, and
    // what it shows item by item.
    const WidgetReading reading = widgetReading(kind_, family_, measure_, snapshot_, date_);
    setAccessibleView(*this, AccessibleView::list(reading.title, reading.items, describe(kind_).description));
}

// Worked out afresh from the same reading as the accessible text, but with the items alone,
// without the title.
QString WidgetView::spokenText() const {
    const WidgetReading reading = widgetReading(kind_, family_, measure_, snapshot_, date_);
    return joinedForReading(reading.items);
}

// Other Computers has one link per drawn row and none elsewhere, so the title, the hint and a
// widget not yet painted give nothing. The other kinds are one link as a whole, whatever the
// point.
std::optional<QUrl> WidgetView::linkAt(QPointF point) const {
    if (kind_ == WidgetKind::otherMacs) {
        for (const auto& [rect, link] : rowLinks_)
            if (rect.contains(point)) return link;
        return std::nullopt;
    }
    return describe(kind_).link;
}

void WidgetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    // A 1 px line is centred on its path, so the half pixel puts the border onto whole pixels and
    // keeps it from being cut at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(resolve({ColorName::separator}, appearance), 1));
    painter.setBrush(resolve({ColorName::panelBackground}, appearance));
    painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    const QRectF area = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    // Set after the panel is drawn, since the panel reaches beyond this area. The 2 px of slack
    // leave room for strokes and smoothed edges.
    painter.setClipRect(area.adjusted(-2, -2, 2, 2));
    // Cleared before the check for a snapshot, so a widget that becomes empty keeps no links from
    // its former rows.
    rowLinks_.clear();
    if (!snapshot_) {
        paintEmpty(painter, area, appearance);
        return;
    }
    switch (kind_) {
    case WidgetKind::thisMac:
        paintOverview(painter, area, appearance);
        break;
    case WidgetKind::busiestApps:
        paintBusiestApps(painter, area, appearance);
        break;
    case WidgetKind::otherMacs:
        paintOtherMacs(painter, area, appearance);
        break;
    }
}

void WidgetView::paintEmpty(QPainter& painter, QRectF area, Appearance appearance) const {
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QString text = emptyWidgetText();
    const QFont textFont = caption();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF textBox = QFontMetricsF(textFont).boundingRect(area, flags, text);
    const double symbol = 24;
    const double total = symbol + 6 + textBox.height();
    // Symbol, gap and text are centred as one block: with text 28 high the block is 58, and in an
    // area of 132 it starts 37 below the top. A block taller than the area starts at the top.
    const double top = area.top() + std::max(0.0, (area.height() - total) / 2);
    drawGauge(painter, QRectF(area.center().x() - symbol / 2, top, symbol, symbol), secondary);
    painter.setFont(textFont);
    painter.setPen(secondary);
    drawWrapped(painter, QRectF(area.left(), top + symbol + 6, area.width(), area.bottom() - top - symbol - 6), flags,
                text);
}

void WidgetView::paintOverview(QPainter& painter, QRectF area, Appearance appearance) const {
    const WidgetSnapshot& snapshot = *snapshot_;
    const bool small = family_ == WidgetFamily::small;
    const double spacing = small ? 6 : 8;
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QColor primary = resolve({ColorName::primary}, appearance);

    // Header: the machine's name, then the snapshot's age.
    const QFont nameFont = caption(QFont::DemiBold);
    const double headerHeight = lineHeight(nameFont);
    const AgeText age = snapshotAge(snapshot, date_);
    const QFont ageFont = caption2();
    // The age is a sentence once the application stopped: the name gives way.
    const double ageWidth = std::min(textWidth(age.text, ageFont) + 1, area.width());
    // The age is placed first and the name gets what remains, less a gap of 4; with no room left,
    // drawLine skips the name.
    drawLine(painter, QRectF(area.right() - ageWidth, area.top(), ageWidth, headerHeight), age.text, ageFont,
             age.stale ? resolve({ColorName::warningText}, appearance) : secondary, Qt::AlignRight);
    drawLine(painter, QRectF(area.left(), area.top(), area.width() - ageWidth - 4, headerHeight),
             displayName(snapshot.name), nameFont, primary);
    double y = area.top() + headerHeight + spacing;

    // The figures, row by row.
    const auto cells = overviewCells(snapshot, family_);
    const int columns = overviewColumns(family_);
    const double horizontal = 10;
    const double vertical = small ? 6 : 10;
    // The gaps are taken off before dividing: three columns in 300 leave 280, about 93.3 each.
    const double cellWidth = (area.width() - (columns - 1) * horizontal) / columns;
    const QFont titleFont = caption2();
    const QFont valueFont = sizedFont(small ? 13 : 15, QFont::DemiBold);
    const double titleHeight = lineHeight(titleFont);
    const double valueHeight = lineHeight(valueFont);
    const double sparkHeight = small ? 14 : family_ == WidgetFamily::medium ? 18 : 34;
    const double cellHeight = titleHeight + 2 + valueHeight + 2 + sparkHeight;
    // Rounds up, so a part-filled last row counts: 5 cells in 2 columns make 3 rows.
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const OverviewCell& cell = cells[i];
        const double x = area.left() + static_cast<double>(i % columns) * (cellWidth + horizontal);
        // The integer division has to happen before the cast, as it picks the row: in 2 columns,
        // cell 3 lands in column 1 of row 1, both counted from 0.
        const double top = y + static_cast<double>(i / columns) * (cellHeight + vertical);
        drawLine(painter, QRectF(x, top, cellWidth, titleHeight), cell.title, titleFont, secondary);
        drawShrinkingLine(painter, QRectF(x, top + titleHeight + 2, cellWidth, valueHeight), cell.value, valueFont,
                          primary);
        drawSparkline(painter, QRectF(x, top + titleHeight + 2 + valueHeight + 2, cellWidth, sparkHeight),
                      cell.series, cell.maximum, resolve({cell.color}, appearance));
    }
    y += rows * cellHeight + (rows - 1) * vertical;

    if (family_ == WidgetFamily::large) {
        y += spacing;
        painter.setPen(QPen(resolve({ColorName::separator}, appearance), 1));
        // Rounded and then moved by half a pixel, so the 1 px line fills one row of pixels instead
        // of blurring over two.
        painter.drawLine(QPointF(area.left(), std::round(y) + 0.5), QPointF(area.right(), std::round(y) + 0.5));
        y += 1 + spacing;
        // The measure has to be CPU: it is the one list whose icons loadIcons fetches for this
        // kind.
        paintBusiestList(painter, QRectF(area.left(), y, area.width(), area.bottom() - y), appearance, WidgetMeasure::cpu,
                         4, true);
    }
}

// Draws title, sentence and rows downwards from the top of `area` and returns the height used,
// with the spacing after the last item: three rows without a title give 3 * 21 = 63.
double WidgetView::paintBusiestList(QPainter& painter, QRectF area, Appearance appearance, WidgetMeasure measure, int count,
                                    bool showsTitle) const {
    const BusiestListModel model = busiestList(*snapshot_, measure, count, showsTitle);
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QColor primary = resolve({ColorName::primary}, appearance);
    const double spacing = 5;
    double y = area.top();
    if (model.title) {
        const QFont titleFont = caption2(QFont::DemiBold);
        const double height = lineHeight(titleFont);
        drawLine(painter, QRectF(area.left(), y, area.width(), height), *model.title, titleFont, secondary);
        y += height + spacing;
    }
    if (model.emptyText) {
        // A sentence: wrapped onto the lines it needs, never shortened.
        const QFont textFont = caption();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const double height =
            std::ceil(QFontMetricsF(textFont).boundingRect(QRectF(area.left(), y, area.width(), 1e6), flags, *model.emptyText)
                          .height());
        painter.setFont(textFont);
        painter.setPen(secondary);
        drawWrapped(painter, QRectF(area.left(), y, area.width(), height), flags, *model.emptyText);
        y += height + spacing;
    }
    const QFont nameFont = caption();
    const QFont valueFont = caption();
    const QColor bar = resolve({model.barColor, 0.8}, appearance);
    for (const BusiestRow& row : model.rows) {
        // A row that would not fit whole is left out, never cut.
        if (y + rowHeight > area.bottom() + 0.5) break;
        const QRectF iconRect(area.left(), y, rowHeight, rowHeight);
        // An app with no entry gives a null pixmap too, so unknown and unreadable icons look the
        // same.
        const QPixmap icon = icons_.value(QString::fromStdString(row.app));
        if (!icon.isNull())
            painter.drawPixmap(iconRect, icon, QRectF(icon.rect()));
        else
            drawGenericApp(painter, iconRect, secondary);
        // At most a third of the width but never under 52, and the floor wins: in 300 a text of
        // 120 gets 100, while in 130, where a third is about 43, it gets 52. The floor also lines
        // up the bars of rows with short values.
        const double valueWidth = std::max(52.0, std::min(textWidth(row.value, valueFont) + 1, area.width() / 3));
        const QRectF valueRect(area.right() - valueWidth, y, valueWidth, rowHeight);
        drawLine(painter, valueRect, row.value, valueFont, secondary, Qt::AlignRight);
        const double barRight = valueRect.left() - 6;
        // Bars share their right edge beside the value and grow to the left, 4 px high in the
        // middle of the row.
        const QRectF barRect(barRight - row.barWidth, y + rowHeight / 2 - 2, row.barWidth, 4);
        // Has to be reset in each row, because drawLine and drawGenericApp leave a pen that would
        // outline the bar.
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        painter.drawRoundedRect(barRect, 2, 2);
        const double nameLeft = iconRect.right() + 6;
        // Room for the longest bar is kept even when this one is short, so a name's end does not
        // depend on its bar and a long name never runs under it.
        const double nameRight = barRight - longestBar - 4;
        drawLine(painter, QRectF(nameLeft, y, nameRight - nameLeft, rowHeight), row.name, nameFont, primary,
                 Qt::AlignLeft, Qt::ElideMiddle);
        y += rowHeight + spacing;
    }
    return y - area.top();
}

void WidgetView::paintBusiestApps(QPainter& painter, QRectF area, Appearance appearance) const {
    const WidgetSnapshot& snapshot = *snapshot_;
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const double spacing = 8;
    const QFont titleFont = caption(QFont::DemiBold);
    const double titleHeight = lineHeight(titleFont);
    const QString span = busiestAppsSpan();
    const QFont spanFont = caption2();
    const double spanWidth = textWidth(span, spanFont) + 1;
    drawLine(painter, QRectF(area.right() - spanWidth, area.top(), spanWidth, titleHeight), span, spanFont, secondary,
             Qt::AlignRight);
    drawLine(painter, QRectF(area.left(), area.top(), area.width() - spanWidth - 4, titleHeight),
             busiestAppsTitle(measure_), titleFont, resolve({ColorName::primary}, appearance));

    const QFont footerFont = caption2();
    const double footerHeight = lineHeight(footerFont);
    const double footerTop = area.bottom() - footerHeight;
    const double listTop = area.top() + titleHeight + spacing;
    // The list gets what lies between header and footer. With an area of 200, a title of 14 and a
    // footer of 12 that is 158: seven rows fit, the seventh ending at 142, while an eighth would
    // end at 163. The title is off because the header already names the measure.
    paintBusiestList(painter, QRectF(area.left(), listTop, area.width(), footerTop - spacing - listTop), appearance,
                     measure_, busiestCount(family_), false);

    const AgeText age = snapshotAge(snapshot, date_);
    // The age is a sentence once the application stopped: the name gives way.
    const double ageWidth = std::min(textWidth(age.text, footerFont) + 1, area.width());
    drawLine(painter, QRectF(area.right() - ageWidth, footerTop, ageWidth, footerHeight), age.text, footerFont,
             age.stale ? resolve({ColorName::warningText}, appearance) : secondary, Qt::AlignRight);
    drawLine(painter, QRectF(area.left(), footerTop, area.width() - ageWidth - 8, footerHeight),
             displayName(snapshot.name), footerFont, secondary);
}

void WidgetView::paintOtherMacs(QPainter& painter, QRectF area, Appearance appearance) const {
    const OtherMacsModel model = otherMacs(*snapshot_, family_, date_);
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QColor primary = resolve({ColorName::primary}, appearance);
    const double spacing = 7;
    const QFont titleFont = caption(QFont::DemiBold);
    const double titleHeight = lineHeight(titleFont);
    //: The Other Computers widget's title.
    drawLine(painter, QRectF(area.left(), area.top(), area.width(), titleHeight),
             QCoreApplication::translate("Widgets", "Other Computers"), titleFont, primary);
    double y = area.top() + titleHeight + spacing;

    const QFont ageFont = caption2();
    const double ageHeight = lineHeight(ageFont);
    // Room for the age line is set aside before the rows are laid out, so the last row cannot run
    // into it.
    const double bottom = model.age ? area.bottom() - ageHeight - spacing : area.bottom();
    if (model.hint) {
        const QFont hintFont = caption();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        painter.setFont(hintFont);
        painter.setPen(secondary);
        // The hint may use all the room down to `bottom`, and y is not moved past it: it is laid
        // out to stand in place of rows.
        drawWrapped(painter, QRectF(area.left(), y, area.width(), std::max(0.0, bottom - y)), flags, *model.hint);
    }
    const QFont nameFont = caption();
    const QFont cpuFont = caption(QFont::DemiBold);
    const QFont figureFont = caption();
    for (const OtherMacRow& row : model.rows) {
        // Leaves before the link is recorded, so a row that is not drawn cannot be clicked.
        if (y + rowHeight > bottom + 0.5) break;
        const QRectF rowRect(area.left(), y, area.width(), rowHeight);
        // Widened by half the spacing above and below, so neighbouring rows meet without a dead
        // strip: a row at y covers y - 3.5 to y + 19.5, where the next begins. On the shared edge
        // linkAt takes the upper row.
        rowLinks_.emplace_back(rowRect.adjusted(-4, -spacing / 2, 4, spacing / 2), row.link);
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve({row.connected ? ColorName::green : ColorName::gray}, appearance));
        painter.drawEllipse(QRectF(area.left(), y + rowHeight / 2 - 3.5, 7, 7));
        // The left edge of what is already placed. Figures go in from the right, so they are drawn
        // in the reverse of reading order. From 300, a power text of 40 moves it to 254 and a
        // temperature of 30 to 218; the CPU figure ends there and the name takes the rest.
        double right = area.right();
        if (row.connected) {
            if (row.power) {
                // The minimum widths, 40 here and 30 for the temperature, keep the columns in line
                // between rows whose texts are shorter.
                const double width = std::max(40.0, textWidth(*row.power, figureFont) + 1);
                drawLine(painter, QRectF(right - width, y, width, rowHeight), *row.power, figureFont, secondary,
                         Qt::AlignRight);
                right -= width + 6;
            }
            if (row.temperature) {
                const double width = std::max(30.0, textWidth(*row.temperature, figureFont) + 1);
                drawLine(painter, QRectF(right - width, y, width, rowHeight), *row.temperature, figureFont,
                         secondary, Qt::AlignRight);
                right -= width + 6;
            }
            const double width = textWidth(row.cpu, cpuFont) + 1;
            drawLine(painter, QRectF(right - width, y, width, rowHeight), row.cpu, cpuFont, primary, Qt::AlignRight);
            right -= width;
        } else {
            //: A watched machine that does not answer.
            const QString offline = QCoreApplication::translate("Widgets", "Offline");
            const double width = textWidth(offline, figureFont) + 1;
            drawLine(painter, QRectF(right - width, y, width, rowHeight), offline, figureFont, secondary,
                     Qt::AlignRight);
            right -= width;
        }
        // The dot's width of 7 and a gap of 6.
        const double nameLeft = area.left() + 7 + 6;
        drawLine(painter, QRectF(nameLeft, y, right - 4 - nameLeft, rowHeight), row.name, nameFont, primary);
        y += rowHeight + spacing;
    }
    // The model gives an age only for a stale snapshot, so there is no choice of colour as in the
    // other two widgets.
    if (model.age)
        drawLine(painter, QRectF(area.left(), area.bottom() - ageHeight, area.width(), ageHeight), model.age->text,
                 ageFont, resolve({ColorName::warningText}, appearance));
}

} // namespace tavrick::widgets
