/* One process's resource usage, read from /proc/PID under the root given
 * (null or "" for the machine). Times are nanoseconds, sizes and disk counts bytes.
 * The start time is on the boot-time clock (nanoseconds since boot, the
 * clock CLOCK_BOOTTIME reads), so it compares with that clock's now.
 * Energy and wake-ups have no source on Linux and stay 0.
 *
 * Besides the whole record, the record's pieces can be read one file at a
 * time through a descriptor of the proc folder, for a sampler that reads
 * the cheap and moving figures of every process on each tick and the rest
 * only when they can have changed. */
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
int32_t tavrick_rusage(const char* root, int32_t pid, tavrick_rusage_info* out);

/* ---- one file at a time ---------------------------------------------------- */

/* The figures of /proc/PID/stat: readable for every process the proc
 * folder shows, whoever owns it. Every figure that moves when the process
 * runs, faults a page in or changes its mappings is here, so two equal
 * records mean the process did none of that in between. */
typedef struct tavrick_proc_stat {
    uint64_t start;          /* ns since boot */
    uint64_t user_time;      /* ns */
    uint64_t system_time;    /* ns */
    uint64_t minor_faults;
    uint64_t major_faults;
    uint64_t virtual_size;   /* bytes */
    int64_t resident_pages;
    int32_t threads;
    char state;              /* 'R', 'S', 'D', 'Z'... */
} tavrick_proc_stat;

/* The figures of /proc/PID/status the record needs, also readable for
 * every process. */
typedef struct tavrick_proc_status {
    uint64_t resident_size;  /* VmRSS, bytes; 0 for a kernel thread */
    uint64_t footprint;      /* RssAnon + VmSwap, bytes */
    uint32_t uid;            /* the effective user */
    int32_t has_uid;         /* 1 when the Uid line was read */
} tavrick_proc_status;

/* A descriptor of the proc folder under `root` (null or "" for the
 * machine), for the calls below; -1 when it cannot be opened. The caller
 * closes it. */
int32_t tavrick_proc_open(const char* root);

/* Each zero-fills its output first. 0 when read; -1 with errno set when the
 * file cannot be read or does not parse: ENOENT or ESRCH when the process
 * is gone, EINVAL for text that does not parse, another error (EACCES...)
 * when the file is closed to this reader (a hidden process; a process's io
 * and executable are open only to its own user and to root). */
int32_t tavrick_proc_read_stat(int32_t proc, int32_t pid, tavrick_proc_stat* out);
int32_t tavrick_proc_read_status(int32_t proc, int32_t pid, tavrick_proc_status* out);
int32_t tavrick_proc_read_diskio(int32_t proc, int32_t pid, uint64_t* bytes_read, uint64_t* bytes_written);
/* The resident private anonymous memory of /proc/PID/statm, in bytes: its
 * resident pages less the file-backed and shared ones, the same figure as
 * status's RssAnon. statm costs the kernel far less than status. */
int32_t tavrick_proc_read_anonymous(int32_t proc, int32_t pid, uint64_t* bytes);
/* The figures of /proc/PID/statm, in pages: the mapped size, the resident
 * pages, and of those the file-backed and shared ones (the rest are the
 * private anonymous ones). Readable for every process the folder shows. */
typedef struct tavrick_proc_statm {
    uint64_t size;
    uint64_t resident;
    uint64_t shared;
} tavrick_proc_statm;
int32_t tavrick_proc_read_statm(int32_t proc, int32_t pid, tavrick_proc_statm* out);
/* The size of a page, in bytes, which statm counts in. */
uint64_t tavrick_proc_page_size(void);

/* The figures of /proc/PID/schedstat, for the process's first thread only:
 * its time on a CPU (ns), its time waiting for one (ns), and how many times
 * it was put on one. The kernel adds to the count whenever the thread is
 * put on a CPU and to the run time whenever it leaves one, so while the
 * thread is off every CPU, two equal records mean it did not run at all in
 * between, however briefly. All three stay 0 on a kernel that does not
 * keep them. */
typedef struct tavrick_proc_schedstat {
    uint64_t run_time;
    uint64_t wait_time;
    uint64_t runs;
} tavrick_proc_schedstat;

/* The executable's identity as in tavrick_rusage_info.uuid. */
int32_t tavrick_proc_read_image(int32_t proc, int32_t pid, uint8_t uuid[16]);

/* ---- descriptors kept open -------------------------------------------------- */

/* A file of the proc folder makes its text afresh on every read from its
 * start, so a sampler may keep a process's stat and io open and read them
 * again each tick, which costs the kernel far less than opening them anew.
 * A descriptor stays bound to the process it was opened for: once that
 * process has ended it reads ESRCH, even when its pid has been given to
 * another process. */

/* A descriptor of `file` ("stat", "io"...; one name, no '/') of the process,
 * for the reread calls below; -1 with errno set when it cannot be opened.
 * The caller closes it. */
int32_t tavrick_proc_open_file(int32_t proc, int32_t pid, const char* file);
/* 1 when the proc folder descriptor is the kernel's proc file system (not
 * a tree of ordinary files standing in for it), else 0. */
int32_t tavrick_proc_is_procfs(int32_t proc);
/* As tavrick_proc_read_stat and tavrick_proc_read_diskio, from the start of
 * an open stat or io file. */
int32_t tavrick_proc_reread_stat(int32_t fd, tavrick_proc_stat* out);
int32_t tavrick_proc_reread_diskio(int32_t fd, uint64_t* bytes_read, uint64_t* bytes_written);
/* The same from an open statm or schedstat file. */
int32_t tavrick_proc_reread_statm(int32_t fd, tavrick_proc_statm* out);
int32_t tavrick_proc_reread_schedstat(int32_t fd, tavrick_proc_schedstat* out);

#ifdef __cplusplus
}
#endif
