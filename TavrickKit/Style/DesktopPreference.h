#pragma once

#include "Style/ThemeColor.h"

#include <QDBusMessage>
#include <QObject>

#include <optional>

class QDBusConnection;
class QVariant;

namespace tavrick {

// The desktop's stated choice between light and dark, as the settings portal
// tells it (org.freedesktop.appearance color-scheme): read once the session
// bus answers, then on each change. None where the desktop states no
// preference, or has no portal. Both windowed programs follow it through
// this one reader. Main thread only.
class DesktopPreference : public QObject {
    Q_OBJECT
public:
    explicit DesktopPreference(QObject* parent = nullptr);

    // Asks the portal on this bus now (without waiting for its answer) and
    // hears each change from then on.
    void follow(const QDBusConnection& bus);

    std::optional<Appearance> preference() const { return preference_; }
    void setPreference(std::optional<Appearance> preference);
    // A color-scheme value: 1 prefers dark, 2 light, anything else nothing.
    static std::optional<Appearance> fromColorScheme(const QVariant& value);

signals:
    void changed();

private slots:
    // The portal's SettingChanged(group, key, value).
    void portalSettingChanged(const QDBusMessage& message);

private:
    std::optional<Appearance> preference_;
};

} // namespace tavrick
