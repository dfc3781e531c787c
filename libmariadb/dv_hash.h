/* Hash tables keyed by bytes, for records the caller owns.
 *
 * A table holds pointers to records.  The key of a record is found either
 * at a fixed offset and length inside it, or, when a key function is
 * given, by that function.  Keys are compared byte for byte; a table
 * keeps at most one record per key unless made with DV_HASH_MULTI.
 * Elements keep their insertion order (dv_hash_element walks it); a
 * delete moves the last element into the freed place.
 *
 * A table is not locked: callers that share one serialise their calls.
 */
#ifndef DV_HASH_H
#define DV_HASH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the key of record and its length in *length. */
typedef const unsigned char *(*dv_hash_get_key)(const void *record, size_t *length);
/* Frees a record when it leaves the table by dv_hash_delete or dv_hash_free. */
typedef void (*dv_hash_free_record)(void *record);

/* Flags of _hash_init. */
#define DV_HASH_UNIQUE 1 /* one record per key (the default) */
#define DV_HASH_MULTI 2  /* several records may share a key */

typedef struct dv_st_hash {
  size_t key_offset, key_length; /* used without a key function */
  size_t records;                /* number of records held */
  unsigned int flags;
  dv_hash_get_key get_key;
  dv_hash_free_record free_record;
  void *impl; /* private */
} dv_st_hash;

/* Makes an empty table in *hash (size: a hint of the number of records,
   0 for none).  Returns 0, or 1 when out of memory (the table is then
   unusable, and dv_hash_free on it does nothing). */
int _hash_init(dv_st_hash *hash, size_t size, size_t key_offset, size_t key_length,
               dv_hash_get_key get_key, dv_hash_free_record free_record, unsigned int flags);
/* Frees every record (through the free function) and the table's storage;
   the table is empty and unusable afterwards. */
void dv_hash_free(dv_st_hash *hash);
/* The first record whose key is key[0, length), or NULL. */
void *dv_hash_search(const dv_st_hash *hash, const unsigned char *key, size_t length);
/* Adds record.  Returns 0; 1 when its key is already held by a unique
   table, or out of memory (nothing added). */
int dv_hash_insert(dv_st_hash *hash, void *record);
/* Removes record (found by its pointer) and frees it through the free
   function.  Returns 0, or 1 when it is not held. */
int dv_hash_delete(dv_st_hash *hash, void *record);
/* The record at position idx (0 .. records-1), or NULL. */
void *dv_hash_element(const dv_st_hash *hash, size_t idx);

#ifdef __cplusplus
}
#endif
#endif
