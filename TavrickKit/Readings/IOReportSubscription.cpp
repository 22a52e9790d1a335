#include "IOReportSubscription.h"

namespace tavrick {

std::unique_ptr<IOReportSubscription> IOReportSubscription::create(const FileSystemRoot&) {
    // No channel source is read yet: the machine counts as having none.
    return nullptr;
}

std::optional<std::vector<IOReportChannel>> IOReportSubscription::sample() { return std::nullopt; }

std::vector<std::string> IOReportSubscription::stateChannelNames() const { return {}; }

} // namespace tavrick
