/*
 * Shows the router, internet and public address rows, a notice when internet checks are off, and
 * the speed test with its button. The constructor builds every child widget once; afterwards data
 * runs one way: a model signal or a settings change calls refresh(), which collects an Input, and
 * setInput() turns it into a ConnectionViewModel and writes that to the children. Parts without
 * content are hidden, not removed. Clicks go the other way, to the model's speed test or to the
 * settings.
 */
#include "ModuleViews/Network/ConnectionView.h"

#include "App/Settings/SettingsStore.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/TextBlock.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"
#include "Components/Support/BusyIndicator.h"
#include "MenuBar/StatusLabel.h"
#include "Models/Network/ConnectionChecksModifier.h"
#include "Models/Network/ConnectionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// One line of text in a font and a colour.
struct TextLine {
    QString text;
    bool caption = false;
    ThemeColor color{ColorName::primary};
    bool stretches = true;

    QFont font() const { return caption ? Fonts::caption() : Fonts::callout(); }
    QSizeF sizeHint() const { return {std::ceil(textWidth(text, font())), std::ceil(lineHeight(font()) + 2)}; }
    bool stretchesHorizontally() const { return stretches; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
        drawTextLine(painter, rect, text, font(), resolve(color, appearance));
    }
};

// A hairline across the view.
struct Divider {
    // The width is nominal, because the line stretches; only the height of 1 matters to the
    // layout.
    QSizeF sizeHint() const { return {10, 1}; }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), resolve({ColorName::separator}, appearance));
    }
};

// The cast is unchecked: the widget must have been created as a ComponentWidget of exactly this
// Component, or the behaviour is undefined. The fields are plain QWidget pointers, so the compiler
// cannot catch a mismatch; change a field's component type in the constructor and in setInput()
// together.
template <typename Component>
void set(QWidget* widget, Component component) {
    static_cast<ComponentWidget<Component>*>(widget)->setComponent(std::move(component));
}

// With `link` the button loses its frame and takes the palette's link colour, so it reads as part
// of the sentence beside it.
QPushButton* smallButton(QWidget* parent, bool link) {
    auto* button = new QPushButton(parent);
    button->setFont(Fonts::caption());
    button->setFlat(link);
    button->setCursor(Qt::PointingHandCursor);
    if (link) button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: palette(link); }"));
    return button;
}

} // namespace

ConnectionView::ConnectionView(ConnectionModel* model, SettingsStore* settings, QWidget* parent)
    : QWidget(parent), connection_(model), settings_(settings) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(ConnectionViewModel::spacing));
    title_ = new ComponentWidget<SectionTitle>(SectionTitle{}, this);
    router_ = new ComponentWidget<StatRow>(StatRow{}, this);
    internet_ = new ComponentWidget<StatRow>(StatRow{}, this);
    publicAddress_ = new ComponentWidget<StatRow>(StatRow{}, this);
    layout->addWidget(title_);
    layout->addWidget(router_);
    layout->addWidget(internet_);
    layout->addWidget(publicAddress_);

    checksOff_ = new QWidget(this);
    auto* off = new QHBoxLayout(checksOff_);
    off->setContentsMargins(0, 0, 0, 0);
    off->setSpacing(6);
    // The notice wraps rather than lose its end where the card is narrow
    // (the menu's detail panel).
    checksOffText_ = new QLabel(checksOff_);
    checksOffText_->setTextFormat(Qt::PlainText);
    checksOffText_->setWordWrap(true);
    checksOffText_->setFont(Fonts::caption());
    setTone(checksOffText_, ColorName::secondary);
    turnOn_ = smallButton(checksOff_, true);
    off->addWidget(checksOffText_, 1, Qt::AlignVCenter);
    off->addWidget(turnOn_, 0, Qt::AlignVCenter);
    layout->addWidget(checksOff_);
    // The relay is looked up at each click, so one set after this view was built still counts;
    // openSettings_ is used only when there is none.
    connect(turnOn_, &QPushButton::clicked, this, [this] {
        // Straight to the switch it is about, with the keyboard on it.
        if (const auto& openAt = StatusRelays::shared().openSettingsAt) openAt("internetChecks");
        else if (openSettings_) openSettings_();
    });

    layout->addWidget(new ComponentWidget<Divider>(Divider{}, this));

    auto* speed = new QHBoxLayout;
    speed->setContentsMargins(0, 0, 0, 0);
    speed->setSpacing(6);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // Both wrap: in the menu's detail panel the sentence in place of a
    // result is wider than the room beside the button.
    speedLine_ = new ComponentWidget<TextBlock>(TextBlock{}, this);
    speedDetail_ = new ComponentWidget<TextBlock>(TextBlock{}, this);
    lines->addWidget(speedLine_);
    lines->addWidget(speedDetail_);
    // The stretch of 1 gives the text the width that the spinner, the testing line and the button
    // leave, and the text wraps within it.
    speed->addLayout(lines, 1);
    spinner_ = new BusyIndicator(BusyIndicator::small, this);
    testing_ = new ComponentWidget<TextLine>(TextLine{}, this);
    testSpeed_ = smallButton(this, false);
    speed->addWidget(spinner_, 0, Qt::AlignTop);
    speed->addWidget(testing_, 0, Qt::AlignTop);
    speed->addWidget(testSpeed_, 0, Qt::AlignTop);
    layout->addLayout(speed);
    connect(testSpeed_, &QPushButton::clicked, this, [this] {
        // connection_ is a QPointer and turns null when the model is destroyed, after which a
        // click does nothing.
        if (connection_) connection_->runSpeedTest();
    });

    // Without a model there are no checks and no signals to follow, and checks_ stays null.
    if (model) {
        checks_ = new ConnectionChecksModifier(this, *model);
        // The braced list deduces a single pointer type, so a signal added here must have the same
        // signature as the others. Each one leads to the same full refresh.
        for (auto signal : {&ConnectionModel::routerChanged, &ConnectionModel::routerTripsChanged,
                            &ConnectionModel::internetTripsChanged, &ConnectionModel::publicAddressChanged,
                            &ConnectionModel::testsChanged, &ConnectionModel::isTestingChanged,
                            &ConnectionModel::speedToolMissingChanged})
            connect(model, signal, this, &ConnectionView::refresh);
    }
    if (settings) settings->observe(ConnectionModel::internetChecksKey, this, [this] { refresh(); });
    // Comes last because it writes to the child widgets, which must all exist by then.
    refresh();
}

ConnectionView::~ConnectionView() = default;

// Its height is fixed at its hint, and its notice and speed sentence wrap:
// the hint is the height they take at the width it has, not the height of
// their unwrapped lines, or the last line of a sentence is cut.
QSize ConnectionView::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Until the view has been given a size, width() is only a default and would yield a height for
    // the wrong width. Example: with a plain hint 120 high and wrapped text needing 150 at the
    // present width, the hint becomes 150; the larger of the two is taken, so it never falls below
    // the plain hint.
    if (testAttribute(Qt::WA_Resized) && width() > 0 && hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}

void ConnectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hint depends on the width, so the layout must ask for it again. A change of height alone
    // is left out: it is the layout's own answer to the hint and does not alter it.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

// Reads the whole state afresh instead of only what changed, so it does not matter which signal
// called it. When the model is gone, the input keeps its defaults.
void ConnectionView::refresh() {
    ConnectionViewModel::Input input;
    if (connection_) {
        input.router = connection_->router();
        input.routerTrips = connection_->routerTrips();
        input.internetTrips = connection_->internetTrips();
        input.publicAddress = connection_->publicAddress();
        input.tests = connection_->tests();
        input.isTesting = connection_->isTesting();
        input.speedToolMissing = connection_->speedToolMissing();
    }
    input.checksInternet = settings_ && settings_->boolean(ConnectionModel::internetChecksKey, false);
    setInput(input);
}

// Also works without a model. On a bound view, the next signal or settings change replaces what
// was given here.
void ConnectionView::setInput(const ConnectionViewModel::Input& input) {
    model_ = ConnectionViewModel::make(input);
    setAccessibleName(model_.title);
    set(title_, SectionTitle{model_.title, std::nullopt});
    set(router_, model_.router);
    router_->setAccessibleName(model_.router.label + QStringLiteral(" ") + model_.router.value);
    // Visibility follows the optionals, which are dereferenced only when they hold a value; a
    // hidden row keeps its old content until it is shown again.
    internet_->setVisible(model_.internet.has_value());
    publicAddress_->setVisible(model_.publicAddress.has_value());
    if (model_.internet) {
        set(internet_, *model_.internet);
        internet_->setAccessibleName(model_.internet->label + QStringLiteral(" ") + model_.internet->value);
    }
    if (model_.publicAddress) {
        set(publicAddress_, *model_.publicAddress);
        publicAddress_->setAccessibleName(model_.publicAddress->label + QStringLiteral(" ") + model_.publicAddress->value);
    }
    checksOff_->setVisible(model_.checksOff.has_value());
    if (model_.checksOff) checksOffText_->setText(*model_.checksOff);
    turnOn_->setText(model_.turnOn);
    turnOn_->setAccessibleName(model_.turnOn);

    set(speedLine_, TextBlock{model_.speedLine, Fonts::callout(),
                              model_.hasTest ? ThemeColor{ColorName::primary} : ThemeColor{ColorName::secondary}, true});
    speedLine_->setAccessibleName(model_.speedLine);
    speedDetail_->setVisible(model_.speedDetail.has_value());
    if (model_.speedDetail) set(speedDetail_, TextBlock{*model_.speedDetail, Fonts::caption(), {ColorName::secondary}, true});
    // The spinner and the testing line take turns with the button: while a test runs the button is
    // hidden, so a second test cannot be started from it.
    spinner_->setVisible(model_.isTesting);
    testing_->setVisible(model_.isTesting);
    set(testing_, TextLine{model_.testing, true, {ColorName::secondary}, false});
    testSpeed_->setVisible(!model_.isTesting);
    testSpeed_->setText(model_.testSpeed);
    testSpeed_->setToolTip(plainToolTip(model_.testSpeedHelp));
    // A reader reads the help as it is, not the markup the tooltip is drawn
    // from; told again only when it changes.
    if (testSpeed_->accessibleDescription() != model_.testSpeedHelp)
        testSpeed_->setAccessibleDescription(model_.testSpeedHelp);
    testSpeed_->setAccessibleName(model_.testSpeed);
}

} // namespace tavrick
