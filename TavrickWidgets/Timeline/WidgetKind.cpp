#include "Timeline/WidgetKind.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick::widgets {

WidgetDescription describe(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::thisMac:
        return {kind,
                "app.oskerval.Tavrick.overview",
                "thisMac",
                //: The name of the widget that shows this machine's figures.
                QCoreApplication::translate("Widgets", "This Computer"),
                //: The This Computer widget's description in the gallery.
                QCoreApplication::translate("Widgets",
                                            "CPU, memory, GPU, temperature, power and network, each over the last hour."),
                {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large},
                QUrl(QStringLiteral("tavrick://dashboard/overview"))};
    case WidgetKind::busiestApps:
        return {kind,
                "app.oskerval.Tavrick.busiest",
                "busiestApps",
                //: The name of the widget that ranks the busiest apps.
                QCoreApplication::translate("Widgets", "Busiest Apps"),
                //: The Busiest Apps widget's description in the gallery.
                QCoreApplication::translate(
                    "Widgets", "The apps that used the most CPU, memory, energy, network or disk in the last hour."),
                {WidgetFamily::medium, WidgetFamily::large},
                QUrl(QStringLiteral("tavrick://dashboard/processes"))};
    case WidgetKind::otherMacs:
        return {kind,
                "app.oskerval.Tavrick.others",
                "otherMacs",
                //: The name of the widget that lists the watched machines.
                QCoreApplication::translate("Widgets", "Other Computers"),
                //: The Other Computers widget's description in the gallery.
                QCoreApplication::translate("Widgets",
                                            "The computers this one watches: whether they answer, their CPU and temperature."),
                {WidgetFamily::small, WidgetFamily::medium},
                std::nullopt};
    }
    return describe(WidgetKind::thisMac);
}

std::optional<WidgetKind> kindFromRegistry(std::string_view registryKind) {
    for (WidgetKind kind : allKinds)
        if (describe(kind).registryKind == registryKind) return kind;
    return std::nullopt;
}

bool offers(WidgetKind kind, WidgetFamily family) {
    const auto families = describe(kind).families;
    return std::find(families.begin(), families.end(), family) != families.end();
}

std::string_view rawValue(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return "small";
    case WidgetFamily::medium:
        return "medium";
    case WidgetFamily::large:
        return "large";
    }
    return "small";
}

std::optional<WidgetFamily> familyFromRaw(std::string_view raw) {
    for (WidgetFamily family : allFamilies)
        if (rawValue(family) == raw) return family;
    return std::nullopt;
}

QString title(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        //: A widget size in its context menu.
        return QCoreApplication::translate("Widgets", "Small");
    case WidgetFamily::medium:
        //: A widget size in its context menu.
        return QCoreApplication::translate("Widgets", "Medium");
    case WidgetFamily::large:
        //: A widget size in its context menu.
        return QCoreApplication::translate("Widgets", "Large");
    }
    return {};
}

QSize widgetSize(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return {170, 170};
    case WidgetFamily::medium:
        return {364, 170};
    case WidgetFamily::large:
        return {364, 404};
    }
    return {170, 170};
}

} // namespace tavrick::widgets
