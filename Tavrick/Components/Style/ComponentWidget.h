#pragma once

#include "Components/Style/TextPainting.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace tavrick {

// A component is a value that knows its size and paints itself:
//   QSizeF sizeHint() const;
//   void paint(QPainter&, const QRectF&, Appearance) const;
// and may tell a tooltip for a point:
//   QString toolTipAt(QPointF point, QSizeF size) const;
// and what a screen reader reads of it, a label or a whole reading, with
// where a list's rows are painted at a size:
//   QString accessibilityLabel() const;
//   AccessibleView accessibleView() const;
//   std::vector<QRectF> rowRects(QSizeF size) const;
// Composite views paint components directly; ComponentWidget puts one on
// screen on its own.
template <typename Component>
class ComponentWidget : public QWidget {
public:
    explicit ComponentWidget(Component component = {}, QWidget* parent = nullptr)
        : QWidget(parent), component_(std::move(component)) {
        setAttribute(Qt::WA_TranslucentBackground);
        updatePolicy();
    }

    const Component& component() const { return component_; }
    void setComponent(Component component) {
        component_ = std::move(component);
        updatePolicy();
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        if constexpr (requires(double w) { component_.heightForWidth(w); }) {
            const double available = QWidget::width() > 0 ? QWidget::width() : component_.sizeHint().width();
            return QSize(qRound(component_.sizeHint().width()), qCeil(component_.heightForWidth(available)));
        }
        return component_.sizeHint().toSize();
    }
    bool hasHeightForWidth() const override {
        return requires(double w) { component_.heightForWidth(w); };
    }
    int heightForWidth(int width) const override {
        if constexpr (requires(double w) { component_.heightForWidth(w); })
            return qCeil(component_.heightForWidth(width));
        return QWidget::heightForWidth(width);
    }
    QSize minimumSizeHint() const override {
        const QSizeF hint = component_.sizeHint();
        QSize least = hint.toSize();
        if constexpr (requires { component_.stretchesHorizontally(); })
            if (component_.stretchesHorizontally()) least = QSize(0, qRound(hint.height()));
        // Text that wraps is never squeezed below the lines it takes at the
        // width its layout gave it, so a layout short of room grows its
        // window (or scrolls) rather than cut a sentence's last line.
        if constexpr (requires(double w) { component_.heightForWidth(w); })
            if (testAttribute(Qt::WA_Resized) && QWidget::width() > 0)
                least.setHeight(std::max(least.height(), heightForWidth(QWidget::width())));
        return least;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        component_.paint(painter, QRectF(rect()), appearanceOf(this));
    }

    // Its hint is its height at the width it has. Laid out at another width
    // (a button beside it appears), it tells its layout again, or the layout
    // keeps the height of the old width and cuts the lines it now wraps to.
    // Only a change of width asks, so the answer can't start it again.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if constexpr (requires(double w) { component_.heightForWidth(w); })
            if (event->size().width() != event->oldSize().width() && heightForWidth(width()) != height())
                updateGeometry();
    }

    bool event(QEvent* event) override {
        if constexpr (requires(QPointF p, QSizeF s) { component_.toolTipAt(p, s); }) {
            if (event->type() == QEvent::ToolTip) {
                auto* help = static_cast<QHelpEvent*>(event);
                const QString text = component_.toolTipAt(help->pos(), QSizeF(size()));
                if (text.isEmpty()) {
                    QToolTip::hideText();
                    event->ignore();
                } else {
                    QToolTip::showText(help->globalPos(), plainToolTip(text), this);
                }
                return true;
            }
        }
        return QWidget::event(event);
    }

private:
    void updatePolicy() {
        if constexpr (requires { component_.accessibleView(); }) {
            AccessibleView view = component_.accessibleView();
            if constexpr (requires(QSizeF s) { component_.rowRects(s); })
                view.itemRect = rowRectsFrom([this] { return component_.rowRects(QSizeF(size())); });
            setAccessibleView(*this, std::move(view));
        } else if constexpr (requires { component_.accessibilityLabel(); })
            setAccessibleView(*this, AccessibleView::element(QAccessible::StaticText, component_.accessibilityLabel()));
        bool stretches = false;
        if constexpr (requires { component_.stretchesHorizontally(); }) stretches = component_.stretchesHorizontally();
        QSizePolicy policy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHeightForWidth(hasHeightForWidth());
        setSizePolicy(policy);
    }

    Component component_;
};

} // namespace tavrick
