// Intrusive circular doubly linked list.
//
// A list_entry is embedded in the record it links.  A ring with one entry
// (prev and next pointing to itself) is empty.  A list has either a
// separate head entry or uses its first element as the head.  Nothing
// here locks: the owner of a list guards it.
#ifndef DVCI_LIST_H
#define DVCI_LIST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_entry {
  uint32_t type;  // owner's tag: handle type, 2345 for hash buckets, ...
  struct list_entry *prev;
  struct list_entry *next;
} list_entry, list_entry_t;

// The record of type `type` whose member `member` is the entry at ptr.
#define le_owner(ptr, type, member) ((type *)((char *)(ptr) - offsetof(type, member)))

// Walks the ring of head (head excluded); `it` may be unlinked or freed in
// the body, `tmp` holds the next entry.
#define le_for_each_safe(it, tmp, head) \
  for ((it) = (head)->next, (tmp) = (it)->next; (it) != (head); (it) = (tmp), (tmp) = (it)->next)

// Tags the entry and makes it a one-element ring.
static inline void le_init(list_entry_t *elm, uint32_t trghndltyp)
{
  elm->type = trghndltyp;
  elm->prev = elm;
  elm->next = elm;
}

// Inserts elm directly after listelm (after a head: first in the list).
static inline void le_add_after(list_entry_t *listelm, list_entry_t *elm)
{
  elm->prev = listelm;
  elm->next = listelm->next;
  listelm->next->prev = elm;
  listelm->next = elm;
}

static inline void le_add(list_entry_t *listelm, list_entry_t *elm) { le_add_after(listelm, elm); }

// Inserts elm directly before listelm (before a head: last in the list).
static inline void le_add_before(list_entry_t *listelm, list_entry_t *elm)
{
  elm->next = listelm;
  elm->prev = listelm->prev;
  listelm->prev->next = elm;
  listelm->prev = elm;
}

// Unlinks elm from its ring and makes it a one-element ring again.
static inline void le_del(list_entry_t *elm)
{
  elm->prev->next = elm->next;
  elm->next->prev = elm->prev;
  elm->prev = elm;
  elm->next = elm;
}

static inline int le_empty(const list_entry_t *elm) { return elm->next == elm; }
static inline list_entry_t *le_next(const list_entry_t *elm) { return elm->next; }
static inline list_entry_t *le_prev(const list_entry_t *elm) { return elm->prev; }

// Releases with dvci_free every record of the ring of head, head included;
// each record must begin with its entry.
void le_free_list(list_entry_t *head);

// Prints "head --> next --> ..." (addresses) and a newline to stdout.
void show_list(list_entry_t *head);

#ifdef __cplusplus
}
#endif
#endif
