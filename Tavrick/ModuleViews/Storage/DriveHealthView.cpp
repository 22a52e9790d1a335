#include "ModuleViews/Storage/DriveHealthView.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Bars/CapsuleBars.h"
#include "Components/Cards/RingGauge.h"
#include "Components/Rows/Notice.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrick {

namespace {

constexpr double blockSpacing = 8;
constexpr double rowSpacing = 2;
constexpr double ringSize = 64;
constexpr double ringGap = 14;
constexpr double tilePadding = 6;
constexpr double tileSpacing = 6;

using Piece = TiledView::Piece;

template <typename Component>
Piece piece(QRectF rect, Component component, QString toolTip = {}) {
    return Piece{rect,
                 [component = std::move(component)](QPainter& painter, const QRectF& at, Appearance appearance) {
                     component.paint(painter, at, appearance);
                 },
                 std::move(toolTip)};
}

Piece textPiece(QRectF rect, QString text, QFont font, ThemeColor color, Qt::Alignment alignment = Qt::AlignLeft,
                QString toolTip = {}) {
    return Piece{rect,
                 [text = std::move(text), font = std::move(font), color, alignment](QPainter& painter, const QRectF& at,
                                                                                   Appearance appearance) {
                     drawTextLine(painter, at, text, font, resolve(textTone(color), appearance), alignment, Qt::ElideMiddle);
                 },
                 std::move(toolTip)};
}

double statHeight() {
    return StatRow{}.sizeHint().height();
}

// Rows one under another from `top`, 2 pt apart; returns the bottom.
double addRows(std::vector<Piece>& pieces, const std::vector<StatRow>& rows, double left, double top, double width) {
    double y = top;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) y += rowSpacing;
        pieces.push_back(piece(QRectF(left, y, width, statHeight()), rows[i], rows[i].help.value_or(QString())));
        y += statHeight();
    }
    return y;
}

} // namespace

DriveHealthView::DriveHealthView(Monitor& monitor, bool table, SettingsStore* settings, QWidget* parent)
    : TiledView(parent), monitor_(&monitor), table_(table), settings_(settings),
      sampling_(new SamplingModifier(this, monitor, SampleParts::volumes, false)) {
    connect(&monitor, &Monitor::readingChanged, this, &DriveHealthView::refresh);
    if (settings) settings->observe("temperatureUnit", this, [this] { refresh(); });
    refresh();
}

DriveHealthView::~DriveHealthView() = default;

bool DriveHealthView::fahrenheit() const {
    return settings_ && settings_->string("temperatureUnit").value_or("celsius") == "fahrenheit";
}

void DriveHealthView::refresh() {
    if (!monitor_) return;
    model_ = DriveHealthModel::make(monitor_->reading(), table_, fahrenheit());
    setAccessibleView(*this, AccessibleView::named(model_.title));
    relayout();
}

std::vector<Piece> DriveHealthView::layoutPieces(double width) const {
    std::vector<Piece> pieces;
    const DriveHealthModel& model = model_;
    const double titleHeight = SectionTitle{model.title, model.trailing}.sizeHint().height();
    if (model.layout == DriveHealthModel::Layout::none) {
        if (!model.helperNotice) return pieces;
        pieces.push_back(piece(QRectF(0, 0, width, titleHeight), SectionTitle{model.title, std::nullopt}));
        const Notice notice{QStringLiteral("info.circle"), *model.helperNotice};
        pieces.push_back(piece(QRectF(0, titleHeight + blockSpacing, width, notice.heightForWidth(width)), notice));
        return pieces;
    }

    pieces.push_back(piece(QRectF(0, 0, width, titleHeight), SectionTitle{model.title, model.trailing}));
    double y = titleHeight + blockSpacing;

    if (model.layout == DriveHealthModel::Layout::one) {
        const DriveHealthModel::Drive& drive = model.drives.front();
        //: Caption in the ring of an SSD's health ("98%") on the Disks page (drawn in capitals)
        const QString caption = QCoreApplication::translate("DriveHealth", "Health");
        RingGauge ring{{{caption, drive.healthShare, drive.healthColor}},
                       drive.ringValue,
                       QStringLiteral("%"),
                       caption,
                       std::nullopt,
                       ringSize,
                       5};
        const std::vector<StatRow> figures{
            //: An SSD's bytes written over its life, on the Disks page: a row's label and a table's column
            {QCoreApplication::translate("DriveHealth", "Written"), drive.written, std::nullopt, std::nullopt},
            //: What the disks read: a chart's series named under the pointer, a disk's read rate, a drive's bytes read over its life
            {QCoreApplication::translate("DriveHealth", "Read"), drive.read, std::nullopt, std::nullopt},
            //: How long an SSD has been powered on over its life, on the Disks page: a row's label and a table's column
            {QCoreApplication::translate("DriveHealth", "Powered on"), drive.poweredOn, std::nullopt, std::nullopt},
            //: An SSD's spare blocks left, as a share, on the Disks page: a row's label and a table's column
            {QCoreApplication::translate("DriveHealth", "Spare"), drive.spare, std::nullopt, drive.spareHelp}};
        const double figuresHeight = 4 * statHeight() + 3 * rowSpacing;
        const double rowHeight = std::max(ringSize, figuresHeight);
        pieces.push_back(piece(QRectF(0, y + (rowHeight - ringSize) / 2, ringSize, ringSize), ring, drive.ringToolTip));
        addRows(pieces, figures, ringSize + ringGap, y + (rowHeight - figuresHeight) / 2,
                std::max(0.0, width - ringSize - ringGap));
        y += rowHeight + blockSpacing;

        std::vector<StatRow> counts{
            //: How many times an SSD was powered on, from its own SMART log, on the Disks page
            {QCoreApplication::translate("DriveHealth", "Power cycles"), drive.powerCycles, std::nullopt, std::nullopt},
            //: How many times an SSD lost power without warning, from its own SMART log, on the Disks page
            {QCoreApplication::translate("DriveHealth", "Unsafe shutdowns"), drive.unsafeShutdowns, std::nullopt,
             //: Tooltip of an SSD's unsafe shutdowns on the Disks page
             QCoreApplication::translate("DriveHealth", "Times it lost power without being told first")},
            //: How many errors an SSD found in its storage, from its own SMART log, on the Disks page
            {QCoreApplication::translate("DriveHealth", "Media errors"), drive.mediaErrors,
             drive.hasMediaErrors ? std::optional(ThemeColor{ColorName::orange}) : std::nullopt, std::nullopt}};
        if (drive.temperature)
            //: A temperature: an SSD's on the Disks page, the battery's on the Power page
            counts.push_back({QCoreApplication::translate("DriveHealth", "Temperature"), *drive.temperature, std::nullopt, std::nullopt});
        y = addRows(pieces, counts, 0, y, width);
    } else {
        const QFont captionFont = Fonts::caption();
        pieces.push_back(textPiece(QRectF(0, y, width, lineHeight(captionFont)), model.summary, captionFont,
                                   {ColorName::secondary}));
        y += lineHeight(captionFont) + blockSpacing;
        if (model.table) {
            const QFont headFont = Fonts::caption(QFont::DemiBold);
            const QFont cellFont = Fonts::callout();
            const std::array<QString, 8> heads{
                //: A column of the SSDs' table on the Disks page: the drive's name
                QCoreApplication::translate("DriveHealth", "Drive"),
                //: An SSD's or the battery's health: the share of its endurance or capacity left
                QCoreApplication::translate("DriveHealth", "Health"), QCoreApplication::translate("DriveHealth", "Spare"), QCoreApplication::translate("DriveHealth", "Written"), QCoreApplication::translate("DriveHealth", "Read"), QCoreApplication::translate("DriveHealth", "Powered on"),
                QCoreApplication::translate("DriveHealth", "Temperature"),
                //: A column of the SSDs' table on the Disks page: the media errors each drive found
                QCoreApplication::translate("DriveHealth", "Errors")};
            const auto rowCells = [](const DriveHealthModel::Drive& drive) {
                return std::array<QString, 8>{drive.idText,  drive.health,   drive.spare,
                                              drive.written, drive.read,     drive.poweredOn,
                                              drive.temperature.value_or(QString(QChar(0x2013))), drive.mediaErrors};
            };
            std::array<double, 8> widths{};
            for (std::size_t c = 0; c < 8; ++c) widths[c] = textWidth(heads[c], headFont);
            for (const auto& drive : model.drives) {
                const auto row = rowCells(drive);
                for (std::size_t c = 0; c < 8; ++c) widths[c] = std::max(widths[c], std::min(textWidth(row[c], cellFont), 160.0));
            }
            // A table wider than the view first draws its columns closer,
            // then shortens the drives' names.
            double cells = 0;
            for (double w : widths) cells += w;
            const double spacing = std::clamp((width - cells) / 7, 6.0, columnSpacing);
            const double total = cells + 7 * spacing;
            if (total > width) widths[0] = std::max(30.0, widths[0] - (total - width));
            cells = 0;
            for (double w : widths) cells += w;
            // Still too wide (absurd figures): every column gives way alike.
            if (cells + 7 * spacing > width && cells > 0)
                for (double& w : widths) w *= std::max(0.0, width - 7 * spacing) / cells;
            const double headHeight = lineHeight(headFont);
            const double cellHeight = lineHeight(cellFont);
            double x = 0;
            for (std::size_t c = 0; c < 8; ++c) {
                pieces.push_back(textPiece(QRectF(x, y, widths[c], headHeight), heads[c], headFont, {ColorName::secondary}));
                x += widths[c] + spacing;
            }
            y += headHeight + 4;
            for (const auto& drive : model.drives) {
                const auto row = rowCells(drive);
                x = 0;
                for (std::size_t c = 0; c < 8; ++c) {
                    ThemeColor color{ColorName::primary};
                    if (c == 1) color = drive.healthColor;
                    if (c == 7 && drive.hasMediaErrors) color = {ColorName::orange};
                    pieces.push_back(textPiece(QRectF(x, y, widths[c], cellHeight), row[c], cellFont, color, Qt::AlignLeft,
                                               c == 0 ? drive.model.value_or(QString()) : QString()));
                    x += widths[c] + spacing;
                }
                y += cellHeight + 4;
            }
            y -= 4;
        } else {
            const QFont font = Fonts::caption();
            const QFont bold = Fonts::caption(QFont::DemiBold);
            const double line = lineHeight(font);
            const double tileHeight = 2 * tilePadding + line + 3 + 4;
            const int columns = std::clamp(static_cast<int>(std::floor((width + tileSpacing) / (tileMinimumWidth + tileSpacing))), 1, 64);
            const double tileWidth = (width - (columns - 1) * tileSpacing) / columns;
            for (std::size_t i = 0; i < model.drives.size(); ++i) {
                const auto& drive = model.drives[i];
                const double column = static_cast<double>(i % static_cast<std::size_t>(columns));
                const double row = static_cast<double>(i / static_cast<std::size_t>(columns));
                const QRectF tile(column * (tileWidth + tileSpacing), y + row * (tileHeight + tileSpacing), tileWidth, tileHeight);
                pieces.push_back(Piece{tile,
                                       [drive, font, bold, line](QPainter& painter, const QRectF& at, Appearance appearance) {
                                           painter.save();
                                           painter.setPen(Qt::NoPen);
                                           painter.setBrush(resolve({ColorName::cardFill}, appearance));
                                           painter.drawRoundedRect(at, 6, 6);
                                           painter.restore();
                                           const QRectF inner = at.adjusted(tilePadding, tilePadding, -tilePadding, -tilePadding);
                                           const double healthWidth = textWidth(drive.health, bold);
                                           drawTextLine(painter, QRectF(inner.right() - healthWidth, inner.top(), healthWidth, line),
                                                        drive.health, bold, resolve(drive.healthColor, appearance), Qt::AlignRight);
                                           drawTextLine(painter,
                                                        QRectF(inner.left(), inner.top(), std::max(0.0, inner.width() - healthWidth - 2), line),
                                                        drive.idText, font, resolve({ColorName::secondary}, appearance),
                                                        Qt::AlignLeft, Qt::ElideMiddle);
                                           UsageBar{drive.healthShare, drive.healthColor, 4}.paint(
                                               painter, QRectF(inner.left(), inner.top() + line + 3, inner.width(), 4), appearance);
                                       },
                                       drive.tileToolTip});
            }
            const double rows = std::ceil(static_cast<double>(model.drives.size()) / columns);
            y += rows * tileHeight + (rows - 1) * tileSpacing;
        }
    }
    if (model.notice) {
        const Notice notice{QStringLiteral("exclamationmark.triangle"), *model.notice};
        y += blockSpacing;
        pieces.push_back(piece(QRectF(0, y, width, notice.heightForWidth(width)), notice));
    }
    return pieces;
}

} // namespace tavrick
