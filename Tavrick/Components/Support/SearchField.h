#pragma once

#include <QLineEdit>

namespace tavrick {

// A search field, with a button that clears it (named for a screen
// reader: "Clear search"). Escape clears what is typed;
// with nothing typed it goes on to the window, where it closes a popup, a
// sheet or a dialog (and does nothing in a main window).
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavrick
