#pragma once

#include <QSize>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrick::widgets {

// The three widgets, in the order the gallery lists them.
enum class WidgetKind { thisMac, busiestApps, otherMacs };
inline constexpr std::array<WidgetKind, 3> allKinds = {WidgetKind::thisMac, WidgetKind::busiestApps,
                                                       WidgetKind::otherMacs};

// The sizes a widget comes in.
enum class WidgetFamily { small, medium, large };
inline constexpr std::array<WidgetFamily, 3> allFamilies = {WidgetFamily::small, WidgetFamily::medium,
                                                            WidgetFamily::large};

struct WidgetDescription {
    WidgetKind kind;
    // The widget's stable identifier ("app.oskerval.Tavrick.overview").
    std::string_view identifier;
    // The name the application reads in the registry ("thisMac").
    std::string_view registryKind;
    QString displayName;
    QString description;
    std::vector<WidgetFamily> families;
    // Where a click on the widget leads; none for Other Computers, whose rows
    // each lead to their own machine.
    std::optional<QUrl> link;
};

WidgetDescription describe(WidgetKind kind);
std::optional<WidgetKind> kindFromRegistry(std::string_view registryKind);
bool offers(WidgetKind kind, WidgetFamily family);

// "small", "medium", "large".
std::string_view rawValue(WidgetFamily family);
std::optional<WidgetFamily> familyFromRaw(std::string_view raw);
// "Small", "Medium", "Large", for the menus.
QString title(WidgetFamily family);
// A widget's size on the desktop, in device-independent pixels.
QSize widgetSize(WidgetFamily family);

} // namespace tavrick::widgets
