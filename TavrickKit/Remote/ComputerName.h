#pragma once

#include "Support/FileSystemRoot.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrick::RemoteWire {

// This machine's user-visible name: the pretty host name that hostnamed
// keeps in /etc/machine-info, else the kernel's host name, else "Computer".
std::string computerName(const FileSystemRoot& root = FileSystemRoot());

// The PRETTY_HOSTNAME of a machine-info text (a shell-style assignment,
// possibly quoted); nothing when absent or empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

} // namespace tavrick::RemoteWire
