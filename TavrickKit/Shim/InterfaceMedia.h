/* Network interface counters and media state, read from the kernel's
 * interface files (/sys/class/net) under `root`. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One interface's link-level counters and state. */
typedef struct tavrick_if_counters {
    uint32_t up;            /* 1 when the interface is administratively up */
    uint32_t running;       /* 1 when it is up and its operational state is up (or not reported) */
    uint64_t bytes_in;
    uint64_t bytes_out;
    uint64_t packets_in;
    uint64_t packets_out;
    uint64_t input_errors;
    uint64_t output_errors;
    uint64_t input_drops;
    uint64_t baud_rate;     /* link speed in bits per second; 0 when the driver reports none */
} tavrick_if_counters;

/* The interface's carrier: 1 when the link is active, 0 when it is not, -1
 * when the kernel gives no carrier state (the interface is down, or has no
 * such interface). `fd` is any open datagram socket; the answer comes from
 * the interface files, so it is not used. `name` is an interface name, of
 * which at most 15 characters count. */
int32_t tavrick_media_link(const char* root, int fd, const char* name);

/* The Ethernet media subtype of the current link speed ("100baseTX",
 * "1000baseT", "2500Base-T", "10Gbase-T"...), as constant text owned by the
 * shim; null when the interface is not a wired Ethernet port, when its speed
 * is unknown, or when the speed names no subtype. `fd` as above. */
const char* tavrick_media_description(const char* root, int fd, const char* name);

/* Zero-fills `out`, then fills it for the interface with the given index.
 * 0 on success; -1 when there is no such interface or its counters cannot be
 * read (then `out` stays zero). */
int32_t tavrick_interface_data_read(const char* root, uint32_t index, tavrick_if_counters* out);

#ifdef __cplusplus
}
#endif
