#pragma once

#include <QTabWidget>

namespace tavrick {

// The settings window's pages under their tabs. The tab the keyboard stands
// on (the window's first stop) is ringed as every keyboard stop is: the
// style's own mark is a faint frame, hardly seen on the tab.
class SettingsTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit SettingsTabs(QWidget* parent = nullptr);
};

} // namespace tavrick
