/*
 * Limits how often one user and kind of line reaches the log. due decides and keeps the count,
 * writeLine formats and sends, and write joins the two.
 */
#include "RefusalLog.h"

namespace tavrick {

std::optional<std::size_t> RefusalLog::due(std::optional<uid_t> uid, const std::string& kind) {
    const double now = clock_->monotonic();
    auto key = std::make_pair(uid, kind);
    auto it = kept_.find(key);
    // After a line logged at 100 s, one at 130 s is only counted, and one at 160 s is written and
    // reports 1 left out.
    if (it != kept_.end() && now - it->second.logged < seconds) {
        ++it->second.leftOut;
        return std::nullopt;
    }
    if (it == kept_.end()) {
        if (kept_.size() >= keptAtMost)
            std::erase_if(kept_, [now](const auto& entry) { return now - entry.second.logged >= seconds; });
        it = kept_.emplace(std::move(key), Kept{}).first;
    }
    const std::size_t leftOut = it->second.leftOut;
    // Only a written line starts a new minute; counting a left-out one does not extend it.
    it->second = Kept{now, 0};
    return leftOut;
}

void RefusalLog::writeLine(const std::string& line, std::size_t leftOut, bool error) {
    const std::string text =
        leftOut == 0 ? line : line + " (" + std::to_string(leftOut) + " more like it since the last one logged)";
    if (error)
        log_->error(text);
    else
        log_->info(text);
}

void RefusalLog::write(std::optional<uid_t> uid, const std::string& kind, const std::string& line, bool error) {
    if (auto leftOut = due(uid, kind)) writeLine(line, *leftOut, error);
}

} // namespace tavrick
