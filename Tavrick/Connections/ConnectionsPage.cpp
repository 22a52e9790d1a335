#include "Connections/ConnectionsPage.h"

#include "Components/Formatting/ValueFormat.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Style/ThemeColor.h"
#include "Components/Style/Tone.h"
#include "Components/Support/BusyIndicator.h"
#include "Components/Support/ContentUnavailable.h"
#include "Components/Support/ContextMenus.h"
#include "Components/Support/FocusRingedView.h"
#include "Components/Support/SearchField.h"
#include "Components/Support/SegmentedChoice.h"
#include "Components/Support/SortHeader.h"
#include "Components/Support/ShowInFileManager.h"
#include "Connections/ConnectionSymbols.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/TrafficSamplingModifier.h"
#include "Support/Text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tavrick {

namespace {

QString clean(const QString& text) { return QString::fromStdString(removingControlCharacters(text.toStdString())); }

QString symbolFor(const std::optional<AddressScope>& scope) {
    if (!scope) return QStringLiteral("ear");
    switch (*scope) {
    case AddressScope::loopback: return QStringLiteral("laptopcomputer");
    case AddressScope::lan: return QStringLiteral("house");
    case AddressScope::internet: return QStringLiteral("globe");
    }
    return QStringLiteral("ear");
}

} // namespace

// The table's model.

void ConnectionTableModel::setRows(std::vector<ConnectionTableRow> rows) {
    // Changed in place rather than reset: what the view holds by index (its
    // current cell, selection and open processes) follows its row's id to
    // where that row stands now, so a screen reader on a cell is not told of
    // a new focus every sample, and stays in its column.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<std::string, int>> held;
    held.reserve(std::size_t(before.size()));
    for (const QModelIndex& index : before) {
        const ConnectionTableRow* was = row(index);
        held.emplace_back(was ? was->id : std::string(), index.column());
    }
    rows_ = std::move(rows);
    // Where each id stands, the first row of it when two share one.
    places_.clear();
    for (std::size_t p = 0; p < rows_.size(); ++p) {
        places_.emplace(rows_[p].id, Place{int(p), 0});
        if (rows_[p].children)
            for (std::size_t c = 0; c < rows_[p].children->size(); ++c)
                places_.emplace((*rows_[p].children)[c].id, Place{int(c), quintptr(p + 1)});
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [id, column] : held) {
        const QModelIndex now = id.empty() ? QModelIndex() : indexOf(id);
        after.push_back(now.isValid() ? now.siblingAtColumn(column) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

const ConnectionTableRow* ConnectionTableModel::row(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (index.internalId() == 0) return index.row() < int(rows_.size()) ? &rows_[index.row()] : nullptr;
    const std::size_t parent = index.internalId() - 1;
    if (parent >= rows_.size() || !rows_[parent].children) return nullptr;
    const auto& children = *rows_[parent].children;
    return index.row() < int(children.size()) ? &children[index.row()] : nullptr;
}

QModelIndex ConnectionTableModel::indexOf(const std::string& id) const {
    const auto found = places_.find(id);
    if (found == places_.end()) return {};
    return createIndex(found->second.row, 0, found->second.parent);
}

ConnectionRows::SortKey ConnectionTableModel::sortKey(int column) {
    using K = ConnectionRows::SortKey;
    static constexpr K keys[] = {K::name, K::remote, K::service, K::state, K::inRate, K::outRate, K::received, K::sent};
    return column >= 0 && column < columns ? keys[column] : K::rate;
}

namespace {

// Least and ideal widths of the columns, in their order: the name needs room
// for an icon and a name, the address a v4 address and port, the number
// columns one width for a rate or a total.
struct ConnectionColumnWidth {
    int minimum;
    int ideal;
};
constexpr ConnectionColumnWidth connectionColumnWidths[ConnectionTableModel::columns] = {
    {180, 220}, {100, 140}, {60, 80}, {50, 72}, {70, 70}, {70, 70}, {70, 70}, {70, 70},
};

} // namespace

int ConnectionTableModel::minimumWidth(int column) {
    return column >= 0 && column < columns ? connectionColumnWidths[column].minimum : 0;
}

int ConnectionTableModel::idealWidth(int column) {
    return column >= 0 && column < columns ? connectionColumnWidths[column].ideal : 0;
}

std::vector<int> ConnectionTableModel::fittedWidths(int available) {
    std::vector<int> widths;
    int spare = std::max(0, available);
    for (int column = 0; column < columns; ++column) {
        widths.push_back(minimumWidth(column));
        spare -= widths.back();
    }
    for (int column = 0; column < columns && spare > 0; ++column) {
        const int grown = std::min(spare, idealWidth(column) - minimumWidth(column));
        widths[std::size_t(column)] += grown;
        spare -= grown;
    }
    // Past their ideals the four text columns share what is left, each in
    // proportion to its ideal width (the figures keep theirs).
    if (spare > 0) {
        int ideals = 0;
        for (int column = name; column < inRate; ++column) ideals += idealWidth(column);
        int given = 0;
        for (int column = name; column < inRate; ++column) {
            const int share = static_cast<int>(static_cast<long long>(spare) * idealWidth(column) / ideals);
            widths[std::size_t(column)] += share;
            given += share;
        }
        widths[name] += spare - given;
    }
    return widths;
}

QModelIndex ConnectionTableModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columns) return {};
    if (!parent.isValid()) return row < int(rows_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.row() >= int(rows_.size())) return {};
    const auto& children = rows_[parent.row()].children;
    if (!children || row >= int(children->size())) return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex ConnectionTableModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int ConnectionTableModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(rows_.size());
    if (parent.column() != 0 || parent.internalId() != 0 || parent.row() >= int(rows_.size())) return 0;
    const auto& children = rows_[parent.row()].children;
    return children ? int(children->size()) : 0;
}

int ConnectionTableModel::columnCount(const QModelIndex&) const { return Column::columns; }

void ConnectionTableModel::setAppearance(Appearance appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    // Each row's colours and symbols are taken anew; the rows stay, and with
    // them what is open and chosen.
    const auto changed = [this](const QModelIndex& parent, int rows) {
        if (rows > 0) emit dataChanged(index(0, 0, parent), index(rows - 1, columns - 1, parent));
    };
    changed({}, rowCount());
    for (int p = 0; p < rowCount(); ++p) changed(index(p, 0), rowCount(index(p, 0)));
}

QVariant ConnectionTableModel::data(const QModelIndex& index, int role) const {
    const ConnectionTableRow* r = row(index);
    if (!r) return {};
    const Appearance appearance = appearance_;
    const int column = index.column();
    switch (role) {
    case idRole: return QString::fromStdString(r->id);
    case Qt::DisplayRole:
        switch (column) {
        case name: return clean(r->host ? QString::fromStdString(*r->host) : r->name);
        case address: return clean(r->remote);
        case service: return r->service;
        case state: return clean(r->state);
        case inRate: return ConnectionRows::rateText(r->inRate);
        case outRate: return ConnectionRows::rateText(r->outRate);
        case received: return formatDecimalBytes(r->received);
        case sent: return formatDecimalBytes(r->sent);
        default: return {};
        }
    case Qt::DecorationRole:
        if (column != name) return {};
        if (r->isProcess) return appIcon(r->iconPath);
        return ConnectionSymbols::icon(symbolFor(r->scope), resolve(ThemeColor{ColorName::secondary}, appearance));
    case Qt::ForegroundRole:
        switch (column) {
        case name: return {};
        case inRate: return resolve(ThemeColor{ColorName::blue}, appearance);
        case outRate: return resolve(ThemeColor{ColorName::pink}, appearance);
        default: return resolve(ThemeColor{ColorName::secondary}, appearance);
        }
    case Qt::TextAlignmentRole:
        if (column >= inRate) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (column != name) return {};
        if (r->isProcess)
            return plainToolTip(clean(r->name) + QStringLiteral(" (") + QString::number(r->pid) + QStringLiteral(")\n") +
                                clean(QString::fromStdString(r->iconPath.value_or(std::string()))));
        return plainToolTip(clean(r->remote));
    case Qt::AccessibleTextRole: return data(index, Qt::DisplayRole);
    default: return {};
    }
}

QVariant ConnectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    //: Column of the connections table.
    case name: return tr("Process / Host");
    //: Column of the connections table.
    case address: return tr("Address");
    //: Column of the connections table.
    case service: return tr("Service");
    //: Column of the connections table.
    case state: return tr("State");
    //: Column of the connections table: the receiving rate.
    case inRate: return tr("↓ Rate");
    //: Column of the connections table: the sending rate.
    case outRate: return tr("↑ Rate");
    //: Column of the connections table: bytes received since the socket opened.
    case received: return tr("Received");
    //: Column of the connections table: bytes sent since the socket opened.
    case sent: return tr("Sent");
    default: return {};
    }
}

// The page.

ConnectionsPage::ConnectionsPage(ConnectionMapContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    if (context_.traffic) sampling_ = new TrafficSamplingModifier(this, *context_.traffic, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar.
    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    auto segment = [&](QWidget* parent, const QString& text, const QString& symbol) {
        auto* b = new QToolButton(parent);
        b->setText(text);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setAccessibleName(text);
        if (!symbol.isEmpty()) {
            // Drawn again when the window turns light or dark.
            setTintedIcon(b, ColorName::secondary,
                          [symbol](const QColor& color) { return ConnectionSymbols::icon(symbol, color); });
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        return b;
    };
    auto* views = new QWidget(toolbar);
    auto* viewsLayout = new QHBoxLayout(views);
    viewsLayout->setContentsMargins(0, 0, 0, 0);
    viewsLayout->setSpacing(0);
    //: The table-or-map choice of the Connections page (a noun).
    views->setAccessibleName(tr("View"));
    //: Help of the table-or-map choice.
    views->setToolTip(tr("The connections as a table, or on a map"));
    viewGroup_ = new QButtonGroup(this);
    //: Segment of the View choice.
    auto* tableButton = segment(views, tr("Table"), QStringLiteral("tablecells"));
    //: Segment of the View choice.
    auto* mapButton = segment(views, tr("Map"), QStringLiteral("map"));
    viewGroup_->addButton(tableButton, 0);
    viewGroup_->addButton(mapButton, 1);
    tableButton->setChecked(true);
    viewsLayout->addWidget(tableButton);
    viewsLayout->addWidget(mapButton);
    makeSegmentedChoice(*views, *viewGroup_, views->accessibleName());
    connect(viewGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        setShowsMap(id == 1);
        emit showsMapChanged(showsMap_);
    });
    bar->addWidget(views);

    tableControls_ = new QWidget(toolbar);
    auto* controls = new QHBoxLayout(tableControls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    auto* scopes = new QWidget(tableControls_);
    auto* scopesLayout = new QHBoxLayout(scopes);
    scopesLayout->setContentsMargins(0, 0, 0, 0);
    scopesLayout->setSpacing(0);
    //: Accessible name of the scope choice of the connections table.
    scopes->setAccessibleName(tr("Scope"));
    scopeGroup_ = new QButtonGroup(this);
    int scopeId = 0;
    for (ConnectionRows::ScopeFilter filter : ConnectionRows::scopeFilters) {
        auto* b = segment(scopes, ConnectionRows::title(filter), QString());
        scopeGroup_->addButton(b, scopeId++);
        scopesLayout->addWidget(b);
    }
    scopeGroup_->button(0)->setChecked(true);
    makeSegmentedChoice(*scopes, *scopeGroup_, scopes->accessibleName());
    connect(scopeGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { setScope(ConnectionRows::scopeFilters[std::clamp(id, 0, 2)]); });
    //: Toggle of the connections table.
    listening_ = segment(tableControls_, tr("Listening"), QStringLiteral("ear"));
    //: Help of the Listening toggle.
    listening_->setToolTip(tr("Show the sockets processes listen on"));
    connect(listening_, &QToolButton::toggled, this, &ConnectionsPage::setShowsListeners);
    //: Toggle of the connections table: processes that moved no data.
    idle_ = segment(tableControls_, QCoreApplication::translate("ConnectionsPage", "Connections.Idle") ==
                                            QLatin1String("Connections.Idle")
                                        ? tr("Idle")
                                        : QCoreApplication::translate("ConnectionsPage", "Connections.Idle"),
                    QStringLiteral("moon.zzz"));
    idle_->setChecked(true);
    //: Help of the Idle toggle.
    idle_->setToolTip(tr("Show processes that moved no data in the last two seconds"));
    connect(idle_, &QToolButton::toggled, this, &ConnectionsPage::setShowsIdle);
    controls->addWidget(scopes);
    controls->addWidget(listening_);
    controls->addWidget(idle_);
    bar->addWidget(tableControls_);
    bar->addStretch(1);
    search_ = new SearchField(toolbar);
    //: Prompt of the search field of the Connections page.
    search_->setPlaceholderText(tr("Process, host or address"));
    search_->setAccessibleName(tr("Search"));
    search_->setFixedWidth(220);
    connect(search_, &QLineEdit::textChanged, this, &ConnectionsPage::setSearch);
    bar->addWidget(search_);
    layout->addWidget(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    // The content: the table with its overlay and footer, or the map.
    auto* contentHolder = new QWidget(this);
    content_ = new QStackedLayout(contentHolder);
    auto* tablePane = new QWidget(contentHolder);
    auto* tableLayout = new QVBoxLayout(tablePane);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    table_ = new FocusRingedView<QuietCurrentView<QTreeView>>(tablePane);
    model_.setAppearance(appearanceOf(this));
    table_->setModel(&model_);
    //: Accessible name of the connections table.
    table_->setAccessibleName(tr("Connections"));
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setIconSize(QSize(16, 16));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setAlternatingRowColors(true);
    table_->setFrameShape(QFrame::NoFrame);
    QHeaderView* header = table_->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    // The columns are fitted to the table's width as it changes; "Process /
    // Host" never goes below its least width (the table scrolls instead).
    header->setMinimumSectionSize(50);
    for (int c = 0; c < ConnectionTableModel::columns; ++c) header->setSectionResizeMode(c, QHeaderView::Fixed);
    // The titles stand above the table in a header of their own, which
    // sorts from the keyboard and a screen reader as from a click.
    sortHeader_ = new SortHeader(table_, tablePane);
    sortHeader_->setObjectName(QStringLiteral("connectionSortHeader"));
    connect(sortHeader_, &SortHeader::sortRequested, this, [this](int column) {
        const ConnectionRows::SortKey key = ConnectionTableModel::sortKey(column);
        // A second press on the same column turns the order round.
        const bool descending = options_.sort.key == key ? !options_.sort.descending : false;
        sortHeader_->showSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        setSortOrder({key, descending});
    });
    auto* menuRequests = new MenuRequests(*table_);
    connect(table_, &QTreeView::customContextMenuRequested, this, [this, menuRequests](const QPoint& point) {
        const QModelIndex index = table_->indexAt(point);
        const std::string id = model_.data(index, ConnectionTableModel::idRole).toString().toStdString();
        const auto items = menuItems(id);
        if (items.empty()) return;
        // Not exec(): the menu must never hold the event loop.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const auto& [text, action] : items) menu->addAction(text, this, action);
        openContextMenu(*menu, table_->viewport()->mapToGlobal(point), menuRequests->fromKeyboard());
    });
    tableLayout->addWidget(sortHeader_);
    tableLayout->addWidget(table_, 1);

    overlay_ = new ContentUnavailable(table_->viewport());
    overlay_->hide();
    spinner_ = new BusyIndicator(BusyIndicator::regular, table_->viewport());
    //: Accessible name of the turning indicator before the first reading of the connections.
    spinner_->setAccessibleName(tr("Reading the connections"));
    table_->viewport()->installEventFilter(this);
    fitColumns();

    auto* footer = new QWidget(tablePane);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::AlternateBase);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 6, 12, 6);
    summary_ = new QLabel(footer);
    summary_->setFont(Fonts::caption());
    auto* note = new QLabel(ConnectionRows::totalsNote(), footer);
    note->setFont(Fonts::caption());
    note->setObjectName(QStringLiteral("totalsNote"));
    // Read beside the totals: the secondary colour, never fainter.
    setTone(note, ColorName::secondary);
    footerLayout->addWidget(summary_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(note);
    tableLayout->addWidget(footer);
    content_->addWidget(tablePane);

    map_ = new ConnectionMapView(context_, contentHolder);
    content_->addWidget(map_);
    layout->addWidget(contentHolder, 1);

    if (context_.traffic) {
        connect(context_.traffic, &TrafficMonitor::processesChanged, this, &ConnectionsPage::scheduleRefresh);
        connect(context_.traffic, &TrafficMonitor::updatedChanged, this, &ConnectionsPage::scheduleRefresh);
        connect(context_.traffic, &TrafficMonitor::failedChanged, this, &ConnectionsPage::scheduleRefresh);
    }
    if (context_.hostNames) connect(context_.hostNames, &HostNames::namesChanged, this, &ConnectionsPage::scheduleRefresh);
    refreshNow();
}

ConnectionsPage::~ConnectionsPage() = default;

const std::vector<TrafficMonitor::ProcessTraffic>& ConnectionsPage::processes() const {
    static const std::vector<TrafficMonitor::ProcessTraffic> none;
    if (context_.fixedProcesses) return *context_.fixedProcesses;
    return context_.traffic ? context_.traffic->processes() : none;
}

void ConnectionsPage::setShowsMap(bool map) {
    showsMap_ = map;
    if (auto* b = viewGroup_->button(map ? 1 : 0)) b->setChecked(true);
    // The map hides the table's controls; their values stay.
    tableControls_->setVisible(!map);
    content_->setCurrentIndex(map ? 1 : 0);
    if (map) map_->refreshNow();
    else refreshNow();
}

void ConnectionsPage::setSearch(const QString& search) {
    options_.search = search.toStdString();
    if (search_->text() != search) search_->setText(search);
    map_->setQuery(options_.search);
    scheduleRefresh();
}

void ConnectionsPage::setScope(ConnectionRows::ScopeFilter scope) {
    options_.scope = scope;
    for (int i = 0; i < 3; ++i)
        if (ConnectionRows::scopeFilters[i] == scope) scopeGroup_->button(i)->setChecked(true);
    scheduleRefresh();
}

void ConnectionsPage::setShowsListeners(bool on) {
    options_.showsListeners = on;
    listening_->setChecked(on);
    scheduleRefresh();
}

void ConnectionsPage::setShowsIdle(bool on) {
    options_.showsIdle = on;
    idle_->setChecked(on);
    scheduleRefresh();
}

void ConnectionsPage::setSortOrder(ConnectionRows::SortOrder order) {
    options_.sort = order;
    refreshNow();
}

void ConnectionsPage::scheduleRefresh() {
    // Behind the map the table waits: it is built again when it comes back.
    if (showsMap_ || refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (std::exchange(refreshQueued_, false) && !showsMap_) refreshNow();
    });
}

void ConnectionsPage::refreshNow() {
    refreshQueued_ = false;
    if (!context_.hostNames) return;
    // The rows change in place: the open processes, the current cell and
    // the selection follow their rows; the list keeps where it stood.
    // A screen reader hears of a cell when the user moves to it, never as the rows move under it.
    const int scroll = table_->verticalScrollBar()->value();
    table_->changeQuietly(
        [&] { model_.setRows(ConnectionRows::rows(processes(), options_, *context_.hostNames, context_.services)); });
    table_->verticalScrollBar()->setValue(scroll);

    const bool failed = context_.traffic && context_.traffic->failed();
    if (failed)
        overlay_->setContent(QStringLiteral("exclamationmark.triangle"),
                             //: Over the connections table when the traffic table could not be read.
                             tr("No Connections"),
                             //: Under "No Connections".
                             tr("The socket table could not be read, so the connections are unknown."));
    overlay_->setVisible(failed);
    const bool waiting = !failed && !context_.fixedProcesses && context_.traffic && !context_.traffic->updated();
    spinner_->setVisible(waiting);
    placeStatus();
    summary_->setText(ConnectionRows::summaryText(ConnectionRows::summary(processes())));
}

void ConnectionsPage::placeStatus() {
    const QSize viewport = table_->viewport()->size();
    overlay_->setGeometry(0, 0, viewport.width(), viewport.height());
    spinner_->move((viewport.width() - spinner_->width()) / 2, (viewport.height() - spinner_->height()) / 2);
}

void ConnectionsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Light and dark: the rows take their colours anew, in place.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        model_.setAppearance(appearanceOf(this));
}

void ConnectionsPage::fitColumns() {
    QHeaderView* header = table_->header();
    const std::vector<int> widths = ConnectionTableModel::fittedWidths(table_->viewport()->width());
    for (int column = 0; column < ConnectionTableModel::columns; ++column)
        if (header->sectionSize(column) != widths[std::size_t(column)])
            header->resizeSection(column, widths[std::size_t(column)]);
}

bool ConnectionsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
        placeStatus();
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<std::pair<QString, std::function<void()>>> ConnectionsPage::menuItems(const std::string& id) const {
    std::vector<std::pair<QString, std::function<void()>>> items;
    const QModelIndex index = model_.indexOf(id);
    const ConnectionTableRow* row = model_.row(index);
    if (!row) return items;
    if (row->isProcess) {
        if (!row->iconPath) return items;
        const QString path = QString::fromStdString(*row->iconPath);
        //: Context menu of a process row: shows its program in the file manager.
        items.emplace_back(tr("Show in Files"), [path] { showInFileManager(path); });
        return items;
    }
    const QString remote = row->remote;
    //: Context menu of a socket row.
    items.emplace_back(tr("Copy Address"), [remote] { QApplication::clipboard()->setText(remote); });
    if (row->host) {
        const QString host = QString::fromStdString(*row->host);
        //: Context menu of a socket row with a host name.
        items.emplace_back(tr("Copy Host Name"), [host] { QApplication::clipboard()->setText(host); });
    }
    return items;
}

} // namespace tavrick
