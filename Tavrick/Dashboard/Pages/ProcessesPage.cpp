#include "Dashboard/Pages/ProcessesPage.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Components/Support/BusyIndicator.h"
#include "Components/Support/ContextMenus.h"
#include "Components/Support/FocusRingedView.h"
#include "Components/Support/SearchField.h"
#include "Components/Support/SortHeader.h"
#include "Components/Support/ShowInFileManager.h"
#include "Components/Support/ToolbarItems.h"
#include "Dashboard/Pages/ProcessCellDelegate.h"
#include "Components/Style/Tone.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>

namespace tavrick {

namespace {

// Never destroyed: a look-up stuck on a directory server must not hold the
// application's exit.
QThreadPool& userLookups() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

ProcessColumn columnAt(int section) { return static_cast<ProcessColumn>(section); }

// The footer's bar: the window's panel colour with a line above.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Appearance appearance = appearanceOf(this);
        painter.fillRect(rect(), resolve({ColorName::windowBackground}, appearance));
        painter.fillRect(QRect(0, 0, width(), 1), resolve({ColorName::separator}, appearance));
    }
};

} // namespace

ProcessTableModel::ProcessTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProcessTableModel::setRows(std::vector<ProcessTableRow> rows) {
    const int before = static_cast<int>(rows_.size());
    const int after = static_cast<int>(rows.size());
    // The count changes at the end and every cell changes in place: the view
    // keeps its scroll position and header state.
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        rows_ = std::move(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        rows_ = std::move(rows);
        endRemoveRows();
    } else {
        rows_ = std::move(rows);
    }
    if (after > 0) emit dataChanged(index(0, 0), index(after - 1, processColumnCount - 1));
}

int ProcessTableModel::rowOf(std::int32_t pid) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].pid == pid) return static_cast<int>(i);
    return -1;
}

void ProcessTableModel::setAppearance(Appearance appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, processColumnCount - 1), {Qt::ForegroundRole});
}

int ProcessTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProcessTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : processColumnCount; }

QVariant ProcessTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= processColumnCount) return {};
    const ProcessTableRow& row = rows_[static_cast<std::size_t>(index.row())];
    const ProcessColumn column = columnAt(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return ProcessCells::text(row, column);
    case Qt::DecorationRole:
        if (column == ProcessColumn::process) return appIcon(row.iconPath);
        return {};
    case Qt::ToolTipRole: {
        const QString tip = ProcessCells::toolTip(row, column);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::ForegroundRole:
        return resolve({ProcessCells::secondary(row, column) ? ColorName::secondary : ColorName::primary}, appearance_);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (ProcessCells::numeric(column) ? Qt::AlignRight : Qt::AlignLeft));
    default: return {};
    }
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= processColumnCount) return {};
    if (role == Qt::DisplayRole) return ProcessCells::title(columnAt(section));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (ProcessCells::numeric(columnAt(section)) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

ProcessMenuChoice processMenuChoice(const std::vector<ProcessTableRow>& rows, std::int32_t pid, bool isRemote,
                                    const std::optional<QString>& applicationName) {
    ProcessMenuChoice choice;
    // A watched machine's processes are not on this machine.
    if (isRemote) return choice;
    const auto row = std::find_if(rows.begin(), rows.end(), [pid](const ProcessTableRow& r) { return r.pid == pid; });
    if (row == rows.end()) return choice;
    choice.showInFileManager = choice.copyPath = row->path && !row->path->empty();
    if (applicationName) choice.quitName = applicationName->isEmpty() ? row->name : *applicationName;
    return choice;
}

ProcessesPage::ProcessesPage(const PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("processesPage"));
    // A watched machine's user ids are its own: this machine's user database
    // would name them wrongly, so they stand as numbers.
    if (context_.isRemote) {
        users_ = UserNames([](std::uint32_t) { return std::optional<std::string>(); });
    } else {
        // The names are looked up away from the window; the rows are made
        // again once a burst of them has come.
        const auto schedule = [answers = userAnswers_](std::function<std::optional<std::string>()> work,
                                                       std::function<void(std::optional<std::string>)> done) {
            userLookups().start([answers, work = std::move(work), done = std::move(done)]() mutable {
                answers.post([done = std::move(done), found = work()]() mutable { done(std::move(found)); });
            });
        };
        users_ = UserNames(&UserNames::systemLookup, schedule, [this] {
            if (namesArriving_) return;
            namesArriving_ = true;
            QTimer::singleShot(0, this, [this] {
                namesArriving_ = false;
                refresh();
            });
        });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The search field belongs in the window's toolbar row: the dashboard
    // takes it there; a page shown on its own keeps it at its top.
    auto* toolbarItems = new ToolbarItems(this);
    search_ = new SearchField(toolbarItems);
    //: Prompt of the Processes page's search field
    search_->setPlaceholderText(tr("Process or PID"));
    //: Spoken name of the Processes page's search field
    search_->setAccessibleName(tr("Search processes"));
    search_->setFixedWidth(searchWidth);
    toolbarItems->addWidget(search_);
    layout->addWidget(toolbarItems);
    connect(search_, &QLineEdit::textChanged, this, &ProcessesPage::setSearch);

    model_ = new ProcessTableModel(this);
    // A search that matches nothing leaves no cell to mark the keyboard's place.
    table_ = new FocusRingedView<QuietCurrentView<QTableView>>(this);
    table_->setObjectName(QStringLiteral("processTable"));
    //: Spoken name of the Processes page's table
    table_->setAccessibleName(tr("Processes"));
    table_->setModel(model_);
    table_->setItemDelegate(new ProcessCellDelegate(*model_, table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control, as from any other: the
    // arrows move between the cells.
    table_->setTabKeyNavigation(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setIconSize(QSize(16, 16));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(table_->font()).height() + 8);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(40);
    // The columns are fitted to the table's width as it changes (below).
    table_->viewport()->installEventFilter(this);
    fitColumns();
    header->setSortIndicator(static_cast<int>(ProcessColumn::cpu), Qt::DescendingOrder);
    // The titles stand above the table in a header of their own, which
    // sorts from the keyboard and a screen reader as from a click.
    sortHeader_ = new SortHeader(table_, this);
    sortHeader_->setObjectName(QStringLiteral("processSortHeader"));
    connect(sortHeader_, &SortHeader::sortRequested, this, [this](int section) { sortBy(columnAt(section)); });
    layout->addWidget(sortHeader_);
    layout->addWidget(table_, 1);

    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (selecting_) return;
                const auto& rows = model_->rows();
                if (current.isValid() && current.row() < static_cast<int>(rows.size()))
                    selection_ = rows[static_cast<std::size_t>(current.row())].pid;
                else
                    selection_.reset();
            });
    auto* menuRequests = new MenuRequests(*table_);
    connect(table_, &QWidget::customContextMenuRequested, this, [this, menuRequests](const QPoint& position) {
        const QModelIndex index = table_->indexAt(position);
        if (!index.isValid()) return;
        const std::int32_t pid = model_->rows()[static_cast<std::size_t>(index.row())].pid;
        select(pid);
        QMenu* menu = makeMenu(pid, this);
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        openContextMenu(*menu, table_->viewport()->mapToGlobal(position), menuRequests->fromKeyboard());
    });

    footer_ = new FooterBar(this);
    auto* footerLayout = new QHBoxLayout(footer_);
    footerLayout->setContentsMargins(12, 6, 12, 6);
    counts_ = new QLabel(footer_);
    note_ = new QLabel(footer_);
    for (QLabel* label : {counts_, note_}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(Fonts::caption());
        label->setMinimumWidth(1);
    }
    setTone(note_, ColorName::secondary);
    note_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footerLayout->addWidget(counts_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(note_);
    layout->addWidget(footer_);

    spinner_ = new BusyIndicator(BusyIndicator::regular, this);
    //: Spoken name of the Processes page's busy indicator before the first process list arrives
    spinner_->setAccessibleName(tr("Reading processes"));

    demand_ = new SamplingModifier(this, *context_.monitor, SampleParts::processes, true);
    // Read now, in the background, so that a row's menu has them.
    if (!context_.isRemote) applications_->start();
    connect(context_.monitor, &Monitor::readingChanged, this, &ProcessesPage::refresh);
    model_->setAppearance(appearanceOf(this));
    refresh();
}

ProcessesPage::~ProcessesPage() {
    userAnswers_.close();
}

void ProcessesPage::setApplicationEntries(ApplicationEntriesLoader& loader) {
    applications_ = &loader;
    if (!context_.isRemote) applications_->start();
}

void ProcessesPage::refresh() {
    const auto& reading = context_.monitor->reading();
    // A reading moves the rows under the keyboard: the current cell goes
    // with its process, and a screen reader hears of it only when the user
    // moves.
    table_->changeQuietly([&] {
        // Rows that come and go move the view's current row: that is no choice of the user's.
        selecting_ = true;
        model_->setRows(buildProcessRows(reading, searchText_, sortOrder_, users_, &names_));
        selecting_ = false;
        applySelection();
    });
    const bool hasProcesses = reading && reading->processes;
    spinner_->setVisible(!hasProcesses);
    footer_->setVisible(hasProcesses);
    if (hasProcesses) {
        counts_->setText(processCountsText(*reading->processes));
        const auto note = processEstimateNote(*reading->processes);
        note_->setVisible(note.has_value());
        note_->setText(note.value_or(QString()));
    }
    placeSpinner();
}

void ProcessesPage::setSearch(const QString& search) {
    if (search == searchText_) return;
    searchText_ = search;
    if (search_ && search_->text() != search) search_->setText(search);
    refresh();
}

void ProcessesPage::sortBy(ProcessColumn column) {
    sortOrder_ = clickedHeader(sortOrder_, column);
    sortHeader_->showSortIndicator(static_cast<int>(sortOrder_.front().column),
                                   sortOrder_.front().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    refresh();
}

void ProcessesPage::select(std::optional<std::int32_t> pid) {
    selection_ = pid;
    applySelection();
}

void ProcessesPage::applySelection() {
    // The selection follows its process to its new row, and goes when the
    // process is no longer shown.
    QItemSelectionModel* selection = table_->selectionModel();
    const int row = selection_ ? model_->rowOf(*selection_) : -1;
    // Making the row current would scroll to it: the reader's scroll stays.
    QScrollBar* vertical = table_->verticalScrollBar();
    QScrollBar* horizontal = table_->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    selecting_ = true;
    if (row < 0) {
        selection->clear();
    } else {
        // The current cell stays in its column, and stays put while its
        // process keeps its row.
        const QModelIndex current = selection->currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        if (current.row() != row) {
            selection->setCurrentIndex(model_->index(row, column),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else if (!selection->isRowSelected(row, {}) || selection->selectedRows().size() != 1) {
            selection->select(model_->index(row, column),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    vertical->setValue(top);
    horizontal->setValue(left);
    selecting_ = false;
}

QMenu* ProcessesPage::makeMenu(std::int32_t pid, QWidget* parent) {
    const auto& rows = model_->rows();
    std::optional<QString> application;
    const auto& reading = context_.monitor->reading();
    const ApplicationEntries* entries = context_.isRemote ? nullptr : applications_->entries();
    if (entries && reading && reading->processes) {
        for (const ProcessUsage& process : reading->processes->processes) {
            if (process.pid != pid) continue;
            application = entries->applicationName(process.path, process.uid, static_cast<std::uint32_t>(getuid()));
            break;
        }
    }
    // The process is taken now: Quit acts on this one or on none.
    auto hold = std::make_shared<std::optional<ProcessHold>>();
    if (application) {
        // The process must be the row's: one that started after the reading took its pid since.
        *hold = ProcessHold::take(pid, "/proc", reading->date.unixSeconds());
        if (!*hold) application.reset();
    }
    const ProcessMenuChoice choice = processMenuChoice(rows, pid, context_.isRemote, application);
    if (choice.empty()) return nullptr;
    const auto row = std::find_if(rows.begin(), rows.end(), [pid](const ProcessTableRow& r) { return r.pid == pid; });
    const QString path = row->path ? QString::fromStdString(*row->path) : QString();
    auto* menu = new QMenu(parent);
    if (choice.showInFileManager) {
        //: Context menu of a process: opens the file manager at its executable
        menu->addAction(tr("Show in File Manager"), menu, [path] { showInFileManager(path); });
    }
    if (choice.copyPath) {
        //: Context menu of a process: copies its executable's path
        menu->addAction(tr("Copy Path"), menu, [path] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(path);
        });
    }
    if (choice.quitName) {
        if (!menu->isEmpty()) menu->addSeparator();
        //: Context menu of an application's process: asks it to quit; %1 is the application's name
        menu->addAction(tr("Quit %1").arg(*choice.quitName), menu, [hold] {
            // The outcome is not reported: an application may refuse or have ended.
            if (*hold) (void)(*hold)->terminate();
        });
    }
    return menu;
}

std::vector<int> ProcessesPage::leastWidths() const {
    // Figures as wide as they get on a busy machine: a seven-digit pid
    // (the kernel's highest), hundreds of percent, a terabyte, a thousand
    // watts, a hundred thousand threads and wakeups, a gigabyte a second.
    ProcessTableRow widest;
    widest.pid = 4194304;
    widest.cpu = 9.999;
    widest.memory = 999.0 * 1024 * 1024 * 1024;
    widest.gpu = 1;
    widest.threads = 99999;
    widest.watts = 999.9;
    widest.diskRead = widest.diskWrite = 999.9e6;
    widest.wakeups = 99999;
    widest.isExact = true;
    const QHeaderView* header = table_->horizontalHeader();
    const QFontMetrics titles(header->font());
    const QFontMetrics figures(table_->font());
    const int titleMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int cellMargin = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1);
    std::vector<int> least;
    for (int section = 0; section < processColumnCount; ++section) {
        const ProcessColumn column = columnAt(section);
        least.push_back(std::max(titles.horizontalAdvance(ProcessCells::title(column)) + titleMargin,
                                 figures.horizontalAdvance(ProcessCells::text(widest, column)) + cellMargin));
    }
    return least;
}

void ProcessesPage::fitColumns() {
    QHeaderView* header = table_->horizontalHeader();
    const std::vector<int> widths = ProcessCells::fittedWidths(table_->viewport()->width(), leastWidths());
    for (int section = 0; section < processColumnCount && section < static_cast<int>(widths.size()); ++section)
        if (header->sectionSize(section) != widths[static_cast<std::size_t>(section)])
            header->resizeSection(section, widths[static_cast<std::size_t>(section)]);
}

bool ProcessesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

void ProcessesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSpinner();
}

void ProcessesPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        model_->setAppearance(appearanceOf(this));
    // The room titles and figures need follows the font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitColumns();
}

void ProcessesPage::placeSpinner() {
    const QRect area = table_->geometry();
    spinner_->move(area.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    spinner_->raise();
}

} // namespace tavrick
