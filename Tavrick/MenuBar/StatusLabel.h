#pragma once

#include "MenuBar/StatusSegment.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrick {

class MenuBarConfiguration;
class Monitor;
class SettingsStore;

// What the status items show at one moment.
struct StatusLabelContent {
    // Only the product icon, whatever the layout.
    bool iconOnly = false;
    bool monochrome = false;
    // The modules of the bar in order (empty when icon only).
    std::vector<ModuleSegment> items;
    bool operator==(const StatusLabelContent&) const = default;
};

// The settings of the status items as stored: the sensor group (anything but
// the six names counts as "cpu"), the unit (Fahrenheit only for exactly
// "fahrenheit"), monochrome and icon only.
StatusSettings statusSettings(const SettingsStore& settings);

// The content for a monitor's state, a layout and settings.
StatusLabelContent statusLabelContent(const MenuBarLayout& layout, const Monitor& monitor,
                                      const StatusSettings& settings);

// The accessible label of the status: "Tavrick" with only the icon, else the
// titles of the modules in the bar joined as a narrow and-list of the locale
// ("CPU, Memory, Network" in English); empty for an empty bar.
QString statusAccessibleLabel(const StatusLabelContent& content);

// The status of this machine as the tray shows it: follows the monitor's
// readings and history, the layout and the four settings, and tells when
// what it shows changed (never for a reading that changes nothing visible).
// Lives on the main thread as long as the tray.
class StatusLabel : public QObject {
    Q_OBJECT
public:
    StatusLabel(const Monitor& monitor, const MenuBarConfiguration& configuration, const SettingsStore& settings,
                QObject* parent = nullptr);

    const StatusLabelContent& content() const { return content_; }
    QString accessibleLabel() const { return statusAccessibleLabel(content_); }

    // Builds the content again now (also done on every change it follows).
    // After a time when nothing showed it, it tells of the content even
    // when unchanged: the one showing it now may have missed the last.
    void refresh();

    // Whether anything shows the content now (no predicate: always). While
    // it answers false, the readings, layout edits and settings the label
    // follows build nothing and the content stays as it was (building it
    // on every reading for no one is a measurable part of the cost at rest). The
    // next change followed while it answers true, or refresh(), builds it.
    void setShownWhen(std::function<bool()> shown);

signals:
    void contentChanged();

private:
    // A change the label follows: builds the content when something shows it.
    void follow();

    const Monitor& monitor_;
    const MenuBarConfiguration& configuration_;
    const SettingsStore& settings_;
    StatusLabelContent content_;
    // The monitor's count of readings when the content was last built (or
    // its building skipped, nothing showing it).
    std::uint64_t builtFor_ = 0;
    std::function<bool()> shown_;
    // Whether a change went unbuilt because nothing showed the content.
    bool idle_ = false;
};

// Actions that only the running interface can give, handed to code that is
// not a view: opening a window by its identifier ("dashboard") and opening
// the settings. Empty until the application stores them; main thread only.
struct StatusRelays {
    std::function<void(const std::string& window)> openWindow;
    std::function<void()> openSettings;
    // Opens the settings with the keyboard on one control, named by its
    // object name ("internetChecks"), on whichever tab holds it.
    std::function<void(const std::string& control)> openSettingsAt;

    static StatusRelays& shared();
};

} // namespace tavrick
