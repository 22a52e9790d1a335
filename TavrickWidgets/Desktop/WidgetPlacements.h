#pragma once

#include "Support/JsonFwd.h"
#include "Timeline/WidgetKind.h"
#include "Timeline/WidgetMeasure.h"

#include <QPoint>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrick::widgets {

// One widget the person placed on the desktop.
struct PlacedWidget {
    // Letters, digits and "-": it names the widget's registry file.
    std::string id;
    WidgetKind kind = WidgetKind::thisMac;
    WidgetFamily family = WidgetFamily::small;
    WidgetMeasure measure = WidgetMeasure::cpu;
    // Where its window's top left corner was left; none until it is shown.
    std::optional<QPoint> position;

    bool operator==(const PlacedWidget&) const = default;

    // What the application reads: {"id", "kind"} and, for Busiest Apps,
    // "measure".
    Json registration() const;
};

// The files the program keeps.
struct WidgetFiles {
    // The folder the application publishes into; the registry files go in
    // its "Widgets" folder.
    std::filesystem::path shared;
    // The placed widgets with their sizes and positions.
    std::filesystem::path state;
    // The login entry that starts the program while a widget is placed.
    std::filesystem::path autostart;
    // The command the login entry runs.
    QString program;

    // $XDG_DATA_HOME/<app group>, $XDG_CONFIG_HOME/TavrickWidgets/widgets.json
    // and $XDG_CONFIG_HOME/autostart/app.oskerval.TavrickWidgets.desktop;
    // none without a home.
    static std::optional<WidgetFiles> standard(const QString& program);
};

// The placed widgets, kept in the state file, each registered with the
// application for as long as it is placed. The login entry exists while at
// least one widget is placed.
class WidgetPlacements {
public:
    explicit WidgetPlacements(WidgetFiles files);

    const WidgetFiles& files() const { return files_; }
    const std::vector<PlacedWidget>& widgets() const { return widgets_; }
    const PlacedWidget* widget(const std::string& id) const;

    // Reads the state file (a missing or broken one holds no widgets), then
    // registers every widget again and takes away registry files of widgets
    // no longer placed.
    void load();
    // Places a new widget; its family is the kind's first when the kind
    // does not offer the one asked for.
    PlacedWidget add(WidgetKind kind, WidgetFamily family, std::optional<QPoint> position);
    // Keeps a changed size, measure or position; false when it is unknown
    // or could not be written.
    bool update(const PlacedWidget& widget);
    bool remove(const std::string& id);

private:
    bool save() const;
    bool registerWidget(const PlacedWidget& widget) const;
    void unregister(const std::string& id) const;
    void updateAutostart() const;

    WidgetFiles files_;
    std::vector<PlacedWidget> widgets_;
};

// A new widget's id.
std::string newWidgetID();
// The login entry's text for a program path.
QString autostartEntry(const QString& program);

} // namespace tavrick::widgets
