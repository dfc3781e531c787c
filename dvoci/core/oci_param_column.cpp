// The column parameter made from a result-set column: the parameter
// OCIParamGet hands out for a statement's column, and the SQLT code of a
// column's field type.
#include "core/oci_param_column.h"

#include <string.h>
#include <strings.h>

#include "base/oci_malloc.h"
#include "base/oci_utils.h"

namespace {

constexpr ub2 kUnmapped = 65535;

bool is_integer(unsigned int t) noexcept
{
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_INT24;
}

// Precision of a result-set column.  The client library's field record
// has no precision of its own: for decimals and integers it follows from
// the display length (digits, a sign unless unsigned, a point when there
// is a scale).
unsigned int field_precision(const MYSQL_FIELD &f) noexcept
{
  if (f.type != MYSQL_TYPE_NEWDECIMAL && f.type != MYSQL_TYPE_DECIMAL &&
      !is_integer((unsigned int)f.type))
    return 0;
  unsigned long len = f.length;
  if (!(f.flags & UNSIGNED_FLAG) && len > 0)
    --len;
  if (f.decimals > 0 && f.decimals < 128 && len > 0)
    --len;
  return (unsigned int)len;
}

bool is_lob_or_raw(unsigned int t) noexcept
{
  return t == MYSQL_TYPE_ORA_BLOB || t == MYSQL_TYPE_ORA_CLOB || t == MYSQL_TYPE_DV_RAW;
}

}  // namespace

extern "C" ub2 get_oracle_type(unsigned int field_type)
{
  switch (field_type) {
  // Integers are NUMBERs of scale 0, as the dictionary describes them.
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24: return SQLT_NUM;
  case MYSQL_TYPE_FLOAT: return SQLT_IBFLOAT;
  case MYSQL_TYPE_DOUBLE: return SQLT_IBDOUBLE;
  case MYSQL_TYPE_NULL:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_VAR_STRING: return SQLT_CHR;
  case MYSQL_TYPE_DATETIME: return SQLT_DAT;
  case MYSQL_TYPE_OBJECT: return SQLT_NTY;
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE: return SQLT_TIMESTAMP_TZ;
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE: return SQLT_TIMESTAMP_LTZ;
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: return SQLT_TIMESTAMP;
  case MYSQL_TYPE_DV_RAW: return SQLT_BIN;
  case MYSQL_TYPE_DV_INTERVAL_YM: return SQLT_INTERVAL_YM;
  case MYSQL_TYPE_DV_INTERVAL_DS: return SQLT_INTERVAL_DS;
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_STRING: return SQLT_AFC;
  case MYSQL_TYPE_DV_UROWID: return SQLT_RDD;
  case MYSQL_TYPE_ORA_BLOB: return SQLT_BLOB;
  case MYSQL_TYPE_ORA_CLOB: return SQLT_CLOB;
  default: return kUnmapped;
  }
}

namespace dvoci::param_attr {

void from_field(OCIParam &p, const MYSQL_FIELD &f) noexcept
{
  OCIParamColumn &c = p.specific_attr.column;
  if (p.ptype == OCI_PTYPE_COL && c.name != nullptr)
    dvci_free(c.name);
  c.name = nullptr;
  p.ptype = OCI_PTYPE_COL;
  ub2 start = f.length >= 65536 ? (ub2)65535 : (ub2)f.length;
  // The length in characters: the field's length is in bytes of its
  // character set.
  unsigned long chars = f.length / dv_charset_mbmaxlen(f.charsetnr);
  c.char_size = chars >= 65536 ? (ub2)65535 : (ub2)chars;
  c.data_size = start;
  unsigned int dec = f.decimals;
  sb2 precision = (sb2)(field_precision(f) & 0xFFFF);
  c.precision = precision;
  c.scale = (sb1)dec;
  switch ((unsigned int)f.type) {
  case MYSQL_TYPE_NEWDECIMAL:
    c.data_size = 22;
    c.precision = precision < 39 ? precision : 0;
    c.scale = (dec >= 128 && dec <= 171) ? (sb1)-127 : (sb1)dec;
    break;
  // An integer column is a NUMBER of its digits and scale 0 (its type is
  // SQLT_NUM), so a define made from the describe holds every value of it.
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24:
    c.data_size = 22;
    c.scale = 0;
    break;
  case MYSQL_TYPE_DATETIME:
    c.data_size = 7;
    c.precision = 0;
    c.scale = dec == 129 ? 0 : (sb1)dec;
    break;
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB:
    c.data_size = 4000;
    c.precision = 0;
    c.scale = 0;
    break;
  case MYSQL_TYPE_DOUBLE:
    c.data_size = 8;
    c.precision = 0;
    c.scale = 0;
    break;
  case MYSQL_TYPE_FLOAT:
    c.data_size = 4;
    c.precision = 0;
    c.scale = 0;
    break;
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
    c.data_size = 22;
    c.scale = -127;
    break;
  case MYSQL_TYPE_DV_TIMESTAMP_NANO:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
    c.data_size = dec != 0 ? 11 : 7;
    c.precision = 0;
    c.scale = (dec == 0 || dec == 129) ? 0 : (sb1)dec;
    break;
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
    c.data_size = dec != 0 ? 13 : 7;
    c.precision = 0;
    c.scale = (dec == 0 || dec == 129) ? 0 : (sb1)dec;
    break;
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_DV_RAW:
    c.precision = 0;
    c.scale = 0;
    break;
  default: c.scale = dec == 129 ? 0 : (sb1)dec; break;
  }
  if (is_lob_or_raw((unsigned int)f.type))
    c.char_size = 0;
  c.data_type = get_oracle_type((unsigned int)f.type);
  c.name = f.name ? reinterpret_cast<OraText *>(dv_strdup(f.name)) : nullptr;
  c.charset_id = 0;
  c.charset_form = SQLCS_IMPLICIT;
  c.char_used = 0;
  c.is_null = (f.flags & NOT_NULL_FLAG) ? 0 : 1;
  if (f.type == MYSQL_TYPE_OBJECT && f.type_name != nullptr) {
    size_t n = strnlen(f.type_name, 106);
    memcpy(c.type_name, f.type_name, n);
    c.type_name[n] = '\0';
    if (n == 7 && strncasecmp(f.type_name, "XMLTYPE", 7) == 0) {
      memcpy(p.schema_name, "SYS", 4);
      c.data_size = 2000;
      c.precision = 0;
      c.scale = 0;
      c.char_size = 0;
    }
  }
}

}  // namespace dvoci::param_attr
