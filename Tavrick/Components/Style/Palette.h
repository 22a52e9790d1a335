/*
 * Names a fixed theme colour for each measured quantity, as compile-time constants that drawing
 * code resolves for the current appearance. Several quantities share a hue, so a colour identifies
 * one only within its own group, such as cpuUser beside cpuSystem.
 */
#pragma once

#include "Style/ThemeColor.h"

namespace tavrick::Palette {

// One colour per quantity, the same on every card, chart and legend.
inline constexpr ThemeColor accent{ColorName::blue};
inline constexpr ThemeColor cpuUser{ColorName::blue};
inline constexpr ThemeColor cpuSystem{ColorName::pink};
inline constexpr ThemeColor gpu{ColorName::purple};
inline constexpr ThemeColor neuralEngine{ColorName::mint};
inline constexpr ThemeColor received{ColorName::blue};
inline constexpr ThemeColor sent{ColorName::pink};
// The disk pair runs opposite to the network pair: received is blue, but diskRead is pink.
inline constexpr ThemeColor diskRead{ColorName::pink};
inline constexpr ThemeColor diskWrite{ColorName::blue};
inline constexpr ThemeColor power{ColorName::yellow};
inline constexpr ThemeColor good{ColorName::green};
inline constexpr ThemeColor purgeable{ColorName::pink};
inline constexpr ThemeColor appMemory{ColorName::blue};
inline constexpr ThemeColor wiredMemory{ColorName::pink};
inline constexpr ThemeColor compressedMemory{ColorName::yellow};
inline constexpr ThemeColor cachedFiles{ColorName::teal, 0.7};

} // namespace tavrick::Palette
