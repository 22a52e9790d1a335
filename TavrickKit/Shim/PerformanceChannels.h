/* Energy and performance-state channels of the machine, in the shape of a
 * reporting library: channel sets grouped by name, a subscription, raw
 * samples of cumulative counters and the deltas between two samples.
 *
 * Groups and their channels:
 *   "Energy Model"      simple channels in "uJ" from the powercap RAPL zones
 *                       (/sys/class/powercap/intel-rapl:*):
 *                         "CPU Energy"  the package's core zone, else the package
 *                         "GPU Energy"  the uncore zone (integrated graphics)
 *                         "DRAM"        the dram zone
 *                         "FAB"         the package less its core and uncore zones
 *                       With several packages the CPU channels are named
 *                       "DIE_<n>_CPU Energy" and the others end in "_<n>".
 *                       A counter wraps at its max_energy_range_uj; a delta
 *                       across the wrap is counted once.
 *   "CPU Stats" / "CPU Complex Performance States"
 *                       one state channel per CPU cluster, named as the
 *                       topology names clusters ("ECPU", "PCPU", "PCPU1" ...),
 *                       from cpufreq stats/time_in_state: state "IDLE" (idle
 *                       residency from cpuidle, else the idle time of
 *                       /proc/stat) then "V<i>P0" for entry i of the cluster's
 *                       frequency table. In a delta the "V" states hold busy
 *                       time only: the interval's idle time is taken out of
 *                       them in proportion, so the states add up to the
 *                       cluster's CPU time over the interval (microseconds).
 *
 * RAPL counters are readable by root only. When a zone's energy_uj cannot be
 * read, the counter is taken from the last counters the privileged helper
 * handed over (tavrick_ior_set_relay_counters): one line per zone,
 *     <zone> <energy_uj> <max_energy_range_uj> [<name>]
 * for example "intel-rapl:0 123456789 262143328850 package-0"; lines that
 * start with "#" are ignored.
 *
 * Paths are read under the root given (null or "" for the machine). A set,
 * sample or delta is owned by the caller and released with
 * tavrick_ior_release_set. Texts returned stay valid while their set lives. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tavrick_ior_set tavrick_ior_set;
typedef struct tavrick_ior_subscription tavrick_ior_subscription;

enum { TAVRICK_IOR_FORMAT_SIMPLE = 1, TAVRICK_IOR_FORMAT_STATE = 2 };

/* The channels of a group (and subgroup, when not null) of the machine under
 * `root`; null when the machine has none. */
tavrick_ior_set* tavrick_ior_copy_channels_in_group_at(const char* root, const char* group, const char* subgroup);
/* An independent copy; null for null. */
tavrick_ior_set* tavrick_ior_copy_set(const tavrick_ior_set* set);
/* Appends the channels of `from` to `into`. */
void tavrick_ior_merge_channels(tavrick_ior_set* into, const tavrick_ior_set* from);
/* Keeps, in order, the channels whose flag is not 0; `count` must be the
 * set's channel count, otherwise nothing changes. */
void tavrick_ior_keep_channels(tavrick_ior_set* set, const unsigned char* keep, int32_t count);
void tavrick_ior_release_set(tavrick_ior_set* set);

/* Channel accessors; an index out of range gives null, 0 or -1. */
int32_t tavrick_ior_channel_count(const tavrick_ior_set* set);
const char* tavrick_ior_channel_group(const tavrick_ior_set* set, int32_t index);
const char* tavrick_ior_channel_name(const tavrick_ior_set* set, int32_t index);
int32_t tavrick_ior_channel_format(const tavrick_ior_set* set, int32_t index);
const char* tavrick_ior_channel_unit(const tavrick_ior_set* set, int32_t index);
int64_t tavrick_ior_simple_value(const tavrick_ior_set* set, int32_t index);
int32_t tavrick_ior_state_count(const tavrick_ior_set* set, int32_t index);
const char* tavrick_ior_state_name(const tavrick_ior_set* set, int32_t index, int32_t state);
int64_t tavrick_ior_state_residency(const tavrick_ior_set* set, int32_t index, int32_t state);

/* Sets *subscribed to null, then subscribes to `channels`: returns the
 * subscription and sets *subscribed to the subscribed channel set, or
 * returns null (with *subscribed null) when there is nothing to subscribe
 * to. The caller owns both. */
tavrick_ior_subscription* tavrick_ior_subscribe(const tavrick_ior_set* channels, tavrick_ior_set** subscribed);
void tavrick_ior_release_subscription(tavrick_ior_subscription* subscription);
/* One raw sample of the subscribed channels; a channel whose counters cannot
 * be read is left out. Null for a null argument. */
tavrick_ior_set* tavrick_ior_sample(const tavrick_ior_subscription* subscription, const tavrick_ior_set* subscribed);
/* The change from `previous` to `current` of every channel present in both;
 * null for a null argument. A counter that went back (and did not wrap)
 * gives a negative value. */
tavrick_ior_set* tavrick_ior_create_samples_delta(const tavrick_ior_set* previous, const tavrick_ior_set* current);

/* The energy counters the helper's relay sampled last, in the lines above,
 * for every set and sample made from now on; null or "" when the helper
 * hands none (a text over 64 KiB counts as none). */
void tavrick_ior_set_relay_counters(const char* text);

#ifdef __cplusplus
}
#endif
