// Column conversions of the interval wire types (ORACLE_INTERVAL, year to
// month and day to second) into texts and interval descriptors.  The
// leaves are entries of the table in oci_convert.cpp; the converter at the
// bottom runs that table.  The interval values themselves (arithmetic,
// text forms, the exported OCIInterval calls) are in oci_interval.cpp.
#include <string.h>

#include "mysql.h"
#include "statements/oci_convert.h"
#include "values/oci_interval.h"
#include "base/oci_log.h"

namespace dvoci {
namespace convert {

/* ---- intervals (ORACLE_INTERVAL) ---- */

namespace {

// The signed interval value of the wire record, of the wire's own kind.
OCIInterval interval_of(const ORACLE_INTERVAL &r, ub2 kind) noexcept
{
  OCIInterval iv;
  memset(&iv, 0, sizeof iv);
  iv.oci_interval_type = kind;
  iv.data_symbol = r.data_symbol;
  int sign = r.data_symbol < 0 ? -1 : 1;
  if (kind == SQLT_INTERVAL_YM) {
    iv.data_object.ym.interval_ym_year = sign * r.u.ym.ym_year;
    iv.data_object.ym.interval_ym_month = sign * r.u.ym.ym_month;
  } else {
    iv.data_object.ds.interval_ds_day = sign * r.u.ds.ds_day;
    iv.data_object.ds.interval_ds_hour = sign * r.u.ds.ds_hour;
    iv.data_object.ds.interval_ds_minute = sign * r.u.ds.ds_minute;
    iv.data_object.ds.interval_ds_second = sign * r.u.ds.ds_second;
    iv.data_object.ds.interval_ds_frac_second = sign * r.u.ds.ds_frac_second;
  }
  return iv;
}

// Stores the value into the interval descriptor of the buffer.
Outcome interval_into(const Wire &w, const Dest &d, ub2 kind, ub1 dtype) noexcept
{
  const ORACLE_INTERVAL *r = record_of<ORACLE_INTERVAL>(w);
  if (r == nullptr)
    return fail(Fault::bad_value);
  OCIInterval *iv = descriptor_of<OCIInterval>(d, dtype, dtype);
  if (iv == nullptr)
    return fail(Fault::null_buffer);
  OCIInterval v = interval_of(*r, kind);
  iv->oci_interval_type = v.oci_interval_type;
  iv->data_symbol = v.data_symbol;
  iv->data_object = v.data_object;
  return Outcome{};
}

}  // namespace

// interval_to_text (CHR, STR, AFC)
//   NULL: not reached.  [+-]Y-MM or [+-]D HH:MI:SS.F with the column's
//   leading and fraction precisions.  A text longer than the buffer: 01877
//   (no truncation).  A terminator follows when there is room.
Outcome interval_to_text(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_INTERVAL *r = record_of<ORACLE_INTERVAL>(w);
  if (r == nullptr || d.buf == nullptr)
    return fail(Fault::null_buffer);
  bool ds = w.type == MYSQL_TYPE_DV_INTERVAL_DS;
  OCIInterval iv = interval_of(*r, ds ? SQLT_INTERVAL_DS : SQLT_INTERVAL_YM);
  ub1 lead = static_cast<ub1>(ds ? r->u.ds.ds_day_scale : r->u.ym.ym_scale);
  ub1 frac = static_cast<ub1>(ds ? r->u.ds.ds_frac_second_scale : 0);
  char text[dvoci::interval::kMaxText];
  size_t len = dvoci::interval::format(iv, lead, frac, text);
  size_t room = room_of(d);
  if (len > room) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleIntervalConversion error in OCIIntervalToText");
    return fail(Fault::datetime_text);
  }
  memset(d.buf, 0, room);
  memcpy(d.buf, text, len);
  Outcome o;
  o.actual_length = o.copy_length = static_cast<ub4>(len);
  return o;
}

// interval_to_ym, interval_to_ds
//   NULL: not reached.  No interval descriptor of the type: 602 "input
//   buffer is null".  Fields signed by data_symbol; the wire's kind is
//   not compared.  Lengths stay 0.
Outcome interval_to_ym(const Wire &w, const Dest &d) noexcept
{
  return interval_into(w, d, SQLT_INTERVAL_YM, OCI_DTYPE_INTERVAL_YM);
}

Outcome interval_to_ds(const Wire &w, const Dest &d) noexcept
{
  return interval_into(w, d, SQLT_INTERVAL_DS, OCI_DTYPE_INTERVAL_DS);
}

}  // namespace convert
}  // namespace dvoci

/* ---- converter by wire type ---- */

DVCI_CONVERTER(OCIHandleIntervalConversion, interval)
