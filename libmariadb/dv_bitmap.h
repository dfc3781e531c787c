/* A bit set whose storage is addressed bytewise: bit b lives in byte b/8
 * at position b mod 8. */
#ifndef DV_BITMAP_H
#define DV_BITMAP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t dv_bitmap_map;

typedef struct st_bitmap {
  dv_bitmap_map *bitmap;
  uint32_t n_bits;
} DV_BITMAP;

/* Returns false on success, true when the storage cannot be allocated. */
bool dv_bitmap_init(DV_BITMAP *map, uint32_t n_bits);
void dv_bitmap_set_bit(DV_BITMAP *map, uint32_t bit);
void dv_bitmap_clear_bit(DV_BITMAP *map, uint32_t bit);
/* Non-zero (the bit's mask within its byte) when set, 0 otherwise or when
 * bit is at or above n_bits. */
char dv_bitmap_is_set(const DV_BITMAP *map, uint32_t bit);
void dv_bitmap_set_all(DV_BITMAP *map);
void dv_bitmap_clear_all(DV_BITMAP *map);
void dv_bitmap_free(DV_BITMAP *map);

#ifdef __cplusplus
}
#endif
#endif
