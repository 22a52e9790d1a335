#include "MenuWindow/MenuWindow.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Style/ThemeColor.h"
#include "Components/Style/Tone.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/FocusRingedButton.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuWindow/FrozenCards.h"
#include "MenuWindow/ModuleCardView.h"
#include "MenuWindow/RemoteMacCard.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Models/Remote/WatchedMacs.h"
#include "MenuWindow/WindowShape.h"
#include "MenuWindow/SystemMonitorLauncher.h"
#include "Models/Network/TrafficSamplingModifier.h"
#include "Support/Log.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <malloc.h>

namespace tavrick {

namespace {

// The footer: its buttons on a light fill in a rounded rectangle.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, resolve({ColorName::quaternary, 0.5}, appearanceOf(this)));
    }
};

// The footer's fill as it shows over the window: what its buttons' focus
// ring stands on.
QColor footerGround(const QWidget* widget) {
    const Appearance appearance = appearanceOf(widget);
    const QColor fill = resolve({ColorName::quaternary, 0.5}, appearance);
    const QColor under = resolve({ColorName::panelBackground}, appearance);
    const float a = fill.alphaF();
    return QColor::fromRgbF(fill.redF() * a + under.redF() * (1 - a), fill.greenF() * a + under.greenF() * (1 - a),
                            fill.blueF() * a + under.blueF() * (1 - a));
}

// A footer symbol, sharp at the usual scales.
QIcon symbolIcon(const QString& symbol, const QColor& color) {
    QIcon icon;
    for (double scale : {1.0, 2.0, 3.0}) icon.addPixmap(SymbolIcons::pixmap(symbol, color, 16, scale));
    return icon;
}

// A transparent scroll view for the cards.
QScrollArea* makeScrollArea(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // The scroll view fills what it holds with the palette's colour: the
    // content paints its own ground.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

MenuWindow::MenuWindow(Monitor& live, const MenuBarConfiguration& configuration, Environment environment)
    : QWidget(nullptr, WindowShape::floatingFlags()), live_(live),
      configuration_(configuration), environment_(std::move(environment)) {
    WindowShape::prepare(this);
    setFixedWidth(menuWindowWidth);
    //: The accessible name and title of the window a click on a status item opens.
    setWindowTitle(tr("Tavrick"));
    // Read as the window it is, not as a pane of filler.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Window, tr("Tavrick")));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    // The window is sized and placed by hand (fitSize()); a layout that set
    // its minimum size would ask the platform again on every change.
    column_->setSizeConstraint(QLayout::SetNoConstraint);

    progress_ = new QWidget;
    progress_->setMinimumHeight(120);
    progress_->setFixedWidth(menuWindowWidth - 2 * padding);
    auto* progressLayout = new QHBoxLayout(progress_);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    //: The accessible name of the progress shown before the first reading.
    bar->setAccessibleName(tr("Waiting for the first reading"));
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    column_->addWidget(progress_);

    //: Shown in the menu window when the user removed every module from it.
    noCards_ = new QLabel(tr("No cards: choose them in Settings ▸ Menu Bar."));
    noCards_->setTextFormat(Qt::PlainText);
    noCards_->setWordWrap(true);
    noCards_->setAlignment(Qt::AlignCenter);
    noCards_->setFont(Fonts::callout());
    noCards_->setMinimumHeight(60);
    noCards_->setFixedWidth(menuWindowWidth - 2 * padding);
    // A sentence to read: the secondary colour, never fainter.
    setTone(noCards_, ColorName::secondary);
    column_->addWidget(noCards_);

    cardsHolder_ = new WindowBackdrop;
    auto* cardColumn = new QVBoxLayout(cardsHolder_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(spacing);
    cardColumn->setAlignment(Qt::AlignTop);
    scroll_ = makeScrollArea(cardsHolder_);
    scroll_->setFixedWidth(menuWindowWidth - 2 * padding);
    column_->addWidget(scroll_);

    footer_ = new FooterBar;
    auto* buttons = new QHBoxLayout(footer_);
    buttons->setContentsMargins(14, 8, 14, 8);
    buttons->setSpacing(0);
    //: The menu footer's button that opens the dashboard.
    QToolButton* dashboard = footerButton(QStringLiteral("rectangle.grid.2x2"), tr("Dashboard"));
    //: The menu footer's button that opens the desktop's own system monitor.
    systemMonitorButton_ = footerButton(QStringLiteral("waveform.path.ecg"), tr("System Monitor"));
    //: The menu footer's button that opens the settings window.
    QToolButton* settings = footerButton(QStringLiteral("gearshape"), tr("Settings…"));
    //: The menu footer's button that ends the application.
    QToolButton* quitButton = footerButton(QStringLiteral("power"), tr("Quit Tavrick"));
    connect(dashboard, &QToolButton::clicked, this, [this] { openDashboard(QStringLiteral("overview")); });
    connect(systemMonitorButton_, &QToolButton::clicked, this, &MenuWindow::openSystemMonitor);
    connect(settings, &QToolButton::clicked, this, &MenuWindow::openSettings);
    connect(quitButton, &QToolButton::clicked, this, &MenuWindow::quit);
    buttons->addWidget(dashboard);
    buttons->addStretch();
    buttons->addWidget(systemMonitorButton_);
    buttons->addStretch();
    buttons->addWidget(settings);
    buttons->addStretch();
    buttons->addWidget(quitButton);
    footer_->setFixedWidth(menuWindowWidth - 2 * padding);
    column_->addWidget(footer_);

    systemMonitor_ = environment_.systemMonitor ? *environment_.systemMonitor
                                                : SystemMonitorLauncher::find(SystemMonitorLauncher::dataFolders());
    // Where no system monitor is installed the button is not there at all.
    systemMonitorButton_->setVisible(systemMonitor_.has_value());

    DetailPanel::Environment panelEnvironment = environment_.panel;
    if (!panelEnvironment.screens) panelEnvironment.screens = environment_.screens;
    if (!panelEnvironment.pointer) panelEnvironment.pointer = environment_.pointer;
    if (!panelEnvironment.now) panelEnvironment.now = environment_.now;
    panel_ = std::make_unique<DetailPanel>(live_, std::move(panelEnvironment));
    panel_->setMenuWindow(this);
    connect(panel_.get(), &DetailPanel::shownChanged, this, [this](std::optional<Module> shown) {
        for (ModuleCardFrame* card : cards_) card->setHighlighted(shown == card->module());
    });
    panel_->onKeyboardBack = [this](Module module) {
        // Back from the details to the card they belong to; the card keeps
        // the focus the window had, so its coming back shows nothing anew.
        if (!isVisible()) return;
        for (ModuleCardFrame* card : cards_)
            if (card->module() == module) card->setFocus(Qt::ActiveWindowFocusReason);
        activateWindow();
    };
    panel_->onFocusLost = [this] {
        // Another application took the focus from the details: the menu
        // closes as it does when it loses the focus itself.
        if (!isVisible()) return;
        hiddenAt_ = now();
        hide();
    };

    // Held only while the window is shown: its visibility decides, not a reader.
    sampling_ = new SamplingModifier(nullptr, live_, {}, true);
    sampling_->setParent(this);

    // A tick tells of its reading and of its history one after the other:
    // the cards are brought up to date once, after both.
    const auto changed = [this] { scheduleRefresh(); };
    connect(&live_, &Monitor::readingChanged, this, changed);
    connect(&live_, &Monitor::historyChanged, this, changed);
    connect(&live_, &Monitor::factsChanged, this, changed);
    connect(&configuration_, &MenuBarConfiguration::layoutChanged, this, [this] { buildCards(); });
    if (environment_.settings) environment_.settings->observe(SettingsKeys::temperatureUnit, this, changed);
    if (environment_.watched)
        connect(environment_.watched, &WatchedMacs::watchedChanged, this, &MenuWindow::buildRemoteCards);

    buildRemoteCards();
    buildCards();
}

MenuWindow::~MenuWindow() {
    // The window closing as it goes takes the focus from a card: the cards
    // tell this window no more.
    for (ModuleCardFrame* card : cards_) {
        card->onKeyboardFocus = nullptr;
        card->onFocusLeft = nullptr;
        card->onEnterDetails = nullptr;
    }
    panel_->onKeyboardBack = nullptr;
    panel_->onFocusLost = nullptr;
    // The panel goes first: it holds pointers to the cards.
    panel_.reset();
}

void MenuWindow::scheduleRefresh() {
    if (!isVisible() || refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        if (isVisible()) refresh();
    });
}

void MenuWindow::buildRemoteCards() {
    delete remoteWatch_;
    remoteWatch_ = new QObject(this);
    for (RemoteMacCard* card : remoteCards_) delete card;
    remoteCards_.clear();
    // Went with the object that held them, releasing their demands.
    remoteSampling_.clear();
    if (environment_.watched) {
        for (const auto& link : environment_.watched->watched()) {
            WatchedMacLink* mac = link.get();
            auto* card = new RemoteMacCard(*mac, cardsHolder_);
            card->onActivate = [this](WatchedMacLink& activated) {
                const QUuid id = QUuid::fromString(QString::fromStdString(activated.id()));
                panel_->stop();
                hide();
                if (environment_.actions.openWatchedMac) environment_.actions.openWatchedMac(id);
            };
            remoteCards_.push_back(card);
            // The machine is asked for its temperatures (the card's hottest
            // ring) on its own monitor, never the frozen copy; not fast.
            auto* sensors = new SamplingModifier(nullptr, mac->monitor(), SampleParts::sensors, false);
            sensors->setParent(remoteWatch_);
            remoteSampling_.push_back(sensors);
            for (auto signal : {&WatchedMacLink::statusChanged, &WatchedMacLink::helloChanged,
                                &WatchedMacLink::recordChanged})
                connect(mac, signal, remoteWatch_, [this] { scheduleRefresh(); });
            connect(&mac->monitor(), &Monitor::readingChanged, remoteWatch_, [this] { scheduleRefresh(); });
        }
    }
    placeRemoteCards();
    layoutStale_ = true;
    refresh();
    followRemoteDemands(isVisible());
}

void MenuWindow::followRemoteDemands(bool windowShown) {
    // A watched machine is asked for its temperatures only while its card
    // can be seen: the window shown, and the cards in it (not the sentence
    // that stands for them when the menu has no module).
    const bool shown = windowShown && content_ == Content::cards;
    for (SamplingModifier* sensors : remoteSampling_) sensors->setVisible(shown);
}

void MenuWindow::placeRemoteCards() {
    for (RemoteMacCard* card : remoteCards_) {
        cardsHolder_->layout()->removeWidget(card);
        cardsHolder_->layout()->addWidget(card);
    }
    orderFocus();
}

std::vector<QWidget*> MenuWindow::focusOrder() const {
    // As the menu reads: the modules' cards, the watched machines' cards,
    // then the footer's buttons, left to right.
    std::vector<QWidget*> order(cards_.begin(), cards_.end());
    order.insert(order.end(), remoteCards_.begin(), remoteCards_.end());
    for (QToolButton* button : footer_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) order.push_back(button);
    return order;
}

void MenuWindow::orderFocus() {
    // The cards are made after the footer, and again whenever they change:
    // left to the order they were made in, Tab would start at the footer.
    const std::vector<QWidget*> order = focusOrder();
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // A screen reader reads the cards in the order of their holder's
    // children: last raised, last read, as they stand.
    for (QWidget* card : order)
        if (card->parentWidget() == cardsHolder_) card->raise();
}

double MenuWindow::now() const {
    if (environment_.now) return environment_.now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<ScreenArea> MenuWindow::screens() const {
    if (environment_.screens) return environment_.screens();
    std::vector<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back({screen->geometry(), screen->availableGeometry()});
    return areas;
}

QToolButton* MenuWindow::footerButton(const QString& symbol, const QString& help) {
    auto* button = new FocusRingedButton<QToolButton>;
    button->setRingGround([button] { return footerGround(button); });
    button->setAutoRaise(true);
    button->setFixedSize(28, 22);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setProperty("symbol", symbol);
    button->setFocusPolicy(Qt::StrongFocus);
    const QColor color = resolve({ColorName::secondary}, appearanceOf(this));
    button->setIcon(symbolIcon(symbol, color));
    return button;
}

std::vector<ModuleCardFrame*> MenuWindow::cards() const { return cards_; }

bool MenuWindow::hasSystemMonitorButton() const { return systemMonitor_.has_value(); }

int MenuWindow::cardsLimit() const {
    const std::vector<ScreenArea> areas = screens();
    const QPoint at = openedAt_.value_or(frameGeometry().center());
    std::optional<QRect> available;
    if (auto screen = screenAt(areas, at)) available = screen->available;
    return cardsHeightLimit(environment_.cardsLimit, available);
}

void MenuWindow::buildCards() {
    std::vector<Module> modules = configuration_.layout().menuModules();
    const bool same = modules == modules_ && !cards_.empty();
    if (!same) {
        modules_ = std::move(modules);
        panel_->stop();
        panel_->unregisterCards();
        for (ModuleCardFrame* card : cards_) delete card;
        cards_.clear();
        for (Module module : modules_) {
            auto* card = new ModuleCardFrame(module, cardsHolder_);
            card->onActivate = [this](Module m) { cardActivated(m); };
            const auto showDetails = [this, card](Module m) {
                // The card scrolls into sight first, as Tab scrolls it: the
                // panel stands level with where the card stays.
                scroll_->ensureWidgetVisible(card);
                panel_->showForKeyboard(m);
            };
            card->onKeyboardFocus = showDetails;
            card->onFocusLeft = [this](Module) {
                // Only the focus moving within the menu counts: to another
                // card, whose focus swaps the details; to anything else, which
                // puts them away. The window losing the focus closes anyway.
                const auto to = std::find(cards_.begin(), cards_.end(), focusWidget());
                if (to == cards_.end()) panel_->showForKeyboard(std::nullopt);
            };
            card->onEnterDetails = [this, showDetails](Module m) {
                // The card the menu opened on shows no details yet (a click
                // on the status item must not show them to the pointer):
                // Right shows them first, then goes in if they hold a control.
                const bool showing = !panel_->isShownForKeyboard();
                if (showing) showDetails(m);
                return panel_->takeKeyboard(m) || (showing && panel_->isShownForKeyboard());
            };
            cardsHolder_->layout()->addWidget(card);
            cards_.push_back(card);
            panel_->registerCard(module, card);
        }
        if (isVisible()) panel_->start();
        placeRemoteCards();
        layoutStale_ = true;
    }
    sampling_->setParts(menuSampleParts(modules_), true);
    const bool wantsTraffic = std::find(modules_.begin(), modules_.end(), Module::network) != modules_.end();
    if (wantsTraffic && !trafficSampling_ && environment_.traffic) {
        trafficSampling_ = new TrafficSamplingModifier(nullptr, *environment_.traffic, false);
        trafficSampling_->setParent(this);
        trafficSampling_->setVisible(isVisible());
    } else if (!wantsTraffic && trafficSampling_) {
        delete trafficSampling_;
        trafficSampling_ = nullptr;
    }
    refresh();
}

void MenuWindow::refresh() {
    CardInput input;
    input.reading = frozen_ ? &frozen_->reading : &live_.reading();
    input.facts = frozen_ ? &frozen_->facts : &live_.facts();
    input.history = frozen_ ? &frozen_->recent : &live_.history();
    input.fahrenheit = environment_.settings &&
                       currentTemperatureUnit(*environment_.settings) == TemperatureUnit::fahrenheit;
    bool resized = false;
    for (ModuleCardFrame* card : cards_) {
        const int before = card->view()->contentHeight();
        card->setInput(input);
        resized = resized || card->view()->contentHeight() != before;
    }
    for (RemoteMacCard* card : remoteCards_) resized = card->refresh(input.fahrenheit) || resized;
    updateContent(resized);
}

void MenuWindow::updateContent(bool resized) {
    Content content = Content::cards;
    if (!(frozen_ ? frozen_->reading : live_.reading()))
        content = Content::progress;
    else if (modules_.empty())
        // Watched machines alone make no menu: their cards stand after the
        // modules' and go with them.
        content = Content::noCards;
    // Most ticks change values only: the window keeps its layout.
    if (content == content_ && !resized && !layoutStale_) return;
    layoutStale_ = false;
    content_ = content;
    progress_->setVisible(content == Content::progress);
    noCards_->setVisible(content == Content::noCards);
    scroll_->setVisible(content == Content::cards);
    followRemoteDemands(isVisible());
    fitSize();
}

void MenuWindow::fitSize() {
    // The cards' natural height, measured afresh: a card whose lines came or
    // went has not told its layouts yet.
    int natural = 0;
    for (ModuleCardFrame* card : cards_) {
        card->contentLayout()->invalidate();
        natural += card->sizeHint().height();
    }
    for (RemoteMacCard* card : remoteCards_) natural += card->sizeHint().height();
    const std::size_t shown = cards_.size() + remoteCards_.size();
    if (shown > 1) natural += spacing * static_cast<int>(shown - 1);
    cardsHolder_->layout()->invalidate();
    const auto [height, scrolls] = cardsViewHeight(natural, cardsLimit());
    scrolls_ = content_ == Content::cards && scrolls;
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (scroll_->height() != height || scroll_->minimumHeight() != height) scroll_->setFixedHeight(height);
    column_->activate();
    const QSize wanted = column_->totalSizeHint();
    if (wanted == size()) return;
    if (isVisible())
        // Grown or shrunk while open: placed again from the same point, so
        // a window above a bottom panel keeps its bottom edge.
        setGeometry(menuWindowFrame(wanted, openedAt_, openedAt_.value_or(pos()), screens()));
    else
        resize(wanted);
}

void MenuWindow::toggle(std::optional<QPoint> at) {
    if (isVisible()) {
        hide();
        return;
    }
    // The click on the item took the focus and so closed the window: that
    // click was the second one, not a new first.
    if (now() - hiddenAt_ < reopenGuard) return;
    open(at);
}

void MenuWindow::open(std::optional<QPoint> at) {
    const QPoint pointer = environment_.pointer ? environment_.pointer() : QCursor::pos();
    openedAt_ = at.value_or(pointer);
    if (environment_.applyAppearance) environment_.applyAppearance(this);
    frozen_.reset();
    // The keyboard starts at the top, on the first card, whatever it was
    // left on when the menu last closed.
    for (QWidget* first : focusOrder())
        if (!first->isHidden()) {
            first->setFocus(Qt::ActiveWindowFocusReason);
            break;
        }
    // The screen may differ from the last time: its limit is taken again.
    layoutStale_ = true;
    refresh();
    column_->activate();
    const QSize size = column_->totalSizeHint();
    setGeometry(menuWindowFrame(size, at, pointer, screens()));
    show();
    WindowShape::bringForward(this, true);
}

void MenuWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Live values at once, the detail panel tracking and fast sampling.
    if (frozen_) {
        frozen_.reset();
        refresh();
    }
    sampling_->setVisible(true);
    if (trafficSampling_) trafficSampling_->setVisible(true);
    followRemoteDemands(true);
    panel_->start();
}

void MenuWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden, the cards read what they show now, which no longer changes.
    frozen_ = std::make_unique<FrozenCards>(FrozenCards::of(live_));
    panel_->stop();
    sampling_->setVisible(false);
    if (trafficSampling_) trafficSampling_->setVisible(false);
    followRemoteDemands(false);
    // What the shown window drew with (its backing store, its cards' pictures)
    // went back to the allocator as it hid; once the hide has run its course,
    // the free pages go back to the system, so a menu opened once costs
    // nothing at rest.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
}

void MenuWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        // Another window took the focus: a popup closes; the panel never
        // takes it, unless the keyboard goes into it, and then it stays there.
        // Where the platform gives it the panel all the same, the keyboard
        // goes back to the card whose details it shows, or to the menu when
        // the panel has gone already.
        QWidget* active = QApplication::activeWindow();
        if (active == panel_.get()) {
            if (!panel_->keyboardFrom() && (panel_->isShownForKeyboard() || !panel_->isVisible())) activateWindow();
        } else if (active != this) {
            hiddenAt_ = now();
            hide();
        }
    }
    if (event->type() == QEvent::PaletteChange) {
        const QColor color = resolve({ColorName::secondary}, appearanceOf(this));
        for (QToolButton* button : footer_->findChildren<QToolButton*>())
            button->setIcon(symbolIcon(button->property("symbol").toString(), color));
    }
}

void MenuWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        hide();
        return;
    }
    if (event->matches(QKeySequence::Quit) ||
        (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier)) {
        quit();
        return;
    }
    if (event->key() == Qt::Key_Comma && event->modifiers() == Qt::ControlModifier) {
        openSettings();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WindowShape::apply(this, cornerRadius);
}

void MenuWindow::paintEvent(QPaintEvent*) {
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

void MenuWindow::cardActivated(Module module) {
    openDashboard(QString::fromUtf8(rawValue(module).data(), static_cast<qsizetype>(rawValue(module).size())));
}

void MenuWindow::openDashboard(const QString& page) {
    panel_->stop();
    hide();
    if (environment_.actions.openDashboard)
        environment_.actions.openDashboard(page);
    else
        qCInfo(logApp, "Dashboard page %s asked for; the dashboard is not part of this build", qPrintable(page));
}

void MenuWindow::openSettings() {
    panel_->stop();
    hide();
    if (environment_.actions.openSettings)
        environment_.actions.openSettings();
    else
        qCInfo(logApp, "Settings asked for; the settings window is not part of this build");
}

void MenuWindow::openSystemMonitor() {
    if (!systemMonitor_) return;
    hide();
    SystemMonitorLauncher::launch(*systemMonitor_);
}

void MenuWindow::quit() {
    if (environment_.actions.quit)
        environment_.actions.quit();
    else
        QApplication::quit();
}

} // namespace tavrick
