/*
 * Binds both notices to a poster captured by reference; `offline` hands back the poster's own
 * answer, while `back` reports nothing.
 */
#include "Models/Remote/RemoteNotices.h"

#include "App/Notifications/NotificationPoster.h"

namespace tavrick {

RemoteNotices RemoteNotices::posting(NotificationPoster& poster) {
    RemoteNotices notices;
    notices.offline = [&poster](const std::string& name, Date lastHeard) {
        return poster.notifyRemoteOffline(name, lastHeard);
    };
    notices.back = [&poster](const std::string& name) { poster.notifyRemoteBack(name); };
    return notices;
}

} // namespace tavrick
