// Hash tables keyed by bytes (dv_hash.h).  The storage is an element
// vector in insertion order and a multimap from key bytes to positions.
#include "dv_hash.h"

#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Records live in elems and each one has a single index entry from its key bytes to its position
// in elems. Both are changed together so that the two stay in step, but deletion moves the last
// record into the gap, so insertion order only holds until the first delete.
struct Table {
  std::vector<void *> elems;
  std::unordered_multimap<std::string, size_t> index;
};

// This returns null for a null hash and for one whose impl is null, as dv_hash_free leaves it, so
// calls on a freed table fail or find nothing.
Table *table(const dv_st_hash *h) { return h ? static_cast<Table *>(h->impl) : nullptr; }

std::string key_of(const dv_st_hash *h, const void *record)
{
  if (h->get_key != nullptr) {
    size_t n = 0;
    const unsigned char *k = h->get_key(record, &n);
    // A null key from the callback gives the empty string, so every such record shares one key.
    return k ? std::string(reinterpret_cast<const char *>(k), n) : std::string();
  }
  return std::string(static_cast<const char *>(record) + h->key_offset, h->key_length);
}

// Removes the index entry that maps key to position at.
void unindex(Table &t, const std::string &key, size_t at)
{
  // The key alone is not enough, because with DV_HASH_MULTI several entries can share it. Only the
  // entry pointing at position at is erased.
  auto range = t.index.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == at) {
      t.index.erase(it);
      return;
    }
}

}  // namespace

extern "C" {

int _hash_init(dv_st_hash *hash, size_t size, size_t key_offset, size_t key_length,
               dv_hash_get_key get_key, dv_hash_free_record free_record, unsigned int flags)
{
  if (hash == nullptr)
    return 1;
  memset(hash, 0, sizeof *hash);
  Table *t = new (std::nothrow) Table;
  if (t == nullptr)
    return 1;
  try {
    if (size)
      t->elems.reserve(size);
  } catch (...) {
    delete t;
    return 1;
  }
  hash->key_offset = key_offset;
  hash->key_length = key_length;
  hash->get_key = get_key;
  hash->free_record = free_record;
  // Zero flags mean DV_HASH_UNIQUE; insert tests only the DV_HASH_MULTI bit.
  hash->flags = flags ? flags : DV_HASH_UNIQUE;
  hash->impl = t;
  return 0;
}

void dv_hash_free(dv_st_hash *hash)
{
  Table *t = table(hash);
  if (t == nullptr)
    return;
  hash->impl = nullptr;
  hash->records = 0;
  if (hash->free_record != nullptr)
    for (void *r : t->elems)
      hash->free_record(r);
  delete t;
}

void *dv_hash_search(const dv_st_hash *hash, const unsigned char *key, size_t length)
{
  Table *t = table(hash);
  // A null key with length 0 looks up the empty key.
  if (t == nullptr || (key == nullptr && length > 0))
    return nullptr;
  try {
    auto it = t->index.find(std::string(reinterpret_cast<const char *>(key), length));
    if (it == t->index.end())
      return nullptr;
    // The earliest of equal keys.
    size_t best = it->second;
    // For example, if one key maps to positions 4 and 1, find may return either, but this scan
    // returns elems[1].
    auto range = t->index.equal_range(it->first);
    for (auto r = range.first; r != range.second; ++r)
      best = r->second < best ? r->second : best;
    return t->elems[best];
  } catch (...) {
    return nullptr;
  }
}

int dv_hash_insert(dv_st_hash *hash, void *record)
{
  Table *t = table(hash);
  if (t == nullptr || record == nullptr)
    return 1;
  try {
    std::string key = key_of(hash, record);
    // In a non-multi table a duplicate key returns 1 and nothing is stored.
    if (!(hash->flags & DV_HASH_MULTI) && t->index.count(key) != 0)
      return 1;
    t->elems.push_back(record);
    try {
      t->index.emplace(std::move(key), t->elems.size() - 1);
    } catch (...) {
      // This undoes the push_back so that elems never holds a record with no index entry.
      t->elems.pop_back();
      return 1;
    }
  } catch (...) {
    return 1;
  }
  hash->records = t->elems.size();
  return 0;
}

int dv_hash_delete(dv_st_hash *hash, void *record)
{
  Table *t = table(hash);
  if (t == nullptr || record == nullptr)
    return 1;
  size_t at = 0;
  // The record is found by pointer identity, not by key.
  while (at < t->elems.size() && t->elems[at] != record)
    ++at;
  if (at == t->elems.size())
    return 1;
  // The record's key must still be the one it was inserted with, or no entry matches and a stale
  // index entry stays.
  unindex(*t, key_of(hash, record), at);
  size_t last = t->elems.size() - 1;
  // For example, deleting position 1 of 4 moves elems[3] into slot 1 and repoints its index entry
  // from 3 to 1.
  if (at != last) {
    void *moved = t->elems[last];
    std::string mk = key_of(hash, moved);
    unindex(*t, mk, last);
    t->elems[at] = moved;
    t->index.emplace(std::move(mk), at);
  }
  t->elems.pop_back();
  hash->records = t->elems.size();
  if (hash->free_record != nullptr)
    hash->free_record(record);
  return 0;
}

void *dv_hash_element(const dv_st_hash *hash, size_t idx)
{
  Table *t = table(hash);
  // An out-of-range idx gives null.
  return t != nullptr && idx < t->elems.size() ? t->elems[idx] : nullptr;
}

}  // extern "C"
