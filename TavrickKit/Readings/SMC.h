#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

// The machine's sensor and fan controller, read through its keys.
class SMC {
public:
    // Nothing on a machine without one.
    static std::unique_ptr<SMC> open(const FileSystemRoot& root);

    // The system's total power in watts, when the controller reports it.
    std::optional<double> systemPower() const;
    std::int64_t fanCount() const { return 0; }

private:
    SMC() = default;
};

} // namespace tavrick
