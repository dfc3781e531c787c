// Allocation wrappers: the C allocator plus one DEBUG line per call.
#include "base/oci_malloc.h"

#include <stdlib.h>

#include "base/oci_log.h"

void *dvci_malloc(size_t size, const char *tag)
{
  void *p = malloc(size);
  // A NULL tag is logged as empty text, and the size is cast to unsigned for %u, so a size beyond
  // that range shows cut in the line.
  DVCI_LOG(LOG_LEVEL_DEBUG, "malloc %u bytes at %p (%s)", (unsigned)size, p, tag ? tag : "");
  return p;
}

void *dvci_calloc(size_t count, size_t size, const char *tag)
{
  void *p = calloc(count, size);
  DVCI_LOG(LOG_LEVEL_DEBUG, "calloc %u bytes at %p (%s)", (unsigned)(count * size), p,
           tag ? tag : "");
  return p;
}

void *dvci_realloc(void *block, size_t size, const char *tag)
{
  void *p = realloc(block, size);
  DVCI_LOG(LOG_LEVEL_DEBUG, "realloc %u bytes at %p (%s)", (unsigned)size, p, tag ? tag : "");
  return p;
}

void dvci_free(void *block)
{
  // The line is written before free, while the printed address still names the live block.
  DVCI_LOG(LOG_LEVEL_DEBUG, "free ptr at %p", block);
  free(block);
}
