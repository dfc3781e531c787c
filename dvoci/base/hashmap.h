// Chained hash map with a table of operations.
//
// Keys and values are untyped pointers stored as given; with freekey /
// freeval set the map owns them and releases them on remove, reset and
// clear.  Callers go through the operation fields, passing the map first:
//   map->put(map, key, value); map->get(map, key); ...
// Buckets start at 8 and double when an insertion finds as many entries as
// buckets.  Equal keys may be stored twice: the newest is found first.
// Nothing here locks: the owner of a map guards it.
#ifndef DVCI_HASHMAP_H
#define DVCI_HASHMAP_H

#include "base/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HASHMAP_BUCKET_TYPE 2345
#define HASHMAP_INITIAL_SIZE 8

typedef struct hash_entry {
  void *key;
  void *value;
  list_entry_t list;  // link in its bucket
} hash_entry, hash_entry_t;

typedef struct HashMap HashMap, HashMap_t;

typedef int (*HashCodeFunc)(HashMap_t *map, const void *key);
typedef int (*EqualFunc)(const void *a, const void *b);
typedef int (*PutFunc)(HashMap_t *map, void *key, void *value);
typedef void *(*GetFunc)(HashMap_t *map, const void *key);
typedef int (*RemoveFunc)(HashMap_t *map, const void *key);
typedef void (*ClearFunc)(HashMap_t *map);
typedef void (*ResetFunc)(HashMap_t *map);
typedef int (*CountFunc)(HashMap_t *map, const void *key);
typedef void (*FreeKeyFunc)(void *key);
typedef void (*FreeValFunc)(void *value);

struct HashMap {
  int size;             // number of entries
  int listsize;         // number of buckets
  list_entry_t *entry;  // listsize bucket heads
  HashCodeFunc hashcode;
  EqualFunc equal;
  PutFunc put;          // 0, or 1 when memory is short (map unchanged)
  GetFunc get;          // newest value of an equal key, or NULL
  RemoveFunc remove;    // removes the newest equal entry; 0 also when absent
  ClearFunc clear;      // empties and frees the map itself
  ResetFunc reset;      // empties the map, keeps its buckets
  CountFunc count;      // 1 when the key is present, else 0
  FreeKeyFunc freekey;  // optional
  FreeValFunc freeval;  // optional
};

// A new empty map, or NULL when memory is short.  NULL hashcode / equal
// select defaultHashCode / defaultEqual (C-string keys).
HashMap_t *createHashMap(HashCodeFunc hashcode, EqualFunc equal, FreeKeyFunc freekey,
                         FreeValFunc freeval);
// Rehashes into newsize buckets: 0, or 1 (map unchanged) for a NULL map,
// a size below 1 or short memory.
int resetHashMap(HashMap_t *map, int newsize);

// Java-style string hash (h = h * 31 + signed byte) modulo the bucket count.
int defaultHashCode(HashMap_t *map, const void *key);
// strcmp equality; two NULL keys are equal.  1 or 0.
int defaultEqual(const void *a, const void *b);
int defaultPut(HashMap_t *map, void *key, void *value);
void *defaultGet(HashMap_t *map, const void *key);
int defaultRemove(HashMap_t *map, const void *key);
void defaultClear(HashMap_t *map);
void defaultReset(HashMap_t *map);
int defaultCount(HashMap_t *map, const void *key);

#ifdef __cplusplus
}
#endif
#endif
