#pragma once

#include "Support/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

// What the sharing side writes about watchers coming and going: at most one
// line a minute for each address they come from. The first visit of a
// quiet address is written as it happens; what follows within the minute is
// counted and written as one summary once the minute is over, so a watcher
// that connects and hangs up in a loop cannot flood the journal and hide
// everything else in it.
class WatcherVisitLog {
public:
    static constexpr double seconds = 60;
    // Addresses remembered before the quiet ones are let go.
    static constexpr std::size_t keptAtMost = 256;

    using Writer = std::function<void(const std::string&)>;

    // Lines go to the remote link's log category unless `write` is given.
    explicit WatcherVisitLog(std::shared_ptr<const Clock> clock, Writer write = {});

    void connected(std::int64_t id, const std::string& address);
    void left(std::int64_t id, const std::string& address);

    // Writes the summaries whose minute is over (every one counted, with
    // `everything`). The monotonic time of the next one due, if any is
    // still counting.
    std::optional<double> flush(bool everything = false);

private:
    struct Source {
        double logged = 0;
        bool everLogged = false;
        std::int64_t connects = 0;
        std::int64_t leaves = 0;
        // The line of the only visit counted, when there is one.
        std::string only;
    };

    void visit(const std::string& address, std::string line, bool connect);
    void write(const std::string& address, Source& source, double now);
    bool due(const Source& source, double now) const { return !source.everLogged || now - source.logged >= seconds; }

    std::shared_ptr<const Clock> clock_;
    Writer write_;
    std::map<std::string, Source> sources_;
};

} // namespace tavrick
