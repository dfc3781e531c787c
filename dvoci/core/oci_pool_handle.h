// The connection-pool (handle type 26) and session-pool (type 27) records
// and the pooled-connection record.
#ifndef OCI_POOL_HANDLE_H
#define OCI_POOL_HANDLE_H

#include <time.h>

#include "dv_cond.h"
#include "base/hashmap.h"
#include "core/oci_handle.h"

/* ---- connection pool (type 26) and session pool (type 27) ---------------------------------------- */

typedef enum OCICPoolStatus {
  OCI_CPOOL_INITED = 0,
  OCI_CPOOL_CREATED = 1,
  OCI_CPOOL_DESTROY = 2
} OCICPoolStatus;

typedef enum OCISPoolStatus {
  OCI_SPOOL_INITED = 0,
  OCI_SPOOL_CREATED = 1,
  OCI_SPOOL_DESTROY = 2
} OCISPoolStatus;

typedef enum OCIConnectionStatus {
  OCI_CONNETION_ACTIVE = 0,
  OCI_CONNETION_FREE = 1,
  OCI_CONNETION_INITING = 2,
  OCI_CONNETION_END = 3,
  OCI_CONN_STATUS_END = 4
} OCIConnectionStatus;

// One pooled connection of a session pool (zeroed allocation).
struct DvOCIConnection {
  ub4 connection_id;
  char *host;
  ub4 port;
  time_t created_time;
  time_t last_used_time;
  OCIConnectionStatus status;
  OCISvcCtx *svchp;
  ub4 last_session_id;
  ub4 cur_session_id;
  OCIAuthInfo *last_auth_info;
  ub4 idle_times;
  ub4 used_times;
  ub4 used_count;
  list_entry_t list;  // link in the free-list ring
  dv_mutex_t con_mtx;
};

#define DVCI_POOL_NAME_SIZE 40

struct OCICPool : OCIHandle {
  OraText pool_name[DVCI_POOL_NAME_SIZE];
  ub4 pool_name_len;
  ub4 pool_mode;
  ub4 con_min;
  ub4 con_max;
  ub4 con_incr;
  ub4 cur_con_num;
  ub4 cur_active_num;
  ub4 cur_free_num;
  ub4 cur_blocking_session_num;
  ub4 failed_sum;
  ub4 con_idle_timeout_s;
  ub1 con_nowait;
  OCICPoolStatus status;
  char *username;  // dvci_malloc copies
  char *password;
  char *dblink;
  HashMap_t *active_session_map;
  HashMap_t *idle_session_map;
  DvOCIConnection *dvci_free_list;  // NULL for connection pools
  DvOCIConnection *dvci_active_list;
  dv_mutex_t pool_mtx;
  dv_mutex_t free_list_mtx;
};

struct OCISPool : OCIHandle {
  OraText pool_name[DVCI_POOL_NAME_SIZE];
  ub4 pool_name_len;
  ub4 pool_mode;
  ub4 con_min;
  ub4 con_max;
  ub4 con_incr;
  ub4 cur_con_num;
  ub4 cur_active_num;
  ub4 cur_free_num;
  ub4 cur_blocking_session_num;
  ub4 failed_sum;
  ub4 con_idle_timeout_s;
  ub4 con_max_lifetime_s;
  ub4 con_wait_timeout_ms;  // 3000 at allocation
  ub1 con_nowait;
  ub4 max_per_shard;  // OCI_ATTR_SPOOL_MAX_PER_SHARD: kept, no sharding here
  OCISPoolStatus status;
  char *username;  // dvci_malloc copies
  char *password;
  char *dblink;
  OCIAuthInfo *authinfo;
  HashMap_t *active_session_map;
  HashMap_t *idle_session_map;
  DvOCIConnection *dvci_free_list;    // sentinel heading the free ring
  DvOCIConnection *dvci_active_list;  // second sentinel
  dv_mutex_t pool_mtx;
  dv_mutex_t free_list_mtx;
  dv_cond_t free_list_cond;
};

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCICPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCICPoolHandleFree(void *hndlp);
sword OCISPoolHandleFree(void *hndlp);

}  // extern "C"

#endif
