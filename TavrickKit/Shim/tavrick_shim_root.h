#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The folder the shim reads the machine's /sys, /proc and /dev under: "/" on
 * a real machine, a fixture tree in tests. The returned text stays valid
 * until the next call of tavrick_shim_set_root. */
const char* tavrick_shim_root(void);
/* Sets that folder; a null or empty path means "/". Call it before any other
 * shim function, from one thread. */
void tavrick_shim_set_root(const char* path);

#ifdef __cplusplus
}
#endif
