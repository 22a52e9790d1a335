#pragma once

// The kernel's CPU frequency domains (cpufreq policies) and the CPU lists of
// /sys/devices/system/cpu, shared by the topology, the frequency tables and
// the performance-state channels so that all three agree on every index.

#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrick::cpufreq {

// The CPUs of a kernel CPU list such as "0-3,8,10-11" or "0 1 2 3", ascending and
// without repeats; nothing readable gives an empty list.
std::vector<std::int64_t> parseCPUList(std::string_view list);

// The online CPUs; when the online list cannot be read, the cpuN folders.
std::vector<std::int64_t> onlineCPUs(const FileSystemRoot& root);

// One frequency domain.
struct Policy {
    std::string path;                  // "/sys/devices/system/cpu/cpufreq/policy4"
    std::int64_t number = 0;           // 4
    std::vector<std::int64_t> related; // every CPU of the domain, online or not
    std::vector<std::int64_t> affected; // its online CPUs
};

// Every policy, by number.
std::vector<Policy> policies(const FileSystemRoot& root);

// The rows of a policy's stats/time_in_state: frequency in kHz and the time
// spent at it in 10 ms units. Empty when the driver keeps no statistics.
std::vector<std::pair<std::uint64_t, std::uint64_t>> timeInState(const FileSystemRoot& root,
                                                                 const std::string& policyPath);
// The rows of a time_in_state text.
std::vector<std::pair<std::uint64_t, std::uint64_t>> parseTimeInState(std::string_view text);

// What kind of core each online CPU is, and the performance levels those
// kinds make, highest first. Hybrid x86 parts list their CPUs under the core
// PMU ("P") and the atom PMU ("E"), named Performance and Efficiency. Else,
// when cpu_capacity differs between CPUs, the largest capacity is "P", the
// smallest "E" and any between "M": Performance and Efficiency, or Super,
// Performance and Efficiency with three kinds. On a machine of one kind of
// core every CPU is "P", one Performance level. A CPU that fits none of
// these (no capacity where the others have one) is "X".
struct Kinds {
    std::vector<std::int64_t> cpus; // online, ascending
    std::vector<char> kind;         // for each of `cpus`
    std::vector<std::pair<std::string, std::int64_t>> levels;
};
Kinds classify(const FileSystemRoot& root);

// One online CPU's place: its package, kind and cluster number. A cluster is
// a frequency domain (the policy number) when some domain spans several CPUs;
// where every domain holds one CPU (as intel_pstate and amd-pstate present
// them) or there is no cpufreq, all CPUs of a package and kind share cluster
// 0. A CPU outside every shared domain gets a cluster of its own after them.
struct Node {
    std::int64_t cpu = 0;
    std::int64_t package = 0;
    std::int64_t cluster = 0;
    char kind = 'P';
};
std::vector<Node> nodes(const FileSystemRoot& root);

// The frequencies (kHz) of the domains that hold any of `cpus`, ascending
// and without repeats: the rows of time_in_state, else the available (and
// boost) frequencies, else the hardware minimum and maximum.
std::vector<std::uint64_t> frequencyTableKHz(const FileSystemRoot& root, const std::vector<std::int64_t>& cpus);

// The frequency a domain's CPUs actually ran at lately, in kHz, as the
// hardware counted it; nothing where no such measure exists.
//
// The kernel's own average, cpuinfo_avg_freq, where it has one (from 6.14,
// on x86 and on Arm cores with activity monitors). Else scaling_cur_freq,
// but only for the drivers that fill it from the hardware's counters:
//   intel_pstate, intel_cpufreq  the APERF/MPERF ratio of the last sample
//   amd-pstate, amd-pstate-epp   the same counters on AMD
//   acpi-cpufreq                 on x86 the kernel answers from APERF/MPERF
//                                (arch_freq_get_on_cpu) before asking the
//                                driver
//   cppc_cpufreq                 the delivered and reference performance
//                                counters of ACPI CPPC
// Every other driver (cpufreq-dt, apple-soc, qcom-cpufreq-hw...) reports
// there the frequency it last asked for, which says nothing of what the
// CPUs were given; those keep stats/time_in_state instead.
std::optional<std::uint64_t> deliveredKHz(const FileSystemRoot& root, const Policy& policy);
// Whether the domain's driver is one of those above.
bool driverMeasuresFrequency(std::string_view driver);

// The same as deliveredKHz for one domain read on every sample, through its
// files kept open between reads.
class DeliveredFrequency {
public:
    DeliveredFrequency(const FileSystemRoot& root, const Policy& policy);
    std::optional<std::uint64_t> read();

private:
    KeptFile average_;
    KeptFile driver_;
    KeptFile current_;
};

} // namespace tavrick::cpufreq
