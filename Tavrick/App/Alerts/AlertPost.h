#pragma once

#include "App/Alerts/AlertKind.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// One notification to post: what the watcher and the notices hand to the
// poster.
struct AlertPost {
    AlertKind kind = AlertKind::cpuHot;
    QString title;
    // Shown, in the application's language.
    QString body;
    // Recorded in the history, in English.
    QString detail;
    // The app a per-app notification is about; it gets the ignore action.
    std::optional<std::string> app;
    // Tells apart notices of one kind about different things (a watched
    // machine's name); unused when `app` is given.
    std::optional<std::string> key;
};

using AlertPostSink = std::function<void(const AlertPost&)>;

// "tavrick." + raw value, then "." + the app, or else "." + the key.
std::string notificationIdentifier(const AlertPost& post);

} // namespace tavrick
