// Load balancing over the addresses of a TNS description, and the
// per-environment address blacklist.
//
// A session begun on a server attached through a TNS entry whose first
// description has DVLB = ON is not connected to one fixed address: the
// load balancer walks the description's address lists (group strategy),
// picks addresses of each list (address strategy), tries them one connect
// at a time and records failed addresses in the environment's blacklist,
// so that later attempts, also of other service contexts, avoid them for a
// while.  The whole attempt is bounded by an attempt budget
// (retry_all_downs) and a deadline (retry_timeout milliseconds).
//
// Address states in the blacklist (an address without a value is white):
//
//   absent/WHITE --failure (normal strategy, or retry_times failures
//                  within duration ms under the retry-duration strategy)--> BLACK
//   BLACK --remove step more than remove_timeout ms after blacklist_time--> GRAY
//   GRAY  --any failure--> BLACK
//   any   --successful connect--> WHITE
//
// Black addresses are not offered; grey ones are offered again.  Values
// stay in the map until the environment is freed.
//
// Status codes: 0 success, -1 failure, -2 NULL argument.
//
// Locks: the blacklist's read-write lock is always used (also in
// environments without threaded mode): read lock for state lookups, write
// lock for the remove step, the append strategies and the reset to white.
// No lock is held across a connect.
#ifndef OCI_LOAD_BALANCE_H
#define OCI_LOAD_BALANCE_H

#include "mysql.h"
#include "core/oci_handle.h"
#include "base/oci_tnsname.h"

#ifdef __cplusplus
extern "C" {
#endif

// "host:port" with the terminator: 256 + 1 + 6 + 1.
#define DVCI_BLACKLIST_KEY_SIZE 264
#define DVCI_BLACKLIST_REQUEST_INIT 5
#define DVCI_LB_ERROR_SIZE 512

typedef enum dvci_address_state {
  LB_BLACK = 0,  // failed recently, not offered
  LB_WHITE = 1,  // usable (also an address not in the blacklist)
  LB_GRAY = 2,   // blacklist time over: offered, one more failure makes it black
  LB_MAX_STATE = 3
} DVCIAddressState;

// One blacklisted address, allocated with room for its key.  The map owns
// it; its key is the text stored inside it.
typedef struct dvci_blacklist_map_value {
  ub4 size;            // entries of request_list in use
  ub4 capacity;        // entries allocated (5, doubling)
  sb8 *request_list;   // times (us) of the failures still counted, oldest first
  sb8 blacklist_time;  // when the address last became black (us)
  DVCIAddressState state;
  char key[];          // terminated
} dvci_blacklist_map_value, DVCIBlacklistMapValue;

/* ---- strategy parameters ---- */

typedef struct dvci_remove_strategy_params {
  sb8 current_time;  // us
} dvci_remove_strategy_params, DVCIRemoveParams;

typedef struct dvci_append_strategy_params {
  sb8 request_time;        // us; also the time the address may turn black
  DVCIAddressState state;  // out: the address's state afterwards
  const char *map_key;
} dvci_append_strategy_params, DVCIAppendParams;

typedef struct dvci_group_strategy_params {
  boolean find_address_list;
  DVCIAddressList *address_list;  // the current list, NULL before the first
} dvci_group_strategy_params, DVCIGroupStrategyParams;

typedef struct dvci_strategy_params {
  boolean find_address;
  DVCIAddress *address;  // the chosen address; for rotation also the previous one
} dvci_strategy_params, DVCIStrategyParams;

struct dvci_load_balance;

typedef int (*DVCIBlacklistRemoveStrategyFunc)(struct dvci_load_balance *lb,
                                               DVCIBlacklist *blacklist, DVCIRemoveParams *params);
typedef int (*DVCIBlacklistAppendStrategyFunc)(struct dvci_load_balance *lb,
                                               DVCIBlacklist *blacklist, DVCIAppendParams *params);
typedef int (*DVCIGroupStrategy)(struct dvci_load_balance *lb, DVCIDescription *description,
                                 DVCIGroupStrategyParams *params);
typedef int (*DVCIStrategyFunc)(struct dvci_load_balance *lb, DVCIAddressList *address_list,
                                DVCIStrategyParams *params);

typedef struct dvci_load_balance_funcs {
  DVCIBlacklistRemoveStrategyFunc remove_func;
  DVCIBlacklistAppendStrategyFunc append_func;
  DVCIGroupStrategy group_func;
  DVCIStrategyFunc strategy_func;
} dvci_load_balance_funcs, DVCILoadBalanceFuncs;

/* ---- connecting ---- */

// What one attempt asks of the connector.  Texts are terminated.
typedef struct dvci_lb_connect_request {
  const char *host;
  unsigned int port;
  const char *user;
  const char *passwd;
  const char *db;          // the service name, or "" with USE_DEFAULT_SID
  const char *proxy_user;  // "" when none
  sb8 connect_timeout;     // seconds; passed only when positive
  sb8 read_timeout;
  sb8 write_timeout;
} DVCILBConnectRequest;

typedef struct dvci_lb_connect_result {
  MYSQL *mysql;       // the open connection (status 0)
  unsigned int errnum;  // the client library's error number (status 1), 0 otherwise
  char errtext[DVCI_LB_ERROR_SIZE];  // its text, or the library's own text (status < 0)
} DVCILBConnectResult;

// Connector: opens one connection.  0 connected (res->mysql); 1 the connect
// failed (res->errnum, res->errtext; nothing left open); a negative status
// ends the whole load-balanced attempt (res->errtext says why).
typedef int (*DVCILBConnectFunc)(void *ctx, const DVCILBConnectRequest *req,
                                 DVCILBConnectResult *res);
// Clock: microseconds.
typedef sb8 (*DVCILBClockFunc)(void *ctx);

// Replaceable parts of one run; NULL members take the defaults (the client
// library, the wall clock).
typedef struct dvci_lb_hooks {
  DVCILBConnectFunc connect;
  DVCILBClockFunc now_us;
  void *ctx;
} DVCILBHooks;

// The state of one load-balanced session begin, on its caller's stack.
typedef struct dvci_load_balance {
  ub4 address_array_size;       // capacity of address_array
  ub4 address_count;            // candidates in it
  DVCIAddress **address_array;  // candidates of the current list (dvci_malloc)
  sb8 retry_all_downs;          // attempts left
  sb8 connect_timeout;
  sb8 read_timeout;
  sb8 write_timeout;
  sb8 end_time;  // deadline, us
  boolean connect_success;
  DVCIBlacklist *dvci_blacklist;
  DVCIConnectData *connect_data;
  DVCIBlacklistConf *dvci_black_list_conf;
  DVCILoadBalanceFuncs dvci_load_balance_funcs;
  DVCILBHooks hooks;
  ub8 random_state;  // the balancer's own generator; rand() is never touched
  // The last failure, recorded on the error handle when the run fails.
  unsigned int last_errnum;
  boolean has_last_error;
  char last_error[DVCI_LB_ERROR_SIZE];
} dvci_load_balance, DVCILoadBalance;

/* ---- blacklist ---- */

// Creates the lock and the map.  0, or -1 (logged).
int DVCIBlacklistInit(DVCIBlacklist *blacklist);
// Destroys the lock and releases the map with all its values.  NULL or a
// blacklist never initialised: 0.  -1 when the lock cannot be destroyed
// (the map then stays).
int DVCIBlacklistClear(DVCIBlacklist *blacklist);

// "host:port" of the address into key (size bytes).  0, -1 when cut, -2 NULL.
int DVCIBlacklistGetKeyFromAddress(const DVCIAddress *address, char *key, size_t size);
// The state under key (read lock); LB_WHITE when the key has no value.
DVCIAddressState DVCIBlacklistCheckAddress(DVCIBlacklist *blacklist, const char *key);
// Records a failed attempt of the address at time now_us by the configured
// append strategy (grey addresses: the normal one).  0 or the strategy's status.
int DVCIBlacklistAddAddress(DVCILoadBalance *lb, DVCIAddress *address, sb8 now_us);
// A successful connect: the address's value, if any, turns white.  0, -1, -2.
int DVCIBlacklistRemoveAddress(DVCIBlacklist *blacklist, DVCIAddress *address);

// A new value (dvci_malloc) for key, white, with an empty request list of 5.
DVCIBlacklistMapValue *DVCIBlacklistMapValueInit(const char *key);
// Appends a failure time, doubling the list when full.  0, or -1 (value unchanged).
int DVCIBlacklistMapValueAddRequest(DVCIBlacklistMapValue *value, sb8 request_time);
// Drops from the front every request older than duration_us at current_time
// (current_time - t > duration_us) and returns the number left.
ub4 DVCIBlacklistMapValueGetRetryTimes(DVCIBlacklistMapValue *value, sb8 current_time,
                                       sb8 duration_us);
// The map's value destructor.
void DVCIBlacklistMapValueFree(void *value);

/* ---- strategies ---- */

int DVCIRemoveStrategyTimeout(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                              DVCIRemoveParams *params);
int DVCIAppendStrategyNormal(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                             DVCIAppendParams *params);
int DVCIAppendStrategyRetryDuration(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                                    DVCIAppendParams *params);
int DVCIRotationGroupStrategy(DVCILoadBalance *lb, DVCIDescription *description,
                              DVCIGroupStrategyParams *params);
int DVCIRandomStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                       DVCIStrategyParams *params);
int DVCIServerAffinityStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                               DVCIStrategyParams *params);
int DVCIRotationStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                         DVCIStrategyParams *params);

// Fills lb's candidate array with the addresses of the list that are not
// black, in ring order.  0, -1 (memory, or a ring that does not match its count).
int DVCILoadBalanceGetAddressArray(DVCILoadBalance *lb, DVCIAddressList *address_list);
// The next number of the balancer's own generator.
ub8 DVCILoadBalanceRandom(DVCILoadBalance *lb);

/* ---- the run ---- */

// Fills the remove, append and group slots and the timeouts from the
// description; zeroes the rest.  0, or -1 without connect data or with an
// unknown remove or append strategy.
int DVCILoadBalanceInit(DVCILoadBalance *lb, DVCIDescription *description,
                        DVCIBlacklist *blacklist);
int DVCILoadBalanceSetBlacklistConf(DVCILoadBalance *lb, DVCIBlacklistConf *conf);
int DVCILoadBalanceSetGroupStrategy(DVCILoadBalance *lb, DVCILBOption option);
int DVCILoadBalanceSetStrategy(DVCILoadBalance *lb, DVCILBOption option);
// Frees the candidate array.
void DVCILoadBalanceClear(DVCILoadBalance *lb);

// One attempt at one address.  0 when the caller goes on (connected, or
// the address failed and was blacklisted); -1 when the run must stop (the
// deadline or the attempt budget is spent, or the credentials were
// refused); another negative status from the connector.
int DVCISessionBeginWithAddress(OCISvcCtx *svchp, DVCIAddress *address, const char *usrname,
                                const char *passwd, const char *proxyuser, DVCILoadBalance *lb);
// Picks addresses of one list until one connects or none is left.  0 (see
// lb->connect_success) or the status that ends the run.
int DVCISessionBeginWithAddressList(OCISvcCtx *svchp, DVCIAddressList *address_list,
                                    const char *usrname, const char *passwd,
                                    const char *proxyuser, DVCILoadBalance *lb);
// Tries every address of every list once, ignoring the blacklist.
int DVCISessionBeginWithAllInBlacklist(OCISvcCtx *svchp, DVCIDescription *description,
                                       const char *usrname, const char *passwd,
                                       const char *proxyuser, DVCILoadBalance *lb);

// DVCILoadBalanceRun()
//   The whole load-balanced connect over one description with the given
//   blacklist; hooks may be NULL.  On success svchp->mysql holds the open
//   connection.  On failure the error is recorded on errhp: 1017 when the
//   server refused the credentials, else the last connect error by the
//   client-error mapping, else 602 naming the reason.
//   Returns: 0, -1 or another negative status.
int DVCILoadBalanceRun(OCISvcCtx *svchp, OCIError *errhp, DVCIDescription *description,
                       DVCIBlacklist *blacklist, const char *usrname, const char *passwd,
                       const char *proxyuser, const DVCILBHooks *hooks);

// DVCISessionBeginWithLB()
//   Session begin through the load balancer: the first description of the
//   server's TNS entry, the environment's blacklist, the client library.
//   Missing password or proxy user are passed as "".
//   Returns: 0 connected (svchp->mysql); -2 for a NULL argument or a
//   service context without environment or server; -1 or another negative
//   status otherwise, with the error recorded on errhp.
int DVCISessionBeginWithLB(OCISvcCtx *svchp, OCIError *errhp, const char *usrname,
                           const char *passwd, const char *proxyuser);

// The default connector: mysql_init, the timeouts and the proxy user as
// options, mysql_real_connect with client flags 0x30000002.  A failed
// record is always closed; a connect the connect timeout stopped fails
// with errnum DVCI_CONNECT_TIMED_OUT.
int DVCILoadBalanceConnect(void *ctx, const DVCILBConnectRequest *req, DVCILBConnectResult *res);

// The error number of a connect that its timeout stopped (12170, the OCI
// number; no client-library number has this value).
#define DVCI_CONNECT_TIMED_OUT 12170

// DVCIConnectBounded()
//   mysql_real_connect (client flags 0x30000002) on an initialised record;
//   a positive connect_timeout (seconds) is set as the connect-timeout
//   option first, which bounds the socket connect and the wait for the
//   server's greeting.  *timed_out (may be NULL) tells whether a failure
//   was that timeout running out: a connection failure that came no
//   sooner than the timeout.  Returns the record, or NULL (its error on
//   the record).
MYSQL *DVCIConnectBounded(MYSQL *mysql, const char *host, const char *user, const char *passwd,
                          const char *db, unsigned int port, sb8 connect_timeout, int *timed_out);

// Records 12170 "TNS:Connect timeout occurred" on errhp; returns -1.
sword DVCIConnectTimeoutError(OCIError *errhp);

#ifdef __cplusplus
}
#endif
#endif
