// The XA package calls carried over to XA statements (see dvclnt_xa.h).
#include "dvclnt_xa.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "dvclnt_internal.h"

namespace dvclnt {
namespace xa {

namespace {

// XA return codes and flags of the X/Open XA interface.
constexpr int kXaOk = 0;
constexpr int kRbRollback = 100, kRbDeadlock = 102, kRbTimeout = 106;
constexpr int kRmErr = -3, kNota = -4, kInval = -5, kProto = -6, kDupId = -8, kOutside = -9;
constexpr unsigned long kTmResume = 0x08000000, kTmJoin = 0x00200000, kTmNoWait = 0x10000000;
constexpr unsigned long kTmSuccess = 0x04000000, kTmFail = 0x20000000,
                        kTmSuspend = 0x02000000, kTmMigrate = 0x00100000;
constexpr unsigned long kLoose = 0x10000, kReadOnly = 0x100, kSerializable = 0x400;

// Server errors the calls look at more closely.
constexpr unsigned int kErrInval = 1398, kErrWrongState = 1399;

constexpr long kMaxFormatId = 2147483647;  // the server's XID format range is 0..2^31-1
constexpr unsigned long kMaxPart = 64;     // bytes of a gtrid or a bqual
constexpr int kMaxIdleTimeout = 31536000;  // the server's largest idle timeout

const struct {
  const char *text;
  Call call;
  unsigned int params;
} kTexts[] = {
    {"select DBMS_XA.XA_START(?, ?) from dual", Call::Start, 2},
    {"select DBMS_XA.XA_END(?, ?) from dual", Call::End, 2},
    {"select DBMS_XA.XA_COMMIT(?, ?) from dual", Call::Commit, 2},
    {"select DBMS_XA.XA_ROLLBACK(?) from dual", Call::Rollback, 1},
    {"select DBMS_XA.XA_PREPARE(?) from dual", Call::Prepare, 1},
    {"select DBMS_XA.XA_SETTIMEOUT(?) from dual", Call::SetTimeout, 1},
    {"declare  x DBMS_XA_XID_ARRAY := DBMS_XA_XID_ARRAY();BEGIN  x := DBMS_XA.XA_RECOVER();  "
     "? := x;END;",
     Call::Recover, 1},
};

// Server errors of XA statements and the XA codes they stand for.
const struct {
  unsigned int err;
  int code;
} kServerErrors[] = {
    {1397, kNota},     // XAER_NOTA: unknown XID
    {1398, kInval},    // XAER_INVAL: invalid arguments or an unsupported form (JOIN, SUSPEND;
                       // for ONE PHASE see one_phase_refused_code)
    {1399, kProto},    // "XAER_RMFAIL" for a command in the wrong branch state (but see
                       // code_of_server_error for the NON-EXISTING state, and
                       // idle_start_code)
    {1400, kOutside},  // XAER_OUTSIDE: work done outside the global transaction
    {1401, kRmErr},    // XAER_RMERR
    {1402, kRbRollback},  // XA_RBROLLBACK: the branch was rolled back
    {1440, kDupId},       // XAER_DUPID
    {1613, kRbTimeout},   // XA_RBTIMEOUT
    {1614, kRbDeadlock},  // XA_RBDEADLOCK
    {1568, kOutside},     // transaction settings refused inside a local transaction
};

// Failures that leave no usable connection: the call cannot answer.
bool connection_failure(unsigned int err)
{
  return (err >= 2000 && err < 3000) || err == 1053 || err == 1927;
}

struct Xid {
  long format_id = 0;
  std::string gtrid, bqual;
};

// Reads the DBMS_XA_XID object parameter.  Returns 0, kInval for an XID
// this server cannot take, or 1 for a parameter that is not such an
// object (reply's error set).
int read_xid(const MYSQL_BIND &b, Xid &x, Reply &out)
{
  const auto *obj = static_cast<const st_mysql_complex_bind_object *>(b.buffer);
  const st_mysql_complex_bind_string *a =
      obj ? static_cast<const st_mysql_complex_bind_string *>(obj->header.buffer) : nullptr;
  if (b.buffer_type != MYSQL_TYPE_OBJECT || obj == nullptr || a == nullptr ||
      obj->header.buffer_type != MYSQL_TYPE_OBJECT ||
      obj->length != 3 * sizeof(st_mysql_complex_bind_string)) {
    out.err = CR_UNSUPPORTED_PARAM_TYPE;
    out.err_state = "HY000";
    out.err_msg = "The XID parameter is not a DBMS_XA_XID object";
    return 1;
  }
  for (int i = 0; i < 3; ++i)
    if (a[i].header.is_null || (a[i].header.buffer == nullptr && a[i].length > 0))
      return kInval;
  const char *f = static_cast<const char *>(a[0].header.buffer);
  if (a[0].length == 0 || a[0].length > 10)
    return kInval;
  long v = 0;
  for (unsigned long i = 0; i < a[0].length; ++i) {
    if (f[i] < '0' || f[i] > '9')
      return kInval;  // a negative format id included
    v = v * 10 + (f[i] - '0');
  }
  if (v > kMaxFormatId || a[1].length == 0 || a[1].length > kMaxPart || a[2].length > kMaxPart)
    return kInval;
  x.format_id = v;
  x.gtrid.assign(static_cast<const char *>(a[1].header.buffer), a[1].length);
  x.bqual.assign(a[2].length ? static_cast<const char *>(a[2].header.buffer) : "", a[2].length);
  return 0;
}

long long read_int(const MYSQL_BIND &b)
{
  if (b.buffer == nullptr || (b.is_null && *b.is_null))
    return 0;
  switch (b.buffer_type) {
  case MYSQL_TYPE_TINY:
    return *static_cast<const signed char *>(b.buffer);
  case MYSQL_TYPE_SHORT:
    return *static_cast<const short *>(b.buffer);
  case MYSQL_TYPE_LONGLONG:
    return *static_cast<const long long *>(b.buffer);
  default:
    return *static_cast<const int *>(b.buffer);
  }
}

std::string hex(const std::string &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'";
}

// The XID as the XA statements name it: gtrid, bqual, format id, the
// bytes always as hexadecimal literals so that no byte of them becomes SQL.
std::string xid_sql(const Xid &x)
{
  return hex(x.gtrid) + "," + hex(x.bqual) + "," + std::to_string(x.format_id);
}

// Sends one statement.  Returns 0, or the server's error number (for a
// lost connection the reply's error is set too).
unsigned int send(MYSQL *m, const std::string &q, Reply &out)
{
  trace_query(m, q.data(), static_cast<unsigned long>(q.size()));
  clear_own_error(m);
  settle_connection(m);
  dvb_conn *c = engine(m);
  int rc = dvb_query(c, q.data(), static_cast<unsigned long>(q.size()));
  if (rc == 0)
    if (dvb_res *r = dvb_store_result(c))
      dvb_free_result(r);
  unsigned int err = rc ? dvb_errno(c) : 0;
  if (err != 0 && connection_failure(err)) {
    out.err = err;
    out.err_state = dvb_sqlstate(c);
    out.err_msg = dvb_error(c);
  }
  refresh_state(m);
  return err;
}

// Sends q and sets the reply's code from the outcome.
void answer(MYSQL *m, Call c, const std::string &q, Reply &out)
{
  unsigned int err = send(m, q, out);
  out.code = err ? code_of_server_error(err, dvb_error(engine(m)), c) : kXaOk;
}

// Appends a record to the array value; returns its offset.
size_t put(std::string &blob, const void *rec, size_t size)
{
  size_t at = blob.size();
  blob.append(static_cast<const char *>(rec), size);
  return at;
}

void *as_offset(size_t off) { return reinterpret_cast<void *>(static_cast<uintptr_t>(off)); }

// A prepared branch as XA RECOVER lists it: the format id as its decimal
// text, the gtrid and bqual bytes.
struct Prepared {
  std::string format, gtrid, bqual;
};

// Reads XA RECOVER: the branches prepared on the server.  Returns 0, or
// the server's error number (when the connection failed or nothing came
// back, the reply's error is set too).
unsigned int prepared_branches(MYSQL *m, std::vector<Prepared> &rows, Reply &out)
{
  const std::string q = "XA RECOVER";
  trace_query(m, q.data(), static_cast<unsigned long>(q.size()));
  clear_own_error(m);
  settle_connection(m);
  dvb_conn *c = engine(m);
  dvb_res *r = nullptr;
  if (dvb_query(c, q.data(), static_cast<unsigned long>(q.size())) != 0 ||
      (r = dvb_store_result(c)) == nullptr) {
    unsigned int err = dvb_errno(c);
    refresh_state(m);
    if (err == 0 || connection_failure(err)) {
      out.err = err ? err : CR_UNKNOWN_ERROR;
      out.err_state = err ? dvb_sqlstate(c) : "HY000";
      out.err_msg = err ? dvb_error(c) : "XA RECOVER gave no rows";
    }
    return err ? err : CR_UNKNOWN_ERROR;
  }
  while (char **row = dvb_fetch_row(r)) {
    unsigned long *len = dvb_fetch_lengths(r);
    if (row[0] == nullptr || row[1] == nullptr || row[2] == nullptr || row[3] == nullptr)
      continue;
    unsigned long g = strtoul(row[1], nullptr, 10), bq = strtoul(row[2], nullptr, 10);
    if (g + bq > len[3])
      continue;
    rows.push_back({std::string(row[0], len[0]), std::string(row[3], g),
                    std::string(row[3] + g, bq)});
  }
  dvb_free_result(r);
  refresh_state(m);
  return 0;
}

// Builds the DBMS_XA_XID_ARRAY value of the XIDs in XA RECOVER's rows.
void recover(MYSQL *m, Reply &out)
{
  std::vector<Prepared> rows;
  if (unsigned int err = prepared_branches(m, rows, out)) {
    if (out.err == 0) {
      // The package call itself fails: there is no array to give.
      dvb_conn *c = engine(m);
      out.code = code_of_server_error(err, dvb_error(c), Call::Recover);
      out.err = err;
      out.err_state = dvb_sqlstate(c);
      out.err_msg = dvb_error(c);
    }
    return;
  }

  // Records first (head, elements, attributes), then the bytes they name.
  const size_t n = rows.size();
  const size_t obj = sizeof(st_mysql_complex_bind_object);
  const size_t str = sizeof(st_mysql_complex_bind_string);
  const size_t elems_at = obj, attrs_at = obj + n * obj, bytes_at = attrs_at + n * 3 * str;
  std::string blob(bytes_at, '\0');
  const char array_name[] = "DBMS_XA_XID_ARRAY", xid_name[] = "DBMS_XA_XID";
  size_t array_name_at = put(blob, array_name, sizeof array_name);
  size_t xid_name_at = put(blob, xid_name, sizeof xid_name);

  st_mysql_complex_bind_object head;
  memset(&head, 0, sizeof head);
  head.header.buffer_type = MYSQL_TYPE_ARRAY;
  head.header.buffer = n ? as_offset(elems_at) : nullptr;
  head.type_name = static_cast<char *>(as_offset(array_name_at));
  head.length = n;
  memcpy(&blob[0], &head, sizeof head);
  for (size_t i = 0; i < n; ++i) {
    st_mysql_complex_bind_object e;
    memset(&e, 0, sizeof e);
    e.header.buffer_type = MYSQL_TYPE_OBJECT;
    e.header.buffer = as_offset(attrs_at + i * 3 * str);
    e.type_name = static_cast<char *>(as_offset(xid_name_at));
    e.length = 3 * str;
    memcpy(&blob[elems_at + i * obj], &e, sizeof e);
    const std::string *parts[3] = {&rows[i].format, &rows[i].gtrid, &rows[i].bqual};
    const enum_field_types types[3] = {MYSQL_TYPE_NEWDECIMAL, MYSQL_TYPE_DV_RAW,
                                       MYSQL_TYPE_DV_RAW};
    for (int k = 0; k < 3; ++k) {
      st_mysql_complex_bind_string a;
      memset(&a, 0, sizeof a);
      a.header.buffer_type = types[k];
      a.length = static_cast<unsigned long>(parts[k]->size());
      size_t at = put(blob, parts[k]->data(), parts[k]->size());
      a.header.buffer = parts[k]->empty() ? nullptr : as_offset(at);
      memcpy(&blob[attrs_at + (i * 3 + k) * str], &a, sizeof a);
    }
  }
  out.blob.swap(blob);
}

// idle_start_code()
//   The XA code of an XA START (no JOIN, no RESUME) the server refused
//   because this connection holds an ended (idle) branch.  The server does
//   not say whose: for the XID's own branch the resource manager knows the
//   XID (XAER_DUPID), for another branch the call came in the wrong state
//   (XAER_PROTO).  A resume tells them apart, and is ended again at once so
//   that the branch stays as it was: it succeeds for the XID's own branch
//   only (another XID is unknown to it).
int idle_start_code(MYSQL *m, const std::string &id, Reply &out)
{
  if (send(m, "XA START " + id + " RESUME", out) != 0)
    return kProto;
  return send(m, "XA END " + id, out) == 0 ? kDupId : kRmErr;
}

// one_phase_refused_code()
//   The XA code of an XA COMMIT ... ONE PHASE the server refused as invalid.
//   The server gives that answer for every XID that is not this
//   connection's own unprepared branch, whether the XID is prepared (where
//   a one-phase commit is out of place) or unknown, where the two-phase
//   form answers XAER_NOTA.  The server's list of prepared branches tells
//   them apart.
int one_phase_refused_code(MYSQL *m, const Xid &x, Reply &out)
{
  std::vector<Prepared> rows;
  if (prepared_branches(m, rows, out) != 0)
    return kInval;
  const std::string format = std::to_string(x.format_id);
  for (const Prepared &p : rows)
    if (p.format == format && p.gtrid == x.gtrid && p.bqual == x.bqual)
      return kInval;
  return kNota;
}

}  // namespace

Call recognise(const char *q, unsigned long length)
{
  if (q == nullptr)
    return Call::None;
  for (const auto &t : kTexts)
    if (strlen(t.text) == length && memcmp(t.text, q, length) == 0)
      return t.call;
  return Call::None;
}

unsigned int param_count(Call c)
{
  for (const auto &t : kTexts)
    if (t.call == c)
      return t.params;
  return 0;
}

int code_of_server_error(unsigned int err, const char *msg, Call c)
{
  // A rollback the server reports as "rolled back" did what was asked.
  if (c == Call::Rollback && err == 1402)
    return kXaOk;
  // The wrong-state error names the state; "NON-EXISTING" means that this
  // connection works on no such branch.
  if (err == kErrWrongState && msg != nullptr && strstr(msg, "NON-EXISTING") != nullptr)
    return kNota;
  for (const auto &e : kServerErrors)
    if (e.err == err)
      return e.code;
  return kRmErr;
}

void run(MYSQL *m, Call c, const MYSQL_BIND *params, unsigned long n, Reply &out)
{
  out = Reply();
  if (n < param_count(c) || (n > 0 && params == nullptr)) {
    out.err = CR_PARAMS_NOT_BOUND;
    out.err_state = "07002";
    out.err_msg = "No data supplied for parameters in prepared statement";
    return;
  }
  if (c == Call::Recover)
    return recover(m, out);
  if (c == Call::SetTimeout) {
    // The server keeps no timeout per branch; its idle-transaction timeout
    // ends (with the session) a transaction left inactive that long, which
    // rolls back an active or ended branch and keeps a prepared one.
    long long s = read_int(params[0]);
    s = s < 0 ? 0 : (s > kMaxIdleTimeout ? kMaxIdleTimeout : s);
    return answer(m, c, "SET SESSION idle_transaction_timeout = " + std::to_string(s), out);
  }
  Xid x;
  int rc = read_xid(params[0], x, out);
  if (rc != 0) {
    out.code = rc == 1 ? 0 : rc;
    return;
  }
  const std::string id = xid_sql(x);
  switch (c) {
  case Call::Start: {
    unsigned long f = static_cast<unsigned long>(read_int(params[1])) & 0xFFFFFFFFul;
    if (f & ~(kTmResume | kTmJoin | kTmNoWait | kLoose | kReadOnly | kSerializable)) {
      out.code = kInval;
      return;
    }
    if (!(f & (kTmResume | kTmJoin)) && (f & (kReadOnly | kSerializable))) {
      // Characteristics of the next transaction: the branch about to start.
      std::string set = "SET TRANSACTION ";
      if (f & kSerializable)
        set += "ISOLATION LEVEL SERIALIZABLE";
      if (f & kReadOnly)
        set += (f & kSerializable) ? ", READ ONLY" : "READ ONLY";
      unsigned int err = send(m, set, out);
      if (err != 0) {
        out.code = code_of_server_error(err, dvb_error(engine(m)), c);
        return;
      }
    }
    std::string q = "XA START " + id;
    if (f & kTmJoin)
      q += " JOIN";
    else if (f & kTmResume)
      q += " RESUME";
    unsigned int err = send(m, q, out);
    const char *msg = dvb_error(engine(m));
    out.code = err ? code_of_server_error(err, msg, c) : kXaOk;
    if (err == kErrWrongState && out.err == 0 && !(f & (kTmResume | kTmJoin)) &&
        strstr(msg, "IDLE") != nullptr)
      out.code = idle_start_code(m, id, out);
    return;
  }
  case Call::End: {
    unsigned long f = static_cast<unsigned long>(read_int(params[1])) & 0xFFFFFFFFul;
    if (f & ~(kTmSuccess | kTmFail | kTmSuspend | kTmMigrate)) {
      out.code = kInval;
      return;
    }
    std::string q = "XA END " + id;
    if (f & kTmSuspend)
      q += (f & kTmMigrate) ? " SUSPEND FOR MIGRATE" : " SUSPEND";
    return answer(m, c, q, out);
  }
  case Call::Commit: {
    const bool one_phase = read_int(params[1]) != 0;
    unsigned int err = send(m, "XA COMMIT " + id + (one_phase ? " ONE PHASE" : ""), out);
    out.code = err ? code_of_server_error(err, dvb_error(engine(m)), c) : kXaOk;
    if (one_phase && err == kErrInval && out.err == 0)
      out.code = one_phase_refused_code(m, x, out);
    return;
  }
  case Call::Rollback:
    return answer(m, c, "XA ROLLBACK " + id, out);
  case Call::Prepare:
    return answer(m, c, "XA PREPARE " + id, out);
  default:
    out.code = kInval;
    return;
  }
}

}  // namespace xa
}  // namespace dvclnt
