// TNS configuration: model, dump and getters; the names reader (lexer over
// 1024-byte refills and one builder per construct); the older line-oriented
// lookup; the slow-SQL buffer.
//
// The TNS names file is outside input: every read is bounded by the refill
// or the word buffer, every loop consumes input or ends, and the grammar
// nests to a fixed depth (service > description > list > address), so no
// text can make the reader overrun, spin or recurse without end.
#include "base/oci_tnsname.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "base/oci_utils.h"

/* ====================================================================== */
/* Model                                                                  */
/* ====================================================================== */

// Server attach allocates the container as 16 bytes.
static_assert(sizeof(DVCITns) == 16, "DVCITns is a pointer and a count");

namespace {

// Appends rec at the tail of the ring whose first record is `first`.
template <class T>
void ring_append(T *&first, ub4 &count, T *rec)
{
  if (!first)
    first = rec;
  else
    le_add_before(&first->le, &rec->le);
  count++;
}

// ring_clear()
//   Releases the count records of the ring starting at first, clearing each
//   record's children with clear_children before freeing it.  The ring must
//   hold exactly count records; otherwise -1 (records already freed stay
//   freed, the parent's pointer and count are reset either way).
template <class T, class F>
int ring_clear(T *&first, ub4 &count, F clear_children)
{
  if (!first) {
    count = 0;
    return 0;
  }
  list_entry_t *it = &first->le;
  const uintptr_t head = reinterpret_cast<uintptr_t>(it);
  ub4 i = 0;
  int status = 0;
  for (; i < count; i++) {
    if (i > 0 && reinterpret_cast<uintptr_t>(it) == head)
      break;  // the ring is shorter than its count
    T *rec = le_owner(it, T, le);
    status = clear_children(rec);
    if (status != 0)
      break;
    list_entry_t *next = it->next;
    dvci_free(rec);
    it = next;
  }
  if (status == 0 && (i != count || reinterpret_cast<uintptr_t>(it) != head)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "clear tns check error, i:%u, count:%u, header:%p, entry:%p", i,
             count, reinterpret_cast<void *>(head), static_cast<void *>(it));
    status = -1;
  }
  first = nullptr;
  count = 0;
  return status;
}

bool is_system_variables_name(const char *name, ub4 len)
{
  return len == DVCI_TNS_SYSTEM_VARIABLES_LEN &&
         strncasecmp(name, DVCI_TNS_SYSTEM_VARIABLES, len) == 0;
}

}  // namespace

int DVCITnsInit(DVCITns *tns)
{
  if (!tns) {
    DVCI_LOG(LOG_LEVEL_ERROR, "tns is NULL");
    return -1;
  }
  tns->tns_service = nullptr;
  tns->tns_service_count = 0;
  return 0;
}

int DVCISystemVariablesInit(DVCISystemVariables *sys_vars)
{
  if (!sys_vars) {
    DVCI_LOG(LOG_LEVEL_ERROR, "sys_vars is NULL");
    return -2;
  }
  memset(sys_vars, 0, sizeof(*sys_vars));
  sys_vars->slowsql_threshold = 100;
  sys_vars->slowsql_buffer_size = 0;
  sys_vars->slowsql_flush_second = 60;
  return 0;
}

int DVCITnsServiceInit(DVCITnsService *service, ub4 name_len, const char *name)
{
  if (!service || (!name && name_len > 0)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, tns_service:%p, name:%p",
             static_cast<void *>(service), static_cast<const void *>(name));
    return -1;
  }
  memset(service, 0, sizeof(*service));
  le_init(&service->le, 0);
  if (name_len > 0)
    memcpy(service->net_service_name, name, name_len);
  service->net_service_name_len = name_len;
  return DVCISystemVariablesInit(&service->sys_vars);
}

int DVCIBlacklistConfInit(DVCIBlacklistConf *conf)
{
  if (!conf) {
    DVCI_LOG(LOG_LEVEL_ERROR, "black_list_conf is NULL");
    return -2;
  }
  conf->remove_strategy = LB_OPTION_TIMEOUT;
  conf->remove_timeout = 50;
  conf->append_strategy = LB_OPTION_NORMAL;
  conf->retry_times = 1;
  conf->duration = 10;
  return 0;
}

int DVCIDescriptionInit(DVCIDescription *description)
{
  if (!description) {
    DVCI_LOG(LOG_LEVEL_ERROR, "description is NULL");
    return -1;
  }
  memset(description, 0, sizeof(*description));
  le_init(&description->le, 0);
  description->dvlb = 0;
  description->retry_all_downs = 120;
  description->retry_timeout = 10000;
  description->dvlb_group_strategy = LB_OPTION_GROUP_ROTATION;
  return DVCIBlacklistConfInit(&description->black_list_conf) == 0 ? 0 : -1;
}

int DVCIAddressListInit(DVCIAddressList *address_list)
{
  if (!address_list) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address_list is NULL");
    return -1;
  }
  memset(address_list, 0, sizeof(*address_list));
  le_init(&address_list->le, 0);
  address_list->dvlb = 1;
  address_list->dvlb_strategy = LB_OPTION_RANDOM;
  return 0;
}

int DVCIAddressInit(DVCIAddress *address)
{
  if (!address) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address is NULL");
    return -1;
  }
  memset(address, 0, sizeof(*address));
  le_init(&address->le, 0);
  le_init(&address->connect_le, 0);
  address->weight = 1;
  return 0;
}

int DVCIConnectDataInit(DVCIConnectData *connect_data)
{
  if (!connect_data) {
    DVCI_LOG(LOG_LEVEL_ERROR, "connect_data is NULL");
    return -1;
  }
  memset(connect_data, 0, sizeof(*connect_data));
  return 0;
}

int DVCIAddressClear(DVCIAddress *address)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVCIAddressClear, address:%p", static_cast<void *>(address));
  return 0;
}

int DVCIConnectDataClear(DVCIConnectData *connect_data)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVCIConnectDataClear, connect_data:%p",
           static_cast<void *>(connect_data));
  return 0;
}

int DVCISystemVariablesClear(DVCISystemVariables *sys_vars)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVCISystemVariablesClear, sys_vars:%p", static_cast<void *>(sys_vars));
  return 0;
}

int DVCIAddressListClear(DVCIAddressList *address_list)
{
  if (!address_list)
    return -1;
  return ring_clear(address_list->address, address_list->address_count, DVCIAddressClear);
}

int DVCIDescriptionClear(DVCIDescription *description)
{
  if (!description)
    return -1;
  int status =
      ring_clear(description->address_list, description->address_list_count, DVCIAddressListClear);
  if (status != 0)
    return status;
  if (description->connect_data) {
    DVCIConnectDataClear(description->connect_data);
    dvci_free(description->connect_data);
    description->connect_data = nullptr;
  }
  return 0;
}

int DVCITnsServiceClear(DVCITnsService *service)
{
  if (!service)
    return -1;
  int status = ring_clear(service->description, service->description_count, DVCIDescriptionClear);
  if (status != 0)
    return status;
  return DVCISystemVariablesClear(&service->sys_vars);
}

int DVCITnsClear(DVCITns *tns)
{
  if (!tns || !tns->tns_service)
    return 0;
  return ring_clear(tns->tns_service, tns->tns_service_count, DVCITnsServiceClear);
}

int IsDescriptionTns(const char *text, ub4 len)
{
  static const char kWanted[] = "(DESCRIPTION=";
  const ub4 wanted_len = sizeof(kWanted) - 1;
  if (!text)
    return 0;
  char got[sizeof(kWanted)];
  ub4 n = 0;
  for (ub4 i = 0; i < len && n < wanted_len; i++) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      continue;
    got[n++] = c;
  }
  return n == wanted_len && strncasecmp(got, kWanted, wanted_len) == 0;
}

namespace {

// The first description of a service; NULL (logged) when it has none.
DVCIDescription *first_description(const DVCITnsService *service)
{
  if (!service->description)
    DVCI_LOG(LOG_LEVEL_ERROR, "description is NULL, count:%u", service->description_count);
  return service->description;
}

// The connect data of a description; NULL (logged) when it has none.
DVCIConnectData *connect_data_of(const DVCIDescription *des)
{
  if (!des->connect_data)
    DVCI_LOG(LOG_LEVEL_ERROR, "con_data is NULL");
  return des->connect_data;
}

}  // namespace

int DVCITnsServiceExtraInfoGet(DVCITnsService *service, char *extra_info, sb4 *extra_info_len,
                               sb4 *dv_mode, char *session_variable, sb4 *session_variable_len)
{
  if (!service || !extra_info || !extra_info_len || !dv_mode || !session_variable ||
      !session_variable_len) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "invalid handle, tns_service:%p, extra_info:%p, extra_info_len:%p, "
             "session_variable:%p, session_variable_len:%p",
             static_cast<void *>(service), static_cast<void *>(extra_info),
             static_cast<void *>(extra_info_len), static_cast<void *>(session_variable),
             static_cast<void *>(session_variable_len));
    return -2;
  }
  DVCIDescription *des = first_description(service);
  if (!des)
    return -1;
  DVCIConnectData *cd = connect_data_of(des);
  if (!cd)
    return -1;
  if (cd->user_extra_info_len > 0) {
    memcpy(extra_info, cd->user_extra_info, cd->user_extra_info_len);
    *extra_info_len = static_cast<sb4>(cd->user_extra_info_len);
    *dv_mode = static_cast<sb4>(cd->dv_mode);
  }
  if (cd->session_variable_len > 0) {
    memcpy(session_variable, cd->session_variable, cd->session_variable_len);
    *session_variable_len = static_cast<sb4>(cd->session_variable_len);
  }
  return 0;
}

int DVCITnsServiceDblinkGet(DVCITnsService *service, char *dblink, sb4 *dblink_len)
{
  if (!service || !dblink || !dblink_len) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, tns_service:%p, dblink_info:%p, dblink_len:%p",
             static_cast<void *>(service), static_cast<void *>(dblink),
             static_cast<void *>(dblink_len));
    return -2;
  }
  DVCIDescription *des = first_description(service);
  if (!des)
    return -1;
  DVCIAddressList *list = des->address_list;
  if (!list) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address_list is NULL, count:%u", des->address_list_count);
    return -1;
  }
  DVCIAddress *addr = list->address;
  if (!addr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address is NULL, count:%u", list->address_count);
    return -1;
  }
  DVCIConnectData *cd = connect_data_of(des);
  if (!cd)
    return -1;
  // An IPv6 address is bracketed so that the port separator stays clear.
  const bool v6 = memchr(addr->host, ':', addr->host_len) != nullptr;
  const char *open = v6 ? "[" : "";
  const char *close = v6 ? "]" : "";
  // use_default_sid: no "/service" part.
  const bool with_service = cd->use_default_sid == 0;
  int n = snprintf(dblink, DVCI_TNS_DBLINK_SIZE, "%s%.*s%s:%.*s%s%.*s", open,
                   static_cast<int>(addr->host_len), addr->host, close,
                   static_cast<int>(addr->port_len), addr->port, with_service ? "/" : "",
                   with_service ? static_cast<int>(cd->service_name_len) : 0, cd->service_name);
  if (n < 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to get dblink, dblink_len:%d", n);
    return -1;
  }
  *dblink_len = n < DVCI_TNS_DBLINK_SIZE ? n : DVCI_TNS_DBLINK_SIZE - 1;
  return 0;
}

/* ---- dump ---- */

namespace {

int display_sys_vars(const DVCISystemVariables *sv, FILE *out)
{
  fprintf(out, "--------SYSTEMVARIABLE:\n");
  fprintf(out, "----------SLOWSQL_THRESHOLD:%ld\n", static_cast<long>(sv->slowsql_threshold));
  fprintf(out, "----------SLOWSQL_BUFFER_SIZE:%ld\n", static_cast<long>(sv->slowsql_buffer_size));
  fprintf(out, "----------SLOWSQL_FLUSH_SECOND:%u\n", sv->slowsql_flush_second);
  fprintf(out, "----------SESSION_VARIABLE:%.*s\n", static_cast<int>(sv->session_variable_len),
          sv->session_variable);
  fprintf(out, "----------LOG_LEVEL:%.*s\n", static_cast<int>(sv->log_level_len), sv->log_level);
  fprintf(out, "----------LOG_SIZE:%ld\n", static_cast<long>(sv->log_size));
  fprintf(out, "----------LOG_COUNT:%u\n", sv->log_count);
  fprintf(out, "----------LOG_PATH:%.*s\n", static_cast<int>(sv->log_path_len), sv->log_path);
  return 0;
}

void display_connect_data(const DVCIConnectData *cd, FILE *out)
{
  fprintf(out, "--------ConnectData:\n");
  fprintf(out, "----------dbname:%.*s\n", static_cast<int>(cd->service_name_len), cd->service_name);
  if (cd->user_extra_info_len > 0) {
    fprintf(out, "----------extra_info:%.*s\n", static_cast<int>(cd->user_extra_info_len),
            cd->user_extra_info);
    fprintf(out, "----------dvmode:%ld\n", static_cast<long>(cd->dv_mode));
    fprintf(out, "----------use_default_sid:%ld\n", static_cast<long>(cd->use_default_sid));
  }
  if (cd->session_variable_len > 0)
    fprintf(out, "----------session_variable:%.*s\n", static_cast<int>(cd->session_variable_len),
            cd->session_variable);
}

void display_address_list(const DVCIAddressList *list, FILE *out)
{
  if (!list->address)
    return;
  fprintf(out, "------AddressList:\n");
  fprintf(out, "--------address_count:%u\n", list->address_count);
  fprintf(out, "--------dvlb_strategy:%d\n", static_cast<int>(list->dvlb_strategy));
  const DVCIAddress *a = list->address;
  for (ub4 i = 0; i < list->address_count; i++) {
    fprintf(out, "--------Address:\n");
    fprintf(out, "----------host:%.*s\n", static_cast<int>(a->host_len), a->host);
    fprintf(out, "----------port:%.*s\n", static_cast<int>(a->port_len), a->port);
    fprintf(out, "----------weight:%ld\n", static_cast<long>(a->weight));
    a = le_owner(a->le.next, DVCIAddress, le);
  }
}

int display_description(const DVCIDescription *d, FILE *out)
{
  const DVCIBlacklistConf &b = d->black_list_conf;
  fprintf(out, "----Discription:\n");
  fprintf(out, "------dvlb:%d\n", d->dvlb);
  fprintf(out, "------dvlb_group_strategy:%d\n", static_cast<int>(d->dvlb_group_strategy));
  fprintf(out, "------retry_all_downs:%ld\n", static_cast<long>(d->retry_all_downs));
  fprintf(out, "------retry_timeout:%ld\n", static_cast<long>(d->retry_timeout));
  fprintf(out, "------connect_timeout:%ld\n", static_cast<long>(DVCIDescriptionConnectTimeout(d)));
  fprintf(out, "------read_timeout:%ld\n", static_cast<long>(d->read_timout));
  fprintf(out, "------write_timeout:%ld\n", static_cast<long>(d->write_timout));
  fprintf(out, "------append_strategy:%d\n", static_cast<int>(b.append_strategy));
  fprintf(out, "------remove_strategy:%d\n", static_cast<int>(b.remove_strategy));
  fprintf(out, "------remove_timeout:%ld\n", static_cast<long>(b.remove_timeout));
  fprintf(out, "------duration:%ld\n", static_cast<long>(b.duration));
  fprintf(out, "------retry_times:%ld\n", static_cast<long>(b.retry_times));
  fprintf(out, "------address_list_count:%u\n", d->address_list_count);
  if (!d->address_list) {
    DVCI_LOG(LOG_LEVEL_ERROR, "error des");
    return -1;
  }
  const DVCIAddressList *l = d->address_list;
  for (ub4 i = 0; i < d->address_list_count; i++) {
    display_address_list(l, out);
    l = le_owner(l->le.next, DVCIAddressList, le);
  }
  if (d->connect_data)
    display_connect_data(d->connect_data, out);
  return 0;
}

int display_service(const DVCITnsService *s, FILE *out)
{
  if (is_system_variables_name(s->net_service_name, s->net_service_name_len))
    return display_sys_vars(&s->sys_vars, out);
  fprintf(out, "--TnsService:%.*s\n", static_cast<int>(s->net_service_name_len),
          s->net_service_name);
  fprintf(out, "----description_count:%u\n", s->description_count);
  if (!s->description) {
    DVCI_LOG(LOG_LEVEL_ERROR, "error tns_service");
    return -1;
  }
  const DVCIDescription *d = s->description;
  for (ub4 i = 0; i < s->description_count; i++) {
    int status = display_description(d, out);
    if (status != 0)
      return status;
    d = le_owner(d->le.next, DVCIDescription, le);
  }
  return display_sys_vars(&s->sys_vars, out);
}

// open_display_file()
//   Opens path for the dump: created when missing (mode 0666 less the
//   umask), truncated when it is a regular file.  A symbolic link, a
//   directory, a device or a pipe is refused (NULL), so the dump never
//   writes anywhere a normal file would not be written.
FILE *open_display_file(const char *path)
{
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "w");
  if (!f)
    close(fd);
  return f;
}

// Whether there is something to dump (and somewhere to dump it); logged
// when not.
bool displayable(const DVCITns *tns, const FILE *out)
{
  if (!tns || !out) {
    DVCI_LOG(LOG_LEVEL_ERROR, "tns is NULL");
    return false;
  }
  if (!tns->tns_service) {
    DVCI_LOG(LOG_LEVEL_ERROR, "error tns");
    return false;
  }
  return true;
}

}  // namespace

int DVCITnsDisplayToFile(DVCITns *tns, FILE *out)
{
  if (!displayable(tns, out))
    return -1;
  fprintf(out, "Tns:\n");
  fprintf(out, "--tns_serivce_count:%u\n", tns->tns_service_count);
  const DVCITnsService *s = tns->tns_service;
  for (ub4 i = 0; i < tns->tns_service_count; i++) {
    int status = display_service(s, out);
    if (status != 0)
      return status;
    s = le_owner(s->le.next, DVCITnsService, le);
  }
  return 0;
}

int DVCITnsDisplay(DVCITns *tns)
{
  if (!displayable(tns, stdout))
    return -1;
  const char *path = getenv("DVCI_TNS_DISPLAY");
  FILE *out = stdout;
  if (path) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "tns display in file:%s", path);
    out = open_display_file(path);
    if (!out) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "fail to open display file, file:%s", path);
      return -1;
    }
  } else {
    DVCI_LOG(LOG_LEVEL_DEBUG, "tns display in stdout");
  }
  int status = DVCITnsDisplayToFile(tns, out);
  if (out != stdout) {
    if (fclose(out) != 0 && status == 0)
      status = -1;
  } else {
    fflush(stdout);
  }
  return status;
}

/* ====================================================================== */
/* Reader                                                                 */
/* ====================================================================== */

// Keywords by length; lengths 0, 1, 2 and 5 have none.
const char *const tns_key_array[DVCI_TNS_MAX_KEYWORD_LEN + 1][4] = {
    /* 0 */ {},
    /* 1 */ {},
    /* 2 */ {},
    /* 3 */ {"SID"},
    /* 4 */ {"DVLB", "NAME", "HOST", "PORT"},
    /* 5 */ {},
    /* 6 */ {"WEIGHT"},
    /* 7 */ {"TIMEOUT", "ADDRESS", "DV_MODE"},
    /* 8 */ {"DURATION", "PROTOCOL", "LOG_SIZE", "LOG_PATH"},
    /* 9 */ {"LOG_LEVEL", "LOG_COUNT"},
    /* 10 */ {"RETRYTIMES"},
    /* 11 */ {"DESCRIPTION", "RETRY_TIMES", "RETRY_DELAY"},
    /* 12 */ {"ADDRESS_LIST", "CONNECT_DATA", "SERVICE_NAME"},
    /* 13 */ {"DVLB_STRATEGY"},
    /* 14 */ {"DVLB_BLACKLIST"},
    /* 15 */ {"REMOVE_STRATEGY", "APPEND_STRATEGY", "USE_DEFAULT_SID"},
    /* 16 */ {"SESSION_VARIABLE"},
    /* 17 */ {"DVLB_READ_TIMEOUT", "SLOWSQL_THRESHOLD"},
    /* 18 */ {"DVLB_WRITE_TIMEOUT", "DVLB_RETRY_TIMEOUT", "DV_USER_EXTRA_INFO"},
    /* 19 */ {"DVLB_GROUP_STRATEGY", "SLOWSQL_BUFFER_SIZE"},
    /* 20 */ {"DVLB_CONNECT_TIMEOUT", "DVLB_RETRY_ALL_DOWNS", "SLOWSQL_FLUSH_SECOND"},
};

const DVCILBKeyType tns_keytype_array[DVCI_TNS_MAX_KEYWORD_LEN + 1][4] = {
    /* 0 */ {},
    /* 1 */ {},
    /* 2 */ {},
    /* 3 */ {LB_SID},
    /* 4 */ {LB_DVLB, LB_NAME, LB_HOST, LB_PORT},
    /* 5 */ {},
    /* 6 */ {LB_WEIGHT},
    /* 7 */ {LB_TIMEOUT, LB_ADDRESS, LB_DV_MODE},
    /* 8 */ {LB_DRUATION, LB_PROTOCOL, LB_LOG_SIZE, LB_LOG_PATH},
    /* 9 */ {LB_LOG_LEVEL, LB_LOG_COUNT},
    /* 10 */ {LB_RETRY_TIMES},
    /* 11 */ {LB_DESCRIPTION, LB_RETRY_TIMES, LB_RETRY_DELAY},
    /* 12 */ {LB_ADDRESS_LIST, LB_CONNECT_DATA, LB_SERVICE_NAME},
    /* 13 */ {LB_DVLB_STRATEGY},
    /* 14 */ {LB_DVLB_BLACKLIST},
    /* 15 */ {LB_REMOVE_STRATEGY, LB_APPEND_STRATEGY, LB_USE_DEFAULT_SID},
    /* 16 */ {LB_SESSION_VARIABLE},
    /* 17 */ {LB_READ_TIMEOUT, LB_SLOWSQL_THRESHOLD},
    /* 18 */ {LB_WRITE_TIMEOUT, LB_DVLB_RETRY_TIMEOUT, LB_EXTRA_INFO},
    /* 19 */ {LB_DVLB_GROUP_STRATEGY, LB_SLOWSQL_BUFFER_SIZE},
    /* 20 */ {LB_CONNECT_TIMEOUT, LB_DVLB_RETRY_ALL_DOWNS, LB_SLOWSQL_FLUSH_SECOND},
};

const ub4 tns_key_array_size[DVCI_TNS_MAX_KEYWORD_LEN + 1] = {0, 0, 0, 1, 4, 0, 1, 3, 4, 2, 1,
                                                              3, 3, 1, 1, 3, 1, 2, 3, 2, 3};

namespace {

inline bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool ends_word(char c)
{
  return is_blank(c) || c == '(' || c == ')' || c == '=';
}

}  // namespace

DVCILBKeyType DVCITnsGetKeyType(const char *word, ub4 len)
{
  if (!word || len > DVCI_TNS_MAX_KEYWORD_LEN)
    return LB_ERROR_KEY;
  for (ub4 i = 0; i < tns_key_array_size[len]; i++)
    if (strncasecmp(word, tns_key_array[len][i], len) == 0)
      return tns_keytype_array[len][i];
  return LB_ERROR_KEY;
}

int DVCITnsCheckBuffer(DVCITnsParseParams *p)
{
  if (p->buffer_pos < p->buffer_len)
    return 0;
  if (p->is_eof)
    return -1;
  size_t n = 0;
  if (p->mode == TNS_MODE_FILE) {
    if (p->tns_file)
      n = fread(p->tns_buffer, 1, sizeof(p->tns_buffer), p->tns_file);
  } else if (p->description && p->description_offset < p->description_len) {
    n = p->description_len - p->description_offset;
    if (n > sizeof(p->tns_buffer))
      n = sizeof(p->tns_buffer);
    memcpy(p->tns_buffer, p->description + p->description_offset, n);
    p->description_offset += static_cast<ub4>(n);
  }
  p->buffer_pos = 0;
  p->buffer_len = static_cast<ub4>(n);
  if (n == 0) {
    p->is_eof = 1;
    return -1;
  }
  return 0;
}

int DVCITnsParseBlank(DVCITnsParseParams *p)
{
  for (;;) {
    if (DVCITnsCheckBuffer(p) != 0) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "reach eof");
      return 100;
    }
    char c = p->tns_buffer[p->buffer_pos];
    if (p->is_comment) {
      if (c == '\0') {  // ends the comment and is left for the next token
        p->is_comment = 0;
        return 0;
      }
      if (c == '\n')
        p->is_comment = 0;
      p->buffer_pos++;
      continue;
    }
    if (is_blank(c)) {
      p->buffer_pos++;
      continue;
    }
    if (c == '#') {
      p->is_comment = 1;
      p->buffer_pos++;
      continue;
    }
    return 0;
  }
}

int DVCITnsParseKey(DVCITnsParseParams *p)
{
  DVCITnsParseStatus quote = TNS_PARSE_NORMAL;
  p->tns_key_len = 0;
  for (;;) {
    if (DVCITnsCheckBuffer(p) != 0) {
      p->tns_key_len = 0;  // a word cut off by the end of input is dropped
      return 100;
    }
    char c = p->tns_buffer[p->buffer_pos];
    if (c == '"') {
      quote = quote == TNS_PARSE_NORMAL ? TNS_PARSE_QUOTE : TNS_PARSE_NORMAL;
      p->buffer_pos++;
      continue;
    }
    if (quote == TNS_PARSE_NORMAL && ends_word(c))
      break;
    if (p->tns_key_len >= DVCI_TNS_KEY_SIZE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "key size:%u bigger than %u", static_cast<ub4>(DVCI_TNS_KEY_SIZE),
               static_cast<ub4>(DVCI_TNS_KEY_SIZE));
      return -1;
    }
    p->tns_key[p->tns_key_len++] = c;
    p->buffer_pos++;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "get key size:%u, key:%.*s", p->tns_key_len,
           static_cast<int>(p->tns_key_len), p->tns_key);
  return 0;
}

int DVCITnsParse(DVCITnsParseParams *p, DVCITnsTokenType expected)
{
  if (DVCITnsParseBlank(p) == 100)
    return 100;
  DVCITnsTokenType got;
  switch (p->tns_buffer[p->buffer_pos]) {
    case '(': got = TNS_LEFT_PARENTHESES; break;
    case ')': got = TNS_RIGHT_PARENTHESES; break;
    case '=': got = TNS_EQUAL_SIGN; break;
    default: got = TNS_KEY; break;
  }
  if (got != expected) {
    DVCI_LOG(LOG_LEVEL_WARN, "expect token type is %d, but get %d", static_cast<int>(expected),
             static_cast<int>(got));
    return -1;
  }
  if (got == TNS_KEY) {
    int status = DVCITnsParseKey(p);
    if (status != 0)
      return status;
    p->key_type = DVCITnsGetKeyType(p->tns_key, p->tns_key_len);
  } else {
    p->buffer_pos++;
  }
  p->tns_token_type = got;
  return 0;
}

namespace {

// Reads the value word of the current item.
int read_word(DVCITnsParseParams *p)
{
  int status = DVCITnsParse(p, TNS_KEY);
  return status == 0 ? 0 : -1;
}

// read_int()
//   Reads the value word as a decimal integer; the whole word must be a
//   number.  Returns 0 or -1.
int read_int(DVCITnsParseParams *p, sb8 *out)
{
  if (read_word(p) != 0)
    return -1;
  char *end = p->tns_key + p->tns_key_len;
  int err = 0;
  long long v = my_strtoll10(p->tns_key, &end, &err);
  if ((err != 0 && err != -1) || end != p->tns_key + p->tns_key_len) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%.*s",
             static_cast<int>(p->tns_key_len), p->tns_key);
    return -1;
  }
  *out = static_cast<sb8>(v);
  return 0;
}

// One allowed value word and what it selects.
struct Choice {
  const char *word;
  int value;
};

// read_choice()
//   Reads the value word; *value gets the value of the first choice whose
//   word the value is a leading part of, ignoring case (an empty value
//   selects the first).  Returns 0, or -1 when none matches (the ERROR line
//   names the key).
int read_choice(DVCITnsParseParams *p, const char *what, std::initializer_list<Choice> choices,
                int *value)
{
  if (read_word(p) != 0)
    return -1;
  for (const Choice &c : choices) {
    if (p->tns_key_len <= strlen(c.word) && strncasecmp(p->tns_key, c.word, p->tns_key_len) == 0) {
      *value = c.value;
      return 0;
    }
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "parse %s get wrong key:%.*s", what, static_cast<int>(p->tns_key_len),
           p->tns_key);
  return -1;
}

// A strategy word into *option, as read_choice.
int read_option(DVCITnsParseParams *p, const char *what, std::initializer_list<Choice> choices,
                DVCILBOption *option)
{
  int v;
  if (read_choice(p, what, choices, &v) != 0)
    return -1;
  *option = static_cast<DVCILBOption>(v);
  return 0;
}

// DVLB = ON | OFF into *on, as read_choice.
int read_dvlb(DVCITnsParseParams *p, boolean *on)
{
  return read_choice(p, "LB_DVLB", {{"ON", 1}, {"OFF", 0}}, on);
}

enum class TooLong { Skip, Fail };

// read_text()
//   Reads the value word into a text field of at most cap characters.  A
//   longer text is not stored: the item still succeeds (Skip) or fails
//   (Fail, for values a connection cannot do without).
int read_text(DVCITnsParseParams *p, char *dst, ub4 cap, ub4 *len, TooLong too_long = TooLong::Skip)
{
  if (read_word(p) != 0)
    return -1;
  if (p->tns_key_len > cap) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to parse string value");
    return too_long == TooLong::Fail ? -1 : 0;
  }
  memcpy(dst, p->tns_key, p->tns_key_len);
  if (p->tns_key_len < cap)
    dst[p->tns_key_len] = '\0';
  *len = p->tns_key_len;
  return 0;
}

// Which item keys a construct takes besides its own keywords.
enum class Keys {
  Own,        // only its own keywords
  OwnAndNet,  // also the standard network keys this client has no use for
  Any,        // any word (the construct reads or ignores the value itself)
};

// Standard network keys of naming files that this client does not use:
// they are accepted wherever the network constructs (description, address
// list, address, connect data) stand, and their values are passed over.
const char *const kUnusedNetKeys[] = {
    // description and address list
    "CONNECT_TIMEOUT", "TRANSPORT_CONNECT_TIMEOUT", "RETRY_COUNT", "RECV_TIMEOUT", "EXPIRE_TIME",
    "LOAD_BALANCE", "FAILOVER", "SOURCE_ROUTE", "ENABLE", "SDU", "TDU", "RECV_BUF_SIZE",
    "SEND_BUF_SIZE", "TYPE_OF_SERVICE", "SECURITY", "COMPRESSION", "COMPRESSION_LEVELS",
    "USE_SNI", "CONNECTION_ID_PREFIX",
    // address
    "HTTPS_PROXY", "HTTPS_PROXY_PORT",
    // connect data
    "SERVER", "INSTANCE_NAME", "FAILOVER_MODE", "GLOBAL_NAME", "HS", "RDB_DATABASE",
    "POOL_CONNECTION_CLASS", "POOL_PURITY", "SHARDING_KEY", "SUPER_SHARDING_KEY", "COLOCATION_TAG",
};

bool is_unused_net_key(const char *word, ub4 len)
{
  for (const char *k : kUnusedNetKeys)
    if (strlen(k) == len && strncasecmp(word, k, len) == 0)
      return true;
  return false;
}

// skip_group()
//   Passes over the rest of a parenthesised group whose '(' was just read,
//   up to and with its matching ')', honouring quotes and comments as the
//   lexer does.  Returns 0, or 100 when the input ends inside the group.
int skip_group(DVCITnsParseParams *p)
{
  int depth = 1;
  bool quoted = false;
  bool in_word = false;
  while (depth > 0) {
    if (DVCITnsCheckBuffer(p) != 0)
      return 100;
    char c = p->tns_buffer[p->buffer_pos++];
    if (p->is_comment) {
      if (c == '\n' || c == '\0') {
        p->is_comment = 0;
        in_word = c == '\0';
      }
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (quoted) {
      // inside quotes every character belongs to the word
    } else if (c == '(') {
      depth++;
      in_word = false;
    } else if (c == ')') {
      depth--;
      in_word = false;
    } else if (c == '=' || is_blank(c)) {
      in_word = false;
    } else if (c == '#' && !in_word) {
      p->is_comment = 1;
    } else {
      in_word = true;
    }
  }
  p->tns_token_type = TNS_RIGHT_PARENTHESES;
  return 0;
}

// skip_value()
//   Passes over the value of an ignored item: one word, or the
//   parenthesised groups up to the item's closing ')' (which stays unread).
//   Returns 0 or -1.
int skip_value(DVCITnsParseParams *p)
{
  if (DVCITnsParseBlank(p) == 100)
    return -1;
  if (p->tns_buffer[p->buffer_pos] != '(')
    return read_word(p);
  while (DVCITnsParseBlank(p) != 100 && p->tns_buffer[p->buffer_pos] == '(') {
    p->buffer_pos++;
    if (skip_group(p) != 0)
      return -1;
  }
  return 0;
}

// The standard network keys a construct reads after all: none.
struct NoNetKeys {
  bool takes(const char *, ub4) const noexcept { return false; }
  int read(DVCITnsParseParams *) const noexcept { return -1; }
};

// item_loop()
//   Reads the items '(' KEY '=' value ')' of one construct; handle(key type)
//   reads each value.  The loop ends at the first token that does not open
//   an item, which stays unread.  Returns 0 when at least one item was read
//   whole and nothing failed, -1 otherwise.  A word that is none of the
//   construct's keys (see Keys) fails the construct; a standard network key
//   is read by net.read() when net.takes() it, otherwise logged at WARN and
//   its value passed over.
template <class F, class N = NoNetKeys>
int item_loop(DVCITnsParseParams *p, Keys keys, F handle, N net = N())
{
  int items = 0;
  for (;;) {
    if (DVCITnsParse(p, TNS_LEFT_PARENTHESES) != 0)
      break;
    if (DVCITnsParse(p, TNS_KEY) != 0)
      return -1;
    DVCILBKeyType key = p->key_type;
    bool ignored = false;
    bool net_key = false;
    if (key == LB_ERROR_KEY && keys != Keys::Any) {
      ignored = keys == Keys::OwnAndNet && is_unused_net_key(p->tns_key, p->tns_key_len);
      if (!ignored) {
        DVCI_LOG(LOG_LEVEL_ERROR, "get error key type");
        return -1;
      }
      net_key = net.takes(p->tns_key, p->tns_key_len);
      if (!net_key)
        DVCI_LOG(LOG_LEVEL_WARN, "key %.*s is not used by this client, its value is ignored",
                 static_cast<int>(p->tns_key_len), p->tns_key);
    }
    if (DVCITnsParse(p, TNS_EQUAL_SIGN) != 0)
      return -1;
    if ((net_key ? net.read(p) : ignored ? skip_value(p) : handle(key)) != 0)
      return -1;
    if (DVCITnsParse(p, TNS_RIGHT_PARENTHESES) != 0)
      return -1;
    items++;
  }
  return items > 0 && p->tns_token_type == TNS_RIGHT_PARENTHESES ? 0 : -1;
}

// item_loop over a construct filled in place; a failure adds the ERROR line
// "something error in <what>".
template <class F>
int build_in_place(DVCITnsParseParams *p, const char *what, F handle)
{
  int status = item_loop(p, Keys::Own, handle);
  if (status != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in %s", what);
  return status;
}

// A record from dvci_malloc (tag names the allocation) set up by init;
// NULL when memory is short.
template <class T>
T *new_record(const char *tag, int (*init)(T *))
{
  T *rec = static_cast<T *>(dvci_malloc(sizeof(T), tag));
  if (rec)
    init(rec);
  return rec;
}

// A service record named name (kept in the record's tail).
DVCITnsService *new_service(const char *name, ub4 name_len, const char *tag)
{
  auto *s = static_cast<DVCITnsService *>(dvci_malloc(sizeof(DVCITnsService) + name_len + 1, tag));
  if (s)
    DVCITnsServiceInit(s, name_len, name);
  return s;
}

// Releases a record that is not linked into its parent, children first.
template <class T>
void discard_record(T *rec, int (*clear)(T *))
{
  clear(rec);
  dvci_free(rec);
}

// Values of the system-variables entry, each logged at DEBUG once read.
int sysvar_int(DVCITnsParseParams *p, const char *name, sb8 *field)
{
  if (read_int(p, field) != 0)
    return -1;
  DVCI_LOG(LOG_LEVEL_DEBUG, "parse system variables, %s:%ld", name, static_cast<long>(*field));
  return 0;
}

int sysvar_text(DVCITnsParseParams *p, const char *name, char *dst, ub4 cap, ub4 *len)
{
  if (read_text(p, dst, cap, len) != 0)
    return -1;
  DVCI_LOG(LOG_LEVEL_DEBUG, "parse system variables, %s:%.*s", name, static_cast<int>(*len), dst);
  return 0;
}

}  // namespace

int DVCIRemoveStrategyBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *p)
{
  if (!conf || !p)
    return -2;
  return build_in_place(p, "DVCIRemoveStrategyBuild", [&](DVCILBKeyType key) {
    switch (key) {
      case LB_NAME:
        return read_option(p, "LB_NAME", {{"TIMEOUT", LB_OPTION_TIMEOUT}}, &conf->remove_strategy);
      case LB_TIMEOUT: return read_int(p, &conf->remove_timeout);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "get error key_type"); return -1;
    }
  });
}

int DVCIAppendStrategyBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *p)
{
  if (!conf || !p)
    return -2;
  return build_in_place(p, "DVCIAppendStrategyBuild", [&](DVCILBKeyType key) {
    switch (key) {
      case LB_NAME:
        return read_option(p, "LB_NAME", {{"RETRYDURATION", LB_OPTION_RETRY_DERUATION}},
                           &conf->append_strategy);
      case LB_RETRY_TIMES: return read_int(p, &conf->retry_times);
      case LB_DRUATION: return read_int(p, &conf->duration);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "get error key_type"); return -1;
    }
  });
}

int DVCIBlacklistConfBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *p)
{
  if (!conf || !p)
    return -2;
  return build_in_place(p, "build_black_list_conf", [&](DVCILBKeyType key) {
    switch (key) {
      case LB_REMOVE_STRATEGY: return DVCIRemoveStrategyBuild(conf, p);
      case LB_APPEND_STRATEGY: return DVCIAppendStrategyBuild(conf, p);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "build_black_list_conf get error key_type"); return -1;
    }
  });
}

int DVCIAddressBuild(DVCIAddressList *list, DVCITnsParseParams *p)
{
  if (!list || !p)
    return -2;
  DVCIAddress *a = new_record<DVCIAddress>("address", DVCIAddressInit);
  if (!a)
    return -1;
  int status = item_loop(p, Keys::OwnAndNet, [&](DVCILBKeyType key) {
    switch (key) {
      case LB_PROTOCOL:
        if (read_text(p, a->protocol, sizeof(a->protocol), &a->protocol_len) != 0)
          return -1;
        if (a->protocol_len != 3 || strncasecmp(a->protocol, "TCP", 3) != 0) {
          DVCI_LOG(LOG_LEVEL_ERROR, "unsupported protocol:%.*s", static_cast<int>(p->tns_key_len),
                   p->tns_key);
          return -1;
        }
        return 0;
      case LB_HOST: {
        if (read_text(p, a->host, DVCI_TNS_HOST_SIZE - 1, &a->host_len, TooLong::Fail) != 0)
          return -1;
        // "[v6-address]": the brackets only delimit the address.
        if (a->host_len >= 3 && a->host[0] == '[' && a->host[a->host_len - 1] == ']') {
          memmove(a->host, a->host + 1, a->host_len - 2);
          a->host_len -= 2;
          a->host[a->host_len] = '\0';
        }
        return 0;
      }
      case LB_PORT:
        return read_text(p, a->port, DVCI_TNS_PORT_SIZE - 1, &a->port_len, TooLong::Fail);
      case LB_WEIGHT: return read_int(p, &a->weight);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "DVCIAddressBuild get error key_type"); return -1;
    }
  });
  if (status != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in build address, status:%d", status);
    discard_record(a, DVCIAddressClear);
    return -1;
  }
  ring_append(list->address, list->address_count, a);
  return 0;
}

int DVCIAddressListBuild(DVCIDescription *des, DVCITnsParseParams *p)
{
  if (!des || !p)
    return -2;
  DVCIAddressList *l = new_record<DVCIAddressList>("address_list", DVCIAddressListInit);
  if (!l)
    return -1;
  int status = item_loop(p, Keys::OwnAndNet, [&](DVCILBKeyType key) {
    switch (key) {
      case LB_ADDRESS: return DVCIAddressBuild(l, p);
      case LB_DVLB_STRATEGY:
        return read_option(p, "LB_DVLB_STRATEGY",
                           {{"RANDOM", LB_OPTION_RANDOM},
                            {"SERVERAFFINITY", LB_OPTION_SERVERAFFINITY},
                            {"ROTATION", LB_OPTION_ROTATION}},
                           &l->dvlb_strategy);
      case LB_DVLB: return read_dvlb(p, &l->dvlb);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "DVCIAddressListBuild get error key_type"); return -1;
    }
  });
  if (status != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in DVCIAddressListBuild");
    discard_record(l, DVCIAddressListClear);
    return -1;
  }
  ring_append(des->address_list, des->address_list_count, l);
  return 0;
}

int DVCIConnectDataBuild(DVCIDescription *des, DVCITnsParseParams *p)
{
  if (!des || !p)
    return -2;
  DVCIConnectData *cd = new_record<DVCIConnectData>("DVCIConnectData", DVCIConnectDataInit);
  if (!cd)
    return -1;
  int status = item_loop(p, Keys::OwnAndNet, [&](DVCILBKeyType key) {
    switch (key) {
      case LB_SERVICE_NAME:
      case LB_SID:
        return read_text(p, cd->service_name, DVCI_TNS_SERVICE_NAME_SIZE - 1,
                         &cd->service_name_len);
      case LB_EXTRA_INFO:
        return read_text(p, cd->user_extra_info, DVCI_TNS_EXTRA_INFO_SIZE,
                         &cd->user_extra_info_len);
      case LB_SESSION_VARIABLE:
        return read_text(p, cd->session_variable, DVCI_TNS_SESSION_VARIABLE_SIZE - 1,
                         &cd->session_variable_len);
      case LB_DV_MODE: return read_int(p, &cd->dv_mode);
      case LB_USE_DEFAULT_SID: return read_int(p, &cd->use_default_sid);
      default: DVCI_LOG(LOG_LEVEL_ERROR, "DVCIConnectDataBuild get error key_type"); return -1;
    }
  });
  if (status != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in DVCIConnectDataBuild");
    discard_record(cd, DVCIConnectDataClear);
    return -1;
  }
  des->connect_data = cd;
  return 0;
}

namespace {

// read_net_timeout()
//   The value of a standard connect-timeout key: whole seconds, or
//   milliseconds with the suffix "ms" (rounded up to whole seconds).  It
//   tightens *seconds (the smallest positive value given wins).  A value
//   of another form is logged at WARN and passed over, as the key was
//   before it was read.  Returns 0 or -1 (no value word).
int read_net_timeout(DVCITnsParseParams *p, sb8 *seconds)
{
  if (read_word(p) != 0)
    return -1;
  ub4 len = p->tns_key_len;
  const bool ms = len > 2 && strncasecmp(p->tns_key + len - 2, "ms", 2) == 0;
  char *end = p->tns_key + (ms ? len - 2 : len);
  int err = 0;
  long long v = my_strtoll10(p->tns_key, &end, &err);
  if (err != 0 || end != p->tns_key + (ms ? len - 2 : len) || v > INT32_MAX) {
    DVCI_LOG(LOG_LEVEL_WARN, "connect timeout value %.*s is not a number of seconds, ignored",
             static_cast<int>(len), p->tns_key);
    return 0;
  }
  sb8 s = ms ? (v + 999) / 1000 : v;
  if (s > 0 && (*seconds <= 0 || s < *seconds))
    *seconds = s;
  return 0;
}

// The standard keys a description reads: CONNECT_TIMEOUT and
// TRANSPORT_CONNECT_TIMEOUT, both bounding the connect.
struct DescriptionNetKeys {
  DVCIDescription *d;
  bool takes(const char *word, ub4 len) const noexcept
  {
    static const char *const keys[] = {"CONNECT_TIMEOUT", "TRANSPORT_CONNECT_TIMEOUT"};
    for (const char *k : keys)
      if (strlen(k) == len && strncasecmp(word, k, len) == 0)
        return true;
    return false;
  }
  int read(DVCITnsParseParams *p) const { return read_net_timeout(p, &d->net_connect_timeout); }
};

}  // namespace

sb8 DVCIDescriptionConnectTimeout(const DVCIDescription *description)
{
  if (description == nullptr)
    return 0;
  sb8 a = description->connect_timout > 0 ? description->connect_timout : 0;
  sb8 b = description->net_connect_timeout > 0 ? description->net_connect_timeout : 0;
  if (a == 0 || (b != 0 && b < a))
    return b;
  return a;
}

int DVCIDescriptionBuild(DVCITnsService *service, DVCITnsParseParams *p)
{
  if (!service || !p)
    return -2;
  DVCIDescription *d = new_record<DVCIDescription>("DVCIDescription", DVCIDescriptionInit);
  if (!d)
    return -1;
  int status = item_loop(p, Keys::OwnAndNet, [&](DVCILBKeyType key) {
    switch (key) {
      case LB_DVLB: return read_dvlb(p, &d->dvlb);
      case LB_DVLB_RETRY_ALL_DOWNS: return read_int(p, &d->retry_all_downs);
      case LB_DVLB_RETRY_TIMEOUT: {
        sb8 v;
        if (read_int(p, &v) != 0)
          return -1;
        d->retry_timeout = static_cast<time_t>(v);
        return 0;
      }
      case LB_CONNECT_TIMEOUT: return read_int(p, &d->connect_timout);
      case LB_READ_TIMEOUT: return read_int(p, &d->read_timout);
      case LB_WRITE_TIMEOUT: return read_int(p, &d->write_timout);
      case LB_RETRY_DELAY: {
        sb8 v;
        if (read_int(p, &v) != 0)
          return -1;
        DVCI_LOG(LOG_LEVEL_DEBUG, "oracle RETRY_DELAY=%d", static_cast<int>(v));
        return 0;
      }
      case LB_DVLB_GROUP_STRATEGY:
        return read_option(p, "LB_DVLB_GROUP_STRATEGY", {{"ROTATION", LB_OPTION_GROUP_ROTATION}},
                           &d->dvlb_group_strategy);
      case LB_DVLB_BLACKLIST: return DVCIBlacklistConfBuild(&d->black_list_conf, p);
      case LB_ADDRESS_LIST: return DVCIAddressListBuild(d, p);
      case LB_CONNECT_DATA:
        if (d->connect_data) {
          DVCI_LOG(LOG_LEVEL_ERROR, "connect_data is already parse");
          return -1;
        }
        return DVCIConnectDataBuild(d, p);
      case LB_ADDRESS: {
        // An address directly in the description gets a list of its own.
        if (d->address_list) {
          DVCI_LOG(LOG_LEVEL_ERROR, "no address_list, but address_list is not NULL");
          return -1;
        }
        DVCIAddressList *l = new_record<DVCIAddressList>("address_list", DVCIAddressListInit);
        if (!l)
          return -1;
        if (DVCIAddressBuild(l, p) != 0) {
          discard_record(l, DVCIAddressListClear);
          return -1;
        }
        ring_append(d->address_list, d->address_list_count, l);
        return 0;
      }
      default: DVCI_LOG(LOG_LEVEL_ERROR, "DVCIDescriptionBuild get error key_type"); return -1;
    }
  }, DescriptionNetKeys{d});
  if (status != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in build description");
    discard_record(d, DVCIDescriptionClear);
    return -1;
  }
  ring_append(service->description, service->description_count, d);
  return 0;
}

int DVCISystemVariablesBuild(DVCISystemVariables *sv, DVCITnsParseParams *p)
{
  if (!sv || !p)
    return -2;
  return item_loop(p, Keys::Any, [&](DVCILBKeyType key) {
    sb8 v = 0;
    switch (key) {
      case LB_SLOWSQL_THRESHOLD: return sysvar_int(p, "slowsql_threshold", &sv->slowsql_threshold);
      case LB_SLOWSQL_BUFFER_SIZE:
        return sysvar_int(p, "slowsql_buffer_size", &sv->slowsql_buffer_size);
      case LB_SLOWSQL_FLUSH_SECOND:
        if (read_int(p, &v) != 0)
          return -1;
        sv->slowsql_flush_second = static_cast<ub4>(v);
        DVCI_LOG(LOG_LEVEL_DEBUG, "parse system variables, slowsql_flush_second:%u",
                 sv->slowsql_flush_second);
        return 0;
      case LB_SESSION_VARIABLE:
        return sysvar_text(p, "session_variable", sv->session_variable,
                           DVCI_TNS_SESSION_VARIABLE_SIZE - 1, &sv->session_variable_len);
      case LB_LOG_SIZE:
        if (read_int(p, &v) != 0)
          return -1;
        sv->log_size = v < DVCI_TNS_MIN_LOG_SIZE ? DVCI_TNS_MIN_LOG_SIZE : v;
        DVCI_LOG(LOG_LEVEL_DEBUG, "parse system variables, log_size:%ld",
                 static_cast<long>(sv->log_size));
        return 0;
      case LB_LOG_COUNT:
        if (read_int(p, &v) != 0)
          return -1;
        sv->log_count = v > static_cast<sb8>(UINT32_MAX) ? 0 : static_cast<ub4>(v);
        DVCI_LOG(LOG_LEVEL_DEBUG, "parse system variables, log_count:%u", sv->log_count);
        return 0;
      case LB_LOG_LEVEL:
        return sysvar_text(p, "log_level", sv->log_level, DVCI_TNS_LOG_TEXT_SIZE,
                           &sv->log_level_len);
      case LB_LOG_PATH:
        return sysvar_text(p, "log_path", sv->log_path, DVCI_TNS_LOG_TEXT_SIZE, &sv->log_path_len);
      default:
        DVCI_LOG(LOG_LEVEL_WARN, "parse system variables get error key type:%d",
                 static_cast<int>(key));
        return read_word(p);
    }
  });
}

int DVCITnsServiceBuild(DVCITns *tns, const char *name, ub4 name_len, DVCITnsParseParams *p)
{
  if (!tns || !name || !p)
    return -2;
  DVCI_LOG(LOG_LEVEL_DEBUG, "find tns service, dbname:%.*s", static_cast<int>(name_len), name);
  DVCITnsService *s = new_service(name, name_len, "DVCITnsServiceBuild");
  if (!s)
    return -1;
  int status;
  if (is_system_variables_name(name, name_len)) {
    status = DVCISystemVariablesBuild(&s->sys_vars, p);
  } else {
    status = item_loop(p, Keys::Own, [&](DVCILBKeyType key) {
      if (key != LB_DESCRIPTION) {
        DVCI_LOG(LOG_LEVEL_ERROR, "expect LB_DESCRIPTION:%d but get %d",
                 static_cast<int>(LB_DESCRIPTION), static_cast<int>(key));
        return -1;
      }
      return DVCIDescriptionBuild(s, p);
    });
  }
  if (status != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "something error in build tns service, status:%d", status);
    discard_record(s, DVCITnsServiceClear);
    return -1;
  }
  ring_append(tns->tns_service, tns->tns_service_count, s);
  return 0;
}

// DVCITnsServiceSkip()
//   Passes over the body of an entry that is not wanted: every
//   parenthesised group up to the next entry's name, honouring quotes and
//   comments as the lexer does.  The entry DVCISYSTEMVARIABLES (the whole
//   name, case-sensitive) ends the scan as if the input had ended.
//   Returns 0, 100 at the end of input, -1 when the body does not begin
//   with '('.
int DVCITnsServiceSkip(DVCITnsParseParams *p, const char *name, ub4 name_len)
{
  if (name_len == DVCI_TNS_SYSTEM_VARIABLES_LEN &&
      memcmp(name, DVCI_TNS_SYSTEM_VARIABLES, name_len) == 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "reach system variables, stop scan");
    p->is_eof = 1;
    p->buffer_pos = p->buffer_len;
    return 100;
  }
  for (;;) {
    if (DVCITnsParseBlank(p) == 100)
      return 100;
    if (p->tns_buffer[p->buffer_pos] != '(') {
      if (p->tns_token_type == TNS_RIGHT_PARENTHESES)
        return 0;  // the next entry's name
      DVCI_LOG(LOG_LEVEL_WARN, "expect token type is %d, but get %d",
               static_cast<int>(TNS_LEFT_PARENTHESES), static_cast<int>(TNS_KEY));
      return -1;
    }
    p->buffer_pos++;
    if (skip_group(p) != 0)
      return 100;
  }
}

namespace {

// scan_entry()
//   Reads the next entry's name and '=' and builds the entry when it is the
//   wanted one, else skips its body.
//   Returns: 0 to go on with the next entry, 1 when the wanted entry was
//   built, 100 at the end of input (or of the scan), -1 on a syntax error.
int scan_entry(DVCITns *tns, DVCITnsParseParams *p)
{
  int st = DVCITnsParse(p, TNS_KEY);
  if (st != 0)
    return st == 100 ? 100 : -1;
  char entry[DVCI_TNS_KEY_SIZE];
  const ub4 entry_len = p->tns_key_len;
  memcpy(entry, p->tns_key, entry_len);
  st = DVCITnsParse(p, TNS_EQUAL_SIGN);
  if (st != 0)
    return st == 100 ? 100 : -1;
  if (entry_len == p->tns_name_len && memcmp(entry, p->tns_name, entry_len) == 0) {
    if (DVCITnsServiceBuild(tns, entry, entry_len, p) != 0)
      return -1;
    DVCI_LOG(LOG_LEVEL_DEBUG, "succ to call DVCITnsServiceBuild, service number:%u",
             tns->tns_service_count);
    return 1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "dbname is not equal to tns_service, dbname:%.*s, key:%.*s",
           static_cast<int>(p->tns_name_len), p->tns_name, static_cast<int>(entry_len), entry);
  st = DVCITnsServiceSkip(p, entry, entry_len);
  if (st != 0)
    return st == 100 ? 100 : -1;
  return 0;
}

// The lexer state of one lookup (dvci_malloc), zeroed, before any token;
// NULL when memory is short.
DVCITnsParseParams *new_params(DVCITnsParseMode mode)
{
  auto *p = static_cast<DVCITnsParseParams *>(
      dvci_malloc(sizeof(DVCITnsParseParams), "DVCITnsParseParams"));
  if (!p)
    return nullptr;
  memset(p, 0, sizeof(*p));
  p->tns_token_type = TNS_MAX_TOKEN_TYPE;
  p->mode = mode;
  return p;
}

}  // namespace

int DVCITnsBuildFromFile(DVCITns *tns, const char *name, ub4 name_len, FILE *file, int *found)
{
  if (!tns || !name || !file || !found) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, handle is NULL");
    return -2;
  }
  *found = 0;
  DVCITnsParseParams *p = new_params(TNS_MODE_FILE);
  if (!p)
    return -1;
  p->tns_file = file;
  p->tns_name = name;
  p->tns_name_len = name_len;

  int st;
  do
    st = scan_entry(tns, p);
  while (st == 0);
  const int status = st < 0 ? -1 : 0;
  *found = st == 1;
  if (st == 100)
    DVCI_LOG(LOG_LEVEL_DEBUG, "fail to find tns service, dbname:%.*s", static_cast<int>(name_len),
             name);
  dvci_free(p);
  return status;
}

int DVCITnsBuildDes(DVCITns *tns, const char *text, ub4 text_len, int *found)
{
  if (!tns || !text || !found) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, handle is NULL");
    return -2;
  }
  *found = 0;
  DVCITnsParseParams *p = new_params(TNS_MODE_DESCRIPTION);
  if (!p)
    return -1;
  p->description = text;
  p->description_len = text_len;

  int status = DVCITnsParse(p, TNS_LEFT_PARENTHESES);
  if (status == 0)
    status = DVCITnsParse(p, TNS_KEY);
  if (status == 100) {
    status = 0;  // nothing but blanks and comments
  } else if (status == 0 && p->key_type != LB_DESCRIPTION) {
    DVCI_LOG(LOG_LEVEL_ERROR, "expect LB_DESCRIPTION:%d but get %d",
             static_cast<int>(LB_DESCRIPTION), static_cast<int>(p->key_type));
    status = -1;
  } else if (status == 0) {
    // The service is named by the keyword as written.
    DVCITnsService *s = new_service(p->tns_key, p->tns_key_len, "DVCITnsBuildDes");
    if (!s) {
      status = -1;
    } else {
      status = DVCITnsParse(p, TNS_EQUAL_SIGN) == 0 ? 0 : -1;
      if (status == 0 && (status = DVCIDescriptionBuild(s, p)) != 0)
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to build description, status:%d", status);
      if (status == 0 && DVCITnsParse(p, TNS_RIGHT_PARENTHESES) != 0)
        status = -1;
      if (status == 0 && DVCITnsParseBlank(p) != 100)
        status = -1;  // something other than blanks and comments follows
      if (status != 0) {
        DVCI_LOG(LOG_LEVEL_ERROR, "something error in build tns service, status:%d", status);
        discard_record(s, DVCITnsServiceClear);
        status = -1;
      } else {
        ring_append(tns->tns_service, tns->tns_service_count, s);
        *found = 1;
      }
    }
  } else {
    status = -1;
  }
  dvci_free(p);
  return status;
}

namespace {

// Where each variable that names the TNS names file points to it, in the
// order they are consulted.
struct TnsFilePlace {
  const char *var;
  const char *suffix;  // appended to the variable's value
  bool legacy;         // also consulted by the older line-oriented lookup
};

const TnsFilePlace kTnsFilePlaces[] = {
    {"DVCI_TNS_FILE", "", false},
    {"TNS_ADMIN", "/tnsnames.ora", true},
    {"ORACLE_HOME", "/network/admin/tnsnames.ora", true},
};

// The path a place gives for the directory or file dir; snprintf's count.
int place_path(char *path, size_t size, const TnsFilePlace &place, const char *dir)
{
  return snprintf(path, size, "%s%s", dir, place.suffix);
}

}  // namespace

int DVCITnsBuildGetFile(char *path, size_t size)
{
  for (const TnsFilePlace &place : kTnsFilePlaces) {
    const char *v = getenv(place.var);
    if (v == nullptr)
      continue;
    DVCI_LOG(LOG_LEVEL_DEBUG, "get %s:%s", place.var, v);
    int n = place_path(path, size, place, v);
    // A cut path would name another file: treat it as no file.
    if (n < 0 || static_cast<size_t>(n) >= size) {
      DVCI_LOG(LOG_LEVEL_ERROR, "tns file path is too long, length:%d", n);
      return 100;
    }
    return 0;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "can not get file name in environment");
  return 100;
}

int DVCITnsBuild(DVCITns *tns, const char *name, ub4 name_len, int *found)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCITnsBuild with params [tns:%p]", static_cast<void *>(tns));
  if (!tns || !name || !found) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, handle is NULL");
    return -2;
  }
  *found = 0;
  if (IsDescriptionTns(name, name_len))
    return DVCITnsBuildDes(tns, name, name_len, found);
  char path[DVCI_TNS_PATH_SIZE + 1];
  if (DVCITnsBuildGetFile(path, sizeof(path)) != 0)
    return 0;
  FILE *f = fopen(path, "re");
  if (!f) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "fail to open tns file, tns_name:%.*s", static_cast<int>(name_len),
             name);
    return 0;
  }
  int status = DVCITnsBuildFromFile(tns, name, name_len, f, found);
  fclose(f);
  return status;
}

/* ---- older line-oriented lookup ---- */

namespace {

constexpr size_t kLegacyPathSize = 200;
constexpr size_t kLegacyLineSize = 200;
constexpr size_t kLegacyEntryLimit = 65536;

// The first file of the legacy places that opens; path keeps the last one
// tried.
FILE *legacy_open(char *path)
{
  for (const TnsFilePlace &place : kTnsFilePlaces) {
    const char *dir = place.legacy ? getenv(place.var) : nullptr;
    if (!dir)
      continue;
    int n = place_path(path, kLegacyPathSize, place, dir);
    if (n > 0 && static_cast<size_t>(n) < kLegacyPathSize)
      if (FILE *f = fopen(path, "re"))
        return f;
  }
  return nullptr;
}

// The value of the first recognised key: after '=' and blanks, up to the
// next ')' or blank.
std::string legacy_value(const std::string &e, size_t pos)
{
  while (pos < e.size() && is_blank(e[pos]))
    pos++;
  if (pos >= e.size() || e[pos] != '=')
    return std::string();
  pos++;
  while (pos < e.size() && is_blank(e[pos]))
    pos++;
  size_t end = pos;
  while (end < e.size() && e[end] != ')' && !is_blank(e[end]))
    end++;
  return e.substr(pos, end - pos);
}

}  // namespace

int DVCITnsLegacyLookup(const char *alias, char *dblink, size_t dblink_size, char *extra_info,
                        sb4 *extra_info_len, sb4 *dv_mode)
try {
  if (!alias || !dblink || dblink_size == 0 || !extra_info || !extra_info_len || !dv_mode)
    return -1;
  if (!getenv("TNS_ADMIN") && !getenv("ORACLE_HOME"))
    return -1;
  char path[kLegacyPathSize] = "";
  FILE *f = legacy_open(path);
  if (!f) {
    DVCI_LOG(LOG_LEVEL_ERROR, "TNS:could not resolve the connect identifier specified, %s", path);
    return -1;
  }
  const size_t alias_len = strlen(alias);
  char line[kLegacyLineSize];
  std::string entry;
  bool in_entry = false;
  int depth = 0;
  bool opened = false;
  while (fgets(line, sizeof(line), f)) {
    if (!in_entry) {
      if (strlen(line) < alias_len || strncasecmp(line, alias, alias_len) != 0)
        continue;
      in_entry = true;
    }
    for (const char *c = line; *c; c++) {
      entry.push_back(*c);
      if (*c == '(') {
        depth++;
        opened = true;
      } else if (*c == ')') {
        depth--;
      }
      if (opened && depth <= 0)
        break;
    }
    if ((opened && depth <= 0) || entry.size() > kLegacyEntryLimit)
      break;
  }
  fclose(f);
  if (!in_entry) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "TNS:could not resolve the connect identifier specified, dblink is :%s", alias);
    return 12154;
  }

  // Keys are recognised where a word begins right after '(' (blanks skipped).
  static const char *const keys[] = {"HOST", "PORT",    "SERVICE_NAME",
                                     "SID",  "DV_MODE", "DV_USER_EXTRA_INFO"};
  std::string values[6];
  bool seen[6] = {};
  for (size_t i = 0; i < entry.size(); i++) {
    if (entry[i] != '(')
      continue;
    size_t w = i + 1;
    while (w < entry.size() && is_blank(entry[w]))
      w++;
    size_t we = w;
    while (we < entry.size() && !ends_word(entry[we]))
      we++;
    for (size_t k = 0; k < 6; k++) {
      if (seen[k] || we - w != strlen(keys[k]) ||
          strncasecmp(entry.c_str() + w, keys[k], we - w) != 0)
        continue;
      // SERVICE_NAME and SID name the same thing: the first one counts.
      size_t slot = k == 3 ? 2 : k;
      if (!seen[slot]) {
        values[slot] = legacy_value(entry, we);
        seen[slot] = true;
      }
      seen[k] = true;
    }
  }
  snprintf(dblink, dblink_size, "%s:%s", values[0].c_str(), values[1].c_str());
  DVCI_LOG(LOG_LEVEL_DEBUG, "SERVICE_NAME %s", values[2].c_str());
  size_t n =
      values[5].size() < DVCI_TNS_EXTRA_INFO_SIZE ? values[5].size() : DVCI_TNS_EXTRA_INFO_SIZE;
  memcpy(extra_info, values[5].data(), n);
  *extra_info_len = static_cast<sb4>(n);
  *dv_mode = 0;
  if (!values[4].empty()) {
    char *end = &values[4][0] + values[4].size();
    int err = 0;
    long long v = my_strtoll10(values[4].c_str(), &end, &err);
    if (err == 0 && end == values[4].c_str() + values[4].size() && v >= 0 && v <= INT32_MAX)
      *dv_mode = static_cast<sb4>(v);
  }
  return 0;
} catch (...) {
  return -1;  // memory is short
}

/* ====================================================================== */
/* Slow-SQL buffer                                                        */
/* ====================================================================== */

namespace {

std::string format_record(const char *format, va_list args) noexcept
try {
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0)
    return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  // Statement text can carry a password (ALTER USER ... IDENTIFIED BY).
  return dvoci::log_mask(out);
} catch (...) {
  return std::string();
}

// Lock: the buffer's mutex held.
int flush_locked(DVCISLowSQL *s)
{
  if (s->buffer_pos == 0 || s->buffer[0] == '\0')
    return 0;
  DVCI_LOG(LOG_LEVEL_SLOWSQL, "SLOWSQL:%s", s->buffer);
  memset(s->buffer, 0, static_cast<size_t>(s->buffer_length));
  s->buffer_pos = 0;
  return 0;
}

// append_locked()
//   Appends one record, flushing before it when it would not fit with its
//   terminator and after it when the buffer is then full.
//   Lock: the buffer's mutex held.
int append_locked(DVCISLowSQL *s, const std::string &rec)
{
  const sb8 n = static_cast<sb8>(rec.size());
  if (s->buffer_pos + n >= s->buffer_length - 1 && flush_locked(s) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCISlowSQLBufferFlush write to log fail.");
    return -1;
  }
  const sb8 room = s->buffer_length - s->buffer_pos - 1;
  const sb8 copied = n < room ? n : (room > 0 ? room : 0);
  memcpy(s->buffer + s->buffer_pos, rec.data(), static_cast<size_t>(copied));
  s->buffer_pos += copied;
  s->buffer[s->buffer_pos] = '\0';
  if (s->buffer_pos >= s->buffer_length - 1 && flush_locked(s) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCISlowSQLBufferFlush write to log fail!");
    return -1;
  }
  return 0;
}

}  // namespace

int DVCISlowSQLBufferInit(DVCISLowSQL *s, sb8 size)
{
  if (!s)
    return -2;
  const ub4 flush_second = s->flush_second;
  s->buffer = nullptr;
  s->buffer_length = 0;
  s->buffer_pos = 0;
  s->flush_second = flush_second;
  dv_mutex_init(&s->mutex, nullptr);
  if (size < 1) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCISlowSQLBufferInit: buffer_size=%d", static_cast<int>(size));
    return 0;
  }
  char *buf = static_cast<char *>(dvci_malloc(static_cast<size_t>(size), "DVCISlowSQLBufferInit"));
  if (!buf)
    return -2;
  memset(buf, 0, static_cast<size_t>(size));
  s->buffer = buf;
  s->buffer_length = size;
  return 0;
}

int DVCISlowSQLWriteV(DVCISLowSQL *s, const char *format, va_list args)
{
  if (!s || !format)
    return -2;
  const std::string rec = format_record(format, args);
  dv_mutex_lock(&s->mutex);
  int status = s->buffer ? append_locked(s, rec) : -2;
  dv_mutex_unlock(&s->mutex);
  return status;
}

int DVCISlowSQLWrite(DVCISLowSQL *s, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int status = DVCISlowSQLWriteV(s, format, args);
  va_end(args);
  return status;
}

int DVCISlowSQLBufferFlush(DVCISLowSQL *s)
{
  if (!s)
    return -2;
  dv_mutex_lock(&s->mutex);
  int status = s->buffer ? flush_locked(s) : -2;
  dv_mutex_unlock(&s->mutex);
  return status;
}

int DVCISlowSQLBufferClear(DVCISLowSQL *s)
{
  if (!s)
    return -2;
  dv_mutex_lock(&s->mutex);
  if (!s->buffer) {
    dv_mutex_unlock(&s->mutex);
    return 0;
  }
  int status = flush_locked(s);
  if (status != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCISlowSQLBufferFlush (clean) write to log fail");
  dvci_free(s->buffer);
  s->buffer = nullptr;
  dv_mutex_unlock(&s->mutex);
  dv_mutex_destroy(&s->mutex);
  memset(s, 0, sizeof(*s));  // all-zero: an unlocked mutex again
  return status;
}

int DVCISlowSQLIsSlow(ub8 threshold_ms, sb8 elapsed_us)
{
  if (threshold_ms == 0 || elapsed_us < 0 || threshold_ms > UINT64_MAX / 1000)
    return 0;
  return threshold_ms * 1000 <= static_cast<ub8>(elapsed_us);
}

int DVCISlowSQLRecord(DVCISLowSQL *s, ub8 *last_flush_time, ub8 now_s, const char *format, ...)
{
  if (!s || !last_flush_time || !format)
    return -2;
  va_list args;
  va_start(args, format);
  const std::string rec = format_record(format, args);
  va_end(args);
  dv_mutex_lock(&s->mutex);
  int status = 0;
  if (!s->buffer) {
    DVCI_LOG(LOG_LEVEL_SLOWSQL, "%s", rec.c_str());
  } else {
    status = append_locked(s, rec);
    if (status == 0 && now_s - *last_flush_time > s->flush_second) {
      *last_flush_time = now_s;
      status = flush_locked(s);
    }
  }
  dv_mutex_unlock(&s->mutex);
  return status;
}
