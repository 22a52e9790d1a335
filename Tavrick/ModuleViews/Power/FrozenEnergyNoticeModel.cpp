/*
 * Chooses the notice, the button and the failure line for the state of the helper. A watched
 * machine is settled first and gets a notice alone; otherwise the switch sets the notice for each
 * state and adds a button where the user can act. The button's text is the sole sign of an action:
 * the widget hides the button when there is none.
 */
#include "ModuleViews/Power/FrozenEnergyNoticeModel.h"

#include "Components/Formatting/OutsideText.h"

#include <QCoreApplication>

namespace tavrick {

// The failure text is used in the failed state alone; the other states ignore it, so an old
// message passed with them does not show.
FrozenEnergyNoticeModel FrozenEnergyNoticeModel::make(bool isRemote, HelperService::State state,
                                                      const std::string& failure) {
    FrozenEnergyNoticeModel model;
    if (isRemote) {
        model.notice = {QStringLiteral("info.circle"),
                        QCoreApplication::translate(
                            "FrozenEnergyNotice", "The CPU and memory power need Tavrick's helper on that computer.",
                            "Shown for a watched machine whose chip power figures are missing")};
        return model;
    }
    switch (state) {
    case HelperService::State::needsApproval:
        model.notice = {QStringLiteral("lock"),
                        QCoreApplication::translate(
                            "FrozenEnergyNotice", "Start Tavrick's helper service to read the CPU and memory power.",
                            "Shown while the helper is installed but its systemd service is not enabled")};
        // The caption differs from the one for a missing helper, but the widget runs the same
        // install call for both.
        model.button = QCoreApplication::translate("FrozenEnergyNotice", "Start Helper…",
                                                   "Button that enables and starts the helper's systemd service");
        break;
    // There is no button here: the helper is in place, and all that is left is to wait.
    case HelperService::State::installed:
        model.notice = {QStringLiteral("hourglass"),
                        QCoreApplication::translate(
                            "FrozenEnergyNotice", "Waiting for the helper's first samples of the chip's power.",
                            "Shown while the helper runs but has not yet read the chip's energy counters")};
        break;
    // A failed install shares the notice and button of a missing helper, so the user can try
    // again. The reason is added below them when there is one; a failure with an empty text looks
    // just like the not-installed case.
    case HelperService::State::notInstalled:
    case HelperService::State::failed:
        model.notice = {QStringLiteral("info.circle"),
                        QCoreApplication::translate(
                            "FrozenEnergyNotice",
                            "Linux lets only root read the chip's energy counters, so the CPU and memory power are "
                            "missing here. Tavrick's helper reads them, as root.",
                            "Shown while the helper is not installed: why the chip's power figures are missing")};
        model.button = QCoreApplication::translate("FrozenEnergyNotice", "Install Helper…",
                                                   "Button that installs Tavrick's helper (asks for an administrator)");
        if (state == HelperService::State::failed && !failure.empty())
            model.failure = Notice{QStringLiteral("exclamationmark.triangle"),
                                   QCoreApplication::translate(
                                       "FrozenEnergyNotice", "The helper could not be installed: %1",
                                       "Under the install button after a failed install, with the installer's reason")
                                       .arg(outsideText(failure, 300))};
        break;
    }
    return model;
}

} // namespace tavrick
