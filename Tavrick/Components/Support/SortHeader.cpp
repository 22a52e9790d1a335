#include "Components/Support/SortHeader.h"

#include "Components/Style/FocusRing.h"
#include "Components/Support/ReaderAnnouncement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace tavrick {

namespace {

QHeaderView* headerOf(QAbstractItemView* view) {
    if (auto* table = qobject_cast<QTableView*>(view)) return table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(view)) return tree->header();
    return nullptr;
}

// One column title as a screen reader meets it: a column header whose press
// sorts the table. It lives as long as the header's reader interface.
class SortHeaderSection : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SortHeaderSection(SortHeader* header, int logical) : header_(header), logical_(logical) {}

    bool isValid() const override { return header_ && logical_ < header_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return header_ ? header_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(header_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || !header_->model()) return {};
        if (t == QAccessible::Name) {
            const QString named =
                header_->model()->headerData(logical_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            return named.isEmpty() ? header_->model()->headerData(logical_, Qt::Horizontal).toString() : named;
        }
        if (t == QAccessible::Description) return header_->sortDescription(logical_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid() || header_->isSectionHidden(logical_)) return {};
        const QRect local(header_->sectionViewportPosition(logical_), 0, header_->sectionSize(logical_),
                          header_->height());
        return QRect(header_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) return state;
        state.focusable = true;
        state.focused = header_->hasFocus() && header_->focusedSection() == logical_;
        state.invisible = !header_->isVisible() || header_->isSectionHidden(logical_);
        state.disabled = !header_->isEnabled();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid() && header_->isEnabled()) header_->press(logical_);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action != pressAction()) return {};
        return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
    }

private:
    QPointer<SortHeader> header_;
    int logical_;
};

} // namespace

// The header as a screen reader meets it: the column headers, in the order
// shown, the focused one its focus. The keyboard on the titles is always on
// one of them, so the holder of the titles is a filler (Qt's client area),
// a role a reader passes over unspoken, without a name: Qt tells it as focused each time
// the keyboard comes to the titles, just before the title in focus, and a
// panel with a name would be read before every title ("Sort by panel").
// What the titles do is its description.
class SortHeaderAccessible : public QAccessibleWidget {
public:
    explicit SortHeaderAccessible(SortHeader* header) : QAccessibleWidget(header, QAccessible::Client) {}

    int childCount() const override {
        const SortHeader* h = header();
        int count = 0;
        for (int visual = 0; visual < h->count(); ++visual)
            count += h->isSectionHidden(h->logicalIndex(visual)) ? 0 : 1;
        return count;
    }
    QAccessibleInterface* child(int index) const override {
        const SortHeader* h = header();
        int seen = 0;
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (h->isSectionHidden(logical)) continue;
            if (seen++ == index) return section(logical);
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [logical, id] : sections_)
            if (QAccessible::accessibleInterface(id) == child) return header()->childIndex(logical);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const SortHeader* h = header();
        const QPoint local = h->viewport()->mapFromGlobal(QPoint(x, y));
        if (!h->viewport()->rect().contains(local)) return nullptr;
        const int logical = h->logicalIndexAt(local.x());
        return logical < 0 ? nullptr : section(logical);
    }
    QAccessibleInterface* focusChild() const override {
        const SortHeader* h = header();
        if (!h->hasFocus() || h->focusedSection() < 0 || h->focusedSection() >= h->count()) return nullptr;
        return section(h->focusedSection());
    }
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Description || !own.isEmpty()) return own;
        //: A screen reader's description of the column titles above a table, which sort it
        return QCoreApplication::translate("SortHeader", "Sort by");
    }

protected:
    ~SortHeaderAccessible() override {
        for (const auto& [logical, id] : sections_) QAccessible::deleteAccessibleInterface(id);
    }

private:
    SortHeader* header() const { return static_cast<SortHeader*>(widget()); }
    QAccessibleInterface* section(int logical) const {
        const auto found = sections_.find(logical);
        if (found != sections_.end()) return QAccessible::accessibleInterface(found->second);
        auto* made = new SortHeaderSection(header(), logical);
        sections_[logical] = QAccessible::registerAccessibleInterface(made);
        return made;
    }

    mutable std::map<int, QAccessible::Id> sections_;
};

namespace {

QAccessibleInterface* sortHeaderFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(SortHeader::staticMetaObject.className()))
        if (auto* header = qobject_cast<SortHeader*>(object)) return new SortHeaderAccessible(header);
    return nullptr;
}

} // namespace

SortHeader::SortHeader(QAbstractItemView* view, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), view_(view), viewHeader_(headerOf(view)) {
    static const bool readable = [] {
        QAccessible::installFactory(&sortHeaderFactory);
        return true;
    }();
    (void)readable;
    setModel(view->model());
    setSectionsClickable(true);
    setHighlightSections(false);
    // As wide as the page gives, as tall as the titles.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Reached by Tab, never by a click: a click on a title sorts and leaves
    // the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    if (viewHeader_) {
        setMinimumSectionSize(viewHeader_->minimumSectionSize());
        setStretchLastSection(viewHeader_->stretchLastSection());
        setDefaultAlignment(viewHeader_->defaultAlignment());
        setSortIndicatorShown(viewHeader_->isSortIndicatorShown());
        setSortIndicator(viewHeader_->sortIndicatorSection(), viewHeader_->sortIndicatorOrder());
        for (int section = 0; section < count() && section < viewHeader_->count(); ++section) {
            setSectionResizeMode(section, viewHeader_->sectionResizeMode(section));
            resizeSection(section, viewHeader_->sectionSize(section));
        }
        // The widths follow the view's (the page fits them), and a width
        // dragged here goes to the view.
        connect(viewHeader_, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
            if (logical < count() && sectionSize(logical) != size) resizeSection(logical, size);
        });
        connect(this, &QHeaderView::sectionResized, viewHeader_, [this](int logical, int, int size) {
            if (viewHeader_ && logical < viewHeader_->count() && viewHeader_->sectionSize(logical) != size)
                viewHeader_->resizeSection(logical, size);
        });
        // The rows scrolled sideways: the titles go with them.
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (viewHeader_) setOffset(viewHeader_->offset());
        });
        viewHeader_->hide();
    }
    connect(this, &QHeaderView::sectionClicked, this, &SortHeader::press);
    // The titles come just before the rows, as they stand: for the keyboard,
    // and for a screen reader, which reads siblings in their stacking order.
    setTabOrder(this, view);
    if (view->parentWidget() == parentWidget()) stackUnder(view);
}

QSize SortHeader::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void SortHeader::setFocusedSection(int logical) {
    if (logical < 0 || logical >= count() || logical == focused_) return;
    focused_ = logical;
    bringIntoSight(logical);
    viewport()->update();
    if (hasFocus()) tellReader(QAccessible::Focus, logical);
}

void SortHeader::press(int logical) {
    if (logical < 0 || logical >= count()) return;
    // The keyboard follows a click, so that Space then sorts the same way on.
    if (focused_ != logical) {
        focused_ = logical;
        viewport()->update();
    }
    emit sortRequested(logical);
    // The rows are in their new order: said once, as a reader of the
    // desktop's own tables hears it.
    announceToReader(*this, sortedAnnouncement());
}

void SortHeader::showSortIndicator(int logical, Qt::SortOrder order) {
    const int before = isSortIndicatorShown() ? sortIndicatorSection() : -1;
    setSortIndicatorShown(true);
    setSortIndicator(logical, order);
    if (viewHeader_) {
        viewHeader_->setSortIndicatorShown(true);
        viewHeader_->setSortIndicator(logical, order);
    }
    if (before >= 0 && before != logical) tellReader(QAccessible::DescriptionChanged, before);
    tellReader(QAccessible::DescriptionChanged, logical);
}

QString SortHeader::sortDescription(int logical) const {
    if (!isSortIndicatorShown() || sortIndicatorSection() != logical) return {};
    return sortIndicatorOrder() == Qt::AscendingOrder
               //: What a screen reader hears of the column title that sorts a table, smallest first
               ? QCoreApplication::translate("SortHeader", "Sorted in ascending order")
               //: What a screen reader hears of the column title that sorts a table, largest first
               : QCoreApplication::translate("SortHeader", "Sorted in descending order");
}

QString SortHeader::sortedAnnouncement() const {
    if (!isSortIndicatorShown() || sortIndicatorSection() < 0 || !model()) return {};
    const QString title = model()->headerData(sortIndicatorSection(), Qt::Horizontal).toString();
    return sortIndicatorOrder() == Qt::AscendingOrder
               //: Said to a screen reader once a table is sorted, smallest first: %1 the column's title
               ? QCoreApplication::translate("SortHeader", "Rows sorted by %1, in ascending order").arg(title)
               //: Said to a screen reader once a table is sorted, largest first: %1 the column's title
               : QCoreApplication::translate("SortHeader", "Rows sorted by %1, in descending order").arg(title);
}

int SortHeader::visibleSection(int steps) const {
    std::vector<int> shown;
    for (int visual = 0; visual < count(); ++visual)
        if (!isSectionHidden(logicalIndex(visual))) shown.push_back(logicalIndex(visual));
    if (shown.empty()) return -1;
    const auto at = std::find(shown.begin(), shown.end(), focused_);
    const long long from = at == shown.end() ? 0 : at - shown.begin();
    const long long to = std::clamp<long long>(from + steps, 0, static_cast<long long>(shown.size()) - 1);
    return shown[static_cast<std::size_t>(to)];
}

int SortHeader::childIndex(int logical) const {
    int index = 0;
    for (int visual = 0; visual < count(); ++visual) {
        const int each = logicalIndex(visual);
        if (isSectionHidden(each)) continue;
        if (each == logical) return index;
        ++index;
    }
    return -1;
}

void SortHeader::bringIntoSight(int logical) {
    if (!view_) return;
    // Sideways only when the title is out of sight, and no further.
    QScrollBar* bar = view_->horizontalScrollBar();
    const int left = sectionPosition(logical);
    const int right = left + sectionSize(logical);
    const int shownLeft = offset();
    const int shownRight = offset() + viewport()->width();
    if (left >= shownLeft && right <= shownRight) return;
    if (view_->horizontalScrollMode() == QAbstractItemView::ScrollPerItem)
        bar->setValue(visualIndex(logical));
    else
        bar->setValue(left < shownLeft ? left : right - viewport()->width());
}

void SortHeader::tellReader(int event, int logical) {
    if (!QAccessible::isActive()) return;
    const int child = childIndex(logical);
    if (child < 0) return;
    QAccessibleEvent told(this, static_cast<QAccessible::Event>(event));
    told.setChild(child);
    QAccessible::updateAccessibility(&told);
}

void SortHeader::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int forward = isRightToLeft() ? -1 : 1;
    int to = -1;
    switch (plain ? event->key() : 0) {
    case Qt::Key_Left:
        to = visibleSection(-forward);
        break;
    case Qt::Key_Right:
        to = visibleSection(forward);
        break;
    case Qt::Key_Home:
        to = visibleSection(INT_MIN / 2);
        break;
    case Qt::Key_End:
        to = visibleSection(INT_MAX / 2);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        press(focused_);
        event->accept();
        return;
    default:
        // Everything else (Escape, shortcuts) goes on to the window.
        QWidget::keyPressEvent(event);
        return;
    }
    if (to >= 0) setFocusedSection(to);
    event->accept();
}

void SortHeader::focusInEvent(QFocusEvent* event) {
    QHeaderView::focusInEvent(event);
    if (focused_ >= count() || (count() > 0 && isSectionHidden(focused_))) focused_ = visibleSection(INT_MIN / 2);
    if (focused_ < 0) focused_ = 0;
    bringIntoSight(focused_);
    viewport()->update();
    // The titles themselves are told as focused once this returns: the
    // title in focus is told after them, so that a reader reads it, not
    // the group around it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus()) tellReader(QAccessible::Focus, focused_);
        },
        Qt::QueuedConnection);
}

void SortHeader::focusOutEvent(QFocusEvent* event) {
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void SortHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const {
    // The style leaves the painter clipped to what it drew last.
    painter->save();
    QHeaderView::paintSection(painter, rect, logical);
    painter->restore();
    if (!hasFocus() || logical != focused_) return;
    // The title the keyboard stands on: a ring in the titles' own colour,
    // as far apart from their ground as the titles are (the accent is too
    // close to a dark title's ground).
    painter->save();
    painter->setClipRect(rect);
    FocusRing::paint(*painter, rect, palette().color(QPalette::ButtonText), 3);
    painter->restore();
}

} // namespace tavrick
