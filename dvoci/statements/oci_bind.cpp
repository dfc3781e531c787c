// Binds and defines: OCIBindByPos, OCIBindByName, OCIDefineByPos and their
// "2" forms, the array-of-struct skips and OCIStmtGetBindInfo.
//
// A bind or define handle is allocated under the statement's environment,
// taken off the environment's child list at once and kept in the
// statement's slot (binds by 0-based bind position, defines by column
// position).  From then on the statement owns it: a re-prepare resets it
// and leaves it in its slot for reuse, the statement release frees it.
#include "statements/oci_bind.h"

#include <string.h>
#include <strings.h>

#include <vector>

#include "mysql.h"
#include "core/oci_api.h"
#include "statements/oci_bind_table.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"
#include "statements/oci_utf16_data.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace bind {

OutInput::OutInput(const OCIStmt &s, const OCIBind &b, OCIError *errhp) : s_(s), b_(b)
{
  const ub1 t = s.oci_stmt_type;
  if (errhp == nullptr || (t != DVCI_STMT_BEGIN && t != DVCI_STMT_DECLARE && t != DVCI_STMT_CALL &&
                           b.var_info.param_mode != OCI_TYPEPARAM_OUT))
    return;
  err_ = errhp;
  code_ = errhp->err_code;
  message_ = errhp->err_message;
}

bool OutInput::forgive() noexcept
{
  if (err_ == nullptr)
    return false;
  bool out = b_.var_info.param_mode == OCI_TYPEPARAM_OUT;
  const ub4 p = b_.var_info.position - 1;
  if (!out && b_.var_info.param_mode == OCI_TYPEPARAM_IN && s_.stmt != nullptr) {
    // Not known yet (the prepare-execute road learns the directions from
    // an execution): asked for now, on this failing path only.
    if (MYSQL_RES *meta = mysql_stmt_param_metadata(s_.stmt)) {
      MYSQL_FIELD *params = mysql_fetch_params(meta);
      out = params != nullptr && p < mysql_num_fields(meta) &&
            params[p].dv_routine_param_inout == DVCLIENT_SP_PARAM_OUT;
      mysql_free_result(meta);
    }
  }
  if (!out)
    return false;
  err_->err_code = code_;
  const size_t n =
      message_.size() < sizeof err_->err_message ? message_.size() : sizeof err_->err_message - 1;
  memcpy(err_->err_message, message_.data(), n);
  err_->err_message[n] = '\0';
  return true;
}

namespace {

bool is_block(ub1 type) { return type == DVCI_STMT_BEGIN || type == DVCI_STMT_DECLARE; }

// A bind name as the caller gave it, recorded on binds made by name.
struct Name {
  const OraText *text;
  size_t len;
};

void free_scratch(void *&p, ub4 &len) noexcept
{
  if (p != nullptr)
    dvci_free(p);
  p = nullptr;
  len = 0;
}

sword unsupported_size(OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s-03115: unsupported network datatype or representation",
           dvci_ora_prefix());
  return dvci_error_ora(errhp, 3115, "unsupported network datatype or representation\n");
}

// check_size()
//   The value size of a bind: negative sizes give 02005; a size the 32-bit
//   road cannot carry (the "2" calls), a size below what its type reads
//   (0 leaves the size to the type) and a size other than the only one
//   its type takes (binary float / double) give 03115; the sizes are the
//   bind table's.
//   Returns: OCI_SUCCESS or OCI_ERROR.
sword check_size(OCIError *errhp, const Args &a)
{
  if (a.given_sz < 0) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "implicit (%d) length not valid for this bind or define datatype, value_sz:%lld",
             -1, (long long)a.given_sz);
    return dvci_error_set(errhp, 2005,
                          "implicit (%d) length not valid for this bind or define datatype", -1);
  }
  if (a.given_sz > SB4MAXVAL) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bind value_sz %lld is above %d", (long long)a.given_sz,
             (int)SB4MAXVAL);
    return unsupported_size(errhp);
  }
  const DVCIBindType *t = bindtab::find(a.dty);
  const sb4 least = t != nullptr ? t->least_size : 0;
  if (a.value_sz != 0 && a.value_sz < least) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bind value_sz %d is below %d for type %u", (int)a.value_sz,
             (int)least, (unsigned)a.dty);
    return unsupported_size(errhp);
  }
  if (a.value_sz != 0 && t != nullptr && t->exact_size != 0 && a.value_sz != t->exact_size)
    return unsupported_size(errhp);
  return OCI_SUCCESS;
}

// Allocates a bind or define handle under the statement's environment and
// takes it off the environment's list.
template <class H>
sword take_handle(OCIStmt &s, H **out, sword (*alloc)(const void *, void **, size_t, void **))
{
  void *h = nullptr;
  sword st = alloc(s.p_env, &h, 0, nullptr);
  if (st != OCI_SUCCESS || h == nullptr)
    return st != OCI_SUCCESS ? st : OCI_ERROR;
  unlink_from_owner(static_cast<OCIHandle *>(h));
  *out = static_cast<H *>(h);
  return OCI_SUCCESS;
}

// bind_slot()
//   Binds 0-based slot `slot` with `a`: reuses the bound handle (scratch
//   dropped when the type changes, or for a bind by name when a current-
//   element pointer is given), else a handle kept in the slot, else a new
//   one; then records the settings.
sword bind_slot(OCIStmt &s, OCIError *errhp, ub4 slot, const Args &a, const Name *name,
                const char *fn, OCIBind **out)
{
  OCIBind *b = s.binds.at(slot);
  if (b != nullptr && s.binds.is_set(slot)) {
    if (b->var_info.dty != a.dty || (name != nullptr && a.curelep != nullptr))
      free_scratch(b->var_info.tmp_valuep, b->var_info.tmp_value_len);
  } else {
    if (b == nullptr) {
      sword st = take_handle(s, &b, OCIBindHandleAlloc);
      if (st != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCIHandleAlloc", fn);
        return dvci_error_set(errhp, st, "%s error with OCIHandleAlloc", fn);
      }
      if (!s.binds.put(s.p_env, slot, b)) {
        OCIBindHandleFree(b);
        DVCI_LOG(LOG_LEVEL_ERROR, "no memory for bind position %u in %s", (unsigned)(slot + 1), fn);
        return dvci_error_internal(errhp, "failed to allocate memory(%s)", fn);
      }
    }
    b->var_info.position = slot + 1;
    s.bind_var_count++;
    s.binds.mark(slot);
  }

  OCIBindVarInfo &vi = b->var_info;
  bool iov = a.valuep != nullptr && (a.mode & OCI_IOV);
  vi.valuep = iov ? nullptr : a.valuep;
  vi.iovp = iov ? static_cast<OCIIOV *>(a.valuep) : nullptr;
  vi.value_sz = a.value_sz;
  vi.max_value_sz = a.value_sz;
  vi.dty = a.dty;
  vi.indp = a.indp;
  vi.alenp = static_cast<ub2 *>(a.alenp);
  vi.alen_size = a.alen_size;
  vi.rcodep = a.rcodep;
  vi.maxarr_len = a.maxarr_len;
  vi.curelep = a.curelep;
  vi.mode = a.mode;
  vi.piece_type = OCI_FIRST_PIECE;
  vi.bind_piece_has_done = 0;
  vi.piece_alen_sum = 0;
  if (name != nullptr) {
    memcpy(vi.placeholder_copy, name->text, name->len);
    vi.placeholder_copy[name->len] = '\0';
    vi.placeholder = vi.placeholder_copy;
    vi.placeh_len = static_cast<sb4>(name->len);
  } else {
    vi.placeholder = nullptr;
    vi.placeh_len = 0;
  }
  b->pvskip = a.value_sz != 0 ? static_cast<ub4>(a.value_sz) : typeMapSize(a.dty);
  b->indskip = sizeof(sb2);
  b->alskip = a.alen_size;
  b->rcskip = sizeof(ub2);
  b->stmtp = &s;
  utf16data::settle(*b);

  if (a.mode & OCI_DATA_AT_EXEC) {
    if ((a.dty == SQLT_STR || a.dty == SQLT_AVC) && a.value_sz == 1) {
      vi.mode &= ~static_cast<ub4>(OCI_DATA_AT_EXEC);
      vi.alenp = nullptr;
      DVCI_LOG(LOG_LEVEL_DEBUG, "%s SQLT_STR value_sz=1", fn);
    } else {
      s.stmt_dyn_flag |= OCI_STMT_BIND_DYNAMIC;
    }
  }
  *out = b;
  return OCI_SUCCESS;
}

sword illegal_name(OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "OCIBindByName get a problem that get a illegal variable name/number");
  return dvci_error_ora(errhp, 1036, "illegal variable name/number");
}

// Builds the map key of a bind name (":" + the name upper-cased) into key;
// false for a name no placeholder can have.
bool lookup_key(const OraText *text, sb4 text_len, char (&key)[DVCI_PLACEHOLDER_SLOT],
                size_t *len_out)
{
  if (text == nullptr || text_len < -1)
    return false;
  const char *p = reinterpret_cast<const char *>(text);
  size_t len = text_len == -1 ? strnlen(p, DVCI_BIND_NAME_SIZE) : static_cast<size_t>(text_len);
  if (len >= DVCI_BIND_NAME_SIZE || memchr(p, '\0', len) != nullptr)
    return false;
  bool colon = len > 0 && p[0] == ':';
  const char *n = colon ? p + 1 : p;
  size_t nlen = colon ? len - 1 : len;
  if (nlen + 1 > DVCI_PLACEHOLDER_MAX_NAME || nlen == 0)
    return false;
  if (n[0] >= '0' && n[0] <= '9') {
    for (size_t i = 0; i < nlen; ++i)
      if (n[i] < '0' || n[i] > '9')
        return false;
  }
  if (n[0] == '_')
    return false;
  if (text_len != -1 && memchr(n, '"', nlen) != nullptr) {
    size_t quotes = 0;
    for (size_t i = 0; i < nlen; ++i)
      quotes += n[i] == '"';
    if (quotes != 2 || n[0] != '"' || n[nlen - 1] != '"' || nlen < 2)
      return false;
  }
  key[0] = ':';
  sqlscan::upper_name(key + 1, n, nlen);
  *len_out = len;
  return true;
}

}  // namespace

Args args_of(const OCIBind &b) noexcept
{
  const OCIBindVarInfo &vi = b.var_info;
  Args a;
  a.valuep = (vi.mode & OCI_IOV) && vi.iovp != nullptr ? static_cast<void *>(vi.iovp) : vi.valuep;
  a.value_sz = vi.value_sz;
  a.given_sz = vi.value_sz;
  a.dty = vi.dty;
  a.indp = vi.indp;
  a.alenp = vi.alenp;
  a.alen_size = vi.alen_size == 4 ? 4 : 2;
  a.rcodep = vi.rcodep;
  a.maxarr_len = vi.maxarr_len;
  a.curelep = vi.curelep;
  a.mode = vi.mode;
  return a;
}

sword by_pos(OCIStmt &s, OCIError *errhp, ub4 position, const Args &a, OCIBind **bindp)
{
  ub4 limit = is_block(s.oci_stmt_type) ? s.bind_var_size_in_pl : s.bind_var_size;
  if (s.bind_var_size == 0 || position < 1 || position > DVCI_MAX_BIND_POSITIONS ||
      position > limit) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s-01036: illegal variable name/number, position:%u",
             dvci_ora_prefix(), position);
    return dvci_error_ora(errhp, 1036, "illegal variable name/number\n");
  }
  sword st = check_size(errhp, a);
  if (st != OCI_SUCCESS)
    return st;
  return bind_slot(s, errhp, position - 1, a, nullptr, "OCIBindByPos", bindp);
}

sword by_name(OCIStmt &s, OCIError *errhp, const OraText *name, sb4 name_len, const Args &a,
              OCIBind **bindp)
{
  sword st = check_size(errhp, a);
  if (st != OCI_SUCCESS)
    return st;

  char key[DVCI_PLACEHOLDER_SLOT];
  size_t given_len = 0;
  if (!lookup_key(name, name_len, key, &given_len))
    return illegal_name(errhp);
  DVCI_LOG(LOG_LEVEL_DEBUG, "after uppper placeholder is %s", key);

  // Positions of the name: its first occurrence, then the ring.
  std::vector<ub4> slots;
  {
    HandleLock map_lock(&s.map_mtx, threaded(&s));
    auto *first = static_cast<list_entry_t *>(s.bindmap->get(s.bindmap, key));
    if (first != nullptr) {
      slots.push_back(first->type);
      if (!is_block(s.oci_stmt_type))
        for (list_entry_t *e = first->next; e != first; e = e->next)
          slots.push_back(e->type);
    }
  }
  if (slots.empty())
    return illegal_name(errhp);

  Name recorded{name, given_len};
  OCIBind *last = nullptr;
  for (ub4 slot : slots) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "Name map to position %d", (int)(slot + 1));
    if (slot >= DVCI_MAX_BIND_POSITIONS)
      return illegal_name(errhp);
    sword rc = bind_slot(s, errhp, slot, a, &recorded, "OCIBindByName", &last);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  *bindp = last;
  return OCI_SUCCESS;
}

sword define_pos(OCIStmt &s, OCIError *errhp, ub4 position, const DefineArgs &a, OCIDefine **defnp)
{
  if (position > DVCI_MAX_DEFINE_POSITIONS - 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "parameter position error: %d", (int)position);
    return dvci_error_internal(errhp, "parameter position error: %d", (int)position);
  }
  if (position == 0 && !s.is_fetch_rowid) {
    DVCI_LOG(LOG_LEVEL_ERROR, "position is 0, but not set OCI_ATTR_FETCH_ROWID attr");
    return dvci_error_ora(errhp, 24424, "Invalid attempt to define at position 0");
  }
  if (a.given_sz > SB4MAXVAL || a.given_sz < SB4MINVAL) {
    DVCI_LOG(LOG_LEVEL_ERROR, "define value_sz %lld does not fit 32 bits", (long long)a.given_sz);
    return unsupported_size(errhp);
  }

  OCIDefine *d = s.defines.at(position);
  if (d != nullptr && s.defines.is_set(position)) {
    if (d->var_info.dty != a.dty)
      free_scratch(d->var_info.tmp_valuep, d->var_info.tmp_value_len);
  } else {
    if (d == nullptr) {
      sword st = take_handle(s, &d, OCIDefineHandleAlloc);
      if (st != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "OCIDefineByPos error with OCIHandleAlloc");
        return dvci_error_set(errhp, st, "OCIDefineByPos error with OCIHandleAlloc");
      }
      if (!s.defines.put(s.p_env, position, d)) {
        OCIDefineHandleFree(d);
        DVCI_LOG(LOG_LEVEL_ERROR, "no memory for define position %u in OCIDefineByPos",
                 (unsigned)position);
        return dvci_error_internal(errhp, "failed to allocate memory(OCIDefineByPos)");
      }
    }
    d->position = position;
    d->var_info.position = position;
    d->stmtp = &s;
    s.define_var_count++;
    if (position > s.max_define_position)
      s.max_define_position = position;
    s.defines.mark(position);
  }

  OCIDefineVarInfo &vi = d->var_info;
  bool iov = a.valuep != nullptr && (a.mode & OCI_IOV);
  vi.dty = a.dty;
  vi.valuep = iov ? nullptr : a.valuep;
  vi.iovp = iov ? static_cast<OCIIOV *>(a.valuep) : nullptr;
  vi.value_sz = a.value_sz;
  vi.max_value_sz = a.value_sz;
  vi.pvskip = static_cast<ub4>(a.value_sz);
  vi.indskip = sizeof(sb2);
  vi.rlskip = a.rlen_size;
  vi.rcskip = sizeof(ub2);
  vi.indp = a.indp;
  vi.rlenp = static_cast<ub2 *>(a.rlenp);
  vi.rlen_size = a.rlen_size;
  vi.rcodep = a.rcodep;
  vi.mode = a.mode;
  vi.piece_type = OCI_FIRST_PIECE;
  vi.bind_piece_has_read = 0;
  vi.piece_alen_sum = 0;
  vi.piece_carry_len = 0;
  vi.indp_default = vi.indp;
  vi.rlenp_default = vi.rlenp;
  vi.rcodep_default = vi.rcodep;
  utf16data::settle(*d);

  if (a.value_sz == -1 && a.valuep != nullptr) {
    // An OCINumber or a descriptor pointer, as the bind table says.
    const DVCIBindType *t = bindtab::find(a.dty);
    if (t != nullptr && t->unsized_define_skip != 0)
      vi.pvskip = t->unsized_define_skip;
    else
      DVCI_LOG(LOG_LEVEL_DEBUG, "pvskip set be -1 for type:%d", (int)a.dty);
  }
  if (a.mode & OCI_DYNAMIC_FETCH)
    s.stmt_dyn_flag |= OCI_STMT_DEFINE_DYNAMIC;
  *defnp = d;
  return OCI_SUCCESS;
}

DefineArgs define_args(void *valuep, sb8 value_sz, ub2 dty, void *indp, void *rlenp,
                       ub1 rlen_size, ub2 *rcodep, ub4 mode) noexcept
{
  DefineArgs a;
  a.valuep = valuep;
  a.given_sz = value_sz;
  a.value_sz = static_cast<sb4>(value_sz);  // define_pos refuses what does not fit
  a.dty = dty;
  a.indp = indp;
  a.rlenp = rlenp;
  a.rlen_size = rlen_size;
  a.rcodep = rcodep;
  a.mode = mode;
  return a;
}

sword define_locked(OCIStmt &s, OCIError *errhp, ub4 position, const DefineArgs &a,
                    OCIDefine **defnp)
{
  HandleLock lock(&s);
  return define_pos(s, errhp, position, a, defnp);
}

void define_array_of_struct(OCIDefine &d, ub4 pvskip, ub4 indskip, ub4 rlskip, ub4 rcskip) noexcept
{
  OCIDefineVarInfo &vi = d.var_info;
  vi.pvskip = pvskip;
  vi.indskip = indskip;
  vi.rlskip = rlskip;
  vi.rcskip = rcskip;
}

namespace {

// Copies a bind's skips to every other bind of its statement made with the
// same name, so that all occurrences of the name move together.
// Lock: caller holds the bind's mtx; the statement's and each other bind's
// are taken here.
void spread_skips(OCIBind &b)
{
  OCIStmt *s = b.stmtp;
  const OCIBindVarInfo &vi = b.var_info;
  if (vi.placeholder == nullptr || !handle_is(s, OCI_HTYPE_STMT))
    return;
  HandleLock stmt_lock(s);
  ub4 n = s->bind_var_size < DVCI_MAX_BIND_POSITIONS ? s->bind_var_size : DVCI_MAX_BIND_POSITIONS;
  for (ub4 p = 0; p < n; ++p) {
    OCIBind *o = s->binds.at(p);
    if (o == nullptr || o == &b || o->var_info.placeholder == nullptr ||
        o->var_info.placeh_len != vi.placeh_len ||
        memcmp(o->var_info.placeholder, vi.placeholder, static_cast<size_t>(vi.placeh_len)) != 0)
      continue;
    HandleLock other_lock(o);
    o->pvskip = b.pvskip;
    o->indskip = b.indskip;
    o->alskip = b.alskip;
    o->rcskip = b.rcskip;
  }
}

// The variables OCIStmtGetBindInfo lists: slot indexes of every named
// placeholder, each name once for blocks and calls.
std::vector<ub4> listed_slots(const OCIStmt &s)
{
  std::vector<ub4> out;
  bool once = s.oci_stmt_type == DVCI_STMT_BEGIN || s.oci_stmt_type == DVCI_STMT_DECLARE ||
              s.oci_stmt_type == DVCI_STMT_CALL;
  ub4 n = s.bind_var_size < s.place_holders_size ? s.bind_var_size : s.place_holders_size;
  for (ub4 i = 0; i < n; ++i) {
    const char *name = s.place_holders[i];
    if (name[0] == '\0')
      continue;
    bool seen = false;
    if (once) {
      size_t len = strlen(name);
      for (ub4 j = 0; j < i && !seen; ++j)
        seen = strlen(s.place_holders[j]) == len && strncasecmp(s.place_holders[j], name, len) == 0;
    }
    if (!seen)
      out.push_back(i);
  }
  return out;
}

// Keys of the placeholder names kept on a statement for a UTF-16
// environment: this base plus the slot.
constexpr ub4 kBindNameKey = 0x80000000u;

// get_bind_info()
//   OCIStmtGetBindInfo's work.  Lists and counts only real variables: for
//   blocks and calls each name once; the handle reported for a variable is
//   the bind of its first occurrence.  In a UTF-16 environment the names
//   are UTF-16 copies kept on the statement (until its next prepare), each
//   length in bytes.
sword get_bind_info(OCIStmt &s, OCIError *errhp, ub4 size, ub4 startloc, sb4 *found,
                    OraText *bvnp[], ub1 bvnl[], ub1 dupl[], OCIBind **hndl)
{
  std::vector<ub4> vars = s.place_holders != nullptr ? listed_slots(s) : std::vector<ub4>();
  ub4 n = static_cast<ub4>(vars.size());
  if (n == 0 || startloc == 0 || startloc > n) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtGetBindInfo bind_var_size is zero");
    *found = 0;
    return OCI_NO_DATA;
  }
  *found = static_cast<sb4>(n);
  if (size < n - startloc + 1)
    *found = -*found;

  HandleLock lock(&s);
  const bool utf16 = utf16_of(&s);
  for (ub4 k = 0; k < size && startloc - 1 + k < n; ++k) {
    ub4 p = startloc - 1 + k;
    char *name = s.place_holders[vars[p]] + 1;  // without the colon
    size_t len = strlen(name);
    if (utf16) {
      ub4 bytes = 0;
      const OraText *text = kept_text(&s, kBindNameKey + vars[p], name, len, &bytes);
      if (text == nullptr)
        return dvci_error_internal(errhp, "failed to allocate memory(OCIStmtGetBindInfo)");
      bvnp[k] = const_cast<OraText *>(text);
      bvnl[k] = static_cast<ub1>(utf16::fit_within(text, bytes, UB1MAXVAL));
    } else {
      bvnp[k] = reinterpret_cast<OraText *>(name);
      bvnl[k] = static_cast<ub1>(len);
    }
    if (hndl != nullptr)
      hndl[k] = s.binds.at(vars[p]);
    if (dupl != nullptr) {
      // Compared as the library's text, whichever way the names go out.
      dupl[k] = 0;
      for (ub4 j = 0; j < k && !dupl[k]; ++j) {
        const char *other = s.place_holders[vars[startloc - 1 + j]] + 1;
        dupl[k] = strlen(other) == len && strncasecmp(other, name, len) == 0;
      }
    }
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIStmtGetBindInfo %d", (int)*found);
  return OCI_SUCCESS;
}

}  // namespace

bool value_fits(const OCIBind &b, const ub1 *value, ub4 len, bool has_alen,
                OCIError *errhp) noexcept
{
  const OCIBindVarInfo &vi = b.var_info;
  const ub4 cap = vi.value_sz < 0 ? 0 : static_cast<ub4>(vi.value_sz);
  ub4 claimed = len;
  // The row the roads resolved for the bind, else the table's.
  const DVCIBindType *t =
      b.bind_type != nullptr && b.bind_type->dty == vi.dty ? b.bind_type : bindtab::find(vi.dty);
  switch (t != nullptr ? t->fit : bindtab::FitRule::length) {
  case bindtab::FitRule::prefix2:
  case bindtab::FitRule::prefix4: {
    const ub4 prefix = t->fit == bindtab::FitRule::prefix4 ? 4 : 2;
    if (cap < prefix) {
      claimed = prefix;
      break;
    }
    claimed = length_get(value, 0, 0, static_cast<ub1>(prefix));
    if (claimed <= cap - prefix)
      return true;
    claimed += prefix;
    break;
  }
  case bindtab::FitRule::unchecked: return true;
  case bindtab::FitRule::length:
    if (!has_alen || len <= cap)
      return true;
    break;
  }
  DVCI_LOG(LOG_LEVEL_ERROR,
           "bind position %u of type %d claims %u bytes in a buffer of %u bytes, refused",
           (unsigned)vi.position, (int)vi.dty, (unsigned)claimed, (unsigned)cap);
  dvci_error_ora(errhp, 1458, "invalid length inside variable character string");
  return false;
}

}  // namespace bind
}  // namespace dvoci

using namespace dvoci;

namespace {

// Opens a bind or define call on (stmtp, errhp) after its entry line;
// false (with the call's ERROR line) for a NULL out pointer or a NULL or
// wrong handle.
bool enter_stmt_call(ApiCall &call, OCIStmt *stmtp, OCIError *errhp, const void *out,
                     const char *fn)
{
  if (out == nullptr || !call.enter(stmtp, OCI_HTYPE_STMT, errhp, ErrHp::Required, Lock::Handle)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCI_INVALID_HANDLE", fn);
    call.finish(OCI_INVALID_HANDLE);
    return false;
  }
  return true;
}

bind::Args make_args(void *valuep, sb8 value_sz, ub2 dty, void *indp, void *alenp, ub1 alen_size,
                     ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode)
{
  bind::Args a;
  a.valuep = valuep;
  a.given_sz = value_sz;
  a.value_sz = static_cast<sb4>(value_sz);  // check_size refuses what does not fit
  a.dty = dty;
  a.indp = indp;
  a.alenp = alenp;
  a.alen_size = alen_size;
  a.rcodep = rcodep;
  a.maxarr_len = maxarr_len;
  a.curelep = curelep;
  a.mode = mode;
  return a;
}

sword bind_by_pos(const char *fn, OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position,
                  const bind::Args &a)
{
  DVCI_API_CALL(call, fn, Check::none(),
                "%s with param stmtp %p bindp %p errhp %p position %u valuep %p "
                "value_sz %d dty %u indp %p alenp %p rcodep %p maxarr_len %u curelep %p mode %u",
                fn, (void *)stmtp, (void *)bindp, (void *)errhp, position, a.valuep, (int)a.value_sz,
                (unsigned)a.dty, a.indp, a.alenp, (void *)a.rcodep, a.maxarr_len, (void *)a.curelep,
                a.mode);
  if (!enter_stmt_call(call, stmtp, errhp, bindp, "OCIBindByPos"))
    return call.rc();
  return call.run([&] { return bind::by_pos(*stmtp, errhp, position, a, bindp); });
}

// read_name()
//   A placeholder name of a UTF-16 environment as the library's text:
//   placeh_len bytes, or for -1 up to the 2-byte NUL but no further than a
//   name can reach (a longer one stays too long for the lookup).  A length
//   below -1 is left for the lookup to refuse.  Returns: false for a name
//   that is not UTF-16.
bool read_name(const OCIEnv *env, TextIn &out, const OraText *name, sb4 placeh_len)
{
  if (name == nullptr || placeh_len < -1)
    return out.read(env, nullptr, 0);
  if (placeh_len >= 0)
    return out.read(env, name, static_cast<size_t>(placeh_len));
  // A name cut at the bound is cut on a character; one that ends at its
  // NUL is read whole, an unpaired surrogate at its end included.
  return out.read(env, name, utf16::bounded_len(name, DVCI_BIND_NAME_SIZE));
}

sword bind_by_name(const char *fn, OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp,
                   const OraText *placeholder, sb4 placeh_len, const bind::Args &a)
{
  DVCI_API_CALL(call, fn, Check::none(),
                "%s with param stmtp %p bindp %p errhp %p placeholder %.*s "
                "placeh_len %d valuep %p value_sz %d dty %u indp %p alenp %p rcodep %p "
                "maxarr_len %u curelep %p mode %u",
                fn, (void *)stmtp, (void *)bindp, (void *)errhp,
                placeholder == nullptr ? 6
                : placeh_len >= 0      ? (int)placeh_len
                : placeh_len == -1     ? DVCI_BIND_NAME_SIZE
                : 0,
                placeholder ? (const char *)placeholder : "(null)", (int)placeh_len, a.valuep,
                (int)a.value_sz, (unsigned)a.dty, a.indp, a.alenp, (void *)a.rcodep, a.maxarr_len,
                (void *)a.curelep, a.mode);
  if (!enter_stmt_call(call, stmtp, errhp, bindp, "OCIBindByName"))
    return call.rc();
  return call.run([&] {
    if (!utf16_of(stmtp))
      return bind::by_name(*stmtp, errhp, placeholder, placeh_len, a, bindp);
    TextIn name;
    if (!read_name(stmtp->p_env, name, placeholder, placeh_len))
      return refuse_utf16(errhp);
    // -1 stays: the name rules tell a name given with its length.
    return bind::by_name(*stmtp, errhp, name.ptr(),
                         placeh_len == -1 ? -1 : static_cast<sb4>(name.len()), a, bindp);
  });
}

sword define_by_pos(const char *fn, OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp,
                    ub4 position, const bind::DefineArgs &a)
{
  DVCI_API_CALL(call, fn, Check::none(),
                "%s with param stmtp %p defnp %p errhp %p position %u valuep %p "
                "value_sz %d dty %u indp %p rlenp %p rcodep %p mode %u",
                fn, (void *)stmtp, (void *)defnp, (void *)errhp, position, a.valuep, (int)a.value_sz,
                (unsigned)a.dty, a.indp, a.rlenp, (void *)a.rcodep, a.mode);
  if (!enter_stmt_call(call, stmtp, errhp, defnp, "OCIDefineByPos"))
    return call.rc();
  return call.run([&] { return bind::define_pos(*stmtp, errhp, position, a, defnp); });
}

}  // namespace

/* ---- exported calls ----------------------------------------------------------- */

// OCIBindByPos(), OCIBindByPos2()
//   Records a bind of position `position` (1-based); the "2" form takes a
//   64-bit value size (refused above 2^31 - 1) and 32-bit actual lengths.
//   Returns: 0; -1 (01036 bad position, 02005 negative size, 03115 a size
//   the type or the road cannot take, allocation); -2 for NULL bindp or a
//   NULL or wrong handle.
//   Lock: the statement's mtx.
extern "C" sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position,
                              void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                              ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode)
{
  return bind_by_pos(
      __func__, stmtp, bindp, errhp, position,
      make_args(valuep, value_sz, dty, indp, alenp, 2, rcodep, maxarr_len, curelep, mode));
}

extern "C" sword OCIBindByPos2(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position,
                               void *valuep, sb8 value_sz, ub2 dty, void *indp, ub4 *alenp,
                               ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode)
{
  return bind_by_pos(__func__, stmtp, bindp, errhp, position,
                     make_args(valuep, value_sz, dty, indp, alenp, 4, rcodep,
                               maxarr_len, curelep, mode));
}

// OCIBindByName(), OCIBindByName2()
//   Records a bind of every occurrence of a placeholder name (given with or
//   without its colon, any case; placeh_len -1: up to the NUL).  The name is
//   copied.  In a UTF-16 environment the name is UTF-16, placeh_len in
//   bytes.
//   Returns: 0; -1 (02005, 03115, 01036 illegal or unknown name, 29275 a
//   name that is not UTF-16 in a UTF-16 environment, allocation); -2 for
//   NULL bindp or a NULL or wrong handle.
//   Lock: the statement's mtx, and its map_mtx around the lookup.
extern "C" sword OCIBindByName(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp,
                               const OraText *placeholder, sb4 placeh_len, void *valuep,
                               sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep,
                               ub4 maxarr_len, ub4 *curelep, ub4 mode)
{
  return bind_by_name(
      __func__, stmtp, bindp, errhp, placeholder, placeh_len,
      make_args(valuep, value_sz, dty, indp, alenp, 2, rcodep, maxarr_len, curelep, mode));
}

extern "C" sword OCIBindByName2(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp,
                                const OraText *placeholder, sb4 placeh_len, void *valuep,
                                sb8 value_sz, ub2 dty, void *indp, ub4 *alenp, ub2 *rcodep,
                                ub4 maxarr_len, ub4 *curelep, ub4 mode)
{
  return bind_by_name(__func__, stmtp, bindp, errhp, placeholder, placeh_len,
                      make_args(valuep, value_sz, dty, indp, alenp, 4, rcodep,
                                maxarr_len, curelep, mode));
}

// OCIDefineByPos(), OCIDefineByPos2()
//   Records where column `position` goes; the "2" form takes a 64-bit value
//   size (refused outside the 32-bit range, 03115) and 32-bit returned
//   lengths.
//   Returns: 0; -1 (602 position above 65534, 24424 position 0 without
//   OCI_ATTR_FETCH_ROWID, allocation); -2 for NULL defnp or a NULL or wrong
//   handle.
//   Lock: the statement's mtx.
extern "C" sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                                void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp,
                                ub2 *rcodep, ub4 mode)
{
  return define_by_pos(__func__, stmtp, defnp, errhp, position,
                       bind::define_args(valuep, value_sz, dty, indp, rlenp, 2, rcodep, mode));
}

extern "C" sword OCIDefineByPos2(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                                 void *valuep, sb8 value_sz, ub2 dty, void *indp, ub4 *rlenp,
                                 ub2 *rcodep, ub4 mode)
{
  return define_by_pos(
      __func__, stmtp, defnp, errhp, position,
      bind::define_args(valuep, value_sz, dty, indp, rlenp, 4, rcodep, mode));
}

// OCIBindArrayOfStruct()
//   Sets the element distances of a bind; for a bind by name also of every
//   other bind of the statement made with the same name.
//   Returns: 0; -2 for a NULL or wrong handle or error handle.
//   Lock: the bind's mtx, then the statement's, then each other bind's.
extern "C" sword OCIBindArrayOfStruct(OCIBind *bindp, OCIError *errhp, ub4 pvskip, ub4 indskip,
                                      ub4 alskip, ub4 rcskip)
{
  DVCI_API_CALL(call, __func__, Check(bindp, OCI_HTYPE_BIND, errhp, ErrHp::Required, Lock::Handle),
                "OCIBindArrayOfStruct with param bindp %p pvskip %u indskip %u alskip %u "
                "rcskip %u",
                (void *)bindp, pvskip, indskip, alskip, rcskip);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIBindArrayOfStruct error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    bindp->pvskip = pvskip;
    bindp->indskip = indskip;
    bindp->alskip = alskip;
    bindp->rcskip = rcskip;
    bind::spread_skips(*bindp);
    return OCI_SUCCESS;
  });
}

// OCIDefineArrayOfStruct()
//   Sets the element distances of a define.
//   Returns: 0; -2 for a NULL or wrong handle or error handle.
//   Lock: the define's mtx.
extern "C" sword OCIDefineArrayOfStruct(OCIDefine *defnp, OCIError *errhp, ub4 pvskip, ub4 indskip,
                                        ub4 rlskip, ub4 rcskip)
{
  DVCI_API_CALL(call, __func__,
                Check(defnp, OCI_HTYPE_DEFINE, errhp, ErrHp::Required, Lock::Handle),
                DVCI_CALL_ENTRY(__func__, defnp));
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDefineArrayOfStruct error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    bind::define_array_of_struct(*defnp, pvskip, indskip, rlskip, rcskip);
    return OCI_SUCCESS;
  });
}

// OCIStmtGetBindInfo()
//   Lists the statement's bind variables from `startloc` (1-based), at most
//   `size` of them: names without the colon (pointers into the statement,
//   valid until the next prepare; UTF-16 in a UTF-16 environment), their
//   lengths in bytes, duplicate flags and bind handles.  *found = the
//   number of variables, negated when more remain than `size`.  Indicator
//   names are not reported (invp, inpl untouched).
//   Returns: 0; 100 with *found 0 when there is nothing to list; -1 for
//   NULL arguments or a wrong handle.
//   Lock: the statement's mtx around the listing.
extern "C" sword OCIStmtGetBindInfo(OCIStmt *stmtp, OCIError *errhp, ub4 size, ub4 startloc,
                                    sb4 *found, OraText *bvnp[], ub1 bvnl[], OraText *invp[],
                                    ub1 inpl[], ub1 dupl[], OCIBind **hndl)
{
  DVCI_API_CALL(call, __func__, Check(stmtp, OCI_HTYPE_STMT, errhp, ErrHp::Required, Lock::None),
                "OCIStmtGetBindInfo with param stmtp %p errhp %p size %u startloc %u",
                (void *)stmtp, (void *)errhp, size, startloc);
  if (found == nullptr || bvnp == nullptr || bvnl == nullptr || invp == nullptr ||
      inpl == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtGetBindInfo error with OCI_INVALID_HANDLE");
    return call.finish(OCI_ERROR);
  }
  return call.run([&] {
    return bind::get_bind_info(*stmtp, errhp, size, startloc, found, bvnp, bvnl, dupl, hndl);
  });
}

using bind::is_block;

extern "C" int CheckBindSamePlaceHolder(OCIStmt *stmtp, OCIError *errhp)
{
  if (stmtp == nullptr || stmtp->place_holders == nullptr)
    return 0;
  OCIStmt &s = *stmtp;
  ub4 n = is_block(s.oci_stmt_type) ? s.bind_var_size_in_pl : s.bind_var_size;
  if (n > s.place_holders_size)
    n = s.place_holders_size;
  if (n > DVCI_MAX_BIND_POSITIONS)
    n = DVCI_MAX_BIND_POSITIONS;
  if (n == 0 || s.bind_var_count >= n)
    return 0;
  for (ub4 pos = 1; pos <= n; ++pos) {
    ub4 slot = pos - 1;
    if (s.binds.is_set(slot))
      continue;
    if (pos == 1)
      return 0;
    const char *name = s.place_holders[slot];
    size_t len = strlen(name);
    ub4 use = 0;
    for (ub4 j = 0; j < slot && use == 0; ++j)
      if (strlen(s.place_holders[j]) == len && strncasecmp(s.place_holders[j], name, len) == 0)
        use = j + 1;
    if (use == 0)
      return 0;
    const OCIBind *from = s.binds.at(use - 1);
    if (from == nullptr || !s.binds.is_set(use - 1))
      return 0;
    bind::Args a = bind::args_of(*from);
    OCIBind *made = nullptr;
    sword rc;
    {
      HandleLock lock(stmtp);
      rc = bind::by_pos(s, errhp, pos, a, &made);
    }
    if (rc != OCI_SUCCESS)
      return 0;
    DVCI_LOG(LOG_LEVEL_DEBUG, "bind same place holder at position=%d, use=%d", (int)pos, (int)use);
  }
  return 0;
}
