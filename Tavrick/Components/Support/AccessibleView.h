#pragma once

#include <QAccessible>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tavrick {

// How a screen reader reads a widget Qt cannot read by itself: a painted
// view's values as text, a painted list's rows as list items of their own,
// a painted card that acts as a button, a plain widget that is a window or
// a group around a chart. The view-model makes the texts; the widget hands
// them over with setAccessibleView() whenever it takes a new model.
struct AccessibleView {
    // What the element is. None keeps Qt's own reading of the widget (a
    // button stays a button) and only names and describes it.
    std::optional<QAccessible::Role> role;
    QString name;
    QString description;
    // A list's rows in the order shown, each read as a list item.
    QStringList items;
    // What a list shows in place of rows while it has none ("No process is
    // using the network"): read as its one item, so a reader moving through
    // the list meets it as it meets rows.
    QString empty;
    // Where row `index` is painted, in the widget's coordinates; none: the
    // whole widget.
    std::function<QRectF(int index)> itemRect;
    // The row the keyboard is on, in a list that has one.
    std::optional<int> current;
    // What pressing the element does: what a click on it does. With it the
    // element offers the press action.
    std::function<void()> press;
    // A picture beside a text that says what it does (a module's symbol
    // before its name): left out of what a screen reader reads, which
    // would otherwise meet an image with no name.
    bool decorative = false;

    // An element of a role with its name and description.
    static AccessibleView element(QAccessible::Role role, QString name, QString description = {});
    // A list of rows under a name.
    static AccessibleView list(QString name, QStringList items, QString description = {});
    // A list of rows under a name that shows `empty` in place of rows while
    // it has none (no text: it shows nothing then).
    static AccessibleView listOr(QString name, QStringList items, QString empty);
    // A name and a description for Qt's own reading of the widget.
    static AccessibleView named(QString name, QString description = {});
    // A picture that only adorns the text beside it.
    static AccessibleView decoration();
};

// Gives the widget's accessible element this reading. Only what changed is
// set and announced: a view handed the same texts on every reading tells
// assistive technology nothing new.
void setAccessibleView(QWidget& widget, AccessibleView view);

// The row of a painted list the keyboard stands on for reading it, kept
// across the readings its view hands over after (which name no row of
// their own). A new row is announced as focused while the widget has the
// focus, unless `announce` is false: the focus coming to the widget
// announces its row itself. None: no row.
void setKeyboardRow(QWidget& widget, std::optional<int> row, bool announce = true);
std::optional<int> keyboardRow(const QWidget& widget);

// Announces a list's current row as focused again while the widget has the
// focus: for a key that changes what the row says without moving from it
// (a day picked where the keyboard stands).
void announceCurrentRow(QWidget& widget);

// AccessibleView::itemRect for rows laid out all at once: row `index`'s
// rectangle among those `rects` gives (a view's rows at its width).
std::function<QRectF(int index)> rowRectsFrom(std::function<std::vector<QRectF>()> rects);

// Texts read aloud one after another ("a title, what it covers", "a row's
// name, its value"), the empty ones left out.
QString joinedForReading(const QStringList& pieces);

} // namespace tavrick
