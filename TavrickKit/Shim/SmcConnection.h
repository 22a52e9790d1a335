/* Key-level access to the machine's sensor and fan controller.
 *
 * The controller is reached through the `applesmc` driver's key interface
 * when it is usable (its real keys, types and values; choosing a key index
 * needs root), and otherwise through the hwmon chips, presented as keys:
 * each temperature a "T…" key whose first two characters name its group
 * ("Tp" CPU, "Tg" GPU, "Tm" memory, "TH" drives, "TB" battery, "Tx" other),
 * each fan "F<d>Ac", "F<d>Mn", "F<d>Mx", "F<d>Tg" and, when the fan can be
 * driven to an rpm target, "F<d>Md"; "FNum" and "#KEY" count them and
 * "PSTR" holds the system's power where a source exists. Presented values
 * use the types "flt " (host byte order), "ui8 " and "ui32" (most
 * significant byte first).
 *
 * Writes only ever reach a fan's rpm control: fanN_target of a driver that
 * takes the fan when given a target and hands it back when given 0, or
 * applesmc's fanN_manual and fanN_output. A fan with only a duty-cycle
 * control has no writable target.
 *
 * Every call is synchronous and logs nothing. A connection is used by one
 * thread at a time; different connections may be used concurrently. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The request record of the controller's key protocol: key, info, command
 * and 32 value bytes. Its layout is fixed (80 bytes). */
typedef struct tavrick_smc_key_data {
    uint32_t key;             /* four-character code, first character most significant */
    uint8_t version_and_limits[24];
    uint32_t data_size;       /* key info: value length */
    uint32_t data_type;       /* key info: four-character type code */
    uint8_t data_attributes;  /* key info: attribute bits */
    uint8_t padding1[3];
    uint8_t result;           /* 0 is success */
    uint8_t status;
    uint8_t command;          /* 5 read, 6 write, 8 key at index, 9 key info */
    uint8_t padding2;
    uint32_t index;           /* for command 8 */
    uint8_t bytes[32];
} tavrick_smc_key_data;

typedef uint32_t tavrick_smc_connection;

/* 1 while the request record has the layout above. */
int32_t tavrick_smc_layout_ok(void);

/* Opens the machine's controller under `root`; 0 when there is none. */
tavrick_smc_connection tavrick_smc_open(const char* root);

/* Closes a connection; does nothing for 0. */
void tavrick_smc_close(tavrick_smc_connection conn);

/* The key's value length, type and attribute bits. 0, or -1 (outputs
 * untouched). */
int32_t tavrick_smc_info(tavrick_smc_connection conn, uint32_t key, uint32_t* size, uint32_t* type,
                         uint8_t* attributes);

/* Looks again at the machine's chips, meant for once per sample: when chips
 * came or went since the key list was made, the list is made afresh and 1
 * is returned (the caller lists the keys again); 0 when nothing changed; -1
 * for an unknown connection. Between refreshes a key keeps reading the file
 * it was made from. */
int32_t tavrick_smc_refresh(tavrick_smc_connection conn);

/* The key at a position of the controller's key list. 0, or -1. */
int32_t tavrick_smc_key_at(tavrick_smc_connection conn, uint32_t index, uint32_t* key);

/* Zero-fills the 32 bytes at `bytes`, then copies min(size, 32) bytes of the
 * key's value into them. 0, or -1 when the key is unknown, `size` is not the
 * key's length or the value cannot be read. */
int32_t tavrick_smc_read(tavrick_smc_connection conn, uint32_t key, uint32_t size, uint32_t type,
                         uint8_t attributes, uint8_t* bytes);

/* Writes min(size, 32) bytes of `bytes` to the key. 0 when the controller
 * took the value; -1 for an unknown connection or key, a wrong size, a key
 * that cannot be written or a value that has no meaning for it (not a
 * number, negative); otherwise the negated errno of the failed driver write. */
int32_t tavrick_smc_write(tavrick_smc_connection conn, uint32_t key, uint32_t size, uint32_t type,
                          uint8_t attributes, const uint8_t* bytes);

/* The machine's name for the sensor behind a key (a hwmon label such as
 * "Package id 0"): copied into `text` with a terminating zero, cut to
 * `capacity` - 1 bytes. Its whole length, or -1 when the key has no name. */
int32_t tavrick_smc_label(tavrick_smc_connection conn, uint32_t key, char* text, uint32_t capacity);

#ifdef __cplusplus
}
#endif
