/*
 * Keeps a bit set in malloc'd bytes. Init allocates and zeroes one byte per eight bits. Each
 * per-bit call finds byte bit/8 and mask 1 << (bit % 8), and ignores any bit at or above n_bits.
 * Free releases the storage and resets the size to zero.
 */
#include "dv_bitmap.h"

#include <stdlib.h>
#include <string.h>

// Rounds up to whole bytes: 10 bits give (10 + 7) / 8 = 2 bytes, and 0 bits give 0.
static inline uint32_t bitmap_bytes(uint32_t n_bits) { return (n_bits + 7u) / 8u; }
static inline unsigned char *bitmap_byte(const DV_BITMAP *map, uint32_t bit)
{
  return reinterpret_cast<unsigned char *>(map->bitmap) + bit / 8u;
}

extern "C" {

bool dv_bitmap_init(DV_BITMAP *map, uint32_t n_bits)
{
  // n_bits is stored before the allocation is tried, so it is already set when init returns true.
  map->n_bits = n_bits;
  map->bitmap = static_cast<dv_bitmap_map *>(malloc(bitmap_bytes(n_bits)));
  if (map->bitmap == nullptr)
    return true;
  memset(map->bitmap, 0, bitmap_bytes(n_bits));
  return false;
}

void dv_bitmap_set_bit(DV_BITMAP *map, uint32_t bit)
{
  if (bit < map->n_bits)
    *bitmap_byte(map, bit) |= (unsigned char)(1u << (bit % 8u));
}

void dv_bitmap_clear_bit(DV_BITMAP *map, uint32_t bit)
{
  if (bit < map->n_bits)
    *bitmap_byte(map, bit) &= (unsigned char)~(1u << (bit % 8u));
}

char dv_bitmap_is_set(const DV_BITMAP *map, uint32_t bit)
{
  if (bit >= map->n_bits)
    return 0;
  return (char)(*bitmap_byte(map, bit) & (1u << (bit % 8u)));
}

// Whole bytes are filled, so bits past n_bits in the last byte get set too. is_set never reports
// them because it checks n_bits first.
void dv_bitmap_set_all(DV_BITMAP *map)
{
  if (map->bitmap)
    memset(map->bitmap, 0xFF, bitmap_bytes(map->n_bits));
}

void dv_bitmap_clear_all(DV_BITMAP *map)
{
  if (map->bitmap)
    memset(map->bitmap, 0x00, bitmap_bytes(map->n_bits));
}

void dv_bitmap_free(DV_BITMAP *map)
{
  free(map->bitmap);
  map->bitmap = nullptr;
  map->n_bits = 0;
}

}  // extern "C"
