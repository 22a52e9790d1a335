/*
 * Paints the content of the menu's module cards and turns clicks, keys and focus on them into
 * callbacks. The view keeps one variant model: setInput works it out again from the input and asks
 * for a repaint, and painting, tooltips and the spoken text then read only that stored model.
 * Heights, painting and tooltips each work out their rectangles from the same small helpers and
 * repeated numbers, so a changed offset has to change in all of them. The frame holds the view,
 * passes each input on and afterwards renews what a screen reader is told.
 */
#include "MenuWindow/ModuleCardView.h"

#include "Components/Bars/CapsuleBars.h"
#include "Components/Cards/BarHistories.h"
#include "Components/Cards/CardHeader.h"
#include "Components/Cards/LegendValue.h"
#include "Components/Style/FocusRing.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// The content width of a card in the menu: 300 less the menu's and the card's padding.
constexpr int defaultContentWidth = 260;
// Shared by the disk card's two dots and the dots before the network card's labels.
constexpr double dotSize = 7;

// Measured on a sample header with both texts, so that the height is the same whether or not a
// card has a trailing text. Heights, painting and tooltips all start from it.
int headerHeight() { return static_cast<int>(std::ceil(CardHeader{QStringLiteral("X"), QStringLiteral("0")}.sizeHint().height())); }
// Rounded up to whole pixels, so that the rows added up for a card's height are exactly the rows
// painted.
int lineOf(const QFont& font) { return static_cast<int>(std::ceil(lineHeight(font))); }

// The model before the first input. Its input has null pointers throughout, so each card's
// function has to cope with a missing reading, missing facts and a missing history. It also puts
// the module's own alternative into the variant from the start, which contentHeight needs for its
// std::get on the power card.
ModuleCardView::Model emptyModel(Module module) {
    const CardInput none;
    switch (module) {
    case Module::cpu:
        return cpuCardModel(none);
    case Module::gpu:
        return gpuCardModel(none);
    case Module::memory:
        return memoryCardModel(none);
    case Module::disk:
        return diskCardModel(none);
    case Module::network:
        return networkCardModel(none);
    case Module::sensors:
        return sensorsCardModel(none);
    case Module::power:
        return powerCardModel(none);
    }
    return cpuCardModel(none);
}

// Centres of `count` items of `size` spread with equal flexible spaces
// before, between and after them (`edges` false: only between them).
std::vector<double> spread(double width, double size, int count, bool edges) {
    std::vector<double> centres;
    // Two items of 72 in a width of 260 with edges leave 116, three gaps of 38.67, and so the
    // centres 74.67 and 185.33. Items that do not fit leave nothing free: they then stand side by
    // side and run past the width.
    const double free = std::max(0.0, width - size * count);
    // Without edges the first item touches the left end and the last the right: four items of 46
    // in 260 have their centres at 23, 94.33, 165.67 and 237. At least one gap is counted, so that
    // one item or none does not divide by zero.
    const int gaps = edges ? count + 1 : std::max(1, count - 1);
    const double gap = free / gaps;
    // A single item without edges has no neighbour to be spread from, so it goes to the middle.
    double x = edges ? gap : (count == 1 ? free / 2 : 0);
    for (int i = 0; i < count; ++i) {
        centres.push_back(x + size / 2);
        x += size + gap;
    }
    return centres;
}

// Takes the middle across but the upper edge down, since spread gives centres and the cards give
// tops.
QRectF ringRect(double centreX, double top, double size) { return {centreX - size / 2, top, size, size}; }

// The disk card's geometry.
struct DiskLayout {
    QRectF ring;
    QRectF title;
    QRectF line;
    // The dots are kept as centres, which is what nearDot measures from.
    QPointF readDot;
    QPointF writeDot;
};
// The ring, the two text lines and the pair of dots are each centred in the height on their own.
// At a width of 260 the text runs from 42 to 243 and the dots' centres lie at 256.5. Painting and
// tooltips both call this, so a tooltip belongs to what is drawn under the pointer.
DiskLayout diskLayout(double width, double height) {
    DiskLayout layout;
    layout.ring = QRectF(0, (height - 32) / 2, 32, 32);
    const double titleHeight = lineOf(Fonts::callout());
    const double lineHeightCaption = lineOf(Fonts::caption());
    const double textTop = (height - titleHeight - 1 - lineHeightCaption) / 2;
    const double textLeft = 32 + 10;
    const double textRight = width - dotSize - 10;
    // A very narrow card gives the text no width rather than a negative one.
    layout.title = QRectF(textLeft, textTop, std::max(0.0, textRight - textLeft), titleHeight);
    layout.line = QRectF(textLeft, textTop + titleHeight + 1, std::max(0.0, textRight - textLeft), lineHeightCaption);
    // Two dots of 7 and a gap of 5 make a block 19 high, with the centres 12 apart.
    const double dotsTop = (height - (dotSize * 2 + 5)) / 2;
    layout.readDot = QPointF(width - dotSize / 2, dotsTop + dotSize / 2);
    layout.writeDot = QPointF(width - dotSize / 2, dotsTop + dotSize + 5 + dotSize / 2);
    return layout;
}

// The bottom of the power card's header and the charge bar or chip line
// under it.
int powerLinesBottom(const PowerCardModel& power) {
    // Tested in the order of the painting branches, so that the height kept free is that of the
    // one thing drawn: a battery's bar comes before a chip line, and that before the sentence.
    if (power.hasBattery) return headerHeight() + 6 + 8;
    if (power.chipLine) return headerHeight() + 6 + lineOf(Fonts::caption());
    // The sentence takes two lines at the menu's width.
    if (power.missing) return headerHeight() + 6 + 2 * lineOf(Fonts::caption());
    return headerHeight();
}

// Where the power card's accessories go: last, 6 under those lines.
QRectF powerAccessoriesRect(const PowerCardModel& power, double width) {
    // The 6.0 makes the sum a double; braces would refuse a plain int variable for a qreal.
    return {0, powerLinesBottom(power) + 6.0, width, std::ceil(power.accessories.height())};
}

// The reach of 6 up and down is half the 12 between the disk's dots, so their two areas meet
// halfway and do not overlap.
bool nearDot(QPointF point, QPointF dot) {
    // A little larger than the dot, so that it can be pointed at.
    return std::abs(point.x() - dot.x()) <= 7 && std::abs(point.y() - dot.y()) <= 6;
}

} // namespace

ModuleCardView::ModuleCardView(Module module, QWidget* parent)
    : QWidget(parent), module_(module), model_(emptyModel(module)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // With a fixed vertical policy a layout gives the card just the height of its hint, so a
    // change of that height has to be reported with updateGeometry.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Replaces the whole model with one of the same alternative, as module_ stays what the constructor
// set. The input itself is not kept here.
void ModuleCardView::setInput(const CardInput& input) {
    switch (module_) {
    case Module::cpu:
        model_ = cpuCardModel(input);
        break;
    case Module::gpu:
        model_ = gpuCardModel(input);
        break;
    case Module::memory:
        model_ = memoryCardModel(input);
        break;
    case Module::disk:
        model_ = diskCardModel(input);
        break;
    case Module::network:
        model_ = networkCardModel(input);
        break;
    case Module::sensors:
        model_ = sensorsCardModel(input);
        break;
    case Module::power: {
        // Taken before the model is replaced, because contentHeight reads the model. The other
        // modules' heights depend on fonts and fixed numbers alone, so a repaint is enough for
        // them.
        const int before = contentHeight();
        model_ = powerCardModel(input);
        // The power card's lines come and go with the battery and the chip's watts.
        if (contentHeight() != before) updateGeometry();
        break;
    }
    }
    update();
}

// Works for whichever model is held because each of them has a spoken text. The reference points
// into the stored model, so its text changes with the next setInput; copy it to keep it.
const QString& ModuleCardView::spoken() const {
    return std::visit([](const auto& model) -> const QString& { return model.spoken; }, model_);
}

// Each sum repeats the offsets used in paintEvent: for the CPU the header, 6, bars of 44, 6 and
// the legend's line. If the two disagree, the last row is cut off or space stays empty.
int ModuleCardView::contentHeight() const {
    const int header = headerHeight();
    switch (module_) {
    case Module::cpu:
        return header + 6 + 44 + 6 + lineOf(Fonts::caption());
    case Module::gpu:
        return header + 8 + 46;
    case Module::memory:
        return 72;
    case Module::disk:
        // The taller of the ring and the two text lines, so larger fonts can make the card grow
        // beyond 32.
        return std::max(32, lineOf(Fonts::callout()) + 1 + lineOf(Fonts::caption()));
    case Module::network:
        return lineOf(Fonts::title3()) + lineOf(Fonts::caption()) + 6 + 40;
    case Module::sensors:
        return 64;
    case Module::power: {
        const auto& power = std::get<PowerCardModel>(model_);
        if (power.accessories.isEmpty()) return powerLinesBottom(power);
        // Only the bottom edge is needed, and it does not depend on the width, hence the 0.
        return static_cast<int>(std::ceil(powerAccessoriesRect(power, 0).bottom()));
    }
    }
    return header;
}

QSize ModuleCardView::sizeHint() const { return {defaultContentWidth, contentHeight()}; }
// The width may shrink to nothing, but the height stays what the content needs.
QSize ModuleCardView::minimumSizeHint() const { return {0, contentHeight()}; }

// Works out the painted geometry again for the current size and looks which part holds the point.
// A widget whose width or height is still 0 is measured at its hinted size.
QString ModuleCardView::toolTipAt(QPoint point) const {
    const double width = this->width() > 0 ? this->width() : defaultContentWidth;
    const double height = this->height() > 0 ? this->height() : contentHeight();
    if (const auto* gpu = std::get_if<GPUCardModel>(&model_)) {
        // The last ring is the Neural Engine's, where it stands.
        const std::vector<double> centres = spread(width, 46, static_cast<int>(gpu->rings.size()), false);
        // An empty help text means that the last ring is an ordinary one, which has no tooltip.
        // The test for empty centres has to come before back(), which needs at least one element.
        if (!gpu->neuralEngineHelp.isEmpty() && !centres.empty() &&
            ringRect(centres.back(), headerHeight() + 8, 46).contains(point))
            return gpu->neuralEngineHelp;
    }
    if (const auto* power = std::get_if<PowerCardModel>(&model_)) {
        // The accessories expect the point relative to their own top left corner, so the offset of
        // the lines above them is taken off.
        const QRectF accessories = powerAccessoriesRect(*power, width);
        if (accessories.contains(point))
            return power->accessories.toolTipAt(width, point - accessories.topLeft());
    }
    if (const auto* disk = std::get_if<DiskCardModel>(&model_)) {
        const DiskLayout layout = diskLayout(width, height);
        // On the border halfway between the dots both tests hold, and the read dot wins by being
        // asked first.
        if (layout.line.contains(point)) return disk->availableHelp;
        if (nearDot(point, layout.readDot)) return disk->readHelp;
        if (nearDot(point, layout.writeDot)) return disk->writeHelp;
    }
    return {};
}

// Tooltips are answered here rather than with a fixed setToolTip text, because the text depends on
// where in the card the pointer rests.
bool ModuleCardView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        // A tip left from another part of the card is taken away. Ignoring the event lets Qt offer
        // it to the parent widget.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The local position chose the text; the global one places the tip on the screen.
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        }
        return true;
    }
    return QWidget::event(event);
}

// The alternative held by the variant picks the branch. Colours are resolved on every paint, so a
// change of appearance needs no new model.
void ModuleCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Appearance appearance = appearanceOf(this);
    const double width = this->width();
    const double height = this->height();
    const double header = headerHeight();
    const QColor secondary = resolve({ColorName::secondary}, appearance);
    const QColor primary = resolve({ColorName::primary}, appearance);

    if (const auto* cpu = std::get_if<CPUCardModel>(&model_)) {
        //: The CPU card's title.
        CardHeader{QCoreApplication::translate("ModuleCards", "CPU"), cpu->trailing}.paint(painter, QRectF(0, 0, width, header), appearance);
        HistoryBars bars;
        // The bars take their colours from the legend entries, so that a bar and its label match.
        // A bar of 2.5 and a gap of 1.5 make a step of 4, which is 65 bars in a width of 260.
        bars.series = {{cpu->user, cpu->userLegend.color}, {cpu->system, cpu->systemLegend.color}};
        bars.maximum = 1;
        bars.barWidth = 2.5;
        bars.gap = 1.5;
        bars.paint(painter, QRectF(0, header + 6, width, 44), appearance);
        const double legendTop = header + 6 + 44 + 6;
        double x = 0;
        for (const LegendModel* legend : {&cpu->userLegend, &cpu->systemLegend}) {
            const LegendValue value{legend->label, legend->value, legend->color};
            // Each entry gets its hinted width and 4 more, cut to what is left of the row. A first
            // entry hinted at 80 takes 84 and the second starts at 98; once the row is used up,
            // the width is 0 and not negative.
            const double w = std::min(value.sizeHint().width() + 4, std::max(0.0, width - x));
            value.paint(painter, QRectF(x, legendTop, w, lineOf(Fonts::caption())), appearance);
            x += w + 14;
        }
    } else if (const auto* gpu = std::get_if<GPUCardModel>(&model_)) {
        //: The GPU card's title.
        CardHeader{QCoreApplication::translate("ModuleCards", "GPU"), gpu->trailing}.paint(painter, QRectF(0, 0, width, header), appearance);
        // The same spread and ring size as in toolTipAt, which finds the last ring by them.
        const std::vector<double> centres = spread(width, 46, static_cast<int>(gpu->rings.size()), false);
        for (std::size_t i = 0; i < gpu->rings.size(); ++i)
            gpu->rings[i].paint(painter, ringRect(centres[i], header + 8, 46), appearance);
    } else if (const auto* memory = std::get_if<MemoryCardModel>(&model_)) {
        const std::vector<double> centres = spread(width, 72, 2, true);
        memory->pressure.paint(painter, ringRect(centres[0], (height - 72) / 2, 72), appearance);
        memory->memory.paint(painter, ringRect(centres[1], (height - 72) / 2, 72), appearance);
    } else if (const auto* disk = std::get_if<DiskCardModel>(&model_)) {
        const DiskLayout layout = diskLayout(width, height);
        disk->ring.paint(painter, layout.ring, appearance);
        drawTextLine(painter, layout.title, disk->title, Fonts::callout(), primary);
        drawTextLine(painter, layout.line, disk->availableLine, Fonts::caption(), secondary);
        paintDot(painter, layout.readDot, dotSize, resolve(disk->readDot, appearance));
        paintDot(painter, layout.writeDot, dotSize, resolve(disk->writeDot, appearance));
    } else if (const auto* network = std::get_if<NetworkCardModel>(&model_)) {
        const double rateHeight = lineOf(Fonts::title3());
        const double labelHeight = lineOf(Fonts::caption());
        // The rate only refers to the model's text, which is fine because the columns live no
        // longer than this paint.
        struct Column {
            const QString& rate;
            QString label;
            ThemeColor color;
        };
        const Column columns[] = {{network->upload, network->uploadLabel, Palette::sent},
                                  {network->download, network->downloadLabel, Palette::received}};
        // Two equal columns with 8 between them: in a width of 260 each is 126 wide and the second
        // starts at 134.
        const double columnWidth = (width - 8) / 2;
        for (int i = 0; i < 2; ++i) {
            const double left = i * (columnWidth + 8);
            const Column& column = columns[i];
            drawTextLine(painter, QRectF(left, 0, columnWidth, rateHeight), column.rate, Fonts::title3(), primary,
                         Qt::AlignHCenter);
            // The dot, a gap of 4 and the label are centred as one group. A label 45 wide in a
            // column of 126 makes a group of 56, so the dot starts at 35 and the label at 46. A
            // longer label is limited to the room beside the dot.
            const double labelWidth = std::min(columnWidth - dotSize - 4, textWidth(column.label, Fonts::caption()));
            const double start = left + (columnWidth - (dotSize + 4 + labelWidth)) / 2;
            paintDot(painter, QPointF(start + dotSize / 2, rateHeight + labelHeight / 2), dotSize,
                     resolve(column.color, appearance));
            // In a column narrower than the dot and its gap the label's width would be negative,
            // so it is held at 0.
            drawTextLine(painter, QRectF(start + dotSize + 4, rateHeight, std::max(0.0, labelWidth), labelHeight),
                         column.label, Fonts::caption(), primary);
        }
        MirroredBars bars;
        bars.up = network->up;
        bars.down = network->down;
        bars.upColor = Palette::sent;
        bars.downColor = Palette::received;
        bars.barWidth = 2.5;
        bars.gap = 1.5;
        bars.paint(painter, QRectF(0, rateHeight + labelHeight + 6, width, 40), appearance);
    } else if (const auto* sensors = std::get_if<SensorsCardModel>(&model_)) {
        // Three rings of 64 in 260 leave 68, four gaps of 17, and so the centres 49, 130 and 211.
        const std::vector<double> centres = spread(width, 64, 3, true);
        const RingGauge* rings[] = {&sensors->cpu, &sensors->gpu, &sensors->third};
        for (int i = 0; i < 3; ++i) rings[i]->paint(painter, ringRect(centres[i], (height - 64) / 2, 64), appearance);
    } else if (const auto* power = std::get_if<PowerCardModel>(&model_)) {
        CardHeader{power->title, power->trailing}.paint(painter, QRectF(0, 0, width, header), appearance);
        // At most one of these three is drawn, in the same order as powerLinesBottom measures
        // them.
        if (power->hasBattery) {
            UsageBar{power->charge, power->chargeColor, 8}.paint(painter, QRectF(0, header + 6, width, 8), appearance);
        } else if (power->chipLine) {
            drawTextLine(painter, QRectF(0, header + 6, width, lineOf(Fonts::caption())), *power->chipLine,
                         Fonts::caption(), secondary);
        } else if (power->missing) {
            // The same rounded line height that powerLinesBottom counts twice, so the sentence
            // keeps to the room left for it.
            const double line = lineOf(Fonts::caption());
            drawWrappedText(painter, QRectF(0, header + 6, width, 2 * line), *power->missing, Fonts::caption(),
                            secondary, line);
        }
        // Outside the chain above, because accessories can follow the battery's form as well as
        // the one without a battery.
        if (!power->accessories.isEmpty())
            power->accessories.paint(painter, powerAccessoriesRect(*power, width), appearance);
    }
}

ModuleCardFrame::ModuleCardFrame(Module module, QWidget* parent)
    : MenuCard(parent), view_(new ModuleCardView(module, this)) {
    contentLayout()->addWidget(view_);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Comes last because it reads the view. Until the first input the card is announced with the
    // empty model's text.
    announce();
}

// The view goes first: the announcement is made from the spoken text of its new model.
void ModuleCardFrame::setInput(const CardInput& input) {
    view_->setInput(input);
    announce();
}

// The common end of clicks, keys and a screen reader's press. The press can arrive with no
// callback set, so the test is made here as well as in the handlers.
void ModuleCardFrame::activate() {
    if (onActivate) onActivate(module());
}

void ModuleCardFrame::announce() {
    // A button: pressed by a screen reader as by a click, named with what it shows.
    const QString title = QString::fromStdString(moduleTitle(module()));
    AccessibleView view = AccessibleView::element(
        QAccessible::Button,
        //: A module's card in the menu, read aloud: the module, then the values it shows ("CPU: User 25%")
        view_->spoken().isEmpty() ? title
                                  : QCoreApplication::translate("ModuleCards", "%1: %2").arg(title, view_->spoken()),
        //: What a click on a module's card in the menu does, where its details show while it is in focus, and the key
        //: that goes into them.
        QCoreApplication::translate("ModuleCards", "Opens the module's page of the dashboard. Its details are shown "
                                                   "beside the menu; Right arrow goes into them."));
    view.press = [this] { activate(); };
    setAccessibleView(*this, std::move(view));
}

void ModuleCardFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release inside the card counts, so dragging off the card before letting go
    // cancels the click. Without a callback the event goes on to the base class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onActivate) {
        event->accept();
        activate();
        return;
    }
    MenuCard::mouseReleaseEvent(event);
}

void ModuleCardFrame::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        onActivate) {
        event->accept();
        activate();
        return;
    }
    // Qt can add the keypad modifier to arrow keys, so it is masked out; Right with Shift, Control
    // or Alt is not taken. The callback stands last so that it runs only for a plain Right, and
    // when it returns false the key goes on to the base class.
    if (event->key() == Qt::Key_Right && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        onEnterDetails && onEnterDetails(module())) {
        event->accept();
        return;
    }
    MenuCard::keyPressEvent(event);
}

void ModuleCardFrame::focusInEvent(QFocusEvent* event) {
    MenuCard::focusInEvent(event);
    update();
    // The menu opening puts the focus on its first card: that is no step of
    // the keyboard's, and a click on a card opens its page anyway.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    // A plain setFocus() gives this reason too, so code that moves the focus without meaning the
    // keyboard has to name another one.
    case Qt::OtherFocusReason:
        if (onKeyboardFocus) onKeyboardFocus(module());
        break;
    // For a click, a popup or the window becoming active the ring is still painted, but nobody is
    // called.
    default:
        break;
    }
}

void ModuleCardFrame::focusOutEvent(QFocusEvent* event) {
    MenuCard::focusOutEvent(event);
    update();
    // Called whatever brought the focus here, so it can come without an onKeyboardFocus before it.
    if (onFocusLeft) onFocusLeft(module());
}

void ModuleCardFrame::paintEvent(QPaintEvent* event) {
    MenuCard::paintEvent(event);
    if (!hasFocus()) return;
    // The keyboard's place: a ring a little inside the card's edge, in the
    // accent at full strength (3:1 and more on the card in both appearances),
    // also while the card's details show.
    QPainter painter(this);
    // Painted after the base class, so that it lies over the card. The smaller radius follows the
    // card's corner from inside.
    FocusRing::paint(painter, rect(), resolve(Palette::accent, appearanceOf(this)), cornerRadius - 2);
}

} // namespace tavrick
