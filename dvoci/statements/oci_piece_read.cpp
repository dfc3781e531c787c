// Reading dynamic-fetch defines in pieces.
//
// A fetch on a statement with dynamic-fetch defines (OCIDefineByPos mode
// OCI_DYNAMIC_FETCH) first fetches its rows as usual, the dynamic columns
// left aside (the client library keeps their values), then starts a read
// sequence over those rows and columns:
//   state     (piece_read_cur_iter, piece_read_cur_offset): the next row
//             and column; is_read_piece_data_init while the sequence runs.
//   callback  a define with OCIDefineDynamic is asked for a buffer for each
//             piece and filled at once;
//   no        the fetch returns 99 (03130) and waits at the column until
//   callback  the application gives a buffer with OCIStmtSetPieceInfo and
//             fetches again; each such call reads one piece.
// A column is finished by its last piece or when the pieces filled the
// size given at define time; the piece code then returns to "first" and
// the running sum to 0, for the next row.  A column that fails (a NULL
// without an indicator, a failed conversion) is finished too: its error
// stays recorded (a later 99 records no 03130 over it) and the sequence
// goes on with the next column.  The sequence ends after the last column
// of the last row with the status the row fetch had, or with -1 when a
// column of it failed.
//
// A piece of a binary define (BIN, LBI) is the column's bytes as they are,
// whatever the column's type (a character column's text is not read as
// hex); a raw column read as text takes half a piece buffer of bytes, whose
// hex fills it.  The length word counts the bytes placed.
//
// A define of a LOB locator type (CLOB, BLOB, BFILE) is not read in pieces:
// its buffer is the row's locator.  The row fetch keeps each row's locator
// bytes (keep_locator_rows; the client library delivers them as for an
// ordinary define), and the locator the callback or OCIStmtSetPieceInfo
// hands out for the row is filled from them in one step, by the converter
// an ordinary locator define uses.
#include <string.h>

#include <string>

#include "statements/oci_bind_table.h"
#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "statements/oci_fetch.h"
#include "statements/oci_piece.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_stmt.h"
#include "statements/oci_utf16_data.h"

bool dvoci::piece::is_locator_define(const OCIDefineVarInfo &vi) noexcept
{
  if (!(vi.mode & OCI_DYNAMIC_FETCH))
    return false;
  switch (vi.dty) {
  case SQLT_CLOB:
  case SQLT_BLOB:
  case SQLT_BFILEE:
  case SQLT_CFILEE: return true;
  default: return false;
  }
}

namespace {

// The kept rows of a locator define (OCIDefine::kept_rows), one block:
// this header, `room` entries, then `size` bytes of values.  Rows are kept
// in order from 0; rows 0 .. rows - 1 are there.
struct KeptRows {
  ub4 rows;
  ub4 room;
  size_t used;  // bytes of values in use
  size_t size;
};

struct KeptRow {
  size_t offset;  // into the values
  size_t length;
  int wire;  // the column's wire type
  ub1 is_null;
};

KeptRow *entries(KeptRows *k) noexcept { return reinterpret_cast<KeptRow *>(k + 1); }

char *values(KeptRows *k) noexcept { return reinterpret_cast<char *>(entries(k) + k->room); }

// Makes room for `room` entries and `size` bytes, keeping what is there.
KeptRows *grow(OCIDefine &d, ub4 room, size_t size) noexcept
{
  KeptRows *old = static_cast<KeptRows *>(d.kept_rows);
  if (room > (SIZE_MAX - sizeof(KeptRows)) / sizeof(KeptRow) ||
      size > SIZE_MAX - sizeof(KeptRows) - room * sizeof(KeptRow))
    return nullptr;
  KeptRows *k = static_cast<KeptRows *>(
      dvci_malloc(sizeof(KeptRows) + room * sizeof(KeptRow) + size, "OCIDefine kept rows"));
  if (k == nullptr)
    return nullptr;
  k->rows = old != nullptr ? old->rows : 0;
  k->used = old != nullptr ? old->used : 0;
  k->room = room;
  k->size = size;
  if (old != nullptr) {
    memcpy(entries(k), entries(old), old->rows * sizeof(KeptRow));
    memcpy(values(k), values(old), old->used);
    dvci_free(old);
  }
  d.kept_rows = k;
  return k;
}

// Keeps the value of column `col` as row `row` of define d.  False when it
// cannot (short memory, a row out of order): that row and the later ones
// of the call are then missing.
bool keep_row(OCIDefine &d, const MYSQL_BIND &col, ub4 row) noexcept
{
  KeptRows *k = static_cast<KeptRows *>(d.kept_rows);
  if (k != nullptr && row == 0) {
    k->rows = 0;
    k->used = 0;
  }
  if (row != (k != nullptr ? k->rows : 0))
    return false;
  const bool is_null = (col.is_null ? *col.is_null : col.is_null_value) != 0;
  size_t length = 0;
  if (!is_null && col.buffer != nullptr) {
    length = col.length != nullptr ? *col.length : col.length_value;
    if (length > col.buffer_length)
      length = col.buffer_length;
  }
  const size_t used = k != nullptr ? k->used : 0;
  if (k == nullptr || row >= k->room || length > k->size - used) {
    ub4 room = k != nullptr ? k->room : 0;
    size_t size = k != nullptr ? k->size : 0;
    if (row >= room)
      room = row < 4 ? 4 : (row >= UINT32_MAX / 2 ? UINT32_MAX : row * 2);
    if (length > size - used)
      size = used + length < size * 2 ? size * 2 : used + length;
    k = grow(d, room, size);
    if (k == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to keep the locator of row %u, %zu bytes", row, length);
      return false;
    }
  }
  KeptRow &e = entries(k)[row];
  e.offset = k->used;
  e.length = length;
  e.wire = col.buffer_type;
  e.is_null = is_null ? 1 : 0;
  if (length != 0)
    memcpy(values(k) + k->used, col.buffer, length);
  k->used += length;
  k->rows = row + 1;
  return true;
}

template <class T>
T *row_slot(void *base, ub4 row, ub4 skip) noexcept
{
  return base == nullptr
             ? nullptr
             : reinterpret_cast<T *>(static_cast<char *>(base) + static_cast<size_t>(row) * skip);
}

// fill_locator()
//   Fills the locator the application handed out for row `row` of locator
//   define d (its buffer, vi.valuep) from the row's kept value, as an
//   ordinary locator define is filled.  The indicator goes to the one given
//   with the buffer and to the define's own for the row, the return code to
//   rcodep (the callback's, or NULL); the length word given with the buffer
//   gets 0 (a locator has no length).
//   Returns: 0; -1 with 602 "input buffer is null, row:%d" (no live
//   locator), 00932 (a locator type the column does not convert to), 01405
//   (a NULL without any indicator), 602 (the row's value was not kept).
sword fill_locator(OCIError *errhp, OCIDefine &d, ub4 row, ub2 *rcodep)
{
  OCIDefineVarInfo &vi = d.var_info;
  KeptRows *k = static_cast<KeptRows *>(d.kept_rows);
  if (k == nullptr || row >= k->rows)
    return dvci_error_internal(errhp, "the locator of row %u was not kept", row);
  const KeptRow &e = entries(k)[row];
  if (vi.piece_valuep != nullptr)
    *static_cast<ub4 *>(vi.piece_valuep) = 0;
  sb2 *piece_ind = static_cast<sb2 *>(vi.indp);
  sb2 *row_ind = row_slot<sb2>(vi.indp_default, row, vi.indskip);
  if (e.is_null) {
    if (piece_ind == nullptr && row_ind == nullptr) {
      DVCI_LOG(LOG_LEVEL_WARN, "PS get a NULL value, but not set indp");
      return dvci_error_ora(errhp, 1405, "fetched column value is NULL");
    }
    if (piece_ind != nullptr)
      *piece_ind = -1;
    if (row_ind != nullptr)
      *row_ind = -1;
    if (rcodep != nullptr)
      *rcodep = dvoci::convert::kRcodeNull;
    return OCI_SUCCESS;
  }
  MYSQL_BIND col;
  memset(&col, 0, sizeof col);
  col.buffer = values(k) + e.offset;
  col.buffer_length = e.length;
  col.length_value = e.length;
  col.length = &col.length_value;
  col.buffer_type = static_cast<enum enum_field_types>(e.wire);
  // The converter reads the descriptor through a pointer to it, as in an
  // ordinary define's array.
  void *locator = vi.valuep;
  OCIDefine one = d;
  one.var_info.valuep = &locator;
  one.var_info.pvskip = 0;
  one.var_info.mode &= ~static_cast<ub4>(OCI_DYNAMIC_FETCH);
  ub4 actual = 0, copied = 0;
  sword rc = dvoci::convert::run(dvoci::convert::converter_for(one, e.wire), errhp, col, one, row,
                                 &actual, &copied);
  d.conv = one.conv;
  d.conv_key = one.conv_key;
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIHandleColumnResult failed, ret=%d", (int)rc);
    return rc;
  }
  if (piece_ind != nullptr)
    *piece_ind = 0;
  if (row_ind != nullptr)
    *row_ind = 0;
  if (rcodep != nullptr)
    *rcodep = 0;
  return OCI_SUCCESS;
}

void finish_column(OCIDefine &d) noexcept
{
  d.var_info.piece_type = OCI_FIRST_PIECE;
  d.var_info.piece_alen_sum = 0;
  d.var_info.piece_carry_len = 0;
  d.var_info.bind_piece_read_is_cur = 0;
  d.var_info.bind_piece_has_read = 0;
}

void restore_targets(OCIDefine &d) noexcept
{
  d.var_info.indp = d.var_info.indp_default;
  d.var_info.rcodep = d.var_info.rcodep_default;
  d.var_info.rlenp = d.var_info.rlenp_default;
}

// HandleBaseDataForDynamic: a non-streamed value of a callback define,
// converted by the row fetch into the define's buffer, is copied to the
// callback's buffer with its indicator.
sword base_value(OCIError *errhp, OCIDefine &d, ub4 row)
{
  OCIDefineVarInfo &vi = d.var_info;
  DVCI_LOG(LOG_LEVEL_DEBUG, "HandleBaseDataForDynamic with errhp %p, defhp:%p", (void *)errhp,
           (void *)&d);
  const sb2 *ind = vi.indp ? reinterpret_cast<const sb2 *>(static_cast<const char *>(vi.indp) +
                                                         static_cast<size_t>(row) * vi.indskip)
                           : nullptr;
  const bool is_null = ind != nullptr && *ind == -1;
  if (vi.piece_indp != nullptr)
    *static_cast<sb2 *>(vi.piece_indp) = ind ? *ind : 0;
  if (is_null) {
    if (vi.piece_indp == nullptr) {
      dvci_error_ora(errhp, 1405, "fetched column value is NULL");
      d.is_returning_cache_error = 1;
    }
    return OCI_SUCCESS;
  }
  const void *src = DVCIGetDefineBuf(&d, row);
  if (vi.piece_valuep != nullptr && src != nullptr && vi.value_sz > 0)
    memcpy(vi.piece_valuep, src, static_cast<size_t>(vi.value_sz));
  return OCI_SUCCESS;
}

// Whether a define's pieces are the column's bytes as they are.
bool takes_bytes(ub2 dty) noexcept { return dty == SQLT_BIN || dty == SQLT_LBI; }

// The bytes of the column a piece buffer of `room` bytes takes: a raw
// column read as text becomes hex, two characters a byte.
unsigned long column_bytes_for(const MYSQL_BIND &col, ub2 dty, unsigned long room) noexcept
{
  const bool hex = col.buffer_type == MYSQL_TYPE_DV_RAW && (dty == SQLT_CHR || dty == SQLT_STR);
  return hex ? room / 2 : room;
}

// Reads at most `max` bytes of column c of row `row` from the client
// library (col.buffer then points at them, *len their count; *piece the
// library's piece code, OCI_LAST_PIECE once the value is all read).
// Returns: 0; 100 (01403) for a row not held; -1 for a failed read.
sword read_bytes(OCIStmt &s, OCIError *errhp, ub4 c, ub4 row, ub2 orientation, unsigned long max,
                 ub1 *piece, unsigned long *len)
{
  *len = 0;
  const int rc = mysql_stmt_read_piece_data(s.stmt, c, orientation, row, max, piece, len);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "ReadPieceData read piece data return status %d pos %d orientation %d cur_iter %d "
           "piece_type %d",
           rc, (int)c, (int)orientation, (int)row, (int)*piece);
  if (rc == MYSQL_NO_DATA) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "read piece no data");
    dvci_error_ora(errhp, 1403, "no data found\n");
    return OCI_NO_DATA;
  }
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_WARN, "fail to read piece data, error is %s", mysql_stmt_error(s.stmt));
    return dvci_error_foreign(errhp, mysql_stmt_errno(s.stmt), mysql_stmt_error(s.stmt));
  }
  return OCI_SUCCESS;
}

// The UTF-8 bytes of a UTF-16 piece that are not read in place: the bytes
// carried from the piece before joined to the ones read now.
std::string &joined_bytes()
{
  thread_local std::string buf;
  return buf;
}

// null_piece()
//   The indicator of a piece just read: a NULL column is finished, with
//   indicator -1, or -1 with 01405 in *rc when the define has none; any
//   other value sets indicator 0.  Returns: whether the column was NULL.
bool null_piece(OCIDefineVarInfo &vi, OCIError *errhp, const MYSQL_BIND &col, bool *done,
                sword *rc)
{
  if ((col.is_null ? *col.is_null : col.is_null_value) == 0) {
    if (vi.indp != nullptr)
      *static_cast<sb2 *>(vi.indp) = 0;
    return false;
  }
  *done = true;
  if (vi.indp == nullptr) {
    DVCI_LOG(LOG_LEVEL_WARN, "PS get a NULL value, but not set indp");
    *rc = dvci_error_ora(errhp, 1405, "fetched column value is NULL");
    return true;
  }
  *static_cast<sb2 *>(vi.indp) = -1;
  *rc = OCI_SUCCESS;
  return true;
}

// piece_taken()
//   After a piece's bytes were read (*rc: the read's status): the define's
//   piece is taken and its length word, when it has one, cleared; then
//   null_piece().  Returns: false when the piece ends here (the read
//   failed, or the column was NULL), *rc then being its status.
bool piece_taken(OCIDefineVarInfo &vi, OCIError *errhp, const MYSQL_BIND &col, bool *done,
                 sword *rc)
{
  vi.bind_piece_has_read = 0;
  if (*rc != OCI_SUCCESS)
    return false;
  if (ub4 *placed = static_cast<ub4 *>(vi.piece_valuep))
    *placed = 0;
  return !null_piece(vi, errhp, col, done, rc);
}

// next_piece()
//   The end of a piece that was placed: a column not done goes on with
//   its next piece.  Returns: 0.
sword next_piece(OCIDefineVarInfo &vi, bool done) noexcept
{
  if (!done)
    vi.piece_type = OCI_NEXT_PIECE;
  return OCI_SUCCESS;
}

// convert_piece()
//   Converts the bytes in part into the start of the buffer the
//   application gave for this piece (room value_sz bytes) by the define's
//   converter; *copied gets the bytes placed.  A failed conversion
//   finishes the column.  Returns: 0, or the converter's status.
sword convert_piece(OCIDefine &d, OCIError *errhp, MYSQL_BIND &part, sb4 value_sz, ub4 *copied,
                    bool *done)
{
  OCIDefine one = d;
  one.var_info.pvskip = 0;
  one.var_info.value_sz = value_sz;
  one.var_info.mode |= OCI_DYNAMIC_FETCH;
  ub4 actual = 0;
  sword crc = dvoci::convert::run(dvoci::convert::converter_for(one, part.buffer_type), errhp,
                                  part, one, 0, &actual, copied);
  d.conv = one.conv;
  d.conv_key = one.conv_key;
  if (crc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIHandleColumnResult failed, ret=%d", (int)crc);
    *done = true;
  }
  return crc;
}

// read_utf16_piece()
//   read_piece() for a define that carries UTF-16.  The client library
//   hands out the value's UTF-8 bytes; a piece buffer of `room` bytes
//   takes at most room / 2 of them (no character takes more than twice its
//   UTF-8 bytes as UTF-16; a RAW column's hex text, four bytes a byte,
//   room / 4), less the bytes carried from the piece before.  Whole
//   characters only: a character cut at the end of a read waits in the
//   define's carry for the next piece, and when the bytes in hand hold no
//   whole character the rest of the one begun is read at once, so that
//   each piece with room for a character gets one.  The length word counts
//   the UTF-16 bytes placed; the column is finished when the library has
//   handed out the last byte and nothing is carried.
sword read_utf16_piece(OCIStmt &s, OCIError *errhp, OCIDefine &d, ub4 c, ub4 row, ub2 orientation,
                       bool *done)
{
  OCIDefineVarInfo &vi = d.var_info;
  MYSQL_BIND &col = s.mysql_res_bind[c];
  const unsigned long room =
      vi.valuep != nullptr && vi.value_sz > 0 ? static_cast<unsigned long>(vi.value_sz) & ~1UL : 0;
  const bool hex = col.buffer_type == MYSQL_TYPE_DV_RAW;
  const size_t carried = vi.piece_carry_len;
  const unsigned long budget = hex ? room / 4 : room / 2;
  ub1 piece = 0;
  unsigned long len = 0;
  sword rc = read_bytes(s, errhp, c, row, orientation, budget > carried ? budget - carried : 0,
                        &piece, &len);
  if (!piece_taken(vi, errhp, col, done, &rc))
    return rc;
  ub4 *placed = static_cast<ub4 *>(vi.piece_valuep);
  bool last = piece == OCI_LAST_PIECE;
  const char *text = static_cast<const char *>(col.buffer);
  size_t n = len;
  std::string &join = joined_bytes();
  if (carried != 0) {
    join.assign(reinterpret_cast<const char *>(vi.piece_carry), carried);
    join.append(text != nullptr ? text : "", len);
    text = join.data();
    n = join.size();
  }
  size_t missing = 0;
  size_t cut = last || hex ? 0 : dvoci::utf16data::piece_cut(text, n, &missing);
  if (cut != 0 && cut == n && room != 0) {
    // No whole character in hand: the rest of the one begun.
    if (text != join.data())
      join.assign(text, n);
    rc = read_bytes(s, errhp, c, row, orientation, missing, &piece, &len);
    if (rc != OCI_SUCCESS)
      return rc;
    join.append(col.buffer != nullptr ? static_cast<const char *>(col.buffer) : "", len);
    text = join.data();
    n = join.size();
    last = piece == OCI_LAST_PIECE;
    cut = last ? 0 : dvoci::utf16data::piece_cut(text, n);
  }
  size_t consumed = 0;
  ub4 copied = 0;
  if (n > cut && room != 0) {
    MYSQL_BIND part = col;
    part.buffer = const_cast<char *>(text);
    part.buffer_length = n - cut;
    part.length_value = n - cut;
    part.length = &part.length_value;
    // Its characters only, as many as the room takes.
    if (sword crc = convert_piece(d, errhp, part, static_cast<sb4>(room), &copied, done))
      return crc;
    consumed = hex ? n : dvoci::utf16data::piece_span(text, n - cut, copied);
  }
  const size_t rest = n - consumed;
  if (rest > sizeof vi.piece_carry) {
    *done = true;
    return dvci_error_internal(errhp, "UTF-16 piece of position %d left %zu bytes", (int)(c + 1),
                               rest);
  }
  memmove(vi.piece_carry, text + consumed, rest);
  vi.piece_carry_len = static_cast<ub1>(rest);
  if (placed != nullptr)
    *placed = copied;
  DVCI_LOG(LOG_LEVEL_DEBUG, "read UTF-16: column_id=%d, piece=%d, room=%lu, placed=%u, carried=%zu",
           (int)c, (int)piece, room, (unsigned)copied, rest);
  *done = (last && rest == 0) || vi.piece_alen_sum >= vi.max_value_sz;
  if (!*done && copied == 0 && vi.valuep != nullptr && vi.value_sz > 0) {
    // A buffer too small for the next character (a surrogate pair in two
    // bytes, or a single byte) would be handed out again and again.
    DVCI_LOG(LOG_LEVEL_ERROR, "a piece of %d bytes takes no whole UTF-16 character, position %d",
             (int)vi.value_sz, (int)(c + 1));
    *done = true;
    return dvci_error_ora(errhp, 24306, "bad buffer for piece");
  }
  return next_piece(vi, *done);
}

// Reads one piece of column c (0-based) of row `row` into the define's
// current piece buffer.  *done: the column is finished, also when the
// column failed (-1 with its error recorded: a NULL without an indicator,
// a failed conversion); another failure leaves *done false.
sword read_piece(OCIStmt &s, OCIError *errhp, OCIDefine &d, ub4 c, ub4 row, ub2 orientation,
                 bool *done)
{
  OCIDefineVarInfo &vi = d.var_info;
  if (dvoci::utf16data::carries(d))
    return read_utf16_piece(s, errhp, d, c, row, orientation, done);
  ub1 piece = vi.piece_type == OCI_ONE_PIECE ? OCI_LAST_PIECE : vi.piece_type;
  unsigned long len = 0;
  MYSQL_BIND &col = s.mysql_res_bind[c];
  // No buffer (a last piece given without one) takes no bytes.
  const unsigned long room =
      vi.valuep != nullptr && vi.value_sz > 0 ? static_cast<unsigned long>(vi.value_sz) : 0;
  sword rc = read_bytes(s, errhp, c, row, orientation, column_bytes_for(col, vi.dty, room), &piece,
                        &len);
  if (!piece_taken(vi, errhp, col, done, &rc))
    return rc;
  // The length word counts the bytes placed in the buffer.
  ub4 *placed = static_cast<ub4 *>(vi.piece_valuep);
  if (placed != nullptr)
    *placed = static_cast<ub4>(len);
  if (len > 0 && takes_bytes(vi.dty)) {
    memcpy(vi.valuep, col.buffer, len);
  } else if (len > 0) {
    ub4 copied = 0;
    if (sword crc = convert_piece(d, errhp, col, vi.value_sz, &copied, done))
      return crc;
    if (placed != nullptr)
      *placed = copied;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "read: column_id=%d, piece=%d, in_value_sz=%ld,value_sz=%ld, init=%d, status=%d",
           (int)c, (int)piece, (long)vi.value_sz, (long)len, (int)s.stmt_piece.is_read_piece_data_init,
           0);
  *done = piece == OCI_LAST_PIECE || piece == OCI_ONE_PIECE || vi.piece_alen_sum >= vi.max_value_sz;
  return next_piece(vi, *done);
}

// read_column()
//   One column of one row.
//   Returns: 0 when the column is finished; 99 (nothing recorded) when it
//   waits for a buffer from the application; -1 with *failed set when the
//   column failed but is finished (its error recorded); any other failure
//   (a callback's, a read's) with *failed clear.
sword read_column(OCIStmt &s, OCIError *errhp, OCIDefine &d, ub4 c, ub4 row, ub2 orientation,
                  bool *failed)
{
  OCIDefineVarInfo &vi = d.var_info;
  DVCIDynamicInfo *cb = d.dynamic_info;
  for (;;) {
    if (cb != nullptr) {
      if (cb->deffp == nullptr)
        return OCI_SUCCESS;
      vi.bind_piece_read_is_cur = 1;
      void *bufp = nullptr;
      ub4 *alenp = nullptr;
      ub1 piece = vi.piece_type == OCI_ONE_PIECE ? OCI_FIRST_PIECE : vi.piece_type;
      void *indp = nullptr;
      ub2 *rcodep = nullptr;
      sb4 rc = cb->deffp(cb->octxp, &d, row, &bufp, &alenp, &piece, &indp, &rcodep);
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "dynamic call back return %d input ctx:%p and buffp:%p and alenp:%p, piece_type:%d, "
               "indp:%p, rcodep:%p",
               (int)rc, cb->octxp, bufp, (void *)alenp, (int)piece, indp, (void *)rcodep);
      if (rc != OCI_CONTINUE)
        return dvci_error_ora(errhp, 24343, "user defined callback error\n");
      ub4 zero = 0;
      sword src = dvoci::piece::set_piece_info(&d, OCI_HTYPE_DEFINE, errhp, bufp,
                                               alenp ? alenp : &zero, piece, indp, rcodep);
      if (src != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_WARN, "error value for callback stmt");
        return src;
      }
      if (dvoci::piece::is_locator_define(vi)) {
        sword lrc = fill_locator(errhp, d, row, rcodep);
        finish_column(d);
        *failed = lrc != OCI_SUCCESS;
        return lrc;
      }
      if (!dvoci::bindtab::is_streamed_type(vi.dty)) {
        sword brc = base_value(errhp, d, row);
        finish_column(d);
        return brc;
      }
    } else if (!vi.bind_piece_has_read) {
      vi.bind_piece_read_is_cur = 1;
      DVCI_LOG(LOG_LEVEL_DEBUG, "ReadPieceData client return status %d defhp:%p def_pos %d",
               (int)OCI_NEED_DATA, (void *)&d, (int)(c + 1));
      return OCI_NEED_DATA;
    } else if (dvoci::piece::is_locator_define(vi)) {
      sword lrc = fill_locator(errhp, d, row, nullptr);
      finish_column(d);
      *failed = lrc != OCI_SUCCESS;
      return lrc;
    }
    bool done = false;
    sword rc = read_piece(s, errhp, d, c, row, orientation, &done);
    if (done)
      finish_column(d);
    if (rc != OCI_SUCCESS) {
      *failed = done;
      return rc;
    }
    if (done)
      return OCI_SUCCESS;
    if (cb == nullptr)
      return OCI_NEED_DATA;  // the next fetch call reads the next piece
  }
}

}  // namespace

extern "C" sword ReadPieceData(OCIStmt *stmtp, OCIError *errhp, sb4 scroll_offset, ub2 orientation)
{
  OCIStmt &s = *stmtp;
  DVOCIStmtPiece &sp = s.stmt_piece;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function ReadPieceData with param stmtp %p errhp %p scroll_offset %d orientation "
           "%d iter_count %d",
           (void *)stmtp, (void *)errhp, (int)scroll_offset, (int)orientation,
           (int)sp.piece_read_cur_count);
  const ub4 ncols = static_cast<ub4>(s.mysql_field_count);
  for (; sp.piece_read_cur_iter < sp.piece_read_cur_count; ++sp.piece_read_cur_iter) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "ReadPieceData read iter:%d", (int)sp.piece_read_cur_iter);
    for (; sp.piece_read_cur_offset < ncols; ++sp.piece_read_cur_offset) {
      const ub4 c = sp.piece_read_cur_offset;
      const ub4 pos = c + 1;
      OCIDefine *d = s.defines.set_at(pos);
      if (d == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "defhp is null position=%d", (int)pos);
        continue;
      }
      if (!(d->var_info.mode & OCI_DYNAMIC_FETCH))
        continue;
      bool failed = false;
      sword rc = read_column(s, errhp, *d, c, sp.piece_read_cur_iter, orientation, &failed);
      restore_targets(*d);
      if (rc == OCI_NEED_DATA) {
        // The error of a column that failed before stays recorded for the
        // end of the sequence.
        if (!sp.piece_read_column_failed)
          dvci_error_ora(errhp, 3130, "the buffer for the next piece to be fetched is required\n");
        return OCI_NEED_DATA;
      }
      if (rc != OCI_SUCCESS && !failed)
        return rc;
      if (failed)
        sp.piece_read_column_failed = 1;
    }
    sp.piece_read_cur_offset = 0;
  }
  sp.is_read_piece_data_init = 0;
  sp.piece_read_cur_iter = 0;
  sp.piece_read_cur_offset = 0;
  if (sp.piece_read_column_failed) {
    sp.piece_read_column_failed = 0;
    return OCI_ERROR;
  }
  return sp.cached_status;
}

void dvoci::piece::keep_locator_rows(OCIStmt &s, ub4 row) noexcept
{
  const ub4 ncols = static_cast<ub4>(s.mysql_field_count);
  if (s.mysql_res_bind == nullptr)
    return;
  for (ub4 c = 0; c < ncols; ++c) {
    OCIDefine *d = s.defines.set_at(c + 1);
    if (d != nullptr && is_locator_define(d->var_info))
      keep_row(*d, s.mysql_res_bind[c], row);
  }
}

extern "C" sword StmtExecuteDynamicRead(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                        sb4 scroll_offset, ub2 orientation)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function StmtExecuteDynamicRead with param stmtp %p errhp %p nrows %d "
           "scroll_offset %d orientation %d",
           (void *)stmtp, (void *)errhp, (int)nrows, (int)scroll_offset, (int)orientation);
  sword rc = ReadPieceData(stmtp, errhp, scroll_offset, orientation);
  if (rc != OCI_SUCCESS && rc != OCI_NEED_DATA)
    DVCI_LOG(LOG_LEVEL_WARN, "fail to ReadPieceData, ret:%d", (int)rc);
  return rc;
}
