/*
 * Keeps the current tab in a shared object that is never deleted, storing it before announcing it.
 */
#include "Components/Settings/SettingsModel.h"

namespace tavrick {

void SettingsModel::setTab(Tab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    emit tabChanged(tab);
}

SettingsModel& SettingsModel::shared() {
    static SettingsModel* model = new SettingsModel();
    return *model;
}

} // namespace tavrick
