/*
 * Builds a notification's identifier from its kind and subject; with both app and key set, the app
 * wins.
 */
#include "App/Alerts/AlertPost.h"

namespace tavrick {

std::string notificationIdentifier(const AlertPost& post) {
    std::string identifier = "tavrick." + std::string(rawValue(post.kind));
    if (post.app) {
        identifier += "." + *post.app;
    } else if (post.key) {
        identifier += "." + *post.key;
    }
    return identifier;
}

} // namespace tavrick
