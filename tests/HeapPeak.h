#pragma once

// The heap this test process holds, counted at every allocation and release
// of every thread through the address sanitizer's hooks: the figure now and
// the highest since the last reset. The counts are the sizes asked for (no
// sanitizer red zones, no allocator slack), so a bound on them does not move
// with the machine's load. Without the sanitizer there is nothing to count:
// `available()` is false and the test skips its figure.

#include <cstdint>

namespace tavrick::test::HeapPeak {

bool available();
// Starts counting (once per process); from here on `current` and `peak`
// count what is allocated, relative to this moment.
void start();
// The highest figure from now on starts at the current one.
void reset();
std::int64_t current();
std::int64_t peak();

} // namespace tavrick::test::HeapPeak
