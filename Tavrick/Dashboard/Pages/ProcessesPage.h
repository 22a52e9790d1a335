#pragma once

#include "Components/Support/QuietCurrentView.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/ProcessApplications.h"
#include "Dashboard/Pages/ProcessQuit.h"
#include "Dashboard/Pages/ProcessTable.h"

#include "Support/ReturnAddress.h"

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace tavrick {

class BusyIndicator;
class SortHeader;
class SamplingModifier;

// The Processes table's rows, replaced in place on each reading so that the
// view keeps its scroll position, and the page its selection.
class ProcessTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ProcessTableModel(QObject* parent = nullptr);
    void setRows(std::vector<ProcessTableRow> rows);
    const std::vector<ProcessTableRow>& rows() const { return rows_; }
    // The row of a pid, or -1.
    int rowOf(std::int32_t pid) const;
    // The row's colours follow the view's appearance.
    void setAppearance(Appearance appearance);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ProcessTableRow> rows_;
    Appearance appearance_ = Appearance::light;
};

// What a row's context menu offers.
struct ProcessMenuChoice {
    bool showInFileManager = false;
    bool copyPath = false;
    // "Quit %1" with this name, when the process is an application.
    std::optional<QString> quitName;
    bool empty() const { return !showInFileManager && !copyPath && !quitName; }
};
// The menu for the row of a pid: nothing on a watched machine's page or for
// a pid no row has; the path's items when the row has a path; Quit when the
// process is an application of this user.
ProcessMenuChoice processMenuChoice(const std::vector<ProcessTableRow>& rows, std::int32_t pid, bool isRemote,
                                    const std::optional<QString>& applicationName);

// The live Processes page: every process of the latest reading in a
// sortable, searchable table with a context menu, a spinner until processes
// arrive and a footer with the counts. It keeps the monitor sampling
// processes every second while it can be seen.
class ProcessesPage : public QWidget {
    Q_OBJECT
public:
    // The search field's width in the toolbar row.
    static constexpr int searchWidth = 220;

    explicit ProcessesPage(const PageContext& context, QWidget* parent = nullptr);
    ~ProcessesPage() override;

    void refresh();
    void setSearch(const QString& search);
    void sortBy(ProcessColumn column);
    const ProcessSortOrder& sortOrder() const { return sortOrder_; }
    std::optional<std::int32_t> selection() const { return selection_; }
    void select(std::optional<std::int32_t> pid);

    ProcessTableModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    // The column titles above the table.
    SortHeader* sortHeader() const { return sortHeader_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* noteLabel() const { return note_; }
    BusyIndicator* spinner() const { return spinner_; }
    // The menu for a row (none when it would be empty); the Quit item holds
    // the process taken when the menu was made. Until the desktop entries
    // are read it offers no Quit: they tell the applications.
    QMenu* makeMenu(std::int32_t pid, QWidget* parent);
    // Where the desktop entries come from (the shared loader by default).
    void setApplicationEntries(ApplicationEntriesLoader& loader);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeSpinner();
    // Each column's width for the table's width now.
    void fitColumns();
    // The width each column's title and widest figure need, in column order.
    std::vector<int> leastWidths() const;
    void applySelection();

    PageContext context_;
    ProcessSortOrder sortOrder_ = defaultProcessSortOrder();
    QString searchText_;
    std::optional<std::int32_t> selection_;
    UserNames users_;
    // Where the user names looked up come back; closed when the page goes.
    ReturnAddress userAnswers_{this};
    bool namesArriving_ = false;
    CleanNames names_;
    ApplicationEntriesLoader* applications_ = &ApplicationEntriesLoader::shared();
    ProcessTableModel* model_ = nullptr;
    // In the window's toolbar once the window takes it, and gone with it.
    QPointer<QLineEdit> search_;
    QuietCurrentView<QTableView>* table_ = nullptr;
    SortHeader* sortHeader_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* note_ = nullptr;
    SamplingModifier* demand_ = nullptr;
    bool selecting_ = false;
};

} // namespace tavrick
