// Allocation wrappers for the library's internal buffers.  Each call goes
// to the C allocator and writes a DEBUG log line naming the purpose tag;
// blocks from these calls are released only with dvci_free.
#ifndef OCI_MALLOC_H
#define OCI_MALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// malloc(size); NULL when memory is short.
void *dvci_malloc(size_t size, const char *tag);
// calloc(count, size); NULL when memory is short or count * size overflows.
void *dvci_calloc(size_t count, size_t size, const char *tag);
// realloc(block, size); on NULL the old block stays valid.
void *dvci_realloc(void *block, size_t size, const char *tag);
// free(block); NULL is allowed (only logged).
void dvci_free(void *block);

#ifdef __cplusplus
}
#endif
#endif
