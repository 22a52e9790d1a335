#pragma once

#include "MenuBar/MenuBarLayout.h"

#include <QObject>

#include <set>

namespace tavrick {

class SettingsStore;

// Holds the user's menu-bar layout: loads it from "menuBar.layout" at start
// (the default layout when nothing readable is stored, without writing) and
// stores it there after every edit that changes it. Main thread only.
class MenuBarConfiguration : public QObject {
    Q_OBJECT
public:
    static constexpr const char* settingsKey = "menuBar.layout";

    explicit MenuBarConfiguration(SettingsStore& settings, QObject* parent = nullptr);

    const MenuBarLayout& layout() const { return layout_; }
    // Tells observers and stores the layout, unless it equals the current one.
    void setLayout(const MenuBarLayout& layout);

    void setStyle(SegmentStyle style, Module module);
    // Taking the last module out of the bar is refused without a word.
    void setInBar(bool inBar, Module module);
    // The menu may become empty.
    void setInMenu(bool inMenu, Module module);
    // A list move: `destination` counts positions before the move.
    void move(const std::set<std::size_t>& offsets, std::size_t destination);

signals:
    void layoutAboutToChange();
    void layoutChanged();

private:
    template <typename Edit>
    void edit(Edit&& change);
    void save(const MenuBarLayout& previous);

    SettingsStore& settings_;
    MenuBarLayout layout_;
};

}  // namespace tavrick
