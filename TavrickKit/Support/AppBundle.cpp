#include "Support/AppBundle.h"

#include "Support/Text.h"

namespace tavrick {

std::optional<std::string> appBundlePath(std::string_view executablePath) {
    // Empty pieces are kept, so the leading "/" of an absolute path and any
    // doubled separators survive the join unchanged.
    std::size_t end = 0;
    for (std::string_view piece : split(executablePath, '/')) {
        end += piece.size();
        if (endsWith(piece, ".app")) return std::string(executablePath.substr(0, end));
        end += 1; // the separator after the piece
    }
    return std::nullopt;
}

} // namespace tavrick
