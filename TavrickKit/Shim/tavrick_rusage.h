/* One process's resource usage, read from /proc/PID under
 * tavrick_shim_root(). Times are nanoseconds, sizes and disk counts bytes.
 * The start time is on the boot-time clock (nanoseconds since boot, the
 * clock CLOCK_BOOTTIME reads), so it compares with that clock's now.
 * Energy and wake-ups have no source on Linux and stay 0. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tavrick_rusage_info {
    uint8_t uuid[16];              /* the executable's identity: its file's device, inode and change time */
    uint64_t user_time;            /* CPU time in user mode, ns */
    uint64_t system_time;          /* CPU time in the kernel, ns */
    uint64_t pkg_idle_wkups;       /* no source: 0 */
    uint64_t interrupt_wkups;      /* no source: 0 */
    uint64_t resident_size;        /* VmRSS, bytes */
    uint64_t phys_footprint;       /* private anonymous memory, resident or swapped (RssAnon + VmSwap), bytes */
    uint64_t proc_start_abstime;   /* start, ns since boot */
    uint64_t diskio_bytesread;     /* bytes the process made the storage layer read */
    uint64_t diskio_byteswritten;  /* bytes it made the storage layer write */
    uint64_t energy_nj;            /* no source: 0 */
} tavrick_rusage_info;

/* The record version: 4, a record without energy, which Linux cannot
 * count. Decided at the first call and kept. */
int32_t tavrick_rusage_flavor(void);

/* Zero-fills `out`, then fills it for `pid`. 0, or -1 when the process is
 * gone or its counters are not readable by this process (another user's
 * process, for an unprivileged caller). */
int32_t tavrick_rusage(int32_t pid, tavrick_rusage_info* out);

#ifdef __cplusplus
}
#endif
