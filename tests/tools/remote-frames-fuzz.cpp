// libFuzzer target for what a remote peer sends: the client's frame reader,
// message decoder and what it keeps of a message (a day's history read
// within the link's budget included), and the server's reader of
// acknowledgments, requests and demands. Any input must be read or refused
// cleanly, with the readers' buffers inside their limits, whatever way it is
// cut into receives.

#include "Remote/RemoteFraming.h"
#include "Support/Json.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Remote/RemoteWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace tavrick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const std::size_t step = size > 0 ? 1 + data[0] % 61 : 1;

    // As a payload: decode it, bound what decodes and write it back.
    try {
        auto message = RemoteWire::decode(input);
        if (auto* hello = message.as<RemoteHello>()) RemoteWire::bounded(*hello);
        if (auto* reading = message.as<RemoteMessage::Reading>()) RemoteWire::bounded(reading->reading);
        if (auto* culprits = message.as<RemoteMessage::Culprits>()) RemoteWire::bounded(culprits->culprits);
        if (auto* history = message.as<RemoteMessage::History>(); history && history->slice)
            RemoteWire::bounded(*history->slice);
        message.toJson();
        RemoteWire::received(std::move(message));
    } catch (const std::exception&) {
    }

    // As the client's stream, in receives of one size.
    RemoteWire::Deframer deframer;
    for (std::size_t at = 0; at < size; at += step) {
        auto frames = deframer.append(input.subspan(at, std::min(step, size - at)));
        if (!frames) break;
        if (deframer.buffered() > RemoteWire::maxMessageFrame + 4 + step) std::abort();
        for (const auto& payload : *frames) {
            try {
                RemoteWire::decode(payload);
            } catch (const std::exception&) {
            }
        }
    }

    // As the server's stream.
    RemoteWire::Inbound inbound;
    for (std::size_t at = 0; at < size; at += step) {
        auto batch = inbound.append(input.subspan(at, std::min(step, size - at)));
        if (!batch) break;
        if (inbound.buffered() > 5 + RemoteWire::maxRequestFrame) std::abort();
        if (batch->demand && !batch->demand->sampleParts().isSubset(RemoteWire::demandable)) std::abort();
    }
    return 0;
}
