/*
 * Works out why the machine woke by searching a lowercased log reason for known words, and turns
 * event kinds into their stored names and back. The searches in `cause` run in a fixed order and
 * the first match wins, so moving one changes the answer for reasons that name several sources.
 */
#include "Readings/Power/PowerEvent.h"

#include "Support/Text.h"

#include <initializer_list>

namespace tavrick {

namespace {
template <typename Words>
bool containsAny(const std::string& text, const Words& words) {
    for (std::string_view word : words)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// A braced list cannot deduce `Words`, so this overload names the type. The explicit template
// argument matters: a plain call would pick this overload again and never end.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return containsAny<std::initializer_list<std::string_view>>(text, words);
}

constexpr std::string_view personWords[] = {"useractivity", "lid",          "multi-touch", "keyboard",
                                            "pwrbtn",       "power button", "powerbutton"};
} // namespace

WakeCause PowerEvent::cause() const {
    const std::string text = lowercased(reason);
    // A person at the machine beats a matched request on a full wake; on a
    // dark wake the request is what woke it.
    if (kind == Kind::wake && containsAny(text, personWords)) return WakeCause::person();
    if (requested) return WakeCause::scheduled(requested->process);
    // A full wake with such a word has already returned above, so this serves the other kinds, and
    // only without a matched request.
    if (containsAny(text, personWords)) return WakeCause::person();
    // A reason holding both "wlan" and "xhc" counts as network, because this test comes before the
    // USB one.
    if (containsAny(text, {"wifibt", "wlan", "arpt", "wifi", "airport", "bluetooth"})) return WakeCause::network();
    if (containsAny(text, {"usb", "xhc", "ehc"})) return WakeCause::usb();
    if (containsAny(text, {"acattach", "ac attach"})) return WakeCause::powerAdapter();
    if (containsAny(text, {"rtc", "alarm", "maintenance", "sleepservice"})) return WakeCause::scheduled();
    return WakeCause::unknown();
}

std::string rawValue(PowerEvent::Kind kind) {
    switch (kind) {
    case PowerEvent::Kind::sleep: return "sleep";
    case PowerEvent::Kind::darkWake: return "darkWake";
    case PowerEvent::Kind::wake: break;
    }
    return "wake";
}

std::optional<PowerEvent::Kind> powerEventKind(std::string_view raw) {
    if (raw == "sleep") return PowerEvent::Kind::sleep;
    if (raw == "darkWake") return PowerEvent::Kind::darkWake;
    if (raw == "wake") return PowerEvent::Kind::wake;
    return std::nullopt;
}

} // namespace tavrick
