// libFuzzer target for the root helper's socket protocol, both ways. The
// first byte chooses the side and how the bytes arrive: its low bit picks
// the helper reading requests (0) or the application reading replies (1),
// the other bits the size of the pieces the stream is cut into (1 to 128
// bytes), as a socket may hand them over.
//
// Helper side: every whole request frame goes to one connection's service,
// on a machine with no processes, no fans and no power tool, and the reply
// must be one JSON object carrying an unsigned id and, when refused,
// nothing but the refusal; the reply's own frame must read back whole. At
// the end the connection closes and must leave no power demand behind.
//
// Application side: every whole reply frame is parsed as the client parses
// it, and the payloads it reads (process usage, drive health, Fan Boost
// status, closed sockets) must decode or fail with DecodingError; what
// decodes must encode and decode again.

#include "EnergySampling.h"
#include "FanBoostThread.h"
#include "HelperLog.h"
#include "HelperService.h"
#include "HelperWorkThread.h"
#include "ToolLauncher.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/HelperConstants.h"
#include "Fans/HelperProtocol.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "Readings/Storage/DriveHealth.h"
#include "Support/Clock.h"
#include "Support/Json.h"

#include <QCoreApplication>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace tavrick;

// Starts nothing and reports every tool as running.
class IdleLauncher final : public ToolLauncher {
public:
    Launch launch(const std::string&, const std::vector<std::string>&) override { return {next++, {}}; }
    void terminate(std::uint64_t) override {}
    bool isRunning(std::uint64_t) const override { return true; }
    std::uint64_t next = 1;
};

// Drops every line, so that a long run does not pile them up.
class QuietLog final : public HelperLog {
public:
    void info(const std::string&) override {}
    void error(const std::string&) override {}
};

// An empty folder standing for the machine: no processes to read, and the
// Fan Boost record goes nowhere else.
std::filesystem::path scratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "helper-protocol-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

struct Helper {
    // The service answers some requests from its threads, through the event loop.
    int argc = 1;
    char name[16] = "helper-fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::filesystem::path folder = scratchFolder();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<QuietLog> log = std::make_shared<QuietLog>();
    EnergySampling energy{std::make_shared<IdleLauncher>(), "/relay", HelperConstants::powerRelayArguments, clock, log};
    FanBoostThread fans{FanBoost::Environment{[] { return std::unique_ptr<FanControl>(); },
                                              [] { return std::optional<SensorsReading>(); },
                                              std::make_shared<ManualClock>(), log, folder / "fans-taken", 2000}};
    HelperWorkThread reads{QStringLiteral("reads")};
    HelperContext context{&energy, &fans, FileSystemRoot(folder), {}, nullptr, log, {}, &reads, &reads};
};

Helper& helper() {
    static Helper* shared = [] {
        auto* made = new Helper();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(helper().folder, ignored);
        });
        return made;
    }();
    return *shared;
}

void checkReply(const std::string& reply, const std::optional<std::string>& refused) {
    const Json envelope = json::parse(reply, {HelperProtocol::maxReplyFrame, 64});
    if (!envelope.is_object() || !envelope.contains("id") || !envelope["id"].is_number_unsigned()) std::abort();
    if (refused) {
        if (envelope.size() != 2 || !envelope.contains("refused") || envelope["refused"] != *refused) std::abort();
    } else if (envelope.contains("refused")) {
        std::abort();
    }
    HelperProtocol::FrameReader back(HelperProtocol::maxReplyFrame);
    back.append(HelperProtocol::frame(reply));
    const std::optional<std::string> again = back.next();
    if (!again || *again != reply || back.pending() != 0) std::abort();
}

void serveRequests(const std::vector<std::string>& messages) {
    Helper& machine = helper();
    HelperService service(1, machine.context);
    for (const std::string& message : messages) {
        bool answered = false;
        service.handle(message, [&](std::string reply, std::optional<std::string> refused) {
            if (answered) std::abort();
            answered = true;
            checkReply(reply, refused);
        });
        while (!answered) {
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
    }
    service.connectionClosed();
    if (machine.energy.demandCount() != 0) std::abort();
}

// Decodes a payload, then checks that what it encodes decodes again.
template <typename T>
void roundTrip(const Json& payload) {
    std::optional<T> value;
    try {
        value.emplace(T::fromJson(payload));
    } catch (const DecodingError&) {
        return;
    }
    try {
        (void)T::fromJson(json::parse(json::write(value->toJson())));
    } catch (const std::exception&) {
        std::abort();
    }
}

void readReplies(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        Json reply;
        try {
            reply = json::parse(message, {HelperProtocol::maxReplyFrame, 64});
        } catch (const DecodingError&) {
            continue;
        }
        if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_number_unsigned()) continue;
        if (reply.contains("usage") && reply["usage"].is_array())
            for (const Json& row : reply["usage"]) roundTrip<RawProcessUsage>(row);
        if (reply.contains("drives") && reply["drives"].is_array())
            for (const Json& drive : reply["drives"]) roundTrip<DriveHealth>(drive);
        if (reply.contains("status")) roundTrip<FanBoostStatus>(reply["status"]);
        if (reply.contains("sockets") && reply["sockets"].is_array()) {
            for (const Json& row : reply["sockets"]) {
                if (!row.is_object()) continue;
                try {
                    (void)json::required<std::uint64_t>(row, "cookie");
                    (void)json::required<std::uint64_t>(row, "in");
                    (void)json::required<std::uint64_t>(row, "out");
                } catch (const DecodingError&) {
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool replies = (data[0] & 1) != 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] >> 1) + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    HelperProtocol::FrameReader reader(replies ? HelperProtocol::maxReplyFrame : HelperProtocol::maxRequestFrame);
    std::vector<std::string> messages;
    std::size_t handedOut = 0;
    for (std::size_t at = 0; at < stream.size() && !reader.oversized(); at += piece) {
        reader.append(stream.substr(at, piece));
        while (std::optional<std::string> message = reader.next()) {
            handedOut += 4 + message->size();
            messages.push_back(std::move(*message));
        }
    }
    // Whatever was not handed out is still pending, unless a frame was too large.
    if (!reader.oversized() && handedOut + reader.pending() != stream.size()) std::abort();

    if (replies)
        readReplies(messages);
    else
        serveRequests(messages);
    return 0;
}
