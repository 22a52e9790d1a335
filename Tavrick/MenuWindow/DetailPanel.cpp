#include "MenuWindow/DetailPanel.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/ChartInspectorOverlay.h"
#include "Style/ThemeColor.h"
#include "Components/Style/Palette.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/KeyboardReading.h"
#include "MenuWindow/WindowShape.h"
#include "ModuleViews/MonitorChartContext.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

namespace tavrick {

namespace {

constexpr double cornerRadius = 14;
constexpr int contentPadding = 10;

std::vector<ScreenArea> systemScreens() {
    std::vector<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back({screen->geometry(), screen->availableGeometry()});
    return areas;
}

} // namespace

DetailPanel::DetailPanel(Monitor& live, Environment environment)
    : QWidget(nullptr, WindowShape::floatingFlags() | Qt::WindowDoesNotAcceptFocus),
      live_(&live), environment_(std::move(environment)), timer_(new QTimer(this)), scroll_(new QScrollArea(this)) {
    if (!environment_.details) environment_.details = placeholderModuleDetails();
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowShape::prepare(this);
    setFocusPolicy(Qt::NoFocus);
    //: The accessible name of the floating panel with a module's details.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Window, tr("Details")));
    setWindowTitle(tr("Details"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // place() sizes the panel; the layout leaves the window's limits alone.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    // The keys no control of the details took, while the keyboard is in the
    // panel: Left and Escape leave it (before the scroll view takes Left to
    // scroll), Shift+F10 and Return act on the control in focus.
    scroll_->installEventFilter(this);
    auto* holder = new WindowBackdrop;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    scroll_->setWidget(holder);
    holder->setAutoFillBackground(false);
    // Right goes into any module's details, to read what they show as well
    // as to work their controls. The ring is the accent at full strength,
    // as on the menu's cards: 3:1 and more on a card in both appearances.
    reading_ = new KeyboardReading(*holder, [this] { return resolve(Palette::accent, appearanceOf(this)); });
    scroll_->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    // Pointing at a chart of the details shows its values within the panel,
    // an app's CPU time as a share of this whole machine.
    ChartInspectorOverlay::install(this);
    showMachineToCharts(this, live);
    resize(detailPanelWidth, 300);
    timer_->setInterval(pollInterval);
    connect(timer_, &QTimer::timeout, this, &DetailPanel::tick);
}

DetailPanel::~DetailPanel() = default;

double DetailPanel::now() const {
    if (environment_.now) return environment_.now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QPoint DetailPanel::pointer() const { return environment_.pointer ? environment_.pointer() : QCursor::pos(); }

std::optional<QRect> DetailPanel::availableArea() const {
    const std::vector<ScreenArea> screens = environment_.screens ? environment_.screens() : systemScreens();
    const QPoint centre = menu_ ? menu_->frameGeometry().center() : QPoint();
    if (auto screen = screenAt(screens, centre)) return screen->available;
    return std::nullopt;
}

void DetailPanel::registerCard(Module module, QWidget* card) {
    for (auto& [known, widget] : cards_)
        if (known == module) {
            widget = card;
            return;
        }
    cards_.emplace_back(module, card);
}

void DetailPanel::unregisterCards() { cards_.clear(); }

void DetailPanel::start() {
    if (running_) return;
    running_ = true;
    if (environment_.polls) timer_->start();
}

void DetailPanel::stop() {
    timer_->stop();
    running_ = false;
    hidePanel();
    rule_.reset();
}

void DetailPanel::showForKeyboard(std::optional<Module> module) {
    if (!module) {
        // Only what the keyboard showed goes with it: a panel the pointer
        // opened stays for the pointer to close.
        if (keyboardAt_) hidePanel();
        return;
    }
    if (!running_) return;
    const bool keyboardShowed = keyboardAt_.has_value();
    // Set before the panel shows: where the platform gives a window the
    // focus as it shows, the menu window asks at once whether the keyboard
    // showed the panel, to take the focus back for the card.
    keyboardAt_ = pointer();
    if (rule_.shown() != module || !isVisible()) showModule(*module);
    if (rule_.shown() != module) {
        // The card can't be seen: no other card's details stand for it.
        if (keyboardShowed)
            hidePanel();
        else
            keyboardAt_.reset();
        return;
    }
    // A leaving the pointer began before is forgotten: once it moves, it
    // gets the whole delay.
    rule_.reset();
    rule_.setShown(module);
}

bool DetailPanel::takeKeyboard(Module module) {
    if (!running_ || !isVisible() || rule_.shown() != module) return false;
    reading_->update();
    QWidget* first = firstControl();
    if (!first) return false;
    // The pointer polls leave the panel alone until the pointer moves, as
    // for a card the keyboard is on.
    keyboardAt_ = pointer();
    rule_.reset();
    rule_.setShown(module);
    // Set before the window takes the focus: the menu window, losing it,
    // asks whether the keyboard went into the panel.
    keyboardFrom_ = module;
    setAcceptsFocus(true);
    first->setFocus(Qt::TabFocusReason);
    activateWindow();
    return true;
}

QWidget* DetailPanel::firstControl() const {
    if (!content_) return nullptr;
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain())
        if (content_->isAncestorOf(widget) && widget->isVisibleTo(content_) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    return nullptr;
}

void DetailPanel::setAcceptsFocus(bool accepts) {
    // On the platform window only: changing the widget's flags would hide
    // and show the panel again.
    if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

void DetailPanel::giveKeyboardBack(bool stays) {
    if (!keyboardFrom_) return;
    const Module module = *keyboardFrom_;
    keyboardFrom_.reset();
    setAcceptsFocus(false);
    if (stays) keyboardAt_ = pointer();
    if (onKeyboardBack) onKeyboardBack(module);
}

bool DetailPanel::leavesOn(const QKeyEvent& key) const {
    if (!keyboardFrom_) return false;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (key.key() == Qt::Key_Escape || key.key() == Qt::Key_Left);
}

void DetailPanel::keyPressEvent(QKeyEvent* event) {
    if (leavesOn(*event)) {
        event->accept();
        giveKeyboardBack(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DetailPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !keyboardFrom_) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // From a button only Left leaves: its other keys are its own.
    if (leavesOn(*key) && (watched == scroll_ || key->key() == Qt::Key_Left)) {
        event->accept();
        giveKeyboardBack(true);
        return true;
    }
    if (watched != scroll_) return QWidget::eventFilter(watched, event);
    QWidget* focus = focusWidget();
    if (!focus || !content_ || !content_->isAncestorOf(focus)) return QWidget::eventFilter(watched, event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Shift+F10 that no control took opens the context menu of the control
    // in focus, as the menu key does.
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        const QPoint centre = focus->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, focus->mapToGlobal(centre));
        QCoreApplication::sendEvent(focus, &menu);
        event->accept();
        return true;
    }
    // Down or Up that a control passed on (a list at its end) goes on to
    // the element after or before it.
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && modifiers == Qt::NoModifier) {
        reading_->step(*focus, key->key() == Qt::Key_Down);
        event->accept();
        return true;
    }
    // Return presses a button in focus as Space does, whatever kind it is.
    auto* button = qobject_cast<QAbstractButton*>(focus);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier && button &&
        button->isEnabled()) {
        button->click();
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !keyboardFrom_ || isActiveWindow()) return;
    // The keyboard went elsewhere by other means than its keys: to the menu
    // (a click on it), which keeps it; to another application, which closes
    // the menu as it closes a popup.
    QWidget* active = QApplication::activeWindow();
    const bool toMenu = menu_ && active == menu_;
    keyboardFrom_.reset();
    setAcceptsFocus(false);
    if (!toMenu && onFocusLost) onFocusLost();
}

std::optional<QRect> DetailPanel::cardRect(const QWidget* card) {
    if (!card || !card->isVisible() || !card->window()->isVisible()) return std::nullopt;
    QRect rect = card->rect();
    for (const QWidget* parent = card->parentWidget(); parent; parent = parent->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
        if (!area) continue;
        const QWidget* viewport = area->viewport();
        rect = rect.intersected(QRect(card->mapFrom(viewport, QPoint(0, 0)), viewport->size()));
        if (rect.isEmpty()) return std::nullopt;
    }
    return QRect(card->mapToGlobal(rect.topLeft()), rect.size());
}

void DetailPanel::tick() {
    if (isVisible() && now() - placed_ > replaceEvery) place();
    const QPoint at = pointer();
    // A pointer resting where it was leaves the keyboard's choice alone,
    // wherever it rests.
    if (keyboardAt_) {
        if (at == *keyboardAt_) return;
        keyboardAt_.reset();
    }
    std::vector<DetailFollowRule::Card> cards;
    cards.reserve(cards_.size());
    for (const auto& [module, widget] : cards_)
        if (widget) cards.push_back({module, cardRect(widget)});
    const std::optional<QRect> panel = isVisible() ? std::optional(frameGeometry()) : std::nullopt;
    const DetailFollowRule::Step step = rule_.step(at, panel, cards, now());
    switch (step.kind) {
    case DetailFollowRule::Step::Kind::none:
        break;
    case DetailFollowRule::Step::Kind::show:
        showModule(step.module);
        break;
    case DetailFollowRule::Step::Kind::hide:
        hidePanel();
        break;
    }
}

void DetailPanel::showModule(Module module) {
    QWidget* card = nullptr;
    for (const auto& [known, widget] : cards_)
        if (known == module) card = widget;
    const std::optional<QRect> rect = cardRect(card);
    if (!rect || !live_) return;
    if (!menu_) menu_ = card->window();
    const bool changed = rule_.shown() != module;
    // The pointer takes the panel to another card: the keyboard goes back
    // to its own before the control it stood on goes.
    if (changed) giveKeyboardBack(false);
    delete content_;
    content_ = environment_.details(module, *live_).release();
    if (content_) {
        scroll_->widget()->layout()->addWidget(content_);
        // A button takes Left to move to the button beside it; in the
        // panel, Left leaves it as it leaves a submenu.
        for (QAbstractButton* button : content_->findChildren<QAbstractButton*>()) button->installEventFilter(this);
    }
    rule_.setShown(module);
    cardTop_ = rect->top();
    // The panel becomes active only when the keyboard goes into it, so it
    // takes the menu window's appearance rather than waiting to be activated.
    if (menu_) setPalette(menu_->palette());
    place();
    QWidget::show();
    WindowShape::bringForward(this, false);
    if (changed) emit shownChanged(module);
}

void DetailPanel::hidePanel() {
    keyboardAt_.reset();
    // The keyboard goes back to the card, unless the menu hides with the
    // panel, taking the focus with it.
    if (running_)
        giveKeyboardBack(false);
    else if (keyboardFrom_) {
        keyboardFrom_.reset();
        setAcceptsFocus(false);
    }
    QWidget::hide();
    // The details stop drawing and reading once they go.
    delete content_;
    content_ = nullptr;
    const bool was = rule_.shown().has_value();
    rule_.setShown(std::nullopt);
    if (was) emit shownChanged(std::nullopt);
}

void DetailPanel::place() {
    QLayout* column = scroll_->widget()->layout();
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(detailPanelWidth)
                                                   : column->totalSizeHint().height();
    const QRect menu = menu_ ? menu_->frameGeometry() : QRect();
    const QRect wanted = detailPanelFrame(menu, cardTop_, height, availableArea());
    if (!isVisible() || detailPanelMoves(geometry(), wanted)) setGeometry(wanted);
    placed_ = now();
}

void DetailPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WindowShape::apply(this, cornerRadius);
}

void DetailPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const QColor background = resolve({ColorName::panelBackground}, appearance);
    // Cut to its shape, the window's corners are outside it: fill them too,
    // so that the rounded edge blends into the same colour.
    if (WindowShape::isShaped(this)) painter.fillRect(rect(), background);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, background);
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25, cornerRadius - 0.25);
    painter.setPen(QPen(resolve({ColorName::separator}, appearance), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
}

} // namespace tavrick
