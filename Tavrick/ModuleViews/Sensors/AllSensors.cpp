/*
 * Shows the temperature sensors as a grid under a toggle button and ties the demand for their
 * readings to what can be seen. AllSensors rebuilds its model on each new reading and on a change
 * of temperature unit, then hands the grid a pointer to it. The grid derives its height from that
 * model and uses one layout routine for both painting and tooltips. Opening and closing runs
 * through setExpanded, whether the button or the window's visibility starts it, and ends in
 * updateDemand.
 */
#include "ModuleViews/Sensors/AllSensors.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Components/Visibility/WindowVisibilityReader.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick {

SensorGrid::SensorGrid(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the pointer, not a copy, so the model must outlive its use here. Call it again after
// changing the model in place, since the height and the picture are only brought up to date from
// here.
void SensorGrid::setModel(const AllSensorsModel* model) {
    model_ = model;
    fitHeight();
    update();
}

QSize SensorGrid::sizeHint() const { return QSize(320, height()); }

void SensorGrid::fitHeight() {
    // A width of zero falls back to the 320 of the size hint.
    const double width = this->width() > 0 ? this->width() : 320;
    const int height = model_ ? static_cast<int>(std::ceil(model_->height(width))) : 0;
    // Fixing the height can send another resize event, which calls this again; the comparison ends
    // that loop, as an unchanged width gives the same height. The minimum is compared too, for a
    // widget that happens to have the right height but has not been fixed to it yet.
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

void SensorGrid::resizeEvent(QResizeEvent*) { fitHeight(); }

// Steps through titles and rows exactly as AllSensorsModel::height adds them up; change both
// together, or the last rows are cut off. The cell pointers lead into the model and hold only
// until it is rebuilt.
std::vector<SensorGrid::Placed> SensorGrid::place(double width) const {
    std::vector<Placed> out;
    if (!model_) return out;
    const int columns = AllSensorsModel::columns(width);
    // At a width of 320 two columns fit, each (320 - 8) / 2 = 156 wide.
    const double columnWidth =
        std::max(0.0, (width - AllSensorsModel::columnSpacing * (columns - 1)) / static_cast<double>(columns));
    const double line = std::ceil(lineHeight(Fonts::caption()));
    const double titleHeight = SectionTitle{QStringLiteral("X"), std::nullopt}.sizeHint().height();
    double top = AllSensorsModel::topSpace;
    for (const auto& section : model_->sections) {
        out.push_back({QRectF(0, top, width, titleHeight), nullptr, section.title});
        top += titleHeight + AllSensorsModel::rowSpacing;
        for (std::size_t i = 0; i < section.cells.size(); ++i) {
            const auto column = static_cast<double>(i % static_cast<std::size_t>(columns));
            const auto row = static_cast<double>(i / static_cast<std::size_t>(columns));
            out.push_back({QRectF(column * (columnWidth + AllSensorsModel::columnSpacing),
                                  top + row * (line + AllSensorsModel::rowSpacing), columnWidth, line),
                           &section.cells[i], {}});
        }
        // Rounded up, so a partly filled last row counts: 5 cells in 2 columns take (5 + 2 - 1) /
        // 2 = 3 rows.
        const auto rows = (section.cells.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
        top += static_cast<double>(rows) * (line + AllSensorsModel::rowSpacing);
    }
    return out;
}

void SensorGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const QFont font = Fonts::caption();
    const QRectF dirty = event->rect();
    // Only the cells in the part to paint are drawn: a long list scrolls cheaply.
    for (const Placed& placed : place(width())) {
        if (!placed.rect.intersects(dirty)) continue;
        // A placement without a cell is a section's title.
        if (!placed.cell) {
            SectionTitle{placed.title, std::nullopt}.paint(painter, placed.rect, appearance);
            continue;
        }
        const auto& cell = *placed.cell;
        // The value is measured first and the name gets what is left, less a gap of 4, so a long
        // name gives way to the temperature.
        const double valueWidth = std::min(textWidth(cell.value, font), placed.rect.width());
        drawTextLine(painter,
                     QRectF(placed.rect.right() - valueWidth, placed.rect.top(), valueWidth, placed.rect.height()),
                     cell.value, font, resolve(cell.color, appearance), Qt::AlignRight);
        const double nameWidth = std::max(0.0, placed.rect.width() - valueWidth - 4);
        drawTextLine(painter, QRectF(placed.rect.left(), placed.rect.top(), nameWidth, placed.rect.height()), cell.name,
                     font, resolve({ColorName::secondary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
    }
}

// The tooltip depends on the cell under the pointer, so it is looked up at the moment it is asked
// for. Over a title or a gap any shown tip is hidden, and the ignored event may pass on to the
// parent widget.
bool SensorGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const Placed& placed : place(width()))
            if (placed.cell && placed.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), plainToolTip(placed.cell->toolTip), this);
                return true;
            }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

AllSensors::AllSensors(Monitor& monitor, SettingsStore* settings, bool expanded, QWidget* parent)
    : QWidget(parent), monitor_(monitor), settings_(settings), expanded_(expanded) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toggle_ = new QToolButton();
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    toggle_->setCheckable(true);
    toggle_->setFont(Fonts::callout());
    toggle_->setFocusPolicy(Qt::StrongFocus);
    grid_ = new SensorGrid();
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    column->addWidget(grid_);
    // Held by hand: the demand follows both the window and the group's state.
    sampling_ = std::make_unique<SamplingModifier>(nullptr, monitor_, SampleParts::allSensors, true);
    // Connected only once the grid and the sampling exist, because setExpanded uses both.
    connect(toggle_, &QToolButton::toggled, this, &AllSensors::setExpanded);
    // The guarded pointer turns null when the widget is destroyed, so a late report does nothing.
    new WindowVisibilityReader(this, [self = QPointer<AllSensors>(this)](bool visible) {
        if (self) self->setOnScreen(visible);
    });
    // Starts closed whatever was asked for; the wanted state is applied when the window is first
    // reported visible.
    setExpanded(false);
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &AllSensors::refresh);
    if (settings_) settings_->observe(SettingsKeys::temperatureUnit, this, [this] { refresh(); });
}

// Defined here because destroying the unique_ptr needs the complete SamplingModifier, which the
// header only declares.
AllSensors::~AllSensors() = default;

void AllSensors::setOnScreen(bool visible) {
    // Stored before setExpanded, which already updates the demand from it.
    onScreen_ = visible;
    // Undoes what the user toggled during the last showing.
    if (visible) setExpanded(expanded_);
    updateDemand();
}

void AllSensors::setExpanded(bool expanded) {
    isExpanded_ = expanded;
    // Changing the button emits toggled, which enters this method again with the same value; by
    // then the button agrees and the nesting stops.
    if (toggle_->isChecked() != expanded) toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    grid_->setVisible(expanded);
    updateDemand();
}

void AllSensors::updateDemand() { sampling_->setVisible(onScreen_ && isExpanded_); }

void AllSensors::refresh() {
    const bool fahrenheit = settings_ && currentTemperatureUnit(*settings_) == TemperatureUnit::fahrenheit;
    // Assigning in place keeps the address the grid holds but invalidates pointers to the old
    // cells, so setModel has to follow in the same call.
    model_ = AllSensorsModel::make(monitor_.reading(), fahrenheit);
    toggle_->setText(model_.label);
    toggle_->setAccessibleName(model_.label);
    grid_->setModel(&model_);
}

} // namespace tavrick
