/*
 * Builds the sidebar's rows for watched machines as one flat list and paints them in the view.
 * rows() keeps no state: it works from the machines and the set of unfolded ids, so folding a
 * group means calling it again with a changed set. The delegate does not read a Row; it takes the
 * kind, the dot and the unfolded state from the item's data roles, so these must be filled from
 * the rows. The base class paints first, and the chevron, the dot and the focus ring go on top of
 * it.
 */
#include "Dashboard/Remote/RemoteMacSidebarRows.h"

#include "Components/Style/FocusRing.h"
#include "Components/Style/SymbolIcons.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

namespace tavrick {

namespace RemoteMacSidebarRows {

const std::vector<DashboardPage>& pages() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. Its order is the order of the page rows under an unfolded machine.
    static const std::vector<DashboardPage> offered{DashboardPage::cpu,     DashboardPage::gpu,
                                                    DashboardPage::memory,  DashboardPage::disk,
                                                    DashboardPage::network, DashboardPage::sensors,
                                                    DashboardPage::power,   DashboardPage::processes};
    return offered;
}

// One folded and one unfolded machine give 11 rows: the header, two machine rows and the 8 pages
// of the unfolded one. An id in `expanded` that matches no machine has no effect.
std::vector<Row> rows(const std::vector<Mac>& macs, const std::set<QUuid>& expanded) {
    std::vector<Row> made;
    if (macs.empty()) return made;
    Row header;
    header.kind = Row::Kind::header;
    //: The sidebar's section of the watched machines
    header.title = QCoreApplication::translate("RemoteMacSidebarRows", "Other Computers");
    made.push_back(header);
    for (const Mac& mac : macs) {
        Row row;
        row.kind = Row::Kind::mac;
        row.title = mac.name;
        row.symbol = QStringLiteral("desktopcomputer");
        row.id = mac.id;
        row.page = DashboardPage::overview;
        row.dot = mac.dot;
        row.expanded = expanded.contains(mac.id);
        made.push_back(row);
        if (!row.expanded) continue;
        for (DashboardPage page : pages()) {
            Row pageRow;
            pageRow.kind = Row::Kind::page;
            pageRow.title = title(page);
            pageRow.symbol = symbolName(page);
            // Two unfolded machines have a row for the same page; only the machine's id beside the
            // page tells them apart.
            pageRow.id = mac.id;
            pageRow.page = page;
            made.push_back(pageRow);
        }
    }
    return made;
}

} // namespace RemoteMacSidebarRows

void RemoteSidebarDelegate::paintFocus(QPainter* painter, const QStyleOptionViewItem& option) {
    // A ring inside the row: the selection's text colour on a selected row,
    // the accent on any other, each well apart from what it is drawn on.
    FocusRing::paint(*painter, option.rect,
                     FocusRing::color(option.palette, option.state.testFlag(QStyle::State_Selected)));
}

// In a row from x 0 to 199 the chevron takes 167 to 184. The space to its right holds the dot,
// which paint() centres at 189 with a radius of 3.5, so a change to one of these numbers must keep
// the two apart.
QRect RemoteSidebarDelegate::chevronRect(const QRect& row) {
    return {row.right() - chevronWidth - 14, row.top(), chevronWidth, row.height()};
}

namespace {
bool isMacRow(const QModelIndex& index) {
    const QVariant kind = index.data(RemoteSidebarDelegate::kindRole);
    return kind.isValid() && kind.toInt() == static_cast<int>(RemoteMacSidebarRows::Row::Kind::mac);
}
} // namespace

// QStyledItemDelegate::paint() calls this for the option it draws from, so shortening the text
// here changes what is painted while the item's own text stays whole.
void RemoteSidebarDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!isMacRow(index)) return;
    // The name stops before the chevron and the dot.
    const int room = option->rect.width() - option->decorationSize.width() - chevronWidth - 44;
    // A row 200 wide with an icon 16 wide leaves 200 - 16 - 18 - 44 = 122 for the name. In a very
    // narrow row the sum turns negative, hence the floor of 0.
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(room, 0));
}

void RemoteSidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given,
                                  const QModelIndex& index) const {
    // The style's own mark of the row the keyboard stands on all but
    // vanishes on the selected row's colour: the row draws its own.
    const bool focused = given.state & QStyle::State_HasFocus;
    QStyleOptionViewItem option = given;
    option.state &= ~QStyle::State_HasFocus;
    const QVariant kind = index.data(kindRole);
    if (kind.isValid() && kind.toInt() == static_cast<int>(RemoteMacSidebarRows::Row::Kind::page)) {
        // A machine's pages sit under it, a step in.
        option.rect.setLeft(option.rect.left() + pageIndent);
        QStyledItemDelegate::paint(painter, option, index);
        // `option` still has the indented rectangle, so the ring starts a step in as well.
        if (focused) paintFocus(painter, option);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (focused) paintFocus(painter, option);
    if (!isMacRow(index)) return;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = option.palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark
                                                                                             : Appearance::light;
    QColor tint = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected) tint.setAlphaF(0.55f);
    const QRect chevron = chevronRect(option.rect);
    const QString symbol = index.data(expandedRole).toBool() ? QStringLiteral("chevron.down")
                                                             : QStringLiteral("chevron.forward");
    const QPixmap picture = SymbolIcons::pixmap(symbol, tint, 10, painter->device()->devicePixelRatioF());
    // size() counts device pixels: a picture 20 pixels wide at a ratio of 2 covers 10 units, and
    // centring by the raw size would shift it.
    const QSizeF pictureSize = QSizeF(picture.size()) / picture.devicePixelRatio();
    painter->drawPixmap(QPointF(chevron.center().x() - pictureSize.width() / 2 + 0.5,
                                chevron.center().y() - pictureSize.height() / 2 + 0.5),
                        picture);
    const QVariant dot = index.data(dotRole);
    if (dot.isValid()) {
        // The role carries the int of a ColorName, not a finished colour, so the same item data
        // serves light and dark.
        const QColor fill = resolve(ThemeColor{static_cast<ColorName>(dot.toInt())}, appearance);
        const QPointF centre(option.rect.right() - 10, option.rect.center().y() + 0.5);
        painter->setPen(selected ? QPen(option.palette.color(QPalette::HighlightedText), 1) : Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(centre, 3.5, 3.5);
    }
    painter->restore();
}

} // namespace tavrick
