#pragma once

#include "Style/ThemeColor.h"
#include "Dashboard/DashboardPage.h"

#include <QString>
#include <QStyledItemDelegate>
#include <QUuid>

#include <set>
#include <vector>

namespace tavrick {

// The sidebar's section of watched machines, "Other Computers": one group per
// machine in the list's order, its row with the machine's name and a dot in
// its state's colour, unfolded into a row per page it offers.
namespace RemoteMacSidebarRows {

struct Mac {
    QUuid id;
    QString name;
    ThemeColor dot;
};

struct Row {
    enum class Kind { header, mac, page };
    Kind kind = Kind::page;
    QString title;
    QString symbol;
    QUuid id;
    // What choosing the row shows: the machine's Overview for its own row.
    DashboardPage page = DashboardPage::overview;
    ThemeColor dot;
    bool expanded = false;
    bool operator==(const Row&) const = default;
};

// The pages a watched machine offers, in order: This Week and Connections
// are this machine's alone.
const std::vector<DashboardPage>& pages();

// Nothing, not even the header, without a watched machine.
std::vector<Row> rows(const std::vector<Mac>& macs, const std::set<QUuid>& expanded);

} // namespace RemoteMacSidebarRows

// Paints a watched machine's row of the sidebar: its dot at the right end
// and the chevron that folds and unfolds its group before the dot.
class RemoteSidebarDelegate : public QStyledItemDelegate {
public:
    // Item data: the row kind (an int of Row::Kind), the dot's colour and
    // whether the group is unfolded.
    static constexpr int kindRole = Qt::UserRole + 10;
    static constexpr int dotRole = Qt::UserRole + 11;
    static constexpr int expandedRole = Qt::UserRole + 12;
    static constexpr int chevronWidth = 18;
    static constexpr int pageIndent = 16;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The chevron's place in a row's rectangle.
    static QRect chevronRect(const QRect& row);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // The mark of the row the keyboard stands on.
    static void paintFocus(QPainter* painter, const QStyleOptionViewItem& option);
};

} // namespace tavrick
