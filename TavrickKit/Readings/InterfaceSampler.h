#pragma once

#include "NetworkReading.h"
#include "Support/FileSystemRoot.h"

namespace tavrick {

// Network interfaces with their traffic rates.
class InterfaceSampler {
public:
    explicit InterfaceSampler(FileSystemRoot root) : root_(std::move(root)) {}

    NetworkReading read(double seconds, double now);

private:
    FileSystemRoot root_;
};

} // namespace tavrick
