/*
 * Hands one optional text between threads: set() replaces it and get() copies it out under the
 * same mutex.
 */
#include "Readings/Power/DesktopPowerProfile.h"

#include <utility>

namespace tavrick {

void DesktopPowerProfile::set(std::optional<std::string> profile) {
    std::lock_guard lock(mutex_);
    profile_ = std::move(profile);
}

std::optional<std::string> DesktopPowerProfile::get() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

} // namespace tavrick
