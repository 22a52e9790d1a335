/* Drive health of NVMe drives: the SMART / Health Information log page
 * (log identifier 2) read with the NVMe admin command on the controller's
 * character device. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the SMART / Health Information log page. */
#define TAVRICK_NVME_SMART_LOG_SIZE 512

/* The fields of the log page the readers use, in the page's terms. */
typedef struct tavrick_nvme_smart {
    uint8_t critical_warning;          /* byte 0 */
    uint8_t available_spare;           /* byte 3, percent */
    uint8_t available_spare_threshold; /* byte 4, percent */
    uint8_t percentage_used;           /* byte 5 */
    uint16_t temperature;              /* bytes 1-2, little-endian, kelvin */
    /* 128-bit little-endian counters, as floats. */
    double data_units_read;    /* bytes 32-47 */
    double data_units_written; /* bytes 48-63 */
    double power_cycles;       /* bytes 112-127 */
    double power_on_hours;     /* bytes 128-143 */
    double unsafe_shutdowns;   /* bytes 144-159 */
    double media_errors;       /* bytes 160-175, media and data integrity errors */
} tavrick_nvme_smart;

/* Fills `out` from a log page. Zero-fills `out` first; returns 1, or 0 when
 * `page` is null or shorter than TAVRICK_NVME_SMART_LOG_SIZE bytes. */
int32_t tavrick_nvme_smart_parse(const uint8_t* page, size_t length, tavrick_nvme_smart* out);

/* Reads the log page of the controller `controller` ("nvme0": its character
 * device /dev/nvme0 under `root`) and fills `out`. Zero-fills
 * `out` first; returns 1, or 0 when the name is not a controller name, the
 * device cannot be opened (the admin command needs CAP_SYS_ADMIN), is not a
 * character device, or the command fails. */
int32_t tavrick_nvme_health(const char* root, const char* controller, tavrick_nvme_smart* out);

#ifdef __cplusplus
}
#endif
