#pragma once

#include <functional>

namespace tavrick {

// Runs `work` on Qt's shared pool of threads at low priority: work nobody
// waits for at once (the archive's upkeep, reading many small files). The
// pool's thread goes back to its own priority after.
void runAtLowPriority(std::function<void()> work);

} // namespace tavrick
