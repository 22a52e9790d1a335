/*
 * Paints the machine's network interfaces as a titled stack of rows and lets mouse and keyboard
 * pick a row and copy its addresses. Every new reading rebuilds model_, and rowRects() turns that
 * model into the one geometry that drawing, hit testing, the accessible view and the keyboard's
 * menu position share. current_ is the row that arrows, clicks, Tab and the menu key work with.
 * announce() carries it to assistive technology, relayout() to the focus ring.
 */
#include "ModuleViews/Network/InterfaceList.h"

#include "App/Monitor/Monitor.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/FocusRing.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/ContextMenus.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>


#include <algorithm>

namespace tavrick {

namespace {

// Both rowHeight() and the painter in layoutPieces() measure with this, so a row's rectangle and
// what is drawn in it stay in step.
double headerHeight() {
    return lineHeight(Fonts::callout()) + 4;
}

double captionHeight() {
    return lineHeight(Fonts::caption());
}

// Has to add up the same steps the painter takes down the row: the header, then rowSpacing and a
// caption for each line that is present. A row with both lines is the header plus 2 + caption + 2
// + caption; a line added to one place only would spill out of the rectangle or leave a hole.
double rowHeight(const InterfaceListModel::Row& row) {
    double height = headerHeight();
    if (row.addressLine) height += InterfaceListModel::rowSpacing + captionHeight();
    if (row.wifiLine) height += InterfaceListModel::rowSpacing + captionHeight();
    return height;
}

} // namespace

InterfaceList::InterfaceList(Monitor& monitor, QWidget* parent) : TiledView(parent), monitor_(&monitor) {
    // Takes focus by Tab and by click; without it the arrow keys would never arrive here.
    setFocusPolicy(Qt::StrongFocus);
    connect(&monitor, &Monitor::readingChanged, this, &InterfaceList::refresh);
    // The signal tells only of later changes, so the reading already there is taken up now.
    refresh();
}

InterfaceList::~InterfaceList() = default;

void InterfaceList::refresh() {
    // A QPointer reads null once the monitor is destroyed; the rows last shown then stay.
    if (!monitor_) return;
    model_ = InterfaceListModel::make(monitor_->reading());
    // Interfaces can vanish between readings. With current_ at 4 and 3 rows left it becomes 2.
    // With no rows the inner max turns -1 into 0, as std::clamp needs an upper bound no lower than
    // the lower one.
    current_ = std::clamp(current_, 0, std::max(0, static_cast<int>(model_.rows.size()) - 1));
    announce();
    relayout();
}

void InterfaceList::announce() {
    AccessibleView view = model_.accessibleView();
    // The lambda measures when it is called, so it uses the width and the rows of that moment.
    view.itemRect = rowRectsFrom([this] { return rowRects(width()); });
    // In an empty list current_ is still 0, which names no row, so none is reported.
    if (!model_.rows.empty()) view.current = current_;
    setAccessibleView(*this, std::move(view));
}

void InterfaceList::copyAddress(const QString& address) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(address);
}

// One rectangle per row in the order of model_.rows; callers use the index for both. The spacing
// comes before each row, the first included: under a title 20 high, rows of 18 and 34 span 28 to
// 46 and 54 to 88.
std::vector<QRectF> InterfaceList::rowRects(double width) const {
    std::vector<QRectF> rects;
    if (!model_.isShown) return rects;
    double y = SectionTitle{model_.title, std::nullopt}.sizeHint().height();
    for (const auto& row : model_.rows) {
        y += InterfaceListModel::spacing;
        rects.emplace_back(0, y, width, rowHeight(row));
        y += rowHeight(row);
    }
    return rects;
}

std::vector<TiledView::Piece> InterfaceList::layoutPieces(double width) const {
    std::vector<Piece> pieces;
    if (!model_.isShown) return pieces;
    const SectionTitle title{model_.title, std::nullopt};
    pieces.push_back({QRectF(0, 0, width, title.sizeHint().height()),
                      [title](QPainter& painter, const QRectF& at, Appearance appearance) { title.paint(painter, at, appearance); },
                      {}});
    const auto rects = rowRects(width);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const InterfaceListModel::Row& row = model_.rows[i];
        // The painter below holds copies of the row and of this flag, so it never reads model_
        // after a refresh, and the ring moves only when the pieces are built anew.
        const bool focused = hasFocus() && static_cast<int>(i) == current_;
        pieces.push_back({rects[i],
                          [row, focused](QPainter& painter, const QRectF& rect, Appearance appearance) {
                              const QFont font = Fonts::callout();
                              const QFont small = Fonts::caption();
                              const QRectF header(rect.left(), rect.top(), rect.width(), headerHeight());
                              const double symbol = 14;
                              SymbolIcons::paint(painter,
                                                 QRectF(header.left() + (InterfaceListModel::symbolWidth - symbol) / 2,
                                                        header.center().y() - symbol / 2, symbol, symbol),
                                                 row.symbol, resolve(row.symbolColor, appearance));
                              // The rates are measured first and may take up to half the header;
                              // the name and identifier share what is left.
                              const double ratesWidth = std::min(textWidth(row.rates, font), header.width() / 2);
                              drawTextLine(painter, QRectF(header.right() - ratesWidth, header.top(), ratesWidth, header.height()),
                                           row.rates, font, resolve({ColorName::secondary}, appearance), Qt::AlignRight);
                              double left = header.left() + InterfaceListModel::lineInset;
                              const double right = header.right() - ratesWidth - InterfaceListModel::headerSpacing;
                              // The identifier gets at most a third of the rest, the name what
                              // remains. In a header 300 wide with rates of 100, left is 22 and
                              // right 194, so the identifier may take 57; if it needs just 30, the
                              // name may take 172 - 30 - 6 = 136. The max keeps widths from going
                              // negative in a very narrow list.
                              const double idWidth = std::min(textWidth(row.idText, font), std::max(0.0, (right - left) / 3));
                              const double nameWidth =
                                  std::min(textWidth(row.name, font), std::max(0.0, right - left - idWidth - InterfaceListModel::headerSpacing));
                              drawTextLine(painter, QRectF(left, header.top(), nameWidth, header.height()), row.name, font,
                                           resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
                              left += nameWidth + InterfaceListModel::headerSpacing;
                              drawTextLine(painter, QRectF(left, header.top(), idWidth, header.height()), row.idText,
                                           font, resolve({ColorName::secondary}, appearance), Qt::AlignLeft,
                                           Qt::ElideMiddle);
                              double y = header.bottom();
                              // An absent line is skipped before y moves, so the Wi-Fi line closes
                              // up under the header when there is no address.
                              for (const auto& line : {row.addressLine, row.wifiLine}) {
                                  if (!line) continue;
                                  y += InterfaceListModel::rowSpacing;
                                  drawTextLine(painter,
                                               QRectF(rect.left() + InterfaceListModel::lineInset, y,
                                                      std::max(0.0, rect.width() - InterfaceListModel::lineInset), captionHeight()),
                                               *line, small, resolve({ColorName::secondary}, appearance), Qt::AlignLeft,
                                               Qt::ElideMiddle);
                                  y += captionHeight();
                              }
                              // The ring of every focus, 3:1 and more on the card.
                              if (focused)
                                  FocusRing::paint(painter, rect.adjusted(-4, -2, 4, 2),
                                                   resolve(Palette::accent, appearance), 4, 1);
                          },
                          row.toolTip});
    }
    return pieces;
}

// Gives -1 for the title and for the gaps between rows.
int InterfaceList::rowAt(QPointF point) const {
    const auto rects = rowRects(width());
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return static_cast<int>(i);
    return -1;
}

void InterfaceList::mousePressEvent(QMouseEvent* event) {
    // Any button selects, and a press outside the rows leaves current_ as it was.
    if (const int row = rowAt(event->position()); row >= 0) {
        current_ = row;
        announce();
        relayout();
    }
    TiledView::mousePressEvent(event);
}

void InterfaceList::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(model_.rows.size());
    // With no rows the arrows go to the base class like any other key.
    if (count > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int next = current_ + (event->key() == Qt::Key_Down ? 1 : -1);
        // Past either end the arrow is not the list's: what holds it
        // goes on to the element before or after.
        if (next < 0 || next >= count) {
            event->ignore();
            return;
        }
        current_ = next;
        announce();
        relayout();
        return;
    }
    TiledView::keyPressEvent(event);
}

void InterfaceList::contextMenuEvent(QContextMenuEvent* event) {
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    // The menu key belongs to the current row, wherever the pointer is. The check below catches
    // both -1 from a gap and a current_ of 0 in an empty list.
    const int row = keyboard ? current_ : rowAt(event->pos());
    if (row < 0 || row >= static_cast<int>(model_.rows.size())) return;
    current_ = row;
    // A copy, since a new reading can replace model_ while the menu is open.
    const QStringList addresses = model_.rows[static_cast<std::size_t>(row)].addresses;
    if (addresses.isEmpty()) return;
    // Not exec(): the menu must never hold the event loop. The list can go
    // while the menu is open; the menu, its child, goes with it.
    auto* menu = new QMenu(this);
    // Without this every closed menu would live on as a child until the list itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& address : addresses) {
        QAction* action = menu->addAction(InterfaceListModel::copyText(address));
        // An address is plain text: an ampersand in it is no shortcut.
        action->setText(InterfaceListModel::copyText(address).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Captures the address by value, as the loop is long over when the action fires, and
        // copies it without the doubled ampersands of the label.
        connect(action, &QAction::triggered, this, [address] { copyAddress(address); });
    }
    const QPoint at = keyboard ? mapToGlobal(rowRects(width())[static_cast<std::size_t>(row)].center().toPoint())
                               : event->globalPos();
    openContextMenu(*menu, at, keyboard);
}

void InterfaceList::focusInEvent(QFocusEvent* event) {
    // The keyboard coming from the element before starts at the first row,
    // from the one after at the last, as the arrows walk on.
    const int count = static_cast<int>(model_.rows.size());
    // Focus gained in another way, such as by a click, keeps the current row. With 3 rows, Tab
    // starts at 0 and Backtab at 2.
    if (count > 0 && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)) {
        current_ = event->reason() == Qt::TabFocusReason ? 0 : count - 1;
        announce();
    }
    // Needed even when the row stays the same, because the ring depends on hasFocus() at layout
    // time.
    relayout();
    TiledView::focusInEvent(event);
}

void InterfaceList::focusOutEvent(QFocusEvent* event) {
    relayout();
    TiledView::focusOutEvent(event);
}

} // namespace tavrick
