/*
 * Keeps one process-wide folder path, "/" until it is set, and lends it out as C text.
 */
#include "tavrick_shim_root.h"

#include <string>

namespace {
std::string& rootPath() {
    static std::string path = "/";
    return path;
}
} // namespace

extern "C" const char* tavrick_shim_root(void) { return rootPath().c_str(); }

extern "C" void tavrick_shim_set_root(const char* path) {
    rootPath() = (path && *path) ? path : "/";
}
