#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// Typed reads of the machine's named system values, answered from the Linux
// files that hold them. Each call reads its source afresh. Names it does not
// know give nothing, as an unknown name would.
//
//   hw.memsize               MemTotal of /proc/meminfo, in bytes
//   hw.pagesize              the page size of this process
//   hw.logicalcpu            the online CPUs (/sys/devices/system/cpu/online)
//   hw.logicalcpu_max        the possible CPUs (/sys/devices/system/cpu/possible)
//   hw.physicalcpu           distinct (package, core) pairs of the online CPUs
//   hw.model                 the device tree's first "compatible" entry, else DMI product_name
//   machdep.cpu.brand_string "model name" (or "Model"/"Hardware") of /proc/cpuinfo
//   kern.osversion           the kernel release (/proc/sys/kernel/osrelease)
//   kern.osrelease           the same
//   kern.ostype              /proc/sys/kernel/ostype
//   kern.hostname            /proc/sys/kernel/hostname
//   kern.boottime            "btime" of /proc/stat, seconds since 1970
class Sysctl {
public:
    explicit Sysctl(FileSystemRoot root = FileSystemRoot()) : root_(std::move(root)) {}

    std::optional<std::int64_t> integer(std::string_view name) const;
    std::optional<std::string> string(std::string_view name) const;

    // The human-readable name of the operating system ("Debian GNU/Linux 12
    // (bookworm)"), from PRETTY_NAME of os-release, else NAME and VERSION.
    std::optional<std::string> osVersion() const;

private:
    FileSystemRoot root_;
};

// Counts the CPUs of a kernel CPU list such as "0-3,8,10-11"; nothing when
// the list does not parse.
std::optional<std::int64_t> countCPUList(std::string_view list);

} // namespace tavrick
