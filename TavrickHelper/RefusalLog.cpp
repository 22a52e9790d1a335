#include "RefusalLog.h"

namespace tavrick {

void RefusalLog::refused(std::optional<uid_t> uid, const std::string& kind, const std::string& line) {
    const double now = clock_->monotonic();
    auto key = std::make_pair(uid, kind);
    auto it = kept_.find(key);
    if (it != kept_.end() && now - it->second.logged < seconds) {
        ++it->second.leftOut;
        return;
    }
    if (it == kept_.end()) {
        if (kept_.size() >= keptAtMost)
            std::erase_if(kept_, [now](const auto& entry) { return now - entry.second.logged >= seconds; });
        it = kept_.emplace(std::move(key), Kept{}).first;
    }
    const std::size_t leftOut = it->second.leftOut;
    it->second = Kept{now, 0};
    if (leftOut == 0)
        log_->error(line);
    else
        log_->error(line + " (" + std::to_string(leftOut) + " more like it since the last one logged)");
}

} // namespace tavrick
