#pragma once

#include "Support/Date.h"

#include <functional>
#include <string>

namespace tavrick {

class NotificationPoster;

// The notices a watched machine's link posts: lost ("<name> stopped
// answering", with the time of its last reading) and back. The application
// connects them to its notification service; unset, nothing is posted.
struct RemoteNotices {
    // True when a notice was posted (the user may have turned them off).
    std::function<bool(const std::string& name, Date lastHeard)> offline;
    std::function<void(const std::string& name)> back;

    // Through the application's notification poster (which must outlive
    // the notices): each does nothing while its switch is off.
    static RemoteNotices posting(NotificationPoster& poster);
};

} // namespace tavrick
