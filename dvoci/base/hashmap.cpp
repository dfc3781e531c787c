// Chained hash map with string keys by default.
#include "base/hashmap.h"

#include <stdint.h>
#include <string.h>

#include "base/oci_malloc.h"

namespace {

list_entry_t *alloc_buckets(int n)
{
  // Every bucket head starts as an empty ring tagged HASHMAP_BUCKET_TYPE; on short memory NULL is
  // returned and no bucket is touched.
  auto *b = (list_entry_t *)dvci_malloc(sizeof(list_entry_t) * (size_t)n, "list_entry_t");
  if (b)
    for (int i = 0; i < n; i++)
      le_init(&b[i], HASHMAP_BUCKET_TYPE);
  return b;
}

list_entry_t *bucket_of(HashMap_t *map, const void *key)
{
  // The hash function must return an index in 0..listsize-1, since it is used unchecked as a
  // bucket index.
  return &map->entry[map->hashcode(map, key)];
}

hash_entry_t *find(HashMap_t *map, const void *key)
{
  list_entry_t *head = bucket_of(map, key);
  // Put inserts right after the bucket head, so this walk meets the newest entries first.
  for (list_entry_t *it = head->next; it != head; it = it->next) {
    hash_entry_t *e = le_owner(it, hash_entry_t, list);
    if (map->equal(key, e->key))
      return e;
  }
  return nullptr;
}

void free_entry(HashMap_t *map, hash_entry_t *e)
{
  // The entry count is not changed here: defaultRemove decrements it, and drop_all zeroes it.
  le_del(&e->list);
  if (map->freekey && e->key)
    map->freekey(e->key);
  if (map->freeval && e->value)
    map->freeval(e->value);
  dvci_free(e);
}

void drop_all(HashMap_t *map)
{
  for (int i = 0; i < map->listsize; i++) {
    list_entry_t *it, *tmp;
    // The safe walk is needed because free_entry unlinks and frees the current entry.
    le_for_each_safe(it, tmp, &map->entry[i]) free_entry(map, le_owner(it, hash_entry_t, list));
  }
  map->size = 0;
}

}  // namespace

HashMap_t *createHashMap(HashCodeFunc hashcode, EqualFunc equal, FreeKeyFunc freekey,
                         FreeValFunc freeval)
{
  auto *map = (HashMap_t *)dvci_malloc(sizeof(HashMap_t), "HashMap_t");
  if (!map)
    return nullptr;
  memset(map, 0, sizeof *map);
  map->listsize = HASHMAP_INITIAL_SIZE;
  map->entry = alloc_buckets(map->listsize);
  if (!map->entry) {
    dvci_free(map);
    return nullptr;
  }
  map->hashcode = hashcode ? hashcode : defaultHashCode;
  map->equal = equal ? equal : defaultEqual;
  map->put = defaultPut;
  map->get = defaultGet;
  map->remove = defaultRemove;
  map->clear = defaultClear;
  map->reset = defaultReset;
  map->count = defaultCount;
  map->freekey = freekey;
  map->freeval = freeval;
  return map;
}

int resetHashMap(HashMap_t *map, int newsize)
{
  if (!map || newsize < 1)
    return 1;
  // New buckets are allocated before the old ones are touched, so a failure leaves the map as it
  // was.
  list_entry_t *fresh = alloc_buckets(newsize);
  if (!fresh)
    return 1;
  list_entry_t *old = map->entry;
  int oldsize = map->listsize;
  // The hash reduces modulo listsize, so the new size must be in force before entries are
  // rehashed.
  map->listsize = newsize;
  // A map whose bucket table was freed (old NULL) just receives the fresh buckets.
  for (int i = 0; i < oldsize && old; i++) {
    list_entry_t *it, *tmp;
    le_for_each_safe(it, tmp, &old[i])
    {
      hash_entry_t *e = le_owner(it, hash_entry_t, list);
      le_del(it);
      le_add(&fresh[map->hashcode(map, e->key)], it);
    }
  }
  dvci_free(old);
  map->entry = fresh;
  return 0;
}

int defaultHashCode(HashMap_t *map, const void *key)
{
  if (!map || !key || map->listsize < 1)
    return 0;
  uint32_t h = 0;
  // Bytes are taken as signed, so a byte above 127 adds a negative amount. Example: "ab" gives
  // 97*31+98 = 3105, and 3105 % 8 = 1.
  for (const char *p = (const char *)key; *p; p++)
    h = h * 31u + (uint32_t)(int32_t)(signed char)*p;
  return (int)(h % (uint32_t)map->listsize);
}

int defaultEqual(const void *a, const void *b)
{
  if (!a || !b)
    return a == b;
  return strcmp((const char *)a, (const char *)b) == 0;
}

int defaultPut(HashMap_t *map, void *key, void *value)
{
  if (!map)
    return 1;
  // Example: with 8 buckets holding 8 entries, the ninth put first rehashes into 16 buckets.
  if (map->size >= map->listsize) {
    int grown = map->size > 0 ? map->size * 2 : HASHMAP_INITIAL_SIZE;
    if (resetHashMap(map, grown) != 0)
      return 1;
  }
  auto *e = (hash_entry_t *)dvci_malloc(sizeof(hash_entry_t), "hash_entry_t");
  if (!e)
    return 1;
  e->key = key;
  e->value = value;
  le_init(&e->list, 0);
  // No lookup is done, so an equal key is added again rather than replaced.
  le_add(bucket_of(map, key), &e->list);
  map->size++;
  return 0;
}

void *defaultGet(HashMap_t *map, const void *key)
{
  if (!map || !map->entry)
    return nullptr;
  hash_entry_t *e = find(map, key);
  return e ? e->value : nullptr;
}

int defaultCount(HashMap_t *map, const void *key)
{
  if (!map || !map->entry)
    return 0;
  return find(map, key) ? 1 : 0;
}

int defaultRemove(HashMap_t *map, const void *key)
{
  if (!map)
    return 1;
  if (!map->entry)
    return 0;
  hash_entry_t *e = find(map, key);
  if (!e)
    return 0;
  free_entry(map, e);
  map->size--;
  return 0;
}

void defaultReset(HashMap_t *map)
{
  if (!map || map->size == 0 || !map->entry)
    return;
  drop_all(map);
}

void defaultClear(HashMap_t *map)
{
  if (!map)
    return;
  if (map->entry)
    drop_all(map);
  // The map itself is freed too, so the caller's pointer must not be used afterwards.
  dvci_free(map->entry);
  map->entry = nullptr;
  map->size = 0;
  dvci_free(map);
}
