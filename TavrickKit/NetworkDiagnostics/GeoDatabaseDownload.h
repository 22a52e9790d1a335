#pragma once

#include "Support/Date.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The steps of GeoDatabase::download() that need no network: which files to
// ask for, and how a downloaded file becomes the database.
struct GeoDatabaseDownload {
    // The months asked for, in order: the month of `now` and the month before
    // it, as "yyyy-MM" in UTC. Both are given even when they are the same.
    static std::vector<std::string> monthNames(Date now);

    // The address of one month's file below a base address.
    static std::string address(std::string_view baseAddress, std::string_view month);

    // Unpacks the gzip file `downloaded` into a new file beside
    // `destination`, checks that it opens as a city database and renames it
    // over `destination`. `destination` is left untouched unless every check
    // passed. Throws GeoDatabase::DownloadError (unpacking, notACityDatabase)
    // or std::filesystem::filesystem_error.
    static void install(const std::filesystem::path& downloaded, const std::filesystem::path& destination,
                        std::uint64_t unpackLimit);
};

} // namespace tavrick
