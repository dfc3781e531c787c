// libdvclnt: values of prepared statements.
//
// Column descriptions as reported to callers, the column values between
// the engine and the caller's result binds, parameter values on their way
// to the engine, complex-parameter records and LOB locator bytes.
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include "dvclnt_stmt_internal.h"
#include "dvclnt_complex.h"

static_assert(sizeof(MYSQL_TIME) == sizeof(dvb_time), "MYSQL_TIME and dvb_time share a layout");
static_assert(sizeof(ORACLE_TIME) == 72, "ORACLE_TIME is 72 bytes");
static_assert(sizeof(st_mysql_complex_bind_header) == 24, "complex header record");
static_assert(sizeof(st_mysql_complex_bind_string) == 32, "complex string record");
static_assert(sizeof(st_mysql_complex_bind_object) == 48, "complex object record");
static_assert(sizeof(st_mysql_complex_bind_plarray) == 64, "complex PL/SQL table record");
static_assert(sizeof(ORACLE_INTERVAL) == 32, "ORACLE_INTERVAL is 32 bytes");

namespace dvclnt {

namespace {

const unsigned int k_binary_charset = 63;

void put_u32(char *p, unsigned int v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

unsigned int get_u32(const char *p)
{
  unsigned int v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Shortest text that reads back as the same double / float.
std::string fmt_double(double d)
{
  char buf[48];
  for (int prec = 15; prec <= 17; ++prec) {
    snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (strtod(buf, nullptr) == d)
      break;
  }
  return buf;
}

std::string fmt_float(float f)
{
  char buf[48];
  for (int prec = 6; prec <= 9; ++prec) {
    snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(f));
    if (strtof(buf, nullptr) == f)
      break;
  }
  return buf;
}

std::string fmt_time(const dvb_time &t, int server_type, unsigned int decimals)
{
  char buf[64];
  if (server_type == MYSQL_TYPE_DATE || server_type == MYSQL_TYPE_NEWDATE) {
    snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.year, t.month, t.day);
    return buf;
  }
  int n = snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                   t.minute, t.second);
  unsigned int digits = decimals <= 6 ? decimals : (t.second_part ? 6 : 0);
  if (digits > 0) {
    unsigned long frac = t.second_part;
    for (unsigned int i = digits; i < 6; ++i)
      frac /= 10;
    snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%0*lu", static_cast<int>(digits),
             frac);
  }
  return buf;
}

bool parse_time(const char *p, unsigned long n, dvb_time &t)
{
  std::string s(p, n);
  t = dvb_time();
  char frac[16] = "";
  int got = sscanf(s.c_str(), "%u-%u-%u %u:%u:%u.%9[0-9]", &t.year, &t.month, &t.day, &t.hour,
                   &t.minute, &t.second, frac);
  if (got != 3 && got < 6)
    return false;
  t.time_type = got == 3 ? 0 : 1;
  if (got == 7) {
    char six[7] = "000000";
    memcpy(six, frac, strnlen(frac, 6));
    t.second_part = strtoul(six, nullptr, 10);
  }
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
         t.minute < 60 && t.second < 60;
}

// Parses a whole number text (surrounding blanks allowed).
bool parse_number(const char *p, unsigned long n, double *d, long long *ll, bool *is_integral)
{
  std::string s(p, n);
  const char *b = s.c_str();
  char *end = nullptr;
  errno = 0;
  *is_integral = s.find_first_of(".eE") == std::string::npos;
  if (*is_integral) {
    *ll = strtoll(b, &end, 10);
    *d = static_cast<double>(*ll);
  } else {
    *d = strtod(b, &end);
  }
  if (end == b || errno == ERANGE)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  return *end == '\0';
}

long long cell_i64(const Cell &c)
{
  long long v;
  memcpy(&v, c.vptr, sizeof v);
  return v;
}

double cell_f64(const Cell &c, const ColSpec &col)
{
  if (col.kind == Kind::Float) {
    float f;
    memcpy(&f, c.vptr, sizeof f);
    return static_cast<double>(f);
  }
  double d;
  memcpy(&d, c.vptr, sizeof d);
  return d;
}

dvb_time cell_time(const Cell &c)
{
  dvb_time t;
  memcpy(&t, c.vptr, sizeof t);
  return t;
}

// The value as text or bytes: in place for text kinds, else in c.shaped
// (then marked as holding the text form).
void text_form(Cell &c, const ColSpec &col, const char **p, unsigned long *n)
{
  if (c.shaped_for == 0) {
    *p = c.shaped.data();
    *n = static_cast<unsigned long>(c.shaped.size());
    return;
  }
  switch (col.kind) {
  case Kind::Decimal:
  case Kind::Text:
  case Kind::Binary:
    *p = c.vptr;
    *n = c.vlen;
    return;
  case Kind::Int: {
    char buf[32];
    long long v = cell_i64(c);
    if (col.is_unsigned)
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    else
      snprintf(buf, sizeof buf, "%lld", v);
    c.shaped = buf;
    break;
  }
  case Kind::Float:
  case Kind::Double:
    c.shaped = col.kind == Kind::Float ? fmt_float(static_cast<float>(cell_f64(c, col)))
                                       : fmt_double(cell_f64(c, col));
    break;
  case Kind::Time:
    c.shaped = fmt_time(cell_time(c), col.server_type, col.decimals);
    break;
  }
  c.shaped_for = 0;
  *p = c.shaped.data();
  *n = static_cast<unsigned long>(c.shaped.size());
}

bool to_int(Cell &c, const ColSpec &col, long long *v)
{
  switch (col.kind) {
  case Kind::Int:
    *v = cell_i64(c);
    return true;
  case Kind::Float:
  case Kind::Double: {
    double d = cell_f64(c, col);
    if (!isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
      return false;
    *v = llround(d);
    return true;
  }
  case Kind::Decimal:
  case Kind::Text: {
    double d;
    bool integral;
    if (!parse_number(c.vptr, c.vlen, &d, v, &integral))
      return false;
    if (!integral) {
      if (d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
        return false;
      *v = llround(d);
    }
    return true;
  }
  case Kind::Time: {
    dvb_time t = cell_time(c);
    *v = static_cast<long long>(t.year) * 10000000000LL + t.month * 100000000LL +
         t.day * 1000000LL + t.hour * 10000LL + t.minute * 100LL + t.second;
    return true;
  }
  case Kind::Binary:
    return false;
  }
  return false;
}

bool to_double(Cell &c, const ColSpec &col, double *d)
{
  switch (col.kind) {
  case Kind::Int: {
    long long v = cell_i64(c);
    *d = col.is_unsigned ? static_cast<double>(static_cast<unsigned long long>(v))
                         : static_cast<double>(v);
    return true;
  }
  case Kind::Float:
  case Kind::Double:
    *d = cell_f64(c, col);
    return true;
  case Kind::Decimal:
  case Kind::Text: {
    long long ll;
    bool integral;
    return parse_number(c.vptr, c.vlen, d, &ll, &integral);
  }
  case Kind::Time: {
    long long v;
    to_int(c, col, &v);
    *d = static_cast<double>(v);
    return true;
  }
  case Kind::Binary:
    return false;
  }
  return false;
}

bool to_time(Cell &c, const ColSpec &col, dvb_time *t)
{
  if (col.kind == Kind::Time) {
    *t = cell_time(c);
    return true;
  }
  if (col.kind == Kind::Text || col.kind == Kind::Decimal)
    return parse_time(c.vptr, c.vlen, *t);
  return false;
}

// Version-1 locator bytes holding p[0, n) in line; temporary: a temporary
// LOB's.
void build_locator(const char *p, unsigned long n, bool temporary, std::string &out)
{
  out.assign(DV_LOB_LOCATOR_HEADER + n, '\0');
  put_u32(&out[0], DV_LOB_LOCATOR_MAGIC);
  put_u32(&out[4], 1);
  if (temporary)
    out[30] = static_cast<char>(DV_LOB_LOCATOR_TEMPORARY);
  put_u32(&out[32], 0);
  put_u32(&out[36], static_cast<unsigned int>(n));
  if (n)
    memcpy(&out[DV_LOB_LOCATOR_HEADER], p, n);
}

void build_oracle_time(const dvb_time &t, unsigned int scale, std::string &out)
{
  ORACLE_TIME ot;
  memset(&ot, 0, sizeof ot);
  ot.century = static_cast<int>(t.year / 100);
  ot.year = static_cast<int>(t.year % 100);
  ot.month = t.month;
  ot.day = t.day;
  ot.hour = t.hour;
  ot.minute = t.minute;
  ot.second = t.second;
  ot.second_part = static_cast<unsigned long long>(t.second_part) * 1000ULL;
  ot.scale = scale <= 9 ? scale : 6;
  out.assign(reinterpret_cast<const char *>(&ot), sizeof ot);
}

bool fits_width(long long v, unsigned int width, bool is_unsigned)
{
  if (width >= 8)
    return true;
  int bits = static_cast<int>(width * 8);
  if (is_unsigned)
    return v >= 0 && v < (1LL << bits);
  return v >= -(1LL << (bits - 1)) && v < (1LL << (bits - 1));
}

bool is_time_type(int type)
{
  return type == MYSQL_TYPE_TIMESTAMP || type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_TIME ||
         type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_NEWDATE;
}

}  // namespace

// ---- column descriptions ----------------------------------------------------

void Meta::add(const char *name, enum enum_field_types wire, Kind kind, unsigned long length)
{
  MYSQL_FIELD f;
  memset(&f, 0, sizeof f);
  size_t n = strlen(name);
  f.name = keep(name, n);
  f.org_name = keep(name, n);
  f.name_length = f.org_name_length = static_cast<unsigned int>(n);
  f.table = f.org_table = f.db = f.def = f.type_name = f.owner_name = keep("", 0);
  f.catalog = keep("def", 3);
  f.catalog_length = 3;
  f.length = length;
  f.type = wire;
  f.charsetnr = kind == Kind::Text ? 45 : k_binary_charset;
  if (kind == Kind::Int)
    f.flags = NUM_FLAG;
  fields.push_back(f);
  ColSpec c;
  c.kind = kind;
  c.server_type = wire;
  c.is_unsigned = false;
  c.decimals = 0;
  switch (kind) {
  case Kind::Int:
    c.engine_type = MYSQL_TYPE_LONGLONG;
    break;
  case Kind::Binary:
    c.engine_type = MYSQL_TYPE_BLOB;
    break;
  default:
    c.engine_type = MYSQL_TYPE_STRING;
    break;
  }
  cols.push_back(c);
}

// classify_column()
//   How a server column is fetched and which type it is reported as.
ColSpec classify_column(int server_type, unsigned int flags, unsigned int charsetnr,
                        unsigned int decimals, int *wire_type)
{
  ColSpec c;
  c.server_type = server_type;
  c.is_unsigned = (flags & UNSIGNED_FLAG) != 0;
  c.decimals = decimals;
  bool bin = charsetnr == k_binary_charset;
  if ((server_type >= MYSQL_TYPE_OBJECT && server_type <= MYSQL_TYPE_PLARRAY) ||
      (server_type >= MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE && server_type <= MYSQL_TYPE_ORA_CLOB)) {
    // An engine that speaks the Oracle-compatible mode itself.
    c.kind = Kind::Binary;
    c.engine_type = MYSQL_TYPE_BLOB;
    c.native = true;
    *wire_type = server_type;
    return c;
  }
  switch (server_type) {
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24:
    c.kind = Kind::Int;
    c.engine_type = MYSQL_TYPE_LONGLONG;
    *wire_type = server_type;
    break;
  case MYSQL_TYPE_YEAR:
    c.kind = Kind::Int;
    c.engine_type = MYSQL_TYPE_LONGLONG;
    *wire_type = MYSQL_TYPE_LONG;
    break;
  case MYSQL_TYPE_FLOAT:
    c.kind = Kind::Float;
    c.engine_type = MYSQL_TYPE_FLOAT;
    *wire_type = MYSQL_TYPE_FLOAT;
    break;
  case MYSQL_TYPE_DOUBLE:
    c.kind = Kind::Double;
    c.engine_type = MYSQL_TYPE_DOUBLE;
    *wire_type = MYSQL_TYPE_DOUBLE;
    break;
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
    c.kind = Kind::Decimal;
    c.engine_type = MYSQL_TYPE_STRING;
    *wire_type = server_type;
    break;
  case MYSQL_TYPE_TIMESTAMP:
    c.kind = Kind::Time;
    c.engine_type = MYSQL_TYPE_TIMESTAMP;
    *wire_type = MYSQL_TYPE_DV_TIMESTAMP_NANO;
    break;
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_NEWDATE:
  case MYSQL_TYPE_DATETIME:
    c.kind = Kind::Time;
    c.engine_type = server_type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : server_type;
    *wire_type = MYSQL_TYPE_DATETIME;
    break;
  case MYSQL_TYPE_TIME:
  case MYSQL_TYPE_NULL:
    c.kind = Kind::Text;
    c.engine_type = MYSQL_TYPE_STRING;
    *wire_type = MYSQL_TYPE_VAR_STRING;
    break;
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_ENUM:
  case MYSQL_TYPE_SET:
    c.kind = bin ? Kind::Binary : Kind::Text;
    c.engine_type = bin ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
    *wire_type = bin ? MYSQL_TYPE_DV_RAW
                     : (server_type == MYSQL_TYPE_STRING && !(flags & (ENUM_FLAG | SET_FLAG))
                            ? MYSQL_TYPE_STRING
                            : MYSQL_TYPE_VAR_STRING);
    break;
  case MYSQL_TYPE_JSON:
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB:
    c.kind = bin ? Kind::Binary : Kind::Text;
    c.engine_type = bin ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
    *wire_type = bin ? MYSQL_TYPE_ORA_BLOB : MYSQL_TYPE_ORA_CLOB;
    break;
  case MYSQL_TYPE_GEOMETRY:
    c.kind = Kind::Binary;
    c.engine_type = MYSQL_TYPE_BLOB;
    *wire_type = MYSQL_TYPE_ORA_BLOB;
    break;
  default:  // BIT and anything newer: the bytes as they come
    c.kind = Kind::Binary;
    c.engine_type = MYSQL_TYPE_BLOB;
    *wire_type = MYSQL_TYPE_DV_RAW;
    break;
  }
  return c;
}

void meta_from_engine(dvb_res *r, Meta &m)
{
  unsigned int n = dvb_num_fields(r);
  m.fields.resize(n);
  m.cols.resize(n);
  for (unsigned int i = 0; i < n; ++i) {
    dvb_field f;
    dvb_field_at(r, i, &f);
    MYSQL_FIELD &o = m.fields[i];
    memset(&o, 0, sizeof o);
    o.name = m.keep(f.name, f.name_length);
    o.org_name = m.keep(f.org_name, f.org_name_length);
    o.table = m.keep(f.table, f.table_length);
    o.org_table = m.keep(f.org_table, f.org_table_length);
    o.db = m.keep(f.db, f.db_length);
    o.catalog = m.keep(f.catalog, f.catalog_length);
    o.def = m.keep(f.def, f.def ? f.def_length : 0);
    o.type_name = m.keep("", 0);
    o.owner_name = m.keep("", 0);
    o.length = f.length;
    o.max_length = f.max_length;
    o.name_length = f.name_length;
    o.org_name_length = f.org_name_length;
    o.table_length = f.table_length;
    o.org_table_length = f.org_table_length;
    o.db_length = f.db_length;
    o.catalog_length = f.catalog_length;
    o.def_length = f.def ? f.def_length : 0;
    o.flags = f.flags;
    o.decimals = f.decimals;
    o.charsetnr = f.charsetnr;
    int wire;
    m.cols[i] = classify_column(f.type, f.flags, f.charsetnr, f.decimals, &wire);
    o.type = static_cast<enum enum_field_types>(wire);
  }
}

MYSQL_RES *package_meta(const Meta &m, MYSQL *mysql, my_ulonglong rows)
{
  size_t n = m.fields.size();
  size_t text = 0;
  for (const MYSQL_FIELD &f : m.fields) {
    const char *s[] = {f.name,    f.org_name, f.table,     f.org_table, f.db,
                       f.catalog, f.def,      f.type_name, f.owner_name};
    for (const char *p : s)
      text += strlen(p) + 1;
  }
  MYSQL_RES *res = static_cast<MYSQL_RES *>(calloc(1, sizeof(MYSQL_RES)));
  char *block = static_cast<char *>(malloc(n * sizeof(MYSQL_FIELD) + text + 1));
  if (res == nullptr || block == nullptr) {
    free(res);
    free(block);
    return nullptr;
  }
  MYSQL_FIELD *fields = reinterpret_cast<MYSQL_FIELD *>(block);
  char *out = block + n * sizeof(MYSQL_FIELD);
  auto copy = [&out](const char *s) {
    size_t l = strlen(s) + 1;
    memcpy(out, s, l);
    char *r = out;
    out += l;
    return r;
  };
  for (size_t i = 0; i < n; ++i) {
    fields[i] = m.fields[i];
    fields[i].name = copy(m.fields[i].name);
    fields[i].org_name = copy(m.fields[i].org_name);
    fields[i].table = copy(m.fields[i].table);
    fields[i].org_table = copy(m.fields[i].org_table);
    fields[i].db = copy(m.fields[i].db);
    fields[i].catalog = copy(m.fields[i].catalog);
    fields[i].def = copy(m.fields[i].def);
    fields[i].type_name = copy(m.fields[i].type_name);
    fields[i].owner_name = copy(m.fields[i].owner_name);
    fields[i].extension = nullptr;
  }
  res->field_count = static_cast<unsigned int>(n);
  res->fields = fields;
  res->row_count = rows;
  res->handle = mysql;
  res->impl = nullptr;
  return res;
}

// ---- column values ------------------------------------------------------------

void cell_text(Cell &c, const ColSpec &col, const char **p, unsigned long *n)
{
  text_form(c, col, p, n);
}

void cell_prepare(Cell &c, const ColSpec &col, const MYSQL_FIELD &f)
{
  unsigned long size = kind_fixed_size(col.kind);
  if (size == 0) {
    // Most values fit at once; longer ones are re-read into a grown buffer.
    size = f.length < 16 ? 16 : (f.length > 65536 ? 65536 : f.length);
    if (col.kind == Kind::Decimal && size < 80)
      size = 80;
  }
  c.buf.assign(size, '\0');
  c.len = 0;
  c.null = c.err = 0;
  c.vptr = nullptr;
  c.vlen = 0;
  c.vnull = true;
  c.shaped_for = -1;
}

void cell_engine_bind(Cell &c, const ColSpec &col, dvb_bind &b)
{
  memset(&b, 0, sizeof b);
  b.type = col.engine_type;
  b.buffer = c.buf.data();
  b.buffer_length = static_cast<unsigned long>(c.buf.size());
  b.length = &c.len;
  b.is_null = &c.null;
  b.error = &c.err;
  b.is_unsigned = col.is_unsigned ? 1 : 0;
}

// Copies bytes p[offset, n) into b; *len_p is n.  Returns 1 when they did
// not fit (or b has no buffer), else 0.
static int copy_bytes(const char *p, unsigned long n, MYSQL_BIND &b, unsigned long offset,
               unsigned long *len_p, my_bool *err_p)
{
  *len_p = n;
  if (b.buffer == nullptr) {
    *err_p = 1;  // nothing copied: the caller learns the length
    return 1;
  }
  unsigned long avail = n > offset ? n - offset : 0;
  unsigned long copy = avail < b.buffer_length ? avail : b.buffer_length;
  if (copy)
    memcpy(b.buffer, p + offset, copy);
  if (copy < b.buffer_length)
    static_cast<char *>(b.buffer)[copy] = '\0';
  if (avail > b.buffer_length) {
    *err_p = 1;
    return 1;
  }
  return 0;
}

// A whole object or collection value is handed over in pointer form, its
// records pointing into the caller's copy; a piece from an offset as bytes.
static int copy_complex(Cell &c, const char *p, unsigned long n, MYSQL_BIND &b,
                        unsigned long offset, unsigned long *len_p, my_bool *err_p)
{
  int rc = copy_bytes(p, n, b, offset, len_p, err_p);
  if (rc == 0 && offset == 0 && !complex::relocate(b.buffer, n, c.fault)) {
    *err_p = 1;
    return -2;
  }
  return rc;
}

// deliver_cell()
//   Numbers go to numeric types by value, dates to MYSQL_TIME, timestamps to
//   ORACLE_TIME; every other type receives bytes: the text form of the value,
//   or LOB locator bytes for MYSQL_TYPE_ORA_BLOB/CLOB (a temporary LOB's for
//   a column marked temporary_lob).  *length is the full
//   length of what the type receives, whatever the offset.  An object or
//   collection column (wire type 160) read whole into a MYSQL_TYPE_OBJECT
//   bind arrives in pointer form (dvclnt_complex.h); a value that is not
//   well formed gives -2 with c.fault saying why.
int deliver_cell(Cell &c, const ColSpec &col, int wire_type, MYSQL_BIND &b, unsigned long offset)
{
  if (b.buffer_type == MYSQL_TYPE_NULL)
    return 0;
  unsigned long *len_p = b.length ? b.length : &b.length_value;
  my_bool *null_p = b.is_null ? b.is_null : &b.is_null_value;
  my_bool *err_p = b.error ? b.error : &b.error_value;
  *err_p = 0;
  *null_p = c.vnull ? 1 : 0;
  if (c.vnull) {
    *len_p = 0;
    return 0;
  }

  int target = b.buffer_type;
  if (col.native && !b.piece_data_used) {
    // Oracle-mode wire bytes go as they are to any target but a number.
    if (target == MYSQL_TYPE_OBJECT && wire_type == MYSQL_TYPE_OBJECT)
      return copy_complex(c, c.vptr, c.vlen, b, offset, len_p, err_p);
    if (target == MYSQL_TYPE_CURSOR || target == wire_type || !int_width(target))
      return copy_bytes(c.vptr, c.vlen, b, offset, len_p, err_p);
  }
  unsigned int width = int_width(target);
  if (width) {
    long long v = 0;
    bool ok = to_int(c, col, &v);
    *len_p = width;
    if (!ok || b.buffer == nullptr || !fits_width(v, width, b.is_unsigned)) {
      *err_p = 1;
      if (!ok || b.buffer == nullptr)
        return 1;
    }
    memcpy(b.buffer, &v, width);  // little-endian: the low bytes
    return *err_p ? 1 : 0;
  }
  if (target == MYSQL_TYPE_FLOAT || target == MYSQL_TYPE_DOUBLE) {
    double d = 0;
    bool ok = to_double(c, col, &d);
    *len_p = target == MYSQL_TYPE_FLOAT ? 4 : 8;
    if (!ok || b.buffer == nullptr) {
      *err_p = 1;
      return 1;
    }
    if (target == MYSQL_TYPE_FLOAT) {
      float f = static_cast<float>(d);
      memcpy(b.buffer, &f, sizeof f);
    } else {
      memcpy(b.buffer, &d, sizeof d);
    }
    return 0;
  }
  if (is_time_type(target)) {
    dvb_time t;
    *len_p = sizeof(MYSQL_TIME);
    if (!to_time(c, col, &t) || b.buffer == nullptr) {
      *err_p = 1;
      return 1;
    }
    memcpy(b.buffer, &t, sizeof t);
    return 0;
  }

  const char *p = nullptr;
  unsigned long n = 0;
  if (b.piece_data_used) {
    // Read later in pieces, which carry the value itself: only its length.
    text_form(c, col, &p, &n);
    *len_p = n;
    return 0;
  }
  switch (target) {
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: {
    if (c.shaped_for != target) {
      dvb_time t;
      if (!to_time(c, col, &t))
        return -1;
      build_oracle_time(t, col.kind == Kind::Time ? col.decimals : 6, c.shaped);
      c.shaped_for = target;
    }
    p = c.shaped.data();
    n = static_cast<unsigned long>(c.shaped.size());
    break;
  }
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB: {
    if (c.shaped_for != target) {
      const char *tp;
      unsigned long tn;
      text_form(c, col, &tp, &tn);
      std::string loc;
      build_locator(tp, tn, col.temporary_lob, loc);
      c.shaped.swap(loc);
      c.shaped_for = target;
    }
    p = c.shaped.data();
    n = static_cast<unsigned long>(c.shaped.size());
    break;
  }
  case MYSQL_TYPE_OBJECT:
    if (wire_type != MYSQL_TYPE_OBJECT)
      return -1;
    text_form(c, col, &p, &n);
    break;
  case MYSQL_TYPE_DV_INTERVAL_YM:
  case MYSQL_TYPE_DV_INTERVAL_DS:
  case MYSQL_TYPE_ARRAY:
  case MYSQL_TYPE_CURSOR:
  case MYSQL_TYPE_PLARRAY:
    return -1;
  default:
    text_form(c, col, &p, &n);
    break;
  }

  if (target == MYSQL_TYPE_OBJECT)
    return copy_complex(c, p, n, b, offset, len_p, err_p);
  return copy_bytes(p, n, b, offset, len_p, err_p);
}

// ---- parameter values -----------------------------------------------------------

void PVal::reset()
{
  type = MYSQL_TYPE_NULL;
  null = true;
  is_unsigned = false;
  long_data = false;
  ptr = nullptr;
  len = 0;
  i = 0;
  r = 0;
  t = dvb_time{};
  s.clear();
  own = Own::None;
}

void PVal::point_at_own()
{
  switch (own) {
  case Own::Int:
    ptr = &i;
    break;
  case Own::Real:
    ptr = &r;
    len = sizeof r;
    break;
  case Own::Time:
    ptr = &t;
    len = sizeof t;
    break;
  case Own::Str:
    ptr = s.data();
    len = static_cast<unsigned long>(s.size());
    break;
  case Own::None:
    break;
  }
}

namespace {

// The number a datetime refused for the server's range is reported with:
// the one the refusal of such a value by its column gets (01841,
// backend/dvb_server_errors.h).
constexpr unsigned int k_datetime_out_of_range = 1841;

// refuse_datetime()
//   The refusal of a date or timestamp parameter outside this server's
//   range: k_datetime_out_of_range, with the value (its year signed) in err.
unsigned int refuse_datetime(long long year, unsigned int month, unsigned int day,
                             unsigned int hour, unsigned int minute, unsigned int second,
                             std::string &err)
{
  char text[96];
  snprintf(text, sizeof text, "%s%04lld-%02u-%02u %02u:%02u:%02u", year < 0 ? "-" : "",
           year < 0 ? -year : year, month, day, hour, minute, second);
  err = std::string("Incorrect datetime value: '") + text + "' (outside the range of this server)";
  return k_datetime_out_of_range;
}

// datetime_outside_server()
//   Server fact: a date or date-time parameter outside this server's
//   datetime range (a year above 9999, which every year below 0 becomes in
//   the protocol's unsigned year, or a month, day, hour, minute, second or
//   fraction beyond its field) is not refused: the server takes it as the
//   zero date with a warning, in strict mode too, and stores that.  The
//   Oracle-compatible server refuses a datetime its column cannot hold.
//   Returns true for such a value (a time of day alone is not looked at).
bool datetime_outside_server(int type, const dvb_time &t)
{
  if (type != MYSQL_TYPE_DATE && type != MYSQL_TYPE_NEWDATE && type != MYSQL_TYPE_DATETIME &&
      type != MYSQL_TYPE_TIMESTAMP)
    return false;
  return t.year > 9999 || t.month > 12 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
         t.second > 59 || t.second_part > 999999;
}

// The server's DECIMAL: at most 65 digits, at most 38 of them after the
// point.
constexpr unsigned int k_decimal_digits = 65;
constexpr unsigned int k_decimal_scale = 38;
// The significant digits a double gives back unchanged (DBL_DIG).
constexpr unsigned int k_double_digits = 15;

// DecimalShape
//   What decimal_shape() reads from a number's text: the digits before
//   the point (leading zeros not counted), the zeros between the point and
//   the first significant digit when there are none before it, and the
//   significant digits (leading and trailing zeros not counted).
struct DecimalShape {
  bool ok = false;  // a number's text: sign, digits, one point, an exponent
  long long int_digits = 0;
  long long lead_zeros = 0;
  long long significant = 0;
};

// decimal_shape()
//   Reads the text of a decimal parameter: [blanks][sign]digits[.digits]
//   [e[sign]digits][blanks], as the library writes numbers (without an
//   exponent) and as a caller may.  ok is false for anything else, which
//   is then left to the server.
DecimalShape decimal_shape(const char *p, unsigned long n)
{
  DecimalShape shape;
  unsigned long i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t'))
    ++i;
  if (i < n && (p[i] == '-' || p[i] == '+'))
    ++i;
  // Digits are counted, with the places of the first and last that are
  // not zero: nothing is copied.
  long long digits = 0, first = -1, last = -1, point = -1;
  for (; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      if (p[i] != '0') {
        if (first < 0)
          first = digits;
        last = digits;
      }
      ++digits;
    } else if (p[i] == '.' && point < 0) {
      point = digits;
    } else {
      break;
    }
  }
  if (digits == 0)
    return shape;
  long long exponent = 0;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool negative = i < n && p[i] == '-';
    if (i < n && (p[i] == '-' || p[i] == '+'))
      ++i;
    if (i == n || p[i] < '0' || p[i] > '9')
      return shape;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
      if (exponent < 100000)
        exponent = exponent * 10 + (p[i] - '0');
    if (negative)
      exponent = -exponent;
  }
  while (i < n && (p[i] == ' ' || p[i] == '\t'))
    ++i;
  if (i != n)
    return shape;
  shape.ok = true;
  if (first < 0)
    return shape;  // zero
  shape.significant = last - first + 1;
  // The place of the first significant digit: 1 for the units, 0 for the
  // tenths, -1 for the hundredths, ...
  const long long before = (point < 0 ? digits : point) + exponent;
  const long long place = before - first;
  shape.int_digits = place > 0 ? place : 0;
  shape.lead_zeros = place > 0 ? 0 : -place;
  return shape;
}

// decimal_changed_by_server()
//   Server fact: a DECIMAL parameter holds at most 65 digits, 38 of them
//   after the point; the server takes a larger number as 10^65 - 1 and
//   rounds the digits after the 38th place away (1E-130 becomes 0), with
//   success and no warning, in strict mode too.  The Oracle-compatible
//   server keeps a NUMBER from 1E-130 to 9.99...E+125 to 38 significant
//   digits.  Returns true for a number the server would change beyond
//   that: more than 65 digits before the point, or a significant digit
//   among the first 38 after the 38th place.
bool decimal_changed_by_server(const DecimalShape &d)
{
  if (!d.ok || d.significant == 0)
    return false;
  if (d.int_digits > static_cast<long long>(k_decimal_digits))
    return true;
  const long long kept = d.significant < k_decimal_scale ? d.significant : k_decimal_scale;
  return d.int_digits == 0 && d.lead_zeros + kept > static_cast<long long>(k_decimal_scale);
}

// decimal_pval()
//   A number's text as the parameter the server keeps: as a DECIMAL when
//   the server keeps it (decimal_changed_by_server()); else as a double
//   when that holds all its digits (15 significant digits; a number's
//   magnitude is always within a double's); else as its text, which the
//   server keeps whole (a select list returns it as it came) and turns into
//   the type of the column or expression it meets (a NUMBER column, a
//   double here, rounds it as it rounds any value; NUMBER(p,s) rounds to
//   its scale or refuses it for its precision).
void decimal_pval(const void *buf, unsigned long len, PVal &p)
{
  const char *text = static_cast<const char *>(buf);
  p.ptr = buf;
  p.len = len;
  const DecimalShape shape = decimal_shape(text, len);
  if (!decimal_changed_by_server(shape)) {
    p.type = MYSQL_TYPE_NEWDECIMAL;
    return;
  }
  if (shape.significant <= static_cast<long long>(k_double_digits)) {
    // The point is '.' whatever the application's locale.
    static const locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const std::string whole(text, len);
    p.r = c_numeric ? strtod_l(whole.c_str(), nullptr, c_numeric) : strtod(whole.c_str(), nullptr);
    p.type = MYSQL_TYPE_DOUBLE;
    p.own = PVal::Own::Real;
    p.point_at_own();
    return;
  }
  p.type = MYSQL_TYPE_STRING;
}

}  // namespace

bool locator_payload(const char *p, unsigned long len, const char **out_ptr, unsigned long *out_len)
{
  if (p == nullptr || len < DV_LOB_LOCATOR_HEADER || get_u32(p) != DV_LOB_LOCATOR_MAGIC)
    return false;
  unsigned long off = get_u32(p + 32), size = get_u32(p + 36);
  if (DV_LOB_LOCATOR_HEADER + off + size > len)
    return false;
  *out_ptr = p + DV_LOB_LOCATOR_HEADER + off;
  *out_len = size;
  return true;
}

// make_pval()
//   Turns a value of the caller's type into what the engine sends.  Numbers
//   and byte strings are sent from the caller's memory; dates, timestamps,
//   intervals and LOB locators are rewritten into p's own storage.
unsigned int make_pval(int type, const void *buf, unsigned long len, bool is_unsigned, bool null,
                       PVal &p, std::string &err)
{
  p.reset();
  p.is_unsigned = is_unsigned;
  if (null || type == MYSQL_TYPE_NULL || type == MYSQL_TYPE_CURSOR) {
    p.type = MYSQL_TYPE_NULL;
    return 0;
  }
  p.null = false;
  unsigned int width = int_width(type);
  if (buf == nullptr &&
      (width || type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE || is_time_type(type) ||
       type == MYSQL_TYPE_DV_TIMESTAMP_NANO || type == MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE ||
       type == MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE || type == MYSQL_TYPE_DV_INTERVAL_YM ||
       type == MYSQL_TYPE_DV_INTERVAL_DS)) {
    err = "No data supplied for a parameter: its buffer is NULL";
    return CR_PARAMS_NOT_BOUND;
  }
  if (buf == nullptr)
    len = 0;
  switch (type) {
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
    p.type = type;
    p.ptr = buf;
    p.len = width;
    return 0;
  case MYSQL_TYPE_INT24:
  case MYSQL_TYPE_YEAR: {
    // 4 and 2 bytes in the caller's buffer; sent as a plain integer.
    if (type == MYSQL_TYPE_INT24) {
      int v;
      memcpy(&v, buf, sizeof v);
      p.i = is_unsigned ? static_cast<long long>(static_cast<unsigned int>(v)) : v;
    } else {
      short v;
      memcpy(&v, buf, sizeof v);
      p.i = v;
    }
    p.type = MYSQL_TYPE_LONGLONG;
    p.own = PVal::Own::Int;
    p.len = 8;
    p.point_at_own();
    return 0;
  }
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE:
    p.type = type;
    p.ptr = buf;
    p.len = type == MYSQL_TYPE_FLOAT ? 4 : 8;
    return 0;
  case MYSQL_TYPE_TIMESTAMP:
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_TIME:
  case MYSQL_TYPE_DATETIME:
  case MYSQL_TYPE_NEWDATE:
    memcpy(&p.t, buf, sizeof p.t);
    if (datetime_outside_server(type, p.t)) {
      // The caller's year is signed (the OCI types hold years before 1).
      return refuse_datetime(static_cast<int>(p.t.year), p.t.month, p.t.day, p.t.hour,
                             p.t.minute, p.t.second, err);
    }
    p.type = type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : type;
    p.own = PVal::Own::Time;
    p.point_at_own();
    return 0;
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
    decimal_pval(buf, len, p);
    return 0;
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_DV_UROWID:
  case MYSQL_TYPE_JSON:
  case MYSQL_TYPE_ENUM:
  case MYSQL_TYPE_SET:
    p.type = MYSQL_TYPE_STRING;
    p.ptr = buf;
    p.len = len;
    return 0;
  case MYSQL_TYPE_DV_RAW:
  case MYSQL_TYPE_BIT:
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB:
  case MYSQL_TYPE_GEOMETRY:
    p.type = MYSQL_TYPE_BLOB;
    p.ptr = buf;
    p.len = len;
    return 0;
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB: {
    const char *v = static_cast<const char *>(buf);
    unsigned long n = len;
    locator_payload(v, len, &v, &n);
    p.type = type == MYSQL_TYPE_ORA_BLOB ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
    p.ptr = v;
    p.len = n;
    return 0;
  }
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: {
    // 0: the length is not known (an array element record), the type tells it.
    if (len != 0 && len < sizeof(ORACLE_TIME)) {
      err = "A timestamp parameter is shorter than its time record";
      return CR_UNSUPPORTED_PARAM_TYPE;
    }
    ORACLE_TIME ot;
    memcpy(&ot, buf, sizeof ot);
    long long year = static_cast<long long>(ot.century) * 100 + ot.year;
    if (year == 0 && ot.month == 0 && ot.day == 0) {
      // No date at all: a descriptor never given a value (an OUT or
      // RETURNING INTO bind's) goes as NULL.
      p.reset();
      p.type = MYSQL_TYPE_NULL;
      return 0;
    }
    if (year < 1 || year > 9999 || ot.month < 1 || ot.month > 12 || ot.day < 1 || ot.day > 31 ||
        ot.hour > 23 || ot.minute > 59 || ot.second > 59)
      return refuse_datetime(year, ot.month, ot.day, ot.hour, ot.minute, ot.second, err);
    p.t.year = static_cast<unsigned int>(year);
    p.t.month = ot.month;
    p.t.day = ot.day;
    p.t.hour = ot.hour;
    p.t.minute = ot.minute;
    p.t.second = ot.second;
    p.t.second_part = static_cast<unsigned long>(ot.second_part / 1000ULL);
    p.t.time_type = 1;
    p.type = MYSQL_TYPE_DATETIME;
    p.own = PVal::Own::Time;
    p.point_at_own();
    return 0;
  }
  case MYSQL_TYPE_DV_INTERVAL_YM:
  case MYSQL_TYPE_DV_INTERVAL_DS: {
    if (len != 0 && len < sizeof(ORACLE_INTERVAL)) {
      err = "An interval parameter is shorter than its interval record";
      return CR_UNSUPPORTED_PARAM_TYPE;
    }
    ORACLE_INTERVAL iv;
    memcpy(&iv, buf, sizeof iv);
    char text[96];
    const char *sign = iv.data_symbol < 0 ? "-" : "";
    if (type == MYSQL_TYPE_DV_INTERVAL_YM) {
      snprintf(text, sizeof text, "%s%d-%d", sign, abs(iv.u.ym.ym_year), abs(iv.u.ym.ym_month));
    } else {
      snprintf(text, sizeof text, "%s%d %02d:%02d:%02d.%09d", sign, abs(iv.u.ds.ds_day),
               abs(iv.u.ds.ds_hour), abs(iv.u.ds.ds_minute), abs(iv.u.ds.ds_second),
               abs(iv.u.ds.ds_frac_second));
    }
    p.s = text;
    p.type = MYSQL_TYPE_STRING;
    p.own = PVal::Own::Str;
    p.point_at_own();
    return 0;
  }
  case MYSQL_TYPE_OBJECT:
  case MYSQL_TYPE_ARRAY:
  case MYSQL_TYPE_PLARRAY:
    err = "Object, collection and PL/SQL table parameters are not supported by this server "
          "(arrays only in an array execution)";
    return CR_UNSUPPORTED_PARAM_TYPE;
  default: {
    char text[96];
    snprintf(text, sizeof text, "Parameter buffer type %d is not supported", type);
    err = text;
    return CR_UNSUPPORTED_PARAM_TYPE;
  }
  }
}

void pval_bind(PVal &p, dvb_bind &b, char &null_flag)
{
  memset(&b, 0, sizeof b);
  null_flag = p.null ? 1 : 0;
  b.type = p.null ? MYSQL_TYPE_NULL : p.type;
  b.buffer = p.long_data ? nullptr : const_cast<void *>(p.ptr);
  b.buffer_length = p.len;
  b.length = &p.len;
  b.is_null = &null_flag;
  b.is_unsigned = p.is_unsigned ? 1 : 0;
}

namespace {

enum class Cat { Null, Int, Real, Time, Bytes };

Cat category(const PVal &v)
{
  if (v.null)
    return Cat::Null;
  switch (v.type) {
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
    return Cat::Int;
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE:
    return Cat::Real;
  case MYSQL_TYPE_TIMESTAMP:
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_TIME:
  case MYSQL_TYPE_DATETIME:
    return Cat::Time;
  default:
    return Cat::Bytes;
  }
}

long long pval_int(const PVal &v)
{
  switch (v.type) {
  case MYSQL_TYPE_TINY: {
    signed char x;
    memcpy(&x, v.ptr, 1);
    return v.is_unsigned ? static_cast<unsigned char>(x) : x;
  }
  case MYSQL_TYPE_SHORT: {
    short x;
    memcpy(&x, v.ptr, 2);
    return v.is_unsigned ? static_cast<unsigned short>(x) : x;
  }
  case MYSQL_TYPE_LONG: {
    int x;
    memcpy(&x, v.ptr, 4);
    return v.is_unsigned ? static_cast<long long>(static_cast<unsigned int>(x)) : x;
  }
  default: {
    long long x;
    memcpy(&x, v.ptr, 8);
    return x;
  }
  }
}

double pval_real(const PVal &v)
{
  if (v.type == MYSQL_TYPE_FLOAT) {
    float f;
    memcpy(&f, v.ptr, 4);
    return static_cast<double>(f);
  }
  if (v.type == MYSQL_TYPE_DOUBLE) {
    double d;
    memcpy(&d, v.ptr, 8);
    return d;
  }
  const long long x = pval_int(v);
  return v.is_unsigned ? static_cast<double>(static_cast<unsigned long long>(x))
                       : static_cast<double>(x);
}

std::string pval_text(const PVal &v)
{
  switch (category(v)) {
  case Cat::Int: {
    char buf[32];
    long long x = pval_int(v);
    if (v.is_unsigned)
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(x));
    else
      snprintf(buf, sizeof buf, "%lld", x);
    return buf;
  }
  case Cat::Real:
    return fmt_double(pval_real(v));
  case Cat::Time:
    return fmt_time(v.t, v.type, 6);
  case Cat::Bytes:
    return std::string(static_cast<const char *>(v.ptr), v.len);
  case Cat::Null:
    break;
  }
  return std::string();
}

}  // namespace

// ParamArray::build()
//   One engine type for the whole column: bytes when any element is bytes
//   (others rewritten as text), else date-time, double or integer.  An
//   integer column is unsigned when every integer element is; integers of
//   both signs go as signed 8-byte values, or as decimal text when an
//   unsigned one lies above the signed range.
void ParamArray::build(std::vector<PVal> &vals)
{
  size_t n = vals.size();
  type = MYSQL_TYPE_NULL;
  is_unsigned = false;
  fixed.clear();
  ptrs.clear();
  lens.clear();
  texts.clear();
  bool any[5] = {false, false, false, false, false};
  bool any_blob = false, any_object = false, all_decimal = true, same_int = true;
  bool any_signed = false, any_unsigned = false, fits_signed = true;
  int first_int = -1;
  for (const PVal &v : vals) {
    Cat c = category(v);
    any[static_cast<int>(c)] = true;
    if (c == Cat::Bytes) {
      any_blob |= v.type == MYSQL_TYPE_BLOB;
      any_object |= v.type == MYSQL_TYPE_OBJECT;
      all_decimal &= v.type == MYSQL_TYPE_NEWDECIMAL;
    }
    if (c == Cat::Int) {
      if (first_int < 0)
        first_int = v.type;
      same_int &= v.type == first_int;
      any_signed |= !v.is_unsigned;
      any_unsigned |= v.is_unsigned;
      fits_signed &= !v.is_unsigned || pval_int(v) >= 0;
    }
  }
  int kinds = any[1] + any[2] + any[3] + any[4];
  ind.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    ind[i] = vals[i].null ? 1 : 0;
  const bool mixed_sign = any_signed && any_unsigned;

  // Integers alone of both signs, one of them above the signed range: a
  // column of decimal text (all_decimal holds, no element being bytes).
  const bool ints_as_text =
      kinds == 1 && any[static_cast<int>(Cat::Int)] && mixed_sign && !fits_signed;
  if (kinds == 0 || any[static_cast<int>(Cat::Bytes)] || (any[3] && kinds > 1) || ints_as_text) {
    // Objects (wire form) come only in a column of objects.
    type = any_object ? MYSQL_TYPE_OBJECT
           : any_blob ? MYSQL_TYPE_BLOB
                      : (all_decimal && kinds == 1 ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING);
    ptrs.assign(n, nullptr);
    lens.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      PVal &v = vals[i];
      if (v.null)
        continue;
      if (category(v) == Cat::Bytes) {
        ptrs[i] = v.ptr;
        lens[i] = v.len;
      } else {
        texts.push_back(pval_text(v));
        ptrs[i] = texts.back().data();
        lens[i] = static_cast<unsigned long>(texts.back().size());
      }
    }
    return;
  }
  if (any[static_cast<int>(Cat::Time)]) {
    type = MYSQL_TYPE_DATETIME;
    ptrs.assign(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
      if (!vals[i].null) {
        if (vals[i].type != MYSQL_TYPE_DATETIME && vals[i].type != MYSQL_TYPE_TIMESTAMP)
          vals[i].t.time_type = vals[i].type == MYSQL_TYPE_DATE ? 0 : vals[i].t.time_type;
        ptrs[i] = &vals[i].t;
      }
    }
    return;
  }
  if (any[static_cast<int>(Cat::Real)]) {
    type = MYSQL_TYPE_DOUBLE;
    fixed.assign(n * 8, '\0');
    for (size_t i = 0; i < n; ++i) {
      if (vals[i].null)
        continue;
      double d = pval_real(vals[i]);
      memcpy(&fixed[i * 8], &d, 8);
    }
    return;
  }
  // Elements of one type and sign are copied as they are.
  const bool as_is = same_int && !mixed_sign;
  type = as_is ? first_int : MYSQL_TYPE_LONGLONG;
  is_unsigned = !any_signed;
  unsigned int w = int_width(type);
  fixed.assign(n * w, '\0');
  for (size_t i = 0; i < n; ++i) {
    if (vals[i].null)
      continue;
    if (as_is) {
      memcpy(&fixed[i * w], vals[i].ptr, w);
    } else {
      long long x = pval_int(vals[i]);
      memcpy(&fixed[i * w], &x, w);
    }
  }
}

void ParamArray::bind(dvb_bind &b)
{
  memset(&b, 0, sizeof b);
  b.type = type;
  if (!fixed.empty()) {
    b.buffer = fixed.data();
  } else {
    b.buffer = ptrs.data();
    if (!lens.empty())
      b.length = lens.data();
  }
  b.indicators = ind.data();
  b.is_unsigned = is_unsigned ? 1 : 0;
}

}  // namespace dvclnt

// ---- exported helpers of complex parameters and LOB locators ----------------------

extern "C" {

unsigned int convert_type_to_complex(enum enum_field_types type)
{
  switch (static_cast<int>(type)) {
  case MYSQL_TYPE_OBJECT:
  case MYSQL_TYPE_ARRAY:
    return sizeof(st_mysql_complex_bind_object);
  case MYSQL_TYPE_PLARRAY:
    return sizeof(st_mysql_complex_bind_plarray);
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_DV_RAW:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_DV_UROWID:
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB:
  case MYSQL_TYPE_BIT:
  case MYSQL_TYPE_JSON:
  case MYSQL_TYPE_ENUM:
  case MYSQL_TYPE_SET:
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB:
  case MYSQL_TYPE_GEOMETRY:
    return sizeof(st_mysql_complex_bind_string);
  default:
    return sizeof(st_mysql_complex_bind_header);
  }
}

void skip_param_complex(unsigned char **cursor)
{
  if (cursor == nullptr || *cursor == nullptr)
    return;
  const st_mysql_complex_bind_header *h =
      reinterpret_cast<const st_mysql_complex_bind_header *>(*cursor);
  *cursor += convert_type_to_complex(h->buffer_type);
}

int get_dv_lob_locator_version(const char *locator, unsigned long length)
{
  const char *p;
  unsigned long n;
  if (!dvclnt::locator_payload(locator, length, &p, &n))
    return 0;
  return (dvclnt::get_u32(locator + 4) & 0xffu) == 2 ? 2 : 1;
}

int stmt_get_data_from_lobv2(MYSQL *, const char *locator, unsigned long locator_length,
                             enum enum_field_types, unsigned long long offset,
                             unsigned long long amount, char *dest, unsigned long room,
                             unsigned long *placed, unsigned long long *total)
{
  const char *p;
  unsigned long n;
  if (get_dv_lob_locator_version(locator, locator_length) != 2 ||
      !dvclnt::locator_payload(locator, locator_length, &p, &n) || offset == 0)
    return 1;
  unsigned long long from = offset - 1 < n ? offset - 1 : n;
  unsigned long long want = n - from;
  if (amount != 0 && amount < want)
    want = amount;
  unsigned long long copy = want < room ? want : room;
  if (copy && dest)
    memcpy(dest, p + from, static_cast<size_t>(copy));
  if (placed)
    *placed = dest ? static_cast<unsigned long>(copy) : 0;
  if (total)
    *total = n;
  return 0;
}

int get_dv_lob_locator_temporary(const char *locator, unsigned long length)
{
  if (get_dv_lob_locator_version(locator, length) != 1)
    return 0;
  const unsigned int option = dvclnt::get_u32(locator + 28) >> 16;  // the word at byte 30
  return (option & DV_LOB_LOCATOR_TEMPORARY) != 0 ? 1 : 0;
}

unsigned long long get_dv_lob_payload_data_len(const char *locator, unsigned long length)
{
  const char *p;
  unsigned long n;
  if (!dvclnt::locator_payload(locator, length, &p, &n))
    return ~0ULL;
  return n;
}

}  // extern "C"
