/*
 * Shows the core grid in a widget that sizes, paints and answers tooltips from a CoreGridModel.
 * CoreGrid::refresh() builds a new model from the monitor's reading and history and moves it into
 * the panel, which keeps the only copy. On a new model the panel asks for a new layout only if the
 * height changed, but it repaints either way.
 */
#include "ModuleViews/CPU/CoreGrid.h"

#include "App/Monitor/Monitor.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace tavrick {

// Paints only the tiles that the exposed region touches: a grid of many
// cores in a scrolled page costs what is on screen.
class CoreGridPanel : public QWidget {
public:
    explicit CoreGridPanel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const CoreGridModel& model() const { return model_; }
    void setModel(CoreGridModel model) {
        model_ = std::move(model);
        setAccessibleView(*this, AccessibleView::element(QAccessible::StaticText, model_.accessibleName()));
        // Before the first layout the width may still be 0, so the height is then taken at the
        // hint's 320. lastHeight_ starts at -1, which no height equals, so the first model always
        // reaches updateGeometry().
        const int height = heightForWidth(width() > 0 ? width() : sizeHint().width());
        if (height != lastHeight_) {
            lastHeight_ = height;
            updateGeometry();
        }
        update();
    }

    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    QSize minimumSizeHint() const override { return QSize(qCeil(CoreGridModel::minimumWidth()), 0); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Widths below the minimum are measured at the minimum, 64. Rounding up keeps the last row
        // from losing a fraction of a point, and the cap and the finite test keep qCeil() within
        // what an int holds.
        const double height = model_.height(std::max<double>(width, CoreGridModel::minimumWidth()));
        return std::isfinite(height) ? qCeil(std::min(height, 1'000'000.0)) : 0;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        model_.paint(painter, QRectF(rect()), QRectF(event->rect()), appearanceOf(this));
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QString text = model_.toolTipAt(QRectF(rect()), help->pos());
            // Between tiles the old tooltip is taken down, and the ignored event is left for a
            // parent widget to answer.
            if (text.isEmpty()) {
                QToolTip::hideText();
                event->ignore();
            } else {
                QToolTip::showText(help->globalPos(), plainToolTip(text), this);
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    CoreGridModel model_;
    int lastHeight_ = -1;
};

CoreGrid::CoreGrid(Monitor& monitor, QWidget* parent) : MonitorView(monitor, parent), panel_(new CoreGridPanel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    refreshNow();
}

const CoreGridModel& CoreGrid::model() const {
    return panel_->model();
}

void CoreGrid::refresh() {
    CoreGridModel model = CoreGridModel::make(monitor()->reading(), monitor()->history());
    setHasContent(model.isVisible);
    panel_->setModel(std::move(model));
}

} // namespace tavrick
