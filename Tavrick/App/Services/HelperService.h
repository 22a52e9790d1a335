#pragma once

#include "NetworkDiagnostics/TrafficClosedSocket.h"
#include "Readings/Storage/DriveHealth.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "Support/Date.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What the sampling loop needs of the client of the privileged helper. The
// default answers "not installed" and does nothing, so the loop runs the same
// without a helper; the real client overrides every member.
class HelperService {
public:
    enum class State { installed, needsApproval, notInstalled, failed };

    virtual ~HelperService() = default;

    virtual State state() const { return State::notInstalled; }
    // The text of a `failed` state, for the settings view.
    virtual std::string failure() const { return {}; }

    // What this program is to the installed helper, which serves only the
    // installed Tavrick: that copy itself; another file of the same build
    // (installing again changes nothing: the copy is the one to start);
    // another build, which installing puts in the copy's place; or the copy,
    // replaced on disk since this process started (the helper serves the
    // new file: this one must be started again). Read by `refresh`.
    enum class InstalledCopy { thisProgram, sameBuild, otherBuild, replaced };
    virtual InstalledCopy installedCopy() const { return InstalledCopy::thisProgram; }

    // Reads the registration of the helper's service again and sets the state;
    // disconnects when the state is then not installed.
    virtual QCoro::Task<void> refresh() { co_return; }

    // The helper's usage rows of every process (first row per pid), or
    // nothing when it cannot answer. Must answer within a few seconds.
    virtual QCoro::Task<std::optional<std::map<std::int32_t, RawProcessUsage>>> processUsage() {
        co_return std::nullopt;
    }

    // Whether the helper was asked to sample energy and said it does.
    virtual bool samplesEnergy() const { return false; }
    // When energy sampling was last asked for.
    virtual std::optional<Date> energyRequested() const { return std::nullopt; }
    // Asks the helper to sample energy every `milliseconds` (below 1 stops).
    virtual QCoro::Task<void> setEnergySampling(std::int64_t milliseconds, bool force) {
        (void)milliseconds;
        (void)force;
        co_return;
    }

    // The TCP sockets the kernel destroyed since the last call, with their
    // final counts; nothing when the helper cannot say (the first call
    // starts the watching and has nothing yet).
    virtual QCoro::Task<std::optional<std::vector<ClosedTCPSocket>>> closedSockets() { co_return std::nullopt; }

    // The drives' health as the helper reads it (the log needs root), or
    // nothing when it cannot answer.
    virtual QCoro::Task<std::optional<std::vector<DriveHealth>>> driveHealth() { co_return std::nullopt; }
};

} // namespace tavrick
