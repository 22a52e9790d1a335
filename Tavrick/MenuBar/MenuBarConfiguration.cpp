/*
 * Keeps one layout in memory and writes it to the settings store as JSON. Each change follows one
 * sequence: copy the old layout, announce the change, make it, announce it done, then save if the
 * two differ. The store is read in the constructor and not again, so text changed there later is
 * not picked up.
 */
#include "MenuBar/MenuBarConfiguration.h"
#include "Support/Json.h"

#include "App/Settings/SettingsStore.h"

#include <algorithm>

namespace tavrick {

MenuBarConfiguration::MenuBarConfiguration(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings), layout_(MenuBarLayout::defaultLayout()) {
    // The default from the initialiser list stays unless the stored text passes both checks. A
    // stored order without gpu gets it appended.
    if (auto stored = settings_.data(settingsKey)) {
        // Edits never empty the bar; a stored bar without modules (edited by
        // hand) would leave no status item to reach the application by.
        if (auto layout = MenuBarLayout::fromJson(*stored); layout && !layout->inBar.empty())
            layout_ = layout->completed();
    }
}

void MenuBarConfiguration::setLayout(const MenuBarLayout& layout) {
    if (layout == layout_) return;
    MenuBarLayout previous = layout_;
    emit layoutAboutToChange();
    layout_ = layout;
    emit layoutChanged();
    save(previous);
}

template <typename Edit>
void MenuBarConfiguration::edit(Edit&& change) {
    // Unlike setLayout, this signals even when the change has no effect, such as inserting a
    // module already in the bar; only the save is skipped.
    MenuBarLayout previous = layout_;
    emit layoutAboutToChange();
    change(layout_);
    emit layoutChanged();
    save(previous);
}

void MenuBarConfiguration::setStyle(SegmentStyle style, Module module) {
    edit([&](MenuBarLayout& layout) { layout.styles[module] = style; });
}

void MenuBarConfiguration::setInBar(bool inBar, Module module) {
    if (!inBar && layout_.inBar.size() < 2) return;
    edit([&](MenuBarLayout& layout) {
        if (inBar)
            layout.inBar.insert(module);
        else
            layout.inBar.erase(module);
    });
}

void MenuBarConfiguration::setInMenu(bool inMenu, Module module) {
    edit([&](MenuBarLayout& layout) {
        if (inMenu)
            layout.inMenu.insert(module);
        else
            layout.inMenu.erase(module);
    });
}

void MenuBarConfiguration::move(const std::set<std::size_t>& offsets, std::size_t destination) {
    edit([&](MenuBarLayout& layout) {
        std::vector<Module> moved, kept;
        std::size_t before = 0;  // moved items that sat before the destination
        for (std::size_t i = 0; i < layout.order.size(); ++i) {
            if (offsets.count(i)) {
                moved.push_back(layout.order[i]);
                if (i < destination) ++before;
            } else {
                kept.push_back(layout.order[i]);
            }
        }
        // Taking items out shifts the destination left by those before it. Moving offset 0 of A B
        // C D to 3 leaves B C D, and 3 - 1 = 2 gives B C A D.
        std::size_t at = std::min(destination, layout.order.size()) - std::min(before, destination);
        at = std::min(at, kept.size());
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
        layout.order = std::move(kept);
    });
}

void MenuBarConfiguration::save(const MenuBarLayout& previous) {
    if (layout_ == previous) return;
    settings_.setData(settingsKey, layout_.toJson());
}

}  // namespace tavrick
