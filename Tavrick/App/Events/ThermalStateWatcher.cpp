/*
 * Polls the thermal reader on a timer, turns its level into a state of 0 to 3 and signals when
 * that differs from the state remembered.
 */
#include "App/Events/ThermalStateWatcher.h"

#include "Readings/Sensors/ThermalPressureReader.h"

#include <algorithm>

namespace tavrick {

ThermalStateWatcher::ThermalStateWatcher(const FileSystemRoot& root, QObject* parent)
    : QObject(parent), reader_(ThermalPressureReader::create(root)) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &ThermalStateWatcher::poll);
}

ThermalStateWatcher::~ThermalStateWatcher() = default;

void ThermalStateWatcher::start() {
    if (!reader_ || timer_.isActive()) return;
    poll();
    timer_.start();
}

// Level 4 has no state of its own and gives 3.
int ThermalStateWatcher::stateOfPressure(int level) { return std::clamp(level, 0, 3); }

void ThermalStateWatcher::poll() {
    if (!reader_) return;
    const auto level = reader_->state();
    // A look that gives nothing keeps the last state and signals no change.
    if (!level) return;
    const int state = stateOfPressure(*level);
    const bool known = state_.has_value();
    if (known && *state_ == state) return;
    state_ = state;
    if (known) emit changed(state);
}

} // namespace tavrick
