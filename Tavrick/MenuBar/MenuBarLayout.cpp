#include "MenuBar/MenuBarLayout.h"

#include "Support/Json.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

namespace {

constexpr std::array<std::string_view, 7> moduleRaw = {"cpu", "gpu", "memory", "disk", "network", "sensors", "power"};
constexpr std::array<std::string_view, 5> styleRaw = {"caption", "symbol", "graph", "bar", "value"};

bool readModules(const Json& list, std::vector<Module>& out) {
    if (!list.is_array()) return false;
    for (const Json& item : list) {
        if (!item.is_string()) return false;
        auto module = moduleFromRaw(item.get<std::string>());
        if (!module) return false;
        out.push_back(*module);
    }
    return true;
}

}  // namespace

std::string_view rawValue(Module module) { return moduleRaw[static_cast<std::size_t>(module)]; }
std::string_view rawValue(SegmentStyle style) { return styleRaw[static_cast<std::size_t>(style)]; }

std::optional<Module> moduleFromRaw(std::string_view raw) {
    for (Module module : allModules)
        if (rawValue(module) == raw) return module;
    return std::nullopt;
}

std::optional<SegmentStyle> segmentStyleFromRaw(std::string_view raw) {
    for (SegmentStyle style : allSegmentStyles)
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

std::string moduleTitle(Module module) {
    switch (module) {
    case Module::cpu:
        //: A module's name in the menu, on the dashboard and in the settings: the processor
        return QCoreApplication::translate("Module", "CPU").toStdString();
    case Module::gpu:
        //: A module's name in the menu, on the dashboard and in the settings: the graphics processor
        return QCoreApplication::translate("Module", "GPU").toStdString();
    case Module::memory:
        //: A module's name in the menu, on the dashboard and in the settings: the memory in use
        return QCoreApplication::translate("Module", "Memory").toStdString();
    case Module::disk:
        //: A module's name in the menu, on the dashboard and in the settings: the drives and volumes
        return QCoreApplication::translate("Module", "Disks").toStdString();
    case Module::network:
        //: A module's name in the menu, on the dashboard and in the settings: the network traffic
        return QCoreApplication::translate("Module", "Network").toStdString();
    case Module::sensors:
        //: A module's name in the menu, on the dashboard and in the settings: temperatures and fans
        return QCoreApplication::translate("Module", "Sensors").toStdString();
    case Module::power:
        //: A module's name in the menu, on the dashboard and in the settings: the battery and the power drawn
        return QCoreApplication::translate("Module", "Power", "the module").toStdString();
    }
    return {};
}

std::string moduleCaption(Module module) {
    switch (module) {
    case Module::cpu:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the processor
        return QCoreApplication::translate("ModuleCaption", "CPU").toStdString();
    case Module::gpu:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the graphics processor
        return QCoreApplication::translate("ModuleCaption", "GPU").toStdString();
    case Module::memory:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the memory
        return QCoreApplication::translate("ModuleCaption", "MEM").toStdString();
    case Module::disk:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the drives
        return QCoreApplication::translate("ModuleCaption", "SSD").toStdString();
    case Module::network:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the network
        return QCoreApplication::translate("ModuleCaption", "NET").toStdString();
    case Module::sensors:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the temperature
        return QCoreApplication::translate("ModuleCaption", "TMP").toStdString();
    case Module::power:
        //: A module's tiny caption over its value in the menu bar, three capitals at most: the power drawn
        return QCoreApplication::translate("ModuleCaption", "PWR").toStdString();
    }
    return {};
}

std::string segmentStyleTitle(SegmentStyle style) {
    switch (style) {
    case SegmentStyle::caption:
        //: How a module shows in the menu bar, in the settings: a tiny caption over its value
        return QCoreApplication::translate("SegmentStyle", "Caption and Value").toStdString();
    case SegmentStyle::symbol:
        //: How a module shows in the menu bar, in the settings: its symbol beside its value
        return QCoreApplication::translate("SegmentStyle", "Icon and Value").toStdString();
    case SegmentStyle::graph:
        //: How a module shows in the menu bar, in the settings: small bars of its recent values
        return QCoreApplication::translate("SegmentStyle", "Graph").toStdString();
    case SegmentStyle::bar:
        //: How a module shows in the menu bar, in the settings: one level bar filled to its value, no text
        return QCoreApplication::translate("SegmentStyle", "Bar", "the style").toStdString();
    case SegmentStyle::value:
        //: How a module shows in the menu bar, in the settings: its value alone
        return QCoreApplication::translate("SegmentStyle", "Value").toStdString();
    }
    return {};
}

MenuBarLayout MenuBarLayout::defaultLayout() {
    MenuBarLayout layout;
    layout.order = {Module::cpu, Module::memory, Module::disk, Module::network, Module::sensors, Module::power, Module::gpu};
    layout.inBar = {Module::cpu, Module::memory, Module::network, Module::power};
    layout.inMenu = {Module::cpu, Module::memory, Module::disk, Module::network, Module::sensors, Module::power};
    layout.styles = {{Module::cpu, SegmentStyle::graph},     {Module::gpu, SegmentStyle::graph},
                     {Module::memory, SegmentStyle::bar},    {Module::disk, SegmentStyle::bar},
                     {Module::network, SegmentStyle::graph}, {Module::sensors, SegmentStyle::caption},
                     {Module::power, SegmentStyle::bar}};
    return layout;
}

MenuBarLayout MenuBarLayout::completed() const {
    MenuBarLayout layout = *this;
    for (Module module : allModules) {
        if (std::find(layout.order.begin(), layout.order.end(), module) != layout.order.end()) continue;
        layout.order.push_back(module);
        layout.inMenu.insert(module);
    }
    return layout;
}

std::vector<Module> MenuBarLayout::barModules() const {
    std::vector<Module> out;
    for (Module module : order)
        if (inBar.count(module)) out.push_back(module);
    return out;
}

std::vector<Module> MenuBarLayout::menuModules() const {
    std::vector<Module> out;
    for (Module module : order)
        if (inMenu.count(module)) out.push_back(module);
    return out;
}

SegmentStyle MenuBarLayout::style(Module module) const {
    auto found = styles.find(module);
    return found == styles.end() ? SegmentStyle::caption : found->second;
}

std::string MenuBarLayout::toJson() const {
    auto names = [](auto&& modules) {
        Json list = Json::array();
        for (Module module : modules) list.push_back(std::string(rawValue(module)));
        return list;
    };
    Json pairs = Json::array();
    for (const auto& [module, style] : styles) {
        pairs.push_back(std::string(rawValue(module)));
        pairs.push_back(std::string(rawValue(style)));
    }
    Json object = Json::object();
    object["order"] = names(order);
    object["inBar"] = names(inBar);
    object["inMenu"] = names(inMenu);
    object["styles"] = std::move(pairs);
    return json::write(object);
}

std::optional<MenuBarLayout> MenuBarLayout::fromJson(std::string_view text) {
    Json object;
    try {
        object = json::parse(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    for (const char* key : {"order", "inBar", "inMenu", "styles"})
        if (!object.contains(key)) return std::nullopt;

    std::vector<Module> order, bar, menu;
    if (!readModules(object["order"], order) || !readModules(object["inBar"], bar) ||
        !readModules(object["inMenu"], menu))
        return std::nullopt;
    const Json& pairs = object["styles"];
    if (!pairs.is_array() || pairs.size() % 2 != 0) return std::nullopt;

    MenuBarLayout layout;
    for (Module module : order)
        if (std::find(layout.order.begin(), layout.order.end(), module) == layout.order.end())
            layout.order.push_back(module);
    layout.inBar = {bar.begin(), bar.end()};
    layout.inMenu = {menu.begin(), menu.end()};
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (!pairs[i].is_string() || !pairs[i + 1].is_string()) return std::nullopt;
        auto module = moduleFromRaw(pairs[i].get<std::string>());
        auto style = segmentStyleFromRaw(pairs[i + 1].get<std::string>());
        if (!module || !style) return std::nullopt;
        layout.styles[*module] = *style;
    }
    return layout;
}

}  // namespace tavrick
