/*
 * Offers no controller: open returns null, so callers get no instance.
 */
#include "SMC.h"

namespace tavrick {

std::unique_ptr<SMC> SMC::open(const FileSystemRoot&) { return nullptr; }

std::optional<double> SMC::systemPower() const { return std::nullopt; }

} // namespace tavrick
