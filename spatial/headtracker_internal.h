/* Internal entry of the head tracker, for tests: one update fed with given
 * sensor bytes instead of the serial port's. */
#ifndef ZOR_HEADTRACKER_INTERNAL_H
#define ZOR_HEADTRACKER_INTERNAL_H

#include <stdint.h>

#include "headtracker.h"

#ifdef __cplusplus
extern "C" {
#endif

/* headtracker_update with count bytes in place of the port's waiting bytes
 * (for a current tracker whose state says serial). */
void headtracker_update_with_bytes(const uint8_t *bytes, int count);

#ifdef __cplusplus
}
#endif

#endif
