/* The power-management log: the machine's sleeps and wakes as the systemd
 * journal records them, handed over as key-value records. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one record: `count` parallel keys and values, valid only during
 * the call. */
typedef void (*tavrick_power_log_callback)(void* context, const char* const* keys, const char* const* values,
                                           int32_t count);

/* Reads the journal files in the folder `path` (under `root`),
 * or the machine's own journal (persistent and volatile) when `path` is null
 * or empty, and hands each power-management record dated at or after `since`
 * and before `until` (whole seconds since 1970) to `callback`, in time order.
 * Each record holds "Time" (seconds since 1970, decimal), the domain key
 * "com.apple.iokit.domain" ("Sleep", "DarkWake" or "Wake") and "Message".
 * Returns the number of records handed over, or -1 when the journal cannot
 * be opened. */
int32_t tavrick_power_log_read(const char* root, const char* path, int64_t since, int64_t until, void* context,
                               tavrick_power_log_callback callback);

#ifdef __cplusplus
}
#endif
