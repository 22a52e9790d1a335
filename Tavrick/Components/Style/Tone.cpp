/*
 * Keeps labels and button icons in the colour that a named tone resolves to where they stand. The
 * label setters store their wishes as dynamic properties, see that one event filter is installed
 * and call recolour, which reads the properties back and sets a link, a symbol or a palette.
 * Buttons get an IconTint child that holds the tone and the drawing function itself. Both ways run
 * again when the widget is shown, gets a new parent or has its palette changed, and both compare
 * first, so unchanged colours cost little.
 */
#include "Components/Style/Tone.h"

#include "Components/Style/SymbolIcons.h"
#include "Components/Support/AccessibleView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tavrick {

namespace {

// These properties are the whole state of a toned label: the setters write them, recolour reads
// them, and they go with the label.
constexpr const char* toneProperty = "tavrickTone";
constexpr const char* symbolProperty = "tavrickSymbol";
constexpr const char* sizeProperty = "tavrickSymbolSize";
constexpr const char* linkProperty = "tavrickLink";
constexpr const char* linkTitleProperty = "tavrickLinkTitle";

void recolour(QLabel* label) {
    const QVariant tone = label->property(toneProperty);
    if (!tone.isValid()) return;
    const ColorName name = static_cast<ColorName>(tone.toInt());
    // The parent is asked because the label's own palette carries the tone set below; a label
    // without a parent has only itself to ask.
    const QWidget* context = label->parentWidget() ? label->parentWidget() : label;
    const QVariant url = label->property(linkProperty);
    const QString symbol = label->property(symbolProperty).toString();
    // A symbol is a mark in its hue; a text in a hue is written in that
    // hue's text colour, which reads.
    const bool isText = symbol.isEmpty();
    const QColor color = resolve({isText ? textTone(name) : name}, appearanceOf(context));
    // A label that was given a link stays one: a later setTone changes only the link's colour.
    // Address and title are both escaped, so a quote or an angle bracket in them can't end the
    // tag.
    if (url.isValid()) {
        const QString text = QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                                 .arg(url.toString().toHtmlEscaped(), color.name(QColor::HexRgb),
                                      label->property(linkTitleProperty).toString().toHtmlEscaped());
        if (label->text() != text) label->setText(text);
        return;
    }
    if (!isText) {
        const int size = label->property(sizeProperty).toInt();
        const QString key = symbol + QLatin1Char('/') + color.name(QColor::HexArgb);
        if (label->property("tavrickSymbolDrawn").toString() == key) return;
        label->setProperty("tavrickSymbolDrawn", key);
        label->setPixmap(SymbolIcons::pixmap(symbol, color, size, label->devicePixelRatioF()));
        label->setFixedSize(size, size);
        return;
    }
    // A label inside a scroll view's viewport is drawn in the Text colour,
    // one inside a button (a tile) in ButtonText, any other in WindowText:
    // the tone is all three.
    constexpr QPalette::ColorRole roles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
    // All three roles have to match, since a palette change from outside may have replaced just
    // one of them.
    if (std::all_of(std::begin(roles), std::end(roles),
                    [&](QPalette::ColorRole role) { return label->palette().color(role) == color; }))
        return;
    QPalette palette = label->palette();
    // Without a colour group, setColor covers active, inactive and disabled alike, so a disabled
    // label keeps its tone.
    for (const QPalette::ColorRole role : roles) palette.setColor(role, color);
    // This raises PaletteChange, which leads back into recolour through the filter; the comparison
    // above ends that second round.
    label->setPalette(palette);
}

// Holds no state and works on whichever label is watched. It returns false so that the label still
// handles the event itself.
class ToneFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::PaletteChange:
        case QEvent::Show:
            if (auto* label = qobject_cast<QLabel*>(watched)) recolour(label);
            break;
        default: break;
        }
        return false;
    }
};

void watch(QLabel* label) {
    // The setters may be called again and again on one label; without this mark each call would
    // add another filter and another recolouring per event.
    if (label->property("tavrickToneWatched").toBool()) return;
    label->setProperty("tavrickToneWatched", true);
    label->installEventFilter(new ToneFilter(label));
}

constexpr const char* tintName = "tavrickIconTint";

// Draws a button's icon again in its tone when the button's colours change.
class IconTint : public QObject {
public:
    // The button owns this object as its child, so no caller keeps a pointer. The first icon is
    // drawn last, once the members are set.
    IconTint(QAbstractButton* button, ColorName tone, std::function<QIcon(const QColor&)> draw)
        : QObject(button), button_(button), tone_(tone), draw_(std::move(draw)) {
        setObjectName(QLatin1String(tintName));
        button->installEventFilter(this);
        redraw();
    }
    void set(ColorName tone, std::function<QIcon(const QColor&)> draw) {
        tone_ = tone;
        draw_ = std::move(draw);
        // An invalid colour equals no resolved one, so the icon is drawn anew even if the tone
        // gives the same colour: `draw` may have changed.
        drawn_ = QColor();
        redraw();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::PaletteChange:
        case QEvent::Show: redraw(); break;
        default: break;
        }
        return false;
    }

private:
    void redraw() {
        // The same choice of context as for labels in recolour.
        const QWidget* context = button_->parentWidget() ? button_->parentWidget() : button_;
        const QColor color = resolve({tone_}, appearanceOf(context));
        if (color == drawn_) return;
        drawn_ = color;
        button_->setIcon(draw_(color));
    }

    QAbstractButton* button_;
    ColorName tone_;
    // Called on later events for as long as the button lives, so whatever it captures has to last
    // that long.
    std::function<QIcon(const QColor&)> draw_;
    QColor drawn_;
};

} // namespace

void setTintedIcon(QAbstractButton* button, ColorName tone, std::function<QIcon(const QColor&)> draw) {
    // Not a meta-object of its own: found by its name.
    if (auto* tint = button->findChild<QObject*>(QLatin1String(tintName), Qt::FindDirectChildrenOnly))
        static_cast<IconTint*>(tint)->set(tone, std::move(draw));
    else
        new IconTint(button, tone, std::move(draw));
}

void setTone(QLabel* label, ColorName tone) {
    // Stored before recolour runs, which does nothing for a label without a tone.
    label->setProperty(toneProperty, static_cast<int>(tone));
    watch(label);
    recolour(label);
}

// `size` is the side of a square in device-independent pixels, and the label is fixed to it. An
// empty symbol makes recolour treat the label as text.
void setSymbol(QLabel* label, const QString& symbol, ColorName tone, int size) {
    label->setProperty(toneProperty, static_cast<int>(tone));
    label->setProperty(symbolProperty, symbol);
    label->setProperty(sizeProperty, size);
    // A symbol stands beside the text it goes with (a title, a row's name).
    setAccessibleView(*label, AccessibleView::decoration());
    watch(label);
    recolour(label);
}

void setLink(QLabel* label, const QString& url, const QString& title, ColorName tone) {
    // Set ahead of the text, so that Qt reads the anchor as markup without having to guess the
    // format.
    label->setTextFormat(Qt::RichText);
    label->setProperty(toneProperty, static_cast<int>(tone));
    label->setProperty(linkProperty, url);
    label->setProperty(linkTitleProperty, title);
    watch(label);
    recolour(label);
}

} // namespace tavrick
