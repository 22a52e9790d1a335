#pragma once

#include <QTreeView>

namespace tavrick {

// The connections as a tree of processes and their sockets. With a row
// current, the row shows where the keyboard is; with none (no connection
// at all) a ring inside the rows' area shows it, so focus on an empty tree
// can be seen.
class ConnectionTree : public QTreeView {
    Q_OBJECT
public:
    explicit ConnectionTree(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace tavrick
