#pragma once

namespace tavrick {

// The application's entry. In order: the fan report (and exit) when asked,
// the one-instance check (a later launch hands its arguments to the running
// one and exits), the settings' defaults, the monitor and each service, the
// appearance of the windows, the tray items; then what the command line
// asks for, once the event loop runs. SIGINT, SIGTERM and SIGHUP quit as the
// tray's "Quit" does: the history is saved and the status is 0.
namespace TavrickApplication {
int run(int argc, char** argv);

// When the pages start-up touched are let go: once the first readings are
// shown, and a while after a window was hidden, when none is left open.
inline constexpr int pagesReleasedAfterStartMs = 10'000;
inline constexpr int pagesReleasedAfterWindowMs = 5'000;
} // namespace TavrickApplication

} // namespace tavrick
