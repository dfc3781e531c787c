// Non-inline list operations.
#include "base/list.h"

#include <stdio.h>

#include "base/oci_malloc.h"

void le_free_list(list_entry_t *head)
{
  if (!head)
    return;
  list_entry_t *it, *tmp;
  // Each entry pointer is freed as the record itself, which is why the entry must start its
  // record.
  le_for_each_safe(it, tmp, head) dvci_free(it);
  dvci_free(head);
}

void show_list(list_entry_t *head)
{
  if (!head)
    return;
  printf("%p", (void *)head);
  for (list_entry_t *it = head->next; it != head; it = it->next)
    printf(" --> %p", (void *)it);
  printf("\n");
}
