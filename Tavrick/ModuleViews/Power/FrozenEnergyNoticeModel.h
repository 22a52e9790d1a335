#pragma once

#include "App/Services/HelperService.h"
#include "Components/Rows/Notice.h"

#include <QString>

#include <optional>
#include <string>

namespace tavrick {

// Why the CPU and memory power are missing and what to do:
// the chip's energy counters are readable to root only, and the privileged
// helper reads them. Its button installs the helper, or starts it again.
struct FrozenEnergyNoticeModel {
    static constexpr double spacing = 6;

    Notice notice;
    // The button under the notice, if any; it runs the helper's install.
    std::optional<QString> button;
    // Why the last install failed, in the installer's words.
    std::optional<Notice> failure;

    static FrozenEnergyNoticeModel make(bool isRemote, HelperService::State state, const std::string& failure);
};

} // namespace tavrick
