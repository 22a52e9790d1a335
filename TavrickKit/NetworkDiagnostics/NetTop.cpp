/*
 * Samples the traffic table and turns its text into process rows, with socket rows attached when
 * they are asked for. sample() has a pool thread produce the text and parses it once the coroutine
 * resumes. parse() takes the column positions from the header, splits each later line at its
 * commas and reads the label as a process, a socket or both. Row order carries meaning: a socket
 * belongs to the nearest process row above it. Lines that fit neither form are skipped, and text
 * without a usable header gives an empty list.
 */
#include "NetworkDiagnostics/NetTop.h"

#include "NetworkDiagnostics/TrafficProducer.h"
#include "Support/Text.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <charconv>
#include <memory>

namespace tavrick::NetTop {

namespace {

// Splits at every ",", keeping empty fields, then drops one trailing empty field.
void fields(std::string_view line, std::vector<std::string_view>& parts) {
    parts.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) {
            parts.push_back(line.substr(start));
            break;
        }
        parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // A line that ends in a comma would otherwise gain a column: "a,1,2," gives a, 1 and 2. Just
    // one field goes, so "a,1,," keeps its empty last cell. An empty line leaves no parts at all.
    if (parts.back().empty()) parts.pop_back();
}

// A counter that is empty, has stray characters or overflows 64 bits counts as 0, so one bad cell
// does not cost the whole row. A leading plus is taken off first because from_chars does not
// accept it: "+15" gives 15.
std::uint64_t byteCount(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return value;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

struct ProcessLabel {
    std::string_view name;
    std::int32_t pid;
};

// Cuts at the last dot, since a name may hold dots itself: "a.b.12" gives the name a.b and pid 12.
// allDigits() keeps out a minus sign, which from_chars would accept, and a number too large for 32
// bits is refused.
std::optional<ProcessLabel> processLabel(std::string_view label) {
    auto dot = label.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto digits = label.substr(dot + 1);
    if (!allDigits(digits)) return std::nullopt;
    std::int32_t pid = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return ProcessLabel{label.substr(0, dot), pid};
}

std::optional<Endpoint> endpoint(std::string_view text, char separator) {
    auto at = text.rfind(separator);
    if (at == std::string_view::npos) return std::nullopt;
    auto address = text.substr(0, at);
    auto port = text.substr(at + 1);
    if (address.empty()) return std::nullopt;
    Endpoint e;
    if (port != "*") {
        // At most five digits fit easily in an unsigned, so the conversion needs no error check
        // and just the range is left to test: 65535 passes, 65536 does not.
        if (!allDigits(port) || port.size() > 5) return std::nullopt;
        unsigned value = 0;
        std::from_chars(port.data(), port.data() + port.size(), value);
        if (value > 65535) return std::nullopt;
        e.port = static_cast<std::uint16_t>(value);
    }
    if (address != "*") e.address = std::string(address);
    return e;
}

std::optional<NetTopConnection> connectionLabel(std::string_view label, std::optional<std::string_view> stateValue,
                                                std::uint64_t bytesIn, std::uint64_t bytesOut) {
    // The transport, then after one or more spaces the two ends.
    std::size_t first = label.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    std::size_t space = label.find(' ', first);
    if (space == std::string_view::npos || space + 1 >= label.size()) return std::nullopt;
    const std::string_view kind = label.substr(first, space - first);
    NetTopConnection c;
    auto protocol = kind.substr(0, 3);
    if (protocol == "tcp") c.transport = TransportProtocol::tcp;
    else if (protocol == "udp") c.transport = TransportProtocol::udp;
    else return std::nullopt;
    c.ipv6 = endsWith(kind, "6");

    const std::string_view rest = label.substr(space + 1);
    const std::size_t arrow = rest.find("<->");
    if (arrow == std::string_view::npos || rest.find("<->", arrow + 3) != std::string_view::npos) return std::nullopt;
    const std::string_view ends[2] = {rest.substr(0, arrow), rest.substr(arrow + 3)};
    // IPv6 addresses are full of colons, so their port follows a dot instead.
    const char separator = c.ipv6 ? '.' : ':';
    auto local = endpoint(ends[0], separator);
    auto remote = endpoint(ends[1], separator);
    if (!local || !remote) return std::nullopt;
    c.local = std::move(*local);
    c.remote = std::move(*remote);
    // A state of nothing but blanks stays unset, as if the column were missing.
    if (stateValue) {
        auto state = *stateValue;
        while (!state.empty() && (state.front() == ' ' || state.front() == '\t')) state.remove_prefix(1);
        while (!state.empty() && (state.back() == ' ' || state.back() == '\t')) state.remove_suffix(1);
        if (!state.empty()) c.state = std::string(state);
    }
    c.bytesIn = bytesIn;
    c.bytesOut = bytesOut;
    return c;
}

} // namespace

std::vector<std::string> arguments(bool connections) {
    if (connections) return {"-L", "1", "-x", "-n", "-J", "bytes_in,bytes_out,state"};
    return {"-P", "-L", "1", "-x", "-n", "-J", "bytes_in,bytes_out"};
}

std::vector<NetTopProcess> parse(std::string_view text, bool connections,
                                 const std::function<std::optional<std::string>(std::int32_t)>& processName) {
    std::vector<NetTopProcess> result;
    // The lines of the text, blank ones skipped.
    std::size_t at = 0;
    // The position ends one past the text, which stops the loop, so a last line without a newline
    // is still returned.
    auto nextLine = [&](std::string_view& line) {
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            line = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty()) return true;
        }
        return false;
    };
    std::string_view line;
    if (!nextLine(line)) return result;

    std::vector<std::string_view> header;
    fields(line, header);
    if (header.size() < 2) return result;
    const bool timed = header[0] == "time";
    // The first header field stands over the label, so n counts the fields after it and the
    // indices below start at the first of those. For ",bytes_in,bytes_out," n is 2, inColumn 0 and
    // outColumn 1. A repeated name keeps its first position.
    const std::size_t n = header.size() - 1;
    std::optional<std::size_t> inColumn, outColumn, stateColumn;
    for (std::size_t i = 0; i < n; ++i) {
        auto name = header[i + 1];
        if (name == "bytes_in" && !inColumn) inColumn = i;
        if (name == "bytes_out" && !outColumn) outColumn = i;
        if (name == "state" && !stateColumn) stateColumn = i;
    }
    if (!inColumn || !outColumn) return result;

    std::vector<std::string_view> parts;
    while (nextLine(line)) {
        fields(line, parts);
        if (parts.size() <= n) continue;
        // Values are counted from the right, because a process name may contain commas. With n =
        // 2, "my,app.42,100,200," has four parts, so labelCount is 2, the label is my,app.42 and
        // bytes_in is parts[2 + 0], which is 100.
        const std::size_t labelCount = parts.size() - n;
        // The label's fields with the commas between them: the line up to the last of them.
        const auto& lastLabelField = parts[labelCount - 1];
        std::string_view label = line.substr(0, static_cast<std::size_t>(lastLabelField.data() - line.data()) +
                                                    lastLabelField.size());
        if (timed) {
            if (auto comma = label.find(','); comma != std::string_view::npos) label = label.substr(comma + 1);
        }
        const std::uint64_t bytesIn = byteCount(parts[labelCount + *inColumn]);
        const std::uint64_t bytesOut = byteCount(parts[labelCount + *outColumn]);
        auto process = processLabel(label);
        std::optional<NetTopConnection> connection;
        if (connections) {
            std::optional<std::string_view> state;
            if (stateColumn) state = parts[labelCount + *stateColumn];
            connection = connectionLabel(label, state, bytesIn, bytesOut);
        }

        bool isProcessRow = false;
        if (!connections) {
            isProcessRow = process.has_value();
        } else if (connection && process) {
            // An IPv6 socket label can also read as a process: the tail of "tcp6 ::1.80<->::1.443"
            // looks like pid 443. The name looked up for that pid settles it, and the row is a
            // process only if that name contains the label's. Without a lookup function or an
            // answer from it, the row counts as a socket.
            auto name = processName ? processName(process->pid) : std::nullopt;
            isProcessRow = name && name->find(process->name) != std::string::npos;
        } else {
            isProcessRow = process.has_value();
        }

        // A new process row becomes the owner of the socket rows after it. A socket row before the
        // first process has no owner and is dropped.
        if (isProcessRow && process) {
            result.push_back(NetTopProcess{std::string(process->name), process->pid, bytesIn, bytesOut, {}});
        } else if (connections && connection && !result.empty()) {
            result.back().connections.push_back(std::move(*connection));
        }
    }
    return result;
}

std::optional<std::string> kernelName(std::int32_t pid, const FileSystemRoot& root) {
    if (pid <= 0) return std::nullopt;
    auto comm = root.readText("/proc/" + std::to_string(pid) + "/comm", 64);
    if (!comm) return std::nullopt;
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    // Cleaned as the traffic table writes it, so the two compare alike.
    return printable(*comm, 64);
}

QCoro::Task<std::optional<std::vector<NetTopProcess>>> sample(bool connections) {
    // The socket table and the process walk run on a pool thread, so the
    // caller's event loop keeps turning.
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    // The job captures the shared promise and the flag by value, so it uses nothing of this
    // coroutine's frame and the promise lives until the job is done with it.
    QFuture<std::optional<std::string>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, connections] {
        promise->addResult(TrafficProducer::shared().table(connections));
        promise->finish();
    });
    std::optional<std::string> text = co_await future;
    // An unreadable table stays distinct from an empty one: the first gives nothing, the second an
    // empty list. Parsing and its kernelName() lookups run here after the resume, not in the pool
    // job.
    if (!text) co_return std::nullopt;
    co_return parse(*text, connections, [](std::int32_t pid) { return kernelName(pid); });
}

} // namespace tavrick::NetTop
