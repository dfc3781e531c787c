// Memory and context values recorded on an environment or a session.
//
// Two record lists hang off those handles: memory lists (a block and how to
// release it; the environment's mem_list, tdo_list and ref_list and the
// session's mem_list) and key-value lists (map_kv: user pointers under
// binary keys).  A list is reached through a pointer to its first record
// (NULL when empty); there is no separate head, new records go to the tail.
// The list operations lock nothing: the caller holds the owner's mutex
// where the owner is shared.
#ifndef OCI_MEMORY_H
#define OCI_MEMORY_H

#include "base/list.h"
#include "oratypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DVCI_MEMORY_TAG_MAX 256
#define DVCI_KEY_MAX 256

// Releases a recorded value.
typedef void (*FREE_MEM)(void *value);

typedef struct DVCIMemory {
  void *value;                         // NULL once released through the list
  char tag[DVCI_MEMORY_TAG_MAX + 1];   // optional name, terminated
  FREE_MEM free_func;                  // how to release value, or NULL
  list_entry_t le;
} DVCIMemory;

typedef struct DVCIKeyValue {
  char key[DVCI_KEY_MAX + 1];  // key bytes, compared with keylen, not terminated
  ub1 keylen;
  ub2 duration;  // not set
  void *value;   // the user's pointer, never freed here
  list_entry_t le;
} DVCIKeyValue;

/* ---- memory lists ---- */

// Appends a record without tag.  0, or -1 when the record cannot be made.
int DVCIAddMemory(DVCIMemory **first, void *value, FREE_MEM free_func);
// As DVCIAddMemory; tag (may be NULL) is copied, at most 256 characters.
int DVCIAddMemoryWithTag(DVCIMemory **first, void *value, FREE_MEM free_func, const char *tag);
// The value of the first record whose tag equals tag; NULL when none.
void *DVCIGetMemoryWithTag(DVCIMemory *first, const char *tag);
// Releases the record holding value (through its release function when
// both are set): 0, or 100 when no record holds it.  The first record stays
// as the anchor with a NULL value; any other record is unlinked and freed.
int DVCIDelMemory(DVCIMemory *first, void *value);
// Points the record holding old_value at new_value (a block that moved):
// 0, or 100 when no record holds old_value.  Nothing is released.
int DVCIMoveMemory(DVCIMemory *first, void *old_value, void *new_value);
// Releases every value (non-NULL, through its release function) and frees
// every record.  The owner then sets its pointer to NULL.
void DVCIFreeMemory(DVCIMemory *first);

/* ---- key-value lists ---- */

// Replaces the value under the key (same length and bytes) or appends a
// record.  0, or -1 when the record cannot be made.
int DVCISetKeyValue(DVCIKeyValue **first, const void *key, ub1 keylen, void *value);
// *value = the stored value, NULL when absent.  Always 0.
int DVCIGetKeyValue(DVCIKeyValue *first, const void *key, ub1 keylen, void **value);
// 0 when the key exists (its value becomes NULL, the record stays); 100 otherwise.
int DVCIClearKeyValue(DVCIKeyValue *first, const void *key, ub1 keylen);
// Unlinks and frees every record; values are not touched.
void DVCIFreeKeyValue(DVCIKeyValue *first);

#ifdef __cplusplus
}
#endif
#endif
