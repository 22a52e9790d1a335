#include "Components/Rows/LinkButton.h"

#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"

#include <QEvent>
#include <QPointer>
#include "Components/Support/AccessibleView.h"

namespace tavrick {

namespace {

// The link's blue, that of the appearance of the window it stands in, drawn
// again when that window turns light or dark. A style sheet's palette(link)
// would be the application's, not the window's, and kept once polished.
class LinkTint : public QObject {
public:
    explicit LinkTint(QPushButton* button) : QObject(button), button_(button) {
        button->installEventFilter(this);
        follow();
        apply();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ParentChange:
            if (watched == button_) follow();
            apply();
            break;
        // The button's own palette is the style sheet's: the window's
        // change reaches its parent.
        case QEvent::PaletteChange:
        case QEvent::Show: apply(); break;
        default: break;
        }
        return false;
    }

private:
    void follow() {
        if (parent_) parent_->removeEventFilter(this);
        parent_ = button_->parentWidget();
        if (parent_) parent_->installEventFilter(this);
    }
    void apply() {
        const QWidget* context = button_->parentWidget() ? button_->parentWidget() : button_;
        const QColor color = resolve({ColorName::linkText}, appearanceOf(context));
        if (color == drawn_) return;
        drawn_ = color;
        button_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; }"
                                              "QPushButton:focus { text-decoration: underline; }")
                                   .arg(color.name()));
    }

    QPushButton* button_;
    QPointer<QWidget> parent_;
    QColor drawn_;
};

} // namespace

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(Fonts::caption());
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // Read as what it is, a link, that a reader can follow.
    AccessibleView reading = AccessibleView::element(QAccessible::Link, text);
    reading.press = [button] { button->click(); };
    setAccessibleView(*button, std::move(reading));
    // Return opens a link as Space does, wherever the button stands.
    button->setAutoDefault(true);
    // The blue of links, whatever the style draws flat buttons with.
    new LinkTint(button);
    return button;
}

QPushButton* makeSmallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Fonts::caption());
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace tavrick
