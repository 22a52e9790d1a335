#pragma once

// A controller with fans as fan control expects them, for the Fan Boost
// tests: each fan's mode (writable), target (writable), minimum, maximum
// and actual speed.

#include "FakeSmc.h"

#include <memory>
#include <string>

namespace tavrick::test {

inline std::shared_ptr<FakeSmcState> fansController(int count, float minimum = 1200, float maximum = 6000) {
    auto state = std::make_shared<FakeSmcState>();
    state->keys.push_back(ui8Key("FNum", static_cast<std::uint8_t>(count)));
    for (int i = 0; i < count; ++i) {
        const std::string f = "F" + std::to_string(i);
        state->keys.push_back(ui8Key(f + "Md", 0, 0xC0));
        state->keys.push_back(fltKey(f + "Tg", minimum, 0xC0));
        state->keys.push_back(fltKey(f + "Mn", minimum));
        state->keys.push_back(fltKey(f + "Mx", maximum));
        state->keys.push_back(fltKey(f + "Ac", minimum));
    }
    state->addKeyCount();
    return state;
}

inline std::uint8_t modeOf(FakeSmcState& state, int fan) { return state.find("F" + std::to_string(fan) + "Md")->bytes[0]; }

inline float targetOf(FakeSmcState& state, int fan) {
    float value = 0;
    std::memcpy(&value, state.find("F" + std::to_string(fan) + "Tg")->bytes.data(), 4);
    return value;
}

} // namespace tavrick::test
