#pragma once

#include "Support/FileSystemRoot.h"

#include <memory>
#include <optional>

namespace tavrick {

// The machine's thermal-pressure level, 0 (nominal) to 4 (sleeping).
class ThermalPressureReader {
public:
    // Nothing when the machine gives no thermal-pressure source.
    static std::unique_ptr<ThermalPressureReader> create(const FileSystemRoot& root);

    // The current level; nothing when it cannot be read or is out of range.
    std::optional<int> state() const;

private:
    explicit ThermalPressureReader(FileSystemRoot root) : root_(std::move(root)) {}
    FileSystemRoot root_;
};

} // namespace tavrick
