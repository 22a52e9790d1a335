#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The parts of the machine the application watches, in the order of all cases.
enum class Module { cpu, gpu, memory, disk, network, sensors, power };

// How a module's segment is drawn in the bar.
enum class SegmentStyle { caption, symbol, graph, bar, value };

inline constexpr std::array<Module, 7> allModules = {Module::cpu,     Module::gpu,     Module::memory, Module::disk,
                                                     Module::network, Module::sensors, Module::power};
inline constexpr std::array<SegmentStyle, 5> allSegmentStyles = {
    SegmentStyle::caption, SegmentStyle::symbol, SegmentStyle::graph, SegmentStyle::bar, SegmentStyle::value};

std::string_view rawValue(Module module);
std::string_view rawValue(SegmentStyle style);
std::optional<Module> moduleFromRaw(std::string_view raw);
std::optional<SegmentStyle> segmentStyleFromRaw(std::string_view raw);
// The name shown in the menu, dashboard and settings.
std::string moduleTitle(Module module);
// The tiny caption over a value in the bar: three letters at most.
std::string moduleCaption(Module module);
std::string segmentStyleTitle(SegmentStyle style);

// The user's arrangement of the modules: their order everywhere, which have a
// segment in the bar, which a card in the menu, and how each segment draws.
struct MenuBarLayout {
    std::vector<Module> order;
    std::set<Module> inBar;
    std::set<Module> inMenu;
    std::map<Module, SegmentStyle> styles;

    static MenuBarLayout defaultLayout();

    // Every module missing from the order appended to it (in the order of all
    // cases) and put in the menu; the bar and the styles stay as they are.
    MenuBarLayout completed() const;

    // The modules of the order that are in the bar (or the menu), in order.
    std::vector<Module> barModules() const;
    std::vector<Module> menuModules() const;
    // A module without a style draws as a caption.
    SegmentStyle style(Module module) const;

    // Compact JSON: {"order":[..],"inBar":[..],"inMenu":[..],"styles":[module,style,...]}.
    std::string toJson() const;
    // Nothing when the text is not JSON, lacks a key, names an unknown module
    // or style, or has a "styles" list of odd length. Repeated modules in the
    // order are kept once, at their first place.
    static std::optional<MenuBarLayout> fromJson(std::string_view text);

    bool operator==(const MenuBarLayout&) const = default;
};

}  // namespace tavrick
