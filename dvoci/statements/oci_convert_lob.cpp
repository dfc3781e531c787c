// Column conversions of the LOB wire types (CLOB and BLOB columns: locator
// bytes, or the plain value in dynamic fetch) into LOB locators, texts and
// raw bytes.  A version-1 locator carries its value in line; a version-2
// one is read out through the client library.  The leaves are entries of
// the table in oci_convert.cpp; the converters at the bottom run that
// table.  The LOB calls on a locator (read, write, length, ...) are in
// oci_lob*.cpp.
#include <string.h>

#include "mysql.h"
#include "statements/oci_convert.h"
#include "core/oci_descriptor.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "core/oci_stmt_handle.h"

namespace dvoci {
namespace convert {
namespace {

/* ---- LOB locator payload ---- */

constexpr ub2 kClobDty = SQLT_CLOB;
constexpr ub2 kBlobDty = SQLT_BLOB;

ub4 le32(const char *p) noexcept
{
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return static_cast<ub4>(u[0]) | static_cast<ub4>(u[1]) << 8 | static_cast<ub4>(u[2]) << 16 |
         static_cast<ub4>(u[3]) << 24;
}

// The in-line data of a version-1 locator; false when the bytes are not
// one or its payload lies outside them (version 2: lob_v2_copy).
bool lob_payload(const Wire &w, const char **data, size_t *size) noexcept
{
  if (get_dv_lob_locator_version(w.data, static_cast<unsigned long>(w.length)) != 1)
    return false;
  size_t offset = le32(w.data + 32);
  size_t n = le32(w.data + 36);
  if (offset > w.length - DV_LOB_LOCATOR_HEADER ||
      n > w.length - DV_LOB_LOCATOR_HEADER - offset)
    return false;
  *data = w.data + DV_LOB_LOCATOR_HEADER + offset;
  *size = n;
  return true;
}

// The source bytes of a copy target: the locator's payload, or the wire
// value itself in dynamic fetch.  An empty wire value gives no bytes.
// Fault::inconsistent_types when the column is of the other LOB kind.
Fault lob_source(const Wire &w, const Dest &d, int want_type, const char **data,
                 size_t *size) noexcept
{
  if (w.type != want_type)
    return Fault::inconsistent_types;  // logged and recorded by record_fault
  if (d.whole || w.length == 0) {
    *data = w.data;
    *size = w.length;
    return Fault::none;
  }
  return lob_payload(w, data, size) ? Fault::none : Fault::bad_value;
}

bool is_v2(const Wire &w, const Dest &d) noexcept
{
  return !d.whole && w.length != 0 &&
         get_dv_lob_locator_version(w.data, static_cast<unsigned long>(w.length)) == 2;
}

// The copy targets of a version-2 locator, whose value only the client
// library reads out: it copies the value into the buffer (after the 2- or
// 4-byte length of VBI / LVB); STR ends with a NUL inside the buffer.
// The actual length is the value's full length.
Outcome lob_v2_copy(const Wire &w, const Dest &d, size_t prefix, bool nul) noexcept
{
  if (d.size <= static_cast<sb4>(prefix) && prefix != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  const unsigned long room = d.size > 0 ? static_cast<unsigned long>(d.size) - prefix : 0;
  char *out = static_cast<char *>(d.buf);
  unsigned long placed = 0;
  unsigned long long total = 0;
  if (stmt_get_data_from_lobv2(d.from != nullptr ? d.from->mysql : nullptr, w.data,
                               static_cast<unsigned long>(w.length),
                               static_cast<enum enum_field_types>(w.type), 0 + 1, 0,
                               out ? out + prefix : nullptr, room, &placed, &total) != 0)
    return fail(Fault::lob_v2);
  unsigned long copied = placed < room ? placed : room;
  if (nul && room > 0) {
    if (copied >= room)
      copied = room - 1;
    out[copied] = '\0';
  }
  if (prefix == 2) {
    ub2 c = static_cast<ub2>(copied);
    memcpy(out, &c, sizeof c);
  } else if (prefix == 4) {
    ub4 c = static_cast<ub4>(copied);
    memcpy(out, &c, sizeof c);
  }
  Outcome o;
  o.actual_length = static_cast<ub4>(total);
  o.copy_length = static_cast<ub4>(copied);
  return o;
}

// Bytes after a 2- or 4-byte length holding the count placed.
Outcome lob_prefixed(const Wire &w, const Dest &d, size_t prefix) noexcept
{
  if (w.type != MYSQL_TYPE_ORA_BLOB)
    return fail(Fault::inconsistent_types);  // logged and recorded by record_fault
  if (is_v2(w, d))
    return lob_v2_copy(w, d, prefix, false);
  if (w.length == 0)
    return fail(Fault::lob_null);
  if (d.size <= static_cast<sb4>(prefix)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  const char *data = w.data;
  size_t size = w.length;
  if (!d.whole && !lob_payload(w, &data, &size))
    return fail(Fault::bad_value);
  size_t room = static_cast<size_t>(d.size) - prefix;
  size_t n = size < room ? size : room;
  char *out = static_cast<char *>(d.buf);
  if (n != 0)
    memcpy(out + prefix, data, n);
  if (prefix == 2) {
    ub2 c = static_cast<ub2>(n);
    memcpy(out, &c, sizeof c);
  } else {
    ub4 c = static_cast<ub4>(n);
    memcpy(out, &c, sizeof c);
  }
  Outcome o;
  o.actual_length = static_cast<ub4>(size);
  o.copy_length = static_cast<ub4>(n);
  return o;
}

}  // namespace

/* ---- LOB columns ---- */

// lob_to_locator (CLOB, BLOB)
//   NULL: not reached.  No live LOB locator in the buffer (none, a freed
//   one, anything else): 602 "input buffer is null"; value buffer not
//   allocated: 602.  The whole locator is copied;
//   dty follows the column (112 CLOB, 113 BLOB).  The locator holds a
//   temporary LOB when the bytes say so (a block's or routine's LOB value,
//   which OCILobFreeTemporary frees), else a column's.  Lengths stay 0.
Outcome lob_to_locator(const Wire &w, const Dest &d) noexcept
{
  // The locator is looked up before it is read: one freed since the
  // define (or never made here) counts as missing.
  void *named = d.buf == nullptr ? nullptr : d.buf_is_desc ? d.buf : *static_cast<void **>(d.buf);
  if (!descriptor_is_live(named, OCI_DTYPE_LOB))
    return fail(Fault::null_buffer);
  OCILobLocator *loc = descriptor_of<OCILobLocator>(d, OCI_DTYPE_LOB, OCI_DTYPE_LOB);
  if (loc == nullptr)
    return fail(Fault::null_buffer);
  if (OCIDataHandleBufferCheck(loc, static_cast<ub4>(w.length)) != 0)
    return fail(Fault::buffer_alloc);
  if (w.length != 0)
    memcpy(loc->buffer, w.data, w.length);
  loc->dty = w.type == MYSQL_TYPE_ORA_CLOB ? kClobDty : kBlobDty;
  loc->isInit = 1;
  loc->is_free = 0;
  loc->is_temporary =
      get_dv_lob_locator_temporary(w.data, static_cast<unsigned long>(w.length)) ? 1 : 0;
  loc->data_length = static_cast<ub4>(w.length);
  return Outcome{};
}

// lob_to_bin (BIN, LBI; BLOB columns only, else 00932)
//   NULL: not reached.  Bytes that are not a locator: 602.
//   Truncation: at size bytes; actual length is the payload size.
Outcome lob_to_bin(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_BLOB && is_v2(w, d))
    return lob_v2_copy(w, d, 0, false);
  const char *data = nullptr;
  size_t size = 0;
  Fault f = lob_source(w, d, MYSQL_TYPE_ORA_BLOB, &data, &size);
  if (f != Fault::none)
    return fail(f);
  Outcome o = d.whole ? text_copy(data, size, d) : store_raw(data, size, d);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to string succ: %s, tmp_copy_length:%u, data_len:%u", "bin",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

namespace {

// Copies the text of a CLOB column into d as text_copy does, the outcome in
// o; the fault of lob_source when the column gives no text.
Fault clob_copy(const Wire &w, const Dest &d, Outcome &o) noexcept
{
  const char *data = nullptr;
  size_t size = 0;
  Fault f = lob_source(w, d, MYSQL_TYPE_ORA_CLOB, &data, &size);
  if (f == Fault::none)
    o = text_copy(data, size, d);
  return f;
}

}  // namespace

// lob_to_str (CLOB columns only, else 00932)
//   NULL: not reached.  Bytes that are not a locator: 602.
//   Truncation: at size - 1 bytes and a NUL; a buffer of 0 gets nothing.
Outcome lob_to_str(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_CLOB && is_v2(w, d))
    return lob_v2_copy(w, d, 0, true);
  Outcome o;
  if (Fault f = clob_copy(w, d, o); f != Fault::none)
    return fail(f);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to string succ: %s, tmp_copy_length:%u, data_len:%u", "str",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

// lob_to_chr (CLOB columns only, else 00932)
//   NULL: not reached.  Without a length array the buffer is blanked
//   first.  Truncation: at size bytes.
Outcome lob_to_chr(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_CLOB && is_v2(w, d)) {
    if (d.blank_pad && d.buf != nullptr && d.size > 0)
      memset(d.buf, ' ', static_cast<size_t>(d.size));
    return lob_v2_copy(w, d, 0, false);
  }
  Outcome o;
  if (Fault f = clob_copy(w, d, o); f != Fault::none)
    return fail(f);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to chr succ: tmp_copy_length:%u, data_len:%u",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

// lob_to_vbi, lob_to_lvb (BLOB columns only, else 00932)
//   NULL or empty value: 602 "dv_lob is null".  A buffer of 2 (VBI) or 4
//   (LVB) bytes or less: 01459.  Truncation: at size - 2 or size - 4 bytes;
//   the length prefix holds the count placed.
Outcome lob_to_vbi(const Wire &w, const Dest &d) noexcept { return lob_prefixed(w, d, 2); }

Outcome lob_to_lvb(const Wire &w, const Dest &d) noexcept { return lob_prefixed(w, d, 4); }

}  // namespace convert
}  // namespace dvoci

/* ---- converters by wire type ---- */

// OCIHandleLobConversionV2 and OCIHandleDynamicLobConversion run the same
// entry: the leaf tells the locator version and the dynamic-fetch mode.
DVCI_CONVERTER(OCIHandleLobConversion, lob)
DVCI_CONVERTER(OCIHandleLobConversionV2, lob)
DVCI_CONVERTER(OCIHandleDynamicLobConversion, lob)
