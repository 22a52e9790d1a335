/*
 * Draws a list of busiest apps from a ready-made model: a section title, then one icon row per app
 * or the empty text. The model's plan sets both the number of rows painted and the list's height.
 * Painting and accessibility take their rectangles from the same listRect() and slotRect(), so
 * what is read out lies where it is drawn.
 */
#include "Components/Culprits/CulpritTotalsView.h"

#include "Components/Processes/AppIcons.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <QPainter>
#include <QtMath>

namespace tavrick {

CulpritTotalsView::CulpritTotalsView(CulpritTotalsModel model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    announce();
}

// A new title or plan can change the height, so the layout is told as well as the painter.
void CulpritTotalsView::setModel(CulpritTotalsModel model) {
    model_ = std::move(model);
    announce();
    updateGeometry();
    update();
}

QRectF CulpritTotalsView::listRect() const {
    const double titleHeight = SectionTitle{model_.title, model_.trailing}.sizeHint().height();
    return QRectF(0, titleHeight + CulpritTotalsModel::spacing, width(),
                  model_.plan.height(CulpritTotalsModel::spacing));
}

void CulpritTotalsView::announce() {
    AccessibleView view = model_.accessibleView();
    // Computed from the current width at each call, so a resize needs no new announcement.
    view.itemRect = [this](int index) { return FixedRows::slotRect(listRect(), index, CulpritTotalsModel::spacing); };
    setAccessibleView(*this, std::move(view));
}

QSize CulpritTotalsView::sizeHint() const {
    const double titleHeight = SectionTitle{model_.title, model_.trailing}.sizeHint().height();
    // Rounded up so that a fractional height, say 121.5 to 122, does not cut the last row.
    return QSize(280,
                 qCeil(titleHeight + CulpritTotalsModel::spacing + model_.plan.height(CulpritTotalsModel::spacing)));
}

QSize CulpritTotalsView::minimumSizeHint() const {
    return QSize(160, sizeHint().height());
}

void CulpritTotalsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const SectionTitle title{model_.title, model_.trailing};
    title.paint(painter, QRectF(0, 0, width(), title.sizeHint().height()), appearance);
    const QRectF list = listRect();
    // The index is unchecked: plan.rows must not exceed rows.size().
    for (int i = 0; i < model_.plan.rows; ++i) {
        const CulpritTotalsModel::Row& row = model_.rows[static_cast<std::size_t>(i)];
        IconRow{appIcon(row.path), QString::fromStdString(row.name), row.value, std::nullopt, {}, 0}.paint(
            painter, FixedRows::slotRect(list, i, CulpritTotalsModel::spacing), appearance);
    }
    if (model_.plan.showsEmpty)
        // The empty text may use the blank rows under it rather than be cut
        // short in a narrow card.
        drawWrappedText(painter, list, model_.emptyText, Fonts::callout(), resolve({ColorName::secondary}, appearance),
                        FixedRows::rowHeight);
}

} // namespace tavrick
