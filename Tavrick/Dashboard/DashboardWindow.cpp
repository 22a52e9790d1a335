#include "Dashboard/DashboardWindow.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Style/ThemeColor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Components/Style/Tone.h"
#include "Components/Support/QuietCurrentView.h"
#include "Components/Support/ToolbarItems.h"
#include "Dashboard/SpanMenu.h"
#include "Dashboard/Remote/RemoteMacPage.h"
#include "Dashboard/Remote/RemoteMacTexts.h"
#include "Dashboard/Remote/WatchedLookup.h"
#include "History/HistoryArchive.h"
#include "Dashboard/LookBack/LookBackPage.h"
#include "ModuleViews/MonitorChartContext.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/ComputerName.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavrick {

namespace {
int shownWindows = 0;
constexpr int pageRole = Qt::UserRole + 1;
// A watched machine's rows: its id and the page the row shows.
constexpr int remoteRole = Qt::UserRole + 2;
constexpr int remotePageRole = Qt::UserRole + 3;
using RemoteRow = RemoteMacSidebarRows::Row;

// The sidebar's look, its colours named for one appearance.
QString sidebarStyle(Appearance appearance) {
    const auto css = [](const QColor& color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    return QStringLiteral("QListWidget { padding: 6px 8px; background: transparent; color: %1; }"
                          "QListWidget::item { padding: 2px 6px; border-radius: 6px; }"
                          "QListWidget::item:selected { background: %2; color: %3; }")
        .arg(css(resolve({ColorName::primary}, appearance)), css(resolve({ColorName::blue}, appearance)),
             css(QColor(Qt::white)));
}
} // namespace

int DashboardWindow::shownCount() { return shownWindows; }

DashboardWindow::DashboardWindow(DashboardModel& model, Monitor& monitor, Environment environment, QWidget* parent)
    : QMainWindow(parent), model_(model), monitor_(monitor), environment_(std::move(environment)) {
    registerDashboardSymbols();
    setObjectName(QStringLiteral("dashboard"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tavrick"));
    //: The dashboard window's spoken name
    setAccessibleName(tr("Tavrick dashboard"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("dashboardToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    //: The dashboard's toolbar, for screen readers
    toolbar->setAccessibleName(tr("Dashboard toolbar"));
    auto* heading = new QWidget(toolbar);
    auto* headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(8, 2, 8, 2);
    headingLayout->setSpacing(8);
    title_ = new QLabel(heading);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::title3(QFont::DemiBold));
    subtitle_ = new QLabel(heading);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(Fonts::callout());
    setTone(subtitle_, ColorName::secondary);
    headingLayout->addWidget(title_);
    headingLayout->addWidget(subtitle_);
    toolbar->addWidget(heading);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    spanMenu_ = new SpanMenu(model_, toolbar);
    if (environment_.openCustomRange) spanMenu_->setOpenCustomRange(environment_.openCustomRange);
    spanAction_ = toolbar->addWidget(spanMenu_);
    // The page's own controls (the Processes page's search) follow the span menu.
    ToolbarItems::offerTo(toolbar);
    addToolBar(Qt::TopToolBarArea, toolbar);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("dashboardSplitter"));
    splitter_->setChildrenCollapsible(false);
    // Told to a screen reader where the keyboard is: a page opened from
    // elsewhere moves its current row silently.
    sidebar_ = new QuietCurrentView<QListWidget>(splitter_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    //: The dashboard's list of pages, for screen readers
    sidebar_->setAccessibleName(tr("Pages"));
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(16, 16));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setFocusPolicy(Qt::StrongFocus);
    sidebar_->setItemDelegate(new RemoteSidebarDelegate(sidebar_));
    sidebar_->setStyleSheet(sidebarStyle(appearanceOf(this)));
    detail_ = new QWidget(splitter_);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setMinimumWidth(detailMinimum);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdeal, detailIdeal});
    setCentralWidget(splitter_);
    buildSidebar();

    loader_ = std::make_unique<LookBackLoader>(model_, environment_.loading);
    // A second's tick while the window can be seen; each page adds its parts.
    fast_ = new SamplingModifier(this, monitor_, SampleParts{}, true);

    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (selecting_ || !item) return;
        const QVariant remote = item->data(remoteRole);
        if (remote.isValid()) {
            model_.setSidebarSelection(SidebarItem::watched(
                remote.toUuid(), static_cast<DashboardPage>(item->data(remotePageRole).toInt())));
            return;
        }
        const QVariant page = item->data(pageRole);
        if (!page.isValid()) return;
        model_.setSidebarSelection(SidebarItem::thisMac(static_cast<DashboardPage>(page.toInt())));
    });
    for (auto signal : {&DashboardModel::selectionChanged, &DashboardModel::remoteChanged,
                        &DashboardModel::remotePageChanged, &DashboardModel::scaleChanged,
                        &DashboardModel::anchorChanged, &DashboardModel::customChanged,
                        &DashboardModel::timeZoneChanged})
        connect(&model_, signal, this, &DashboardWindow::refresh);
    connect(&monitor_, &Monitor::factsChanged, this, &DashboardWindow::refresh);
    connect(&monitor_, &Monitor::readingChanged, this, &DashboardWindow::refreshSidebar);
    connect(&model_, &DashboardModel::expandedChanged, this, &DashboardWindow::scheduleRemoteRows);
    if (environment_.watched) {
        connect(environment_.watched, &WatchedMacs::watchedChanged, this, [this] {
            followWatched();
            scheduleRemoteRows();
            refresh();
        });
        followWatched();
    }
    sidebar_->installEventFilter(this);
    sidebar_->viewport()->installEventFilter(this);

    // A main window: Escape belongs to its search fields and popups.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, this, &QWidget::close);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this, this, [this] {
        if (environment_.openSettings) environment_.openSettings();
    });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this, this, [this] {
        if (environment_.quit) environment_.quit();
    });

    restoreGeometryOrDefault();
    shownAppearance_ = appearanceOf(this);
    refresh();
}

DashboardWindow::~DashboardWindow() {
    // Quitting with the window open keeps its place too.
    if (isVisible()) saveGeometryNow();
    if (counted_) {
        counted_ = false;
        shownWindows = std::max(0, shownWindows - 1);
    }
}

void DashboardWindow::buildSidebar() {
    const QColor symbolColor = resolve({ColorName::secondary}, appearanceOf(this));
    for (const SidebarSection& section : sidebarSections()) {
        if (!section.title.isEmpty()) {
            auto* header = new QListWidgetItem(section.title, sidebar_);
            header->setFlags(Qt::NoItemFlags);
            header->setFont(Fonts::caption(QFont::DemiBold));
            header->setForeground(symbolColor);
            header->setSizeHint(QSize(0, 26));
            header->setData(Qt::AccessibleTextRole, section.title);
        }
        for (DashboardPage page : section.pages) {
            auto* item = new QListWidgetItem(title(page), sidebar_);
            item->setData(pageRole, static_cast<int>(page));
            item->setIcon(QIcon(SymbolIcons::pixmap(symbolName(page), symbolColor, 16, devicePixelRatioF())));
            item->setData(Qt::AccessibleTextRole, title(page));
            item->setSizeHint(QSize(0, 28));
        }
    }
    refreshSidebar();
    rebuildRemoteRows();
}

void DashboardWindow::followWatched() {
    // The connections to the links of the list before go with their holder.
    delete linkWatch_;
    linkWatch_ = new QObject(this);
    if (!environment_.watched) return;
    for (const auto& link : environment_.watched->watched()) {
        WatchedMacLink* mac = link.get();
        for (auto signal : {&WatchedMacLink::statusChanged, &WatchedMacLink::helloChanged,
                            &WatchedMacLink::recordChanged}) {
            connect(mac, signal, linkWatch_, [this] { scheduleRemoteRows(); });
            connect(mac, signal, linkWatch_, [this, mac] {
                if (remoteMac() == mac) refresh();
            });
        }
        // Its first reading makes it live: a look-back waiting for it starts
        // again at once rather than after its pause.
        connect(mac, &WatchedMacLink::lastHeardChanged, linkWatch_, [this, mac] {
            if (remoteMac() == mac && isVisible()) updateLoading();
        });
    }
}

void DashboardWindow::scheduleRemoteRows() {
    // Rows are not made again inside the sidebar's own signals.
    if (remoteRowsPending_) return;
    remoteRowsPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            remoteRowsPending_ = false;
            rebuildRemoteRows();
        },
        Qt::QueuedConnection);
}

void DashboardWindow::rebuildRemoteRows() {
    std::vector<RemoteMacSidebarRows::Mac> macs;
    if (environment_.watched)
        for (const auto& link : environment_.watched->watched())
            macs.push_back({watchedID(*link), RemoteMac::name(*link), RemoteMac::statusColor(*link)});
    std::vector<RemoteRow> rows = RemoteMacSidebarRows::rows(macs, model_.expanded());
    if (rows == remoteRows_) return;
    remoteRows_ = std::move(rows);
    selecting_ = true;
    for (int row = sidebar_->count() - 1; row >= 0; --row)
        if (sidebar_->item(row)->data(RemoteSidebarDelegate::kindRole).isValid()) delete sidebar_->takeItem(row);
    const QColor symbolColor = resolve({ColorName::secondary}, appearanceOf(this));
    for (const RemoteRow& row : remoteRows_) {
        auto* item = new QListWidgetItem(row.title, sidebar_);
        item->setData(RemoteSidebarDelegate::kindRole, static_cast<int>(row.kind));
        item->setData(Qt::AccessibleTextRole, row.title);
        if (row.kind == RemoteRow::Kind::header) {
            item->setFlags(Qt::NoItemFlags);
            item->setFont(Fonts::caption(QFont::DemiBold));
            item->setForeground(symbolColor);
            item->setSizeHint(QSize(0, 26));
            continue;
        }
        item->setData(remoteRole, row.id);
        item->setData(remotePageRole, static_cast<int>(row.page));
        item->setIcon(QIcon(SymbolIcons::pixmap(row.symbol, symbolColor, 16, devicePixelRatioF())));
        item->setSizeHint(QSize(0, 28));
        if (row.kind == RemoteRow::Kind::mac) {
            item->setData(RemoteSidebarDelegate::dotRole, static_cast<int>(row.dot.name));
            item->setData(RemoteSidebarDelegate::expandedRole, row.expanded);
            const WatchedMacLink* mac = findWatched(environment_.watched, row.id);
            //: A watched machine's row for screen readers: %1 its name, %2 its state
            item->setData(Qt::AccessibleTextRole, tr("%1, %2").arg(row.title, mac ? RemoteMac::shortState(*mac) : QString()));
        } else {
            const WatchedMacLink* mac = findWatched(environment_.watched, row.id);
            //: A watched machine's page row for screen readers: %1 the page, %2 the machine
            item->setData(Qt::AccessibleTextRole, tr("%1 of %2").arg(row.title, mac ? RemoteMac::name(*mac) : QString()));
        }
    }
    selecting_ = false;
    selectInSidebar();
}

bool DashboardWindow::eventFilter(QObject* watched, QEvent* event) {
    // A watched machine's row folds and unfolds by its chevron, and by the
    // Left and Right keys.
    std::optional<QUuid> toggled;
    bool unfold = false;
    if (watched == sidebar_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (QListWidgetItem* item = sidebar_->itemAt(at);
            item && item->data(RemoteSidebarDelegate::kindRole).toInt() == static_cast<int>(RemoteRow::Kind::mac) &&
            item->data(RemoteSidebarDelegate::kindRole).isValid() &&
            RemoteSidebarDelegate::chevronRect(sidebar_->visualItemRect(item)).contains(at)) {
            toggled = item->data(remoteRole).toUuid();
            unfold = !item->data(RemoteSidebarDelegate::expandedRole).toBool();
        }
    } else if (watched == sidebar_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QListWidgetItem* item = sidebar_->currentItem();
        if (item && item->data(RemoteSidebarDelegate::kindRole).isValid() &&
            item->data(RemoteSidebarDelegate::kindRole).toInt() == static_cast<int>(RemoteRow::Kind::mac) &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            toggled = item->data(remoteRole).toUuid();
            unfold = key->key() == Qt::Key_Right;
        }
    }
    if (!toggled) return QMainWindow::eventFilter(watched, event);
    std::set<QUuid> expanded = model_.expanded();
    if (unfold)
        expanded.insert(*toggled);
    else
        expanded.erase(*toggled);
    model_.setExpanded(std::move(expanded));
    return true;
}

void DashboardWindow::refreshSidebar() {
    for (int row = 0; row < sidebar_->count(); ++row) {
        QListWidgetItem* item = sidebar_->item(row);
        const QVariant page = item->data(pageRole);
        if (!page.isValid()) continue;
        const bool listed = shows(static_cast<DashboardPage>(page.toInt()));
        if (item->isHidden() == listed) item->setHidden(!listed);
    }
}

void DashboardWindow::selectInSidebar() {
    const auto item = model_.sidebarSelection();
    selecting_ = true;
    QListWidgetItem* current = nullptr;
    if (item && item->kind == SidebarItem::Kind::page) {
        for (int row = 0; row < sidebar_->count(); ++row) {
            const QVariant page = sidebar_->item(row)->data(pageRole);
            if (page.isValid() && page.toInt() == static_cast<int>(item->page)) current = sidebar_->item(row);
        }
    } else if (item && remoteMac()) {
        // This Week and Connections are not offered for a watched machine:
        // its own row (its Overview) stands for them.
        const DashboardPage shown = RemoteMacPage::shownPage(item->page);
        for (int row = 0; row < sidebar_->count(); ++row) {
            QListWidgetItem* candidate = sidebar_->item(row);
            if (candidate->data(remoteRole).toUuid() == item->remote &&
                candidate->data(remotePageRole).toInt() == static_cast<int>(shown) &&
                (shown != DashboardPage::overview ||
                 candidate->data(RemoteSidebarDelegate::kindRole).toInt() == static_cast<int>(RemoteRow::Kind::mac)))
                current = candidate;
        }
    }
    if (sidebar_->currentItem() != current) sidebar_->setCurrentItem(current);
    selecting_ = false;
}

bool DashboardWindow::shows(DashboardPage page) const {
    if (page != DashboardPage::power) return true;
    if (monitor_.facts() && monitor_.facts()->hasBattery) return true;
    return monitor_.reading() && monitor_.reading()->power.has_value();
}

WatchedMacLink* DashboardWindow::remoteMac() const {
    if (!model_.remote()) return nullptr;
    return findWatched(environment_.watched, *model_.remote());
}

DashboardPage DashboardWindow::shownPage() const {
    // A machine that left the list shows this machine's page, under its title.
    if (model_.remote() && model_.watchedMac()) return model_.remotePage();
    return model_.selection().value_or(DashboardPage::overview);
}

std::vector<TimeScale> DashboardWindow::offeredScales() const {
    if (model_.canLookBack() || !model_.remote()) return allTimeScales();
    return {TimeScale::live, TimeScale::hour, TimeScale::day};
}

QString DashboardWindow::subtitle() const {
    if (const auto mac = model_.watchedMac()) {
        // Both come from the machine: one line each, nothing that turns text.
        const QString name = RemoteMac::oneLine(mac->name, 120);
        const QString product = mac->hasHello && mac->productName ? RemoteMac::oneLine(*mac->productName, 60) : QString();
        if (!product.isEmpty()) return name + QStringLiteral(" · ") + product;
        return name;
    }
    const auto& facts = monitor_.facts();
    if (facts && facts->productName) return QString::fromStdString(*facts->productName);
    return {};
}

bool DashboardWindow::showsSpanMenu() const {
    const DashboardPage page = shownPage();
    if (page == DashboardPage::week) return false;
    if ((page == DashboardPage::processes || page == DashboardPage::connections) && model_.isAtPresent() &&
        isShortScale(model_.scale()))
        return false;
    return true;
}

DashboardWindow::PageKey DashboardWindow::pageKey() const {
    PageKey key;
    const bool live = model_.isAtPresent() && isShortScale(model_.scale());
    if (model_.remote() && remoteMac()) {
        key.page = model_.remotePage();
        key.remote = model_.remote();
        key.live = live;
        return key;
    }
    key.page = model_.selection().value_or(DashboardPage::overview);
    key.live = live || key.page == DashboardPage::week;
    return key;
}

void DashboardWindow::refresh() {
    // A hello or the list may have changed what the machine shown can do.
    model_.watchedChanged();
    const DashboardPage page = shownPage();
    title_->setText(title(page));
    subtitle_->setText(subtitle());
    subtitle_->setVisible(!subtitle_->text().isEmpty());
    //: The dashboard window's title: %1 the page shown
    setWindowTitle(tr("%1 – Tavrick").arg(title(page)));
    spanMenu_->setOffered(offeredScales());
    spanAction_->setVisible(showsSpanMenu());
    refreshSidebar();
    selectInSidebar();
    showPage();
    if (isVisible()) updateLoading();
}

void DashboardWindow::showPage() {
    const PageKey key = pageKey();
    if (shownKey_ == key && page_) return;
    // A watched machine that left the list is destroyed, its monitor with
    // it, as soon as the list has told its views: its page cannot wait.
    const bool machineLeft = shownKey_ && shownKey_->remote && !findWatched(environment_.watched, *shownKey_->remote);
    shownKey_ = key;
    PageContext context;
    context.model = &model_;
    context.monitor = &monitor_;
    context.settings = environment_.settings;
    context.isRemote = key.remote.has_value();
    context.openSettings = environment_.openSettings;
    context.machineName = environment_.computerName;
    if (!context.machineName) context.machineName = [] { return RemoteWire::computerName(); };
    // The charts take it while the machine shown can look back (chartZoom()).
    DashboardModel* model = &model_;
    context.zoom = ChartZoom{model, [model](Date from, Date to) { model->showRange(from, to); }};
    QWidget* made = nullptr;
    if (key.remote) {
        WatchedMacLink* mac = remoteMac();
        if (key.live) {
            made = new RemoteMacPage(context, *mac, key.page,
                                     RemoteCodeSheet::savesTo(environment_.watched, mac->id()), detail_);
        } else {
            // Its own history, drawn as this machine's would be, without
            // what only this machine has.
            context.monitor = &mac->monitor();
            context.machineName = [mac = QPointer<WatchedMacLink>(mac)] { return mac ? mac->name() : std::string(); };
            made = new LookBackPage(context, RemoteMacPage::shownPage(key.page), detail_);
        }
    } else if (key.page == DashboardPage::week)
        made = new WeekPage(context, environment_.summarizeWeek, detail_);
    else if (key.page == DashboardPage::overview && key.live)
        made = new OverviewPage(context, detail_);
    else if (key.live)
        made = makeLivePage(context, key.page, detail_);
    else
        made = new LookBackPage(context, key.page, detail_);
    // A live page whose models the application did not hand over (tools and
    // tests without them) stays blank.
    if (!made) made = new PageColumn(detail_);
    // Every chart of the page, whoever made it, reads the cores of the
    // machine the page shows.
    WatchedMacLink* shownMac = key.remote ? remoteMac() : nullptr;
    showMachineToCharts(made, shownMac ? shownMac->monitor() : monitor_);
    made->setAccessibleName(title(key.page));
    // The page before goes once the event that replaced it is done (a drag
    // on one of its charts may be what chose the new span), and its memory
    // with it.
    if (page_) {
        page_->hide();
        detail_->layout()->removeWidget(page_);
        if (machineLeft)
            delete page_;
        else
            page_->deleteLater();
    }
    page_ = made;
    detail_->layout()->addWidget(page_);
}

void DashboardWindow::updateLoading() { loader_->update(LookBackRequest::of(model_)); }

void DashboardWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !page_) return;
    // Light and dark: the sidebar's and the toolbar's symbols are drawn anew;
    // the page restyles itself in place, keeping what the user set on it
    // (its search, its sort, its choices, where it was scrolled).
    const Appearance appearance = appearanceOf(this);
    if (appearance == shownAppearance_) return;
    shownAppearance_ = appearance;
    const QColor symbolColor = resolve({ColorName::secondary}, appearance);
    for (int row = 0; row < sidebar_->count(); ++row) {
        QListWidgetItem* item = sidebar_->item(row);
        const QVariant page = item->data(pageRole);
        if (!page.isValid()) {
            item->setForeground(symbolColor);
            continue;
        }
        item->setIcon(QIcon(SymbolIcons::pixmap(symbolName(static_cast<DashboardPage>(page.toInt())), symbolColor, 16,
                                                devicePixelRatioF())));
    }
    remoteRows_.clear();
    rebuildRemoteRows();
    // A style sheet keeps the colours it was polished with, whatever palette
    // reaches the sidebar later: its colours are named in it, per appearance.
    sidebar_->setStyleSheet(sidebarStyle(appearance));
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!counted_) {
        counted_ = true;
        ++shownWindows;
    }
    updateLoading();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimised or on another workspace (the window system's own hide), the
    // window keeps its slice and its loading; hidden by the program, it stops.
    if (event->spontaneous()) return;
    if (counted_) {
        counted_ = false;
        shownWindows = std::max(0, shownWindows - 1);
    }
    loader_->stop();
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    saveGeometryNow();
    loader_->stop();
    QMainWindow::closeEvent(event);
}

void DashboardWindow::saveGeometryNow() {
    if (environment_.settings) environment_.settings->setData(geometryKey, saveGeometry().toStdString());
}

void DashboardWindow::restoreGeometryOrDefault() {
    if (environment_.settings)
        if (const auto saved = environment_.settings->data(geometryKey))
            if (restoreGeometry(QByteArray::fromStdString(*saved))) return;
    resize(defaultWidth, defaultHeight);
}

} // namespace tavrick
