#pragma once

#include "Support/Allowance.h"
#include "Support/Clock.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

// What the sharing side writes about its peers: at most one line a minute
// for each address they come from (an IPv6 peer counts as its /64), and a
// handful of lines a minute for all of them. A watcher connecting or
// leaving from a quiet address is written as it happens; what follows
// within the minute, and every connection let go, turned away or changing
// what it asks for, is counted and written as one summary once the minute
// is over. Past the handful, addresses are summed into one line about "other
// addresses" a minute. So however fast peers connect, and from however many
// addresses, the journal gets a few lines a minute and the rest of what is
// in it stays readable.
class WatcherVisitLog {
public:
    static constexpr double seconds = 60;
    // Lines about single addresses in a minute, for all of them together
    // (after a first handful as many at once), besides the one about others.
    static constexpr int linesPerMinute = 8;
    // Addresses counted one by one at most; past them, in the line about
    // others.
    static constexpr std::size_t keptAtMost = 256;

    using Writer = std::function<void(const std::string&)>;

    // Lines go to the remote link's log category unless `write` is given.
    explicit WatcherVisitLog(std::shared_ptr<const Clock> clock, Writer write = {});

    // Each event below returns the monotonic time at which what it counted
    // is due to be written, none when it was written at once.

    // A watcher became ready, or a ready one went; `key` is what it counts
    // under (its address unless given).
    std::optional<double> connected(std::int64_t id, const std::string& address, const std::string& key = {});
    std::optional<double> left(std::int64_t id, const std::string& address, const std::string& key = {});
    // A connection let go (late, making room, or a watcher reading nothing
    // of what is sent), one turned away, a watcher's change of what it asks
    // for.
    std::optional<double> letGo(const std::string& key);
    std::optional<double> refused(const std::string& key);
    std::optional<double> demanded(const std::string& key);

    // Writes the summaries whose minute is over (every one counted, with
    // `everything`). The monotonic time of the next one due, if any is
    // still counting.
    std::optional<double> flush(bool everything = false);

private:
    struct Counts {
        std::int64_t connects = 0;
        std::int64_t leaves = 0;
        std::int64_t letGo = 0;
        std::int64_t refused = 0;
        std::int64_t demands = 0;
        std::int64_t total() const { return connects + leaves + letGo + refused + demands; }
        void add(const Counts& other);
    };
    struct Source {
        // When the last line about it was written, if ever.
        double logged = 0;
        bool everLogged = false;
        // When what is counted now began to be.
        double counting = 0;
        Counts counts;
        // The line of the only visit counted, when that is all there is.
        std::string only;
    };

    enum class Kind { connect, leave, letGo, refused, demand };
    std::optional<double> count(const std::string& key, Kind kind, std::string line = {});
    void write(const std::string& key, Source& source, double now);
    void writeOthers(double now);
    // A watcher's visit is written at once when this holds.
    bool quiet(const Source& source, double now) const {
        return !source.everLogged || now - source.logged >= seconds;
    }
    // When what is counted is to be written.
    double dueAt(const Source& source) const {
        return (source.everLogged ? source.logged : source.counting) + seconds;
    }
    static std::string summary(const std::string& who, const Counts& counts);

    std::shared_ptr<const Clock> clock_;
    Writer write_;
    std::map<std::string, Source> sources_;
    // The lines left for this minute, for every address together.
    Allowance lines_;
    // What was counted past the handful of lines or the addresses kept.
    Counts others_;
    double othersLogged_ = 0;
    bool othersEverLogged_ = false;
};

} // namespace tavrick
