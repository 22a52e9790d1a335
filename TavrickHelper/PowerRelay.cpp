/*
 * Publishes the powercap energy counters as text and reads that text back. run takes the options
 * parse accepted, rewrites one file with countersText for each sample, and sleeps between samples
 * in a wait that a stop signal ends. readCounters loads such a file and hands it to parseCounters,
 * so the line format written by countersText and the checks in parseCounters must change together.
 */
#include "PowerRelay.h"

#include "Fans/HelperConstants.h"
#include "Support/AtomicFile.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick::PowerRelay {

std::optional<Options> parse(const std::vector<std::string>& arguments) {
    // Six arguments are the fixed part and each option adds two, so 7 or 9 are refused here and
    // the loop below can read arguments[i + 1] without running past the end.
    if (arguments.size() != 6 && arguments.size() != 8 && arguments.size() != 10) return std::nullopt;
    if (arguments[0] != "-i" || arguments[2] != "-n" || arguments[4] != "-s" || arguments[5] != "cpu_power")
        return std::nullopt;
    auto interval = parseDecimalInteger(arguments[1]);
    auto count = parseDecimalInteger(arguments[3]);
    if (!interval || !count || *interval < 1 || *interval > 600000 || *count < 1) return std::nullopt;
    Options options;
    options.interval = *interval;
    options.count = *count;
    options.output = std::string(HelperConstants::powerRelayFolder) + "/energy";
    for (std::size_t i = 6; i < arguments.size(); i += 2) {
        // An unknown option or an empty value refuses the whole line. A repeated one is accepted
        // and the later wins: "-o a -o b" publishes to b.
        if (arguments[i] == "-r" && !arguments[i + 1].empty())
            options.root = arguments[i + 1];
        else if (arguments[i] == "-o" && !arguments[i + 1].empty())
            options.output = arguments[i + 1];
        else
            return std::nullopt;
    }
    return options;
}

std::string countersText(const FileSystemRoot& root) {
    std::string out;
    for (const auto& zone : root.list("/sys/class/powercap")) {
        // The colon matters: "intel-rapl:0" and "intel-rapl:0:1" pass, while a bare "intel-rapl"
        // entry does not.
        if (!startsWith(zone, "intel-rapl:")) continue;
        const std::string base = "/sys/class/powercap/" + zone;
        auto energy = root.readUInt(base + "/energy_uj");
        auto range = root.readUInt(base + "/max_energy_range_uj");
        if (!energy || !range) continue;
        std::string name(trimmed(root.readLine(base + "/name").value_or("")));
        // Blanks would split the name into extra fields, and parseCounters drops a line with more
        // than four: "my zone" goes out as "my_zone".
        for (char& c : name)
            if (c == ' ' || c == '\t' || c == '\n') c = '_';
        out += zone + " " + std::to_string(*energy) + " " + std::to_string(*range);
        if (!name.empty()) out += " " + name;
        out += "\n";
    }
    return out;
}

std::vector<Counter> parseCounters(std::string_view text) {
    std::vector<Counter> out;
    for (auto line : split(text, '\n')) {
        // The limit counts counters kept, so comments and malformed lines do not use it up.
        if (out.size() >= 256) break;
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const auto fields = splitWhitespace(line);
        if (fields.size() < 3 || fields.size() > 4 || !startsWith(fields[0], "intel-rapl:")) continue;
        auto energy = parseWholeNumber<std::uint64_t>(fields[1]);
        auto range = parseWholeNumber<std::uint64_t>(fields[2]);
        if (!energy || !range) continue;
        out.push_back(Counter{std::string(fields[0]), *energy, *range, fields.size() > 3 ? std::string(fields[3]) : ""});
    }
    return out;
}

std::vector<Counter> readCounters(const std::string& path) {
    auto text = FileSystemRoot("/").readText(path, 64 * 1024);
    if (!text) return {};
    return parseCounters(*text);
}

int run(const Options& options) {
    const FileSystemRoot root(options.root);
    const std::filesystem::path output(options.output);
    // Root's alone: the folder the service manager makes is already so.
    ::mkdir(output.parent_path().c_str(), 0700);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    for (std::int64_t sample = 0; sample < options.count; ++sample) {
        writeFileAtomically(output, countersText(root), 0600);
        // Milliseconds become seconds and nanoseconds: 1500 gives 1 s and 500000000 ns. The
        // remainder is at most 999, which keeps the nanoseconds under the 1000000000 that timespec
        // allows.
        timespec wait{static_cast<time_t>(options.interval / 1000), static_cast<long>(options.interval % 1000) * 1000000};
        while (true) {
            const int signal = ::sigtimedwait(&stops, nullptr, &wait);
            if (signal == SIGTERM || signal == SIGINT) {
                ::unlink(output.c_str());
                return 0;
            }
            // The wait ran out (or was interrupted by another signal).
            if (signal < 0 && errno == EINTR) continue;
            break;
        }
    }
    return 0;
}

} // namespace tavrick::PowerRelay
