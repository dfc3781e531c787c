// OUT and IN OUT parameters of PL/SQL blocks and CALL statements (see
// oci_plsql_out.h).
#include "statements/oci_plsql_out.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "mysql.h"
#include "statements/oci_bind.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "statements/oci_array_bind.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "objects/oci_object.h"
#include "statements/oci_piece.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"

namespace dvoci {
namespace plout {
namespace {

// This server has no binding of PL/SQL tables by name.
constexpr bool kPlArrayBindByName = false;

// One escaped string literal for the connection.
bool literal(MYSQL *mysql, const char *text, std::string *out)
{
  const size_t n = strlen(text);
  std::string buf(n * 2 + 1, '\0');
  unsigned long len = mysql_real_escape_string(mysql, &buf[0], text, n);
  if (len == static_cast<unsigned long>(-1))
    return false;
  out->append("'").append(buf.data(), len).append("'");
  return true;
}

bool plarray_named_twice(OCIStmt &s, const OCIBind &b, ub4 p)
{
  return !kPlArrayBindByName && b.var_info.curelep != nullptr && OCIPLArrayBindTheSameName(&s, p);
}

// take_mode()
//   Records the parameter mode m of the bind at position p (0-based).  *out:
//   whether the bind takes OUT values (OUT or IN OUT).  Returns: 0; -1
//   (602) for an OUT PL/SQL table bound under several names.
sword take_mode(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p, OCITypeParamMode m, bool *out)
{
  b.var_info.param_mode = m;
  *out = m != OCI_TYPEPARAM_IN;
  if (!*out)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_DEBUG, "In PL params, position %d is OUT/INOUT", (int)p);
  if (plarray_named_twice(s, b, p))
    return dvci_error_internal(
        errhp, "position %d is plarray, and use multiple names to bind the same plarray", (int)p);
  return OCI_SUCCESS;
}

// Element `row` of one of a bind's arrays laid `skip` bytes apart.
template <class T> T *element(T *base, ub4 row, ub4 skip)
{
  if (base == nullptr || row == 0)
    return base;
  return reinterpret_cast<T *>(reinterpret_cast<ub1 *>(base) + static_cast<size_t>(row) * skip);
}

// Defines bind b as the OUT value at define position pos, with the bind's
// element distances.  with_rowoff: the value, indicator and length
// addresses move to element rowoff, so that the value of the row executed
// first lands in that row's slots.  A PL/SQL table's arrays hold its
// elements, not rows of an execution (such a bind is refused with a row
// offset before anything is sent), and its count is one ub4: they stay.
sword define_out(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 pos, ub4 rowoff, bool with_rowoff,
                 ub4 p, const char *by_pos_failure)
{
  OCIBindVarInfo &vi = b.var_info;
  const ub4 row = with_rowoff && vi.curelep == nullptr ? rowoff : 0;
  const ub4 plain_alskip = vi.alen_size == 4 ? 4 : 2;
  void *value = element(vi.valuep, row, b.pvskip);
  void *ind = element(vi.indp, row, b.indskip);
  if (ind == nullptr && s.cached_err_msg != nullptr && rowoff < s.max_cached_len)
    ind = &s.cached_err_msg[rowoff].ind_flag;
  ub2 *alenp = element(vi.alenp, row, b.alskip ? b.alskip : plain_alskip);
  ub2 *rcode = reinterpret_cast<ub2 *>(vi.curelep);
  OCIDefine *d = nullptr;
  sword rc;
  if (vi.dty == SQLT_NTY) {
    rc = bind::define_locked(
        s, errhp, pos, bind::define_args(nullptr, 0, vi.dty, ind, nullptr, 2, rcode, OCI_DEFAULT),
        &d);
    if (rc != OCI_SUCCESS)
      return dvci_error_internal(errhp, by_pos_failure, (int)p);
    const DVCIObjectInfo *oi = b.object_info;
    if (oi != nullptr && oi->tdo != nullptr && oi->pgvpp != nullptr) {
      // The instance and null structure of the executed row are those
      // entries of the bind's pointer arrays.
      HandleLock lock(d);
      rc = object::define_object(*d, errhp, oi->tdo, oi->pgvpp + row, oi->pvszsp,
                                 oi->indpp != nullptr ? oi->indpp + row : nullptr, oi->indszp);
      if (rc != OCI_SUCCESS) {
        dvci_error_internal(errhp, "handle pl out param error in OCIDefineObject, pos:%d", (int)p);
        return rc;
      }
    }
    return OCI_SUCCESS;
  }
  rc = bind::define_locked(s, errhp, pos,
                           bind::define_args(value, vi.value_sz, vi.dty, ind, alenp,
                                             vi.alen_size == 4 ? 4 : 2, rcode, OCI_DEFAULT),
                           &d);
  if (rc != OCI_SUCCESS) {
    dvci_error_internal(errhp, by_pos_failure, (int)p);
    return rc;
  }
  // The OUT value is text of the bind's own encoding (a bind may carry
  // UTF-16 by its character set id in any environment).
  if (d->utf16 != b.utf16) {
    d->utf16 = b.utf16;
    d->conv = nullptr;
  }
  // A PL/SQL table: the fetch stores the element count (32 bits) through
  // the return-code pointer and fills at most maxarr_len elements.
  d->plarray_curelep = vi.curelep;
  d->plarray_max = vi.curelep != nullptr ? vi.maxarr_len : 0;
  // A bind laid out as an array of structures: the define takes the
  // bind's own distances, so indicators, lengths and return codes land in
  // the structures they belong to.
  if (b.pvskip != static_cast<ub4>(vi.value_sz) || b.indskip != sizeof(sb2) ||
      b.alskip != plain_alskip || b.rcskip != sizeof(ub2)) {
    HandleLock lock(d);
    bind::define_array_of_struct(*d, b.pvskip, b.indskip, b.alskip, b.rcskip);
  }
  return OCI_SUCCESS;
}

OCITypeParamMode mode_of(enum DvClientRoutineParamInOut dir)
{
  if (dir == DVCLIENT_SP_PARAM_OUT)
    return OCI_TYPEPARAM_OUT;
  if (dir == DVCLIENT_SP_PARAM_INOUT)
    return OCI_TYPEPARAM_INOUT;
  return OCI_TYPEPARAM_IN;
}

OCITypeParamMode mode_of(const char *in_out)
{
  if (in_out != nullptr && strcmp(in_out, "OUT") == 0)
    return OCI_TYPEPARAM_OUT;
  if (in_out != nullptr && strcmp(in_out, "INOUT") == 0)
    return OCI_TYPEPARAM_INOUT;
  return OCI_TYPEPARAM_IN;
}

OCIBind *bind_at(OCIStmt &s, ub4 p) { return s.binds.set_at(p); }

// The bind position of placeholder k (from 0, in the text's order): its
// own, or, when nothing is bound there, the first of its name's, which a
// bind by name takes for every occurrence in a call.
ub4 bind_of_placeholder(OCIStmt &s, ub4 k)
{
  if (k >= s.place_holders_count || bind_at(s, k) != nullptr || s.place_holders == nullptr)
    return k;
  for (ub4 i = 0; i < k; ++i)
    if (strcmp(s.place_holders[i], s.place_holders[k]) == 0)
      return i;
  return k;
}

// How an OUT value reaches its bind.
enum class OutRoad {
  define,    // a define over the bind's own buffers (fetched with the row)
  callback,  // the buffers the bind's out-callback hands out
  none,      // a callback bind without out-callback: the value has no buffer
};

// A data-at-execute bind with callbacks takes its OUT value through its
// out-callback.  Without one, a handle or descriptor its in-callback
// handed out (kept in the bind's cache, which the bind's value points at)
// receives the value as an ordinary bind's would; other values have
// nowhere to go.
OutRoad out_road(const OCIBind &b)
{
  const OCIBindVarInfo &vi = b.var_info;
  if (!(vi.mode & OCI_DATA_AT_EXEC) || b.dynamic_info == nullptr)
    return OutRoad::define;
  if (b.dynamic_info->ocbfp != nullptr)
    return OutRoad::callback;
  return piece::is_reference(vi.dty) && vi.valuep != nullptr ? OutRoad::define : OutRoad::none;
}

}  // namespace

bool argument_query(MYSQL *mysql, int parts, const char *owner, const char *pkg,
                    const char *proc, std::string *sql)
{
  sql->assign("SELECT in_out FROM all_arguments WHERE OBJECT_NAME=");
  if (!literal(mysql, proc, sql))
    return false;
  sql->append(" AND (OVERLOAD IS NULL OR OVERLOAD=1) AND position<>0 AND ");
  if (parts == 3) {
    sql->append("OWNER=");
    if (!literal(mysql, owner, sql))
      return false;
    sql->append(" AND PACKAGE_NAME=");
    if (!literal(mysql, pkg, sql))
      return false;
  } else if (parts == 2) {
    std::string lit;
    if (!literal(mysql, pkg, &lit))
      return false;
    sql->append("(OWNER=").append(lit).append(" OR PACKAGE_NAME=").append(lit).append(")");
  } else {
    sql->append("OWNER=SYS_CONTEXT('USERENV','CURRENT_SCHEMA')");
  }
  sql->append(" ORDER BY POSITION");
  return true;
}

namespace {

// What one OUT element (one row of one OUT define) held before the fetch.
struct Saved {
  ub1 *value = nullptr;
  std::vector<ub1> bytes;
  OCIDataHandle *desc = nullptr;  // a date, timestamp or rowid descriptor the value points at
  ub4 desc_length = 0;
  std::vector<char> desc_bytes;
  sb2 *ind = nullptr;
  sb2 ind_v = 0;
  void *alen = nullptr;
  ub1 alen_size = 2;
  ub4 alen_v = 0;
  ub2 *rcode = nullptr;
  ub2 rcode_v = 0;

  void restore() const
  {
    if (value != nullptr)
      memcpy(value, bytes.data(), bytes.size());
    if (desc != nullptr && desc->buffer != nullptr && desc->buffer_length >= desc_bytes.size()) {
      memcpy(desc->buffer, desc_bytes.data(), desc_bytes.size());
      desc->data_length = desc_length;
    }
    if (ind != nullptr)
      *ind = ind_v;
    if (alen != nullptr) {
      if (alen_size == 4)
        *static_cast<ub4 *>(alen) = alen_v;
      else
        *static_cast<ub2 *>(alen) = static_cast<ub2>(alen_v);
    }
    if (rcode != nullptr)
      *rcode = rcode_v;
  }
};

// One OUT define: its position, its elements as they were, and the
// indicator array lent to it for the fetch when the bind has none.
struct OutColumn {
  ub4 pos = 0;
  OCIDefine *d = nullptr;
  std::vector<Saved> rows;
  std::vector<sb2> lent_ind;
  bool hidden = false;
};

template <class T>
T *at_row(void *base, ub4 row, ub4 skip, size_t natural)
{
  if (base == nullptr)
    return nullptr;
  return reinterpret_cast<T *>(static_cast<ub1 *>(base) +
                               static_cast<size_t>(row) * (skip != 0 ? skip : natural));
}

bool is_value_descriptor(ub1 type)
{
  return type == OCI_DTYPE_ROWID || type == OCI_DTYPE_DATE || type == OCI_DTYPE_TIMESTAMP ||
         type == OCI_DTYPE_TIMESTAMP_TZ || type == OCI_DTYPE_TIMESTAMP_LTZ;
}

Saved save(OCIDefine &d, ub4 row)
{
  OCIDefineVarInfo &vi = d.var_info;
  Saved k;
  if (vi.valuep != nullptr && vi.value_sz > 0 && (vi.mode & OCI_IOV) == 0) {
    k.value = at_row<ub1>(vi.valuep, row, vi.pvskip, static_cast<size_t>(vi.value_sz));
    k.bytes.assign(k.value, k.value + vi.value_sz);
    if (static_cast<size_t>(vi.value_sz) == sizeof(void *)) {
      void *p = nullptr;
      memcpy(&p, k.value, sizeof p);
      if (p != nullptr && is_value_descriptor(live_descriptor_type(p))) {
        k.desc = static_cast<OCIDataHandle *>(p);
        k.desc_length = k.desc->data_length;
        if (k.desc->buffer != nullptr)
          k.desc_bytes.assign(k.desc->buffer, k.desc->buffer + k.desc->buffer_length);
      }
    }
  }
  k.ind = at_row<sb2>(vi.indp, row, vi.indskip, sizeof(sb2));
  if (k.ind != nullptr)
    k.ind_v = *k.ind;
  k.alen_size = vi.rlen_size == 4 ? 4 : 2;
  k.alen = at_row<void>(vi.rlenp, row, vi.rlskip, k.alen_size);
  if (k.alen != nullptr)
    k.alen_v = k.alen_size == 4 ? *static_cast<ub4 *>(k.alen) : *static_cast<ub2 *>(k.alen);
  k.rcode = at_row<ub2>(vi.rcodep, row, vi.rcskip, sizeof(ub2));
  if (k.rcode != nullptr)
    k.rcode_v = *k.rcode;
  return k;
}

// An OUT value that is not fetched into a define: its bind, its define
// position, and whether a define left at that position was hidden from
// the fetch.
struct CallbackColumn {
  ub4 pos = 0;
  OCIBind *bind = nullptr;
  OutRoad road = OutRoad::none;
  bool hidden = false;
};

// deliver_callbacks()
//   The OUT values of callback binds, row by row of the OUT result (rows
//   0 to nrows - 1): each value is read whole and handed to its bind's
//   out-callback (piece::deliver_out(), row r as iteration r, index 0).
//   A value the block left alone is not handed out.
//   Returns: 0, or -1 (recorded).
sword deliver_callbacks(OCIStmt &s, OCIError *errhp, ub4 nrows,
                        const std::vector<CallbackColumn> &cbs)
{
  MYSQL_STMT *st = s.stmt;
  const unsigned int n = mysql_stmt_field_count(st);
  MYSQL_RES *meta = mysql_stmt_result_metadata(st);
  const MYSQL_FIELD *fields = meta != nullptr ? mysql_fetch_fields(meta) : nullptr;
  std::vector<MYSQL_BIND> binds(n);
  std::vector<piece::OutCell> cells(cbs.size());
  // The columns handed to callbacks in row r.
  auto handed = [&](const CallbackColumn &c, ub4 r) {
    return c.road == OutRoad::callback && c.pos <= n && !dvclnt_stmt_out_kept(st, r, c.pos - 1);
  };
  sword rc = OCI_SUCCESS;
  for (ub4 r = 0; r < nrows && rc == OCI_SUCCESS && fields != nullptr; ++r) {
    if (std::none_of(cbs.begin(), cbs.end(), [&](const CallbackColumn &c) { return handed(c, r); }))
      continue;
    for (MYSQL_BIND &b : binds) {
      b = MYSQL_BIND();
      b.buffer_type = MYSQL_TYPE_NULL;
    }
    for (size_t k = 0; k < cbs.size(); ++k)
      if (handed(cbs[k], r))
        cells[k].describe(binds[cbs[k].pos - 1], fields[cbs[k].pos - 1].type);
    mysql_stmt_data_seek(st, r);
    if (mysql_stmt_bind_result(st, binds.data()) != 0) {
      rc = exec::stmt_error(errhp, st);
      break;
    }
    const int f = mysql_stmt_fetch(st);
    if (f == MYSQL_NO_DATA)
      break;
    if (f != 0 && f != MYSQL_DATA_TRUNCATED) {
      rc = mysql_stmt_errno(st) != 0
               ? exec::stmt_error(errhp, st)
               : dvci_error_internal(errhp, "the OUT values of row %u could not be read", r);
      break;
    }
    for (size_t k = 0; k < cbs.size() && rc == OCI_SUCCESS; ++k) {
      if (!handed(cbs[k], r))
        continue;
      const unsigned int col = cbs[k].pos - 1;
      if (cells[k].read(st, binds[col], col) != 0)
        rc = exec::stmt_error(errhp, st);
      else
        rc = piece::deliver_out(s, errhp, *cbs[k].bind, r, 0, cells[k].value(), true);
    }
  }
  // The statement keeps no result binds of ours.
  mysql_stmt_bind_result(st, nullptr);
  mysql_free_result(meta);
  return rc;
}

}  // namespace

sword deliver(OCIStmt &s, OCIError *errhp, ub4 nrows, const std::function<sword()> &fetch)
{
  // The result may have other columns than at the last execution (an
  // array's per-iteration fields, another type for a block's variable).
  if (s.mysql_result != nullptr) {
    mysql_free_result(s.mysql_result);
    s.mysql_result = nullptr;
  }
  s.mysql_field_count = 0;
  s.isHandleInfo = 0;
  sword rc = GetMysqlResult(&s, errhp);
  if (rc != OCI_SUCCESS)
    return rc;
  std::vector<OutColumn> cols;
  std::vector<CallbackColumn> cbs;
  bool need_fetch = s.stmt->has_added_user_fields != 0;
  ub4 next = s.stmt->has_added_user_fields ? 3 : 1;
  for (ub4 p = 0; p < s.bind_var_size; ++p) {
    OCIBind *b = bind_at(s, p);
    if (b == nullptr || b->var_info.param_mode == OCI_TYPEPARAM_IN)
      continue;
    const ub4 pos = next++;
    const OutRoad road = out_road(*b);
    if (road != OutRoad::define) {
      // Not fetched: a define left at its position (by an earlier bind)
      // is kept out of the fetch.
      CallbackColumn c;
      c.pos = pos;
      c.bind = b;
      c.road = road;
      c.hidden = s.defines.set_at(pos) != nullptr;
      if (c.hidden)
        s.defines.unmark(pos);
      cbs.push_back(c);
      continue;
    }
    need_fetch = true;
    OCIDefine *d = s.defines.set_at(pos);
    if (d == nullptr || b->var_info.curelep != nullptr || b->var_info.dty == SQLT_NTY)
      continue;  // PL/SQL tables and objects fill their own records
    OutColumn c;
    c.pos = pos;
    c.d = d;
    for (ub4 r = 0; r < nrows; ++r)
      c.rows.push_back(save(*c.d, r));
    cols.push_back(std::move(c));
  }
  MYSQL_STMT *st = s.stmt;
  for (OutColumn &c : cols) {
    OCIDefineVarInfo &vi = c.d->var_info;
    if (vi.indp == nullptr) {
      c.lent_ind.assign(nrows, 0);
      vi.indp = c.lent_ind.data();
      vi.indskip = sizeof(sb2);
    }
    // A single row: the column of a bind the block left alone is not
    // converted at all (its value is not the block's).
    if (nrows == 1 && dvclnt_stmt_out_kept(st, 0, c.pos - 1)) {
      c.hidden = true;
      s.defines.unmark(c.pos);
    }
  }
  rc = need_fetch ? fetch() : OCI_SUCCESS;
  for (const CallbackColumn &c : cbs)
    if (c.hidden)
      s.defines.mark(c.pos);
  for (OutColumn &c : cols) {
    if (c.hidden)
      s.defines.mark(c.pos);
    if (!c.lent_ind.empty()) {
      c.d->var_info.indp = nullptr;
      c.d->var_info.indskip = sizeof(sb2);
    }
  }
  auto restore_all = [&]() {
    for (const OutColumn &c : cols)
      for (const Saved &k : c.rows)
        k.restore();
  };
  if (rc == OCI_ERROR) {
    restore_all();
    if (errhp != nullptr && errhp->err_code == 1406)
      dvci_error_ora(errhp, 6502,
                     "PL/SQL: numeric or value error: character string buffer too small");
    return OCI_ERROR;
  }
  for (const OutColumn &c : cols) {
    for (ub4 r = 0; r < nrows && r < c.rows.size(); ++r) {
      if (c.hidden || dvclnt_stmt_out_kept(st, r, c.pos - 1)) {
        c.rows[r].restore();
      } else if (!c.lent_ind.empty() && c.lent_ind[r] == -1) {
        // A NULL for a bind without indicator.
        restore_all();
        DVCI_LOG(LOG_LEVEL_ERROR, "PL OUT value is NULL, but the bind has no indicator");
        return dvci_error_ora(errhp, 1405, "fetched column value is NULL");
      }
    }
  }
  if (!cbs.empty()) {
    sword crc = deliver_callbacks(s, errhp, nrows, cbs);
    if (crc != OCI_SUCCESS) {
      restore_all();
      return crc;
    }
  }
  return rc;
}

void undo(OCIStmt &s)
{
  if (s.stmt != nullptr && dvclnt_stmt_undo(s.stmt) != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "the failed statement's work could not be undone: %s",
             log_mask(mysql_stmt_error(s.stmt)).c_str());
}

}  // namespace plout
}  // namespace dvoci

using namespace dvoci::plout;

extern "C" int OCIPLArrayBindTheSameName(OCIStmt *stmtp, ub4 pos)
{
  if (stmtp == nullptr || pos >= stmtp->bind_var_size || stmtp->place_holders == nullptr ||
      pos >= stmtp->place_holders_size || stmtp->bindmap == nullptr)
    return 0;
  OCIStmt &s = *stmtp;
  dvoci::HandleLock lock(&s.map_mtx, dvoci::threaded(&s));
  auto *first = static_cast<list_entry_t *>(s.bindmap->get(s.bindmap, s.place_holders[pos]));
  return first != nullptr && first->next != first ? 1 : 0;
}

sword dvoci::plout::out_params_from_result(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff)
{
  OCIStmt &s = *stmtp;
  MYSQL_RES *meta = mysql_stmt_param_metadata(s.stmt);
  if (meta == nullptr)
    return dvci_error_internal(errhp, "handle pl out param error in mysql_stmt_param_metadata");
  MYSQL_FIELD *params = mysql_fetch_params(meta);
  if (params == nullptr) {
    mysql_free_result(meta);
    return dvci_error_internal(errhp, "handle pl out param error in mysql_fetch_params");
  }
  sword rc = dvoci::arraybind::define_inter_fields(s, errhp, rowoff);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "handle defineByPos for inter field:%d", (int)rc);
    mysql_free_result(meta);
    return rc;
  }
  const unsigned nparams = mysql_num_fields(meta);
  ub4 next = s.stmt->has_added_user_fields ? 3 : 1;
  for (ub4 p = 0; p < s.bind_var_size && rc == OCI_SUCCESS; ++p) {
    OCIBind *b = bind_at(s, p);
    if (b == nullptr)
      continue;
    const OCITypeParamMode m =
        p < nparams ? mode_of(params[p].dv_routine_param_inout) : OCI_TYPEPARAM_IN;
    bool out = false;
    if ((rc = take_mode(s, errhp, *b, p, m, &out)) != OCI_SUCCESS || !out)
      continue;
    if (out_road(*b) != OutRoad::define) {
      ++next;  // delivered by deliver(), not by a define
      continue;
    }
    rc = define_out(s, errhp, *b, next++, rowoff, true, p,
                    "handle pl out param error in OCIDefineByPos, pos:%d");
  }
  mysql_free_result(meta);
  return rc;
}

extern "C" sword OCIStmtGetPLOutParamFromResult(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff)
{
  return dvoci::plout::out_params_from_result(stmtp, errhp, rowoff);
}

sword dvoci::plout::out_params_of_call(OCIStmt *stmtp, OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIStmtGetPlOutParam with param stmtp %p",
           (void *)stmtp);
  OCIStmt &s = *stmtp;
  // The routine as the dictionary names it: a quoted part as spelt, an
  // unquoted one upper-cased.  Each part enters the query as a string
  // literal (argument_query), never as text of the statement.
  std::vector<std::string> parts;
  if (s.sql_stmt == nullptr ||
      !dvoci::sqlscan::call_routine_parts(reinterpret_cast<const char *>(s.sql_stmt), &parts)) {
    // Without the procedure's name its OUT parameters cannot be known, and
    // their values would be dropped without a word: refuse instead.
    DVCI_LOG(LOG_LEVEL_ERROR, "get ProcName error ,check Sql syntax");
    return dvci_error_internal(errhp,
                               "get ProcName error, check Sql syntax: no procedure name in the "
                               "CALL text, its OUT parameters cannot be returned");
  }
  const size_t n = parts.size();
  const std::string &proc = parts[n - 1];
  const std::string pkg = n >= 2 ? parts[n - 2] : std::string();
  const std::string owner = n == 3 ? parts[0] : std::string();
  std::string sql;
  if (!argument_query(s.mysql, (int)n, owner.c_str(), pkg.c_str(), proc.c_str(), &sql))
    return dvci_error_internal(errhp, "OCIStmtGetPlOutParam could not escape a name");
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtGetPlOutParam getPlMetaSql is %s", sql.c_str());
  if (mysql_query(s.mysql, sql.c_str()) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mysql query error in OCIStmtGetPlOutParam , error is %s",
             mysql_error(s.mysql));
    return dvci_error_from_mysql(errhp, s.mysql);
  }
  MYSQL_RES *res = mysql_store_result(s.mysql);
  if (res == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "PLRES is NULL");
    return dvci_error_from_mysql(errhp, s.mysql);
  }
  const my_ulonglong rows = mysql_num_rows(res);
  // The routine's arguments as the call passes them: literals and
  // expressions stand among the placeholders, so argument i is the bind
  // whose placeholder makes up that argument alone, if any.  A text whose
  // arguments cannot be told apart is taken as one placeholder per
  // argument.
  std::vector<int> args;
  ub4 marks = 0;
  const bool split =
      dvoci::sqlscan::call_argument_placeholders(reinterpret_cast<const char *>(s.sql_stmt),
                                                 s.sql_stmt_len, &args, &marks) &&
      marks == s.place_holders_count;
  const my_ulonglong given = split ? args.size() : s.bind_var_count;
  sword rc = OCI_SUCCESS;
  if (rows == 0) {
    rc = dvci_error_internal(errhp, "num_params is zero");
  } else if (rows > given) {
    rc = dvci_error_internal(
        errhp, "num_param is greater than bind_var_count, num_params:%d, bind_var_count:%d",
        (int)rows, (int)s.bind_var_count);
  }
  // The direction of each bind position: written when it is an OUT or IN
  // OUT argument, read when it is an IN or IN OUT one or stands in an
  // expression.
  std::vector<ub1> read(s.bind_var_size, 0), written(s.bind_var_size, 0);
  std::vector<ub1> whole(marks, 0);  // placeholders that are an argument alone
  for (int k : args)
    if (k >= 0 && static_cast<ub4>(k) < marks)
      whole[k] = 1;
  for (ub4 k = 0; split && k < marks; ++k) {
    const ub4 p = bind_of_placeholder(s, k);
    if (!whole[k] && p < read.size())
      read[p] = 1;
  }
  for (ub4 a = 0; rc == OCI_SUCCESS && a < rows; ++a) {
    MYSQL_ROW row = mysql_fetch_row(res);
    if (row == nullptr) {
      rc = dvci_error_internal(errhp, "ROW is NULL");
      break;
    }
    const ub4 p = !split ? a : args[a] >= 0 ? bind_of_placeholder(s, (ub4)args[a]) : ~ub4(0);
    if (p >= read.size())
      continue;
    const OCITypeParamMode m = mode_of(row[0]);
    read[p] |= m != OCI_TYPEPARAM_OUT ? 1 : 0;
    written[p] |= m != OCI_TYPEPARAM_IN ? 1 : 0;
  }
  std::vector<OCITypeParamMode> modes(s.bind_var_size, OCI_TYPEPARAM_IN);
  for (ub4 p = 0; p < modes.size(); ++p)
    if (written[p])
      modes[p] = read[p] ? OCI_TYPEPARAM_INOUT : OCI_TYPEPARAM_OUT;
  ub4 next = 1;
  for (ub4 p = 0; rc == OCI_SUCCESS && p < modes.size(); ++p) {
    OCIBind *b = bind_at(s, p);
    if (b == nullptr)
      continue;
    bool out = false;
    if ((rc = take_mode(s, errhp, *b, p, modes[p], &out)) != OCI_SUCCESS || !out)
      continue;
    rc = define_out(s, errhp, *b, next++, 0, false, p,
                    "OCIStmtGetPlOutParam error in OCIDefineByPos");
  }
  mysql_free_result(res);
  return rc;
}

extern "C" sword OCIStmtGetPLOutParam(OCIStmt *stmtp, OCIError *errhp)
{
  return dvoci::plout::out_params_of_call(stmtp, errhp);
}
