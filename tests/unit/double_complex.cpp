// Objects, collections and PL/SQL tables through the client library on the
// scripted server: parameters leave in wire form and the server reads them
// back into their text; object and collection columns arrive in the
// caller's buffer in pointer form.  Malformed values are refused on either
// side instead of being followed.
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mysql.h"
#include "scripted_server.h"

using dvdouble::Calls;
using dvdouble::ScriptedServer;

namespace {

// ---- pointer-form trees, as an application lays them out ----------------------------

st_mysql_complex_bind_string text_rec(int type, const char *s)
{
  // Zeroes the whole record first so every field not set below reads as 0; a null s gives length 0
  // and is_null 1, so text_rec(MYSQL_TYPE_NEWDECIMAL, "1.5") has length 3 and is_null 0.
  st_mysql_complex_bind_string r;
  memset(&r, 0, sizeof r);
  r.header.buffer_type = static_cast<enum_field_types>(type);
  r.header.buffer = const_cast<char *>(s);
  r.length = s ? strlen(s) : 0;
  r.header.is_null = s ? 0 : 1;
  return r;
}

// Builds a header-only record whose buffer points at value; the value is not copied, so it must
// outlive every use of the record.
st_mysql_complex_bind_header fixed_rec(int type, const void *value)
{
  st_mysql_complex_bind_header r;
  memset(&r, 0, sizeof r);
  r.buffer_type = static_cast<enum_field_types>(type);
  r.buffer = const_cast<void *>(value);
  return r;
}

// The meaning of length follows the type, as the walker below reads it: for MYSQL_TYPE_OBJECT it
// is the byte size of the attribute records at first, for MYSQL_TYPE_ARRAY and MYSQL_TYPE_PLARRAY
// it is the element count (street.size() bytes against tags with 2).
st_mysql_complex_bind_object obj_rec(int type, const char *owner, const char *name, void *first,
                                     unsigned long length)
{
  st_mysql_complex_bind_object r;
  memset(&r, 0, sizeof r);
  r.header.buffer_type = static_cast<enum_field_types>(type);
  r.header.buffer = first;
  r.owner_name = const_cast<char *>(owner);
  r.type_name = const_cast<char *>(name);
  r.length = length;
  return r;
}

// Records of different sizes one after another, as an object's attributes
// lie in a bind buffer.
class Records
{
public:
  // The reservation keeps data() at one address while the total stays within 4096 bytes; a larger
  // total would move the bytes away from any pointer taken earlier.
  Records() { bytes_.reserve(4096); }
  template <class R>
  Records &add(const R &r)
  {
    // Copies the record's raw bytes right after the previous one with no padding, so records of 24
    // and 32 bytes sit back to back; returns *this so adds can be chained.
    size_t at = bytes_.size();
    bytes_.resize(at + sizeof r);
    memcpy(&bytes_[at], &r, sizeof r);
    return *this;
  }
  void *data() { return bytes_.data(); }
  // A byte count, which is what an object head's length expects.
  unsigned long size() const { return static_cast<unsigned long>(bytes_.size()); }

private:
  std::vector<unsigned char> bytes_;
};

// The text of a pointer-form tree in the scripted server's grammar, with
// every pointer checked to lie in [lo, hi) when lo is given.
struct Walker {
  // With lo null nothing is checked; otherwise stray is set, and stays set, once any pointer's
  // range leaves [lo, hi).
  const char *lo = nullptr, *hi = nullptr;
  bool stray = false;

  // A null pointer is never flagged; a range [c, c+n) must fit wholly inside the bounds.
  void check(const void *p, size_t n)
  {
    const char *c = static_cast<const char *>(p);
    if (lo && p && (c < lo || c + n > hi))
      stray = true;
  }
  // Gives " OWNER.NAME", " NAME" or " OWNER" when one part is missing, and "" when both are; each
  // name is checked with its NUL included, e.g. owner null and name "TAGS" gives " TAGS".
  std::string names(const st_mysql_complex_bind_object &o)
  {
    std::string owner = o.owner_name ? o.owner_name : "", name = o.type_name ? o.type_name : "";
    if (o.owner_name)
      check(o.owner_name, owner.size() + 1);
    if (o.type_name)
      check(o.type_name, name.size() + 1);
    std::string full = owner.empty() ? name : name.empty() ? owner : owner + "." + name;
    return full.empty() ? "" : " " + full;
  }
  std::string walk(const unsigned char *rec, size_t *size)
  {
    // Checks 24 bytes before the header is copied, so a record placed at the very end of the
    // buffer is flagged before its size is known.
    check(rec, 24);
    st_mysql_complex_bind_header h;
    memcpy(&h, rec, sizeof h);
    int t = h.buffer_type;
    *size = convert_type_to_complex(h.buffer_type);
    check(rec, *size);
    if (t == MYSQL_TYPE_OBJECT || t == MYSQL_TYPE_ARRAY || t == MYSQL_TYPE_PLARRAY) {
      st_mysql_complex_bind_object o;
      memcpy(&o, rec, sizeof o);
      std::string out = t == MYSQL_TYPE_OBJECT ? "OBJECT" : t == MYSQL_TYPE_ARRAY ? "ARRAY" : "PLARRAY";
      out += names(o);
      if (h.is_null)
        return out + " NULL";
      out += t == MYSQL_TYPE_OBJECT ? "{" : "[";
      const unsigned char *cur = static_cast<const unsigned char *>(h.buffer);
      // An object counts consumed bytes against its length, a collection counts one per element,
      // so the loop stops once that count reaches or passes length.
      for (unsigned long done = 0, i = 0; done < o.length; ++i) {
        size_t sz;
        out += (i ? ", " : "") + walk(cur, &sz);
        cur += sz;
        done += t == MYSQL_TYPE_OBJECT ? sz : 1;
      }
      return out + (t == MYSQL_TYPE_OBJECT ? "}" : "]");
    }
    // Scalars print as their type number, a colon and the value; a NULL prints as NULL whatever
    // the type.
    std::string out = std::to_string(t) + ":";
    if (h.is_null)
      return out + "NULL";
    // String records are recognised by their record size, not by type; only decimals go unquoted,
    // and a quote inside the value is not escaped ('it's').
    if (*size == sizeof(st_mysql_complex_bind_string)) {
      st_mysql_complex_bind_string s;
      memcpy(&s, rec, sizeof s);
      check(s.header.buffer, s.length);
      std::string v(static_cast<const char *>(s.header.buffer), s.length);
      return out + (t == MYSQL_TYPE_NEWDECIMAL ? v : "'" + v + "'");
    }
    if (t == MYSQL_TYPE_DATETIME) {
      MYSQL_TIME tm;
      check(h.buffer, sizeof tm);
      memcpy(&tm, h.buffer, sizeof tm);
      char b[64];
      // Only date and time fields are printed; the fractional part is dropped.
      snprintf(b, sizeof b, "DATE'%04u-%02u-%02u %02u:%02u:%02u'", tm.year, tm.month, tm.day,
               tm.hour, tm.minute, tm.second);
      return out + b;
    }
    if (t == MYSQL_TYPE_DOUBLE) {
      double d;
      check(h.buffer, 8);
      memcpy(&d, h.buffer, 8);
      char b[64];
      // %.17g prints enough digits to read the same double back, e.g. 0.25 prints as 0.25.
      snprintf(b, sizeof b, "%.17g", d);
      return out + b;
    }
    // Any other scalar prints as "?", so the expected texts only hold the kinds handled above.
    return out + "?";
  }
  std::string text(const void *top)
  {
    size_t sz;
    // The top record's size is not needed by callers and is discarded.
    return walk(static_cast<const unsigned char *>(top), &sz);
  }
};

// ---- the connection ---------------------------------------------------------------

class ComplexDouble : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A failed ASSERT inside SetUp ends the test before its body runs; TearDown then closes only
    // what was opened.
    m_ = mysql_init(nullptr);
    ASSERT_NE(m_, nullptr);
    ASSERT_NE(mysql_real_connect(m_, srv_.host().c_str(), "u", "p", "db", 0, nullptr, 0), nullptr)
        << mysql_error(m_);
  }
  void TearDown() override
  {
    if (m_)
      mysql_close(m_);
  }

  // Prepares sql on either road, binds params, executes.  0 or the error
  // number (message in err_).
  unsigned int run(MYSQL_STMT *st, bool v2, const std::string &sql, MYSQL_BIND *params)
  {
    // Each step runs only when the one before returned 0; null params skips binding, so a query
    // without parameters goes straight to execute. The v2 road hands the SQL text to execute
    // again, the plain road executes the prepared handle alone.
    int rc = v2 ? mysql_stmt_prepare_v2(st, sql.data(), sql.size(), nullptr)
                : mysql_stmt_prepare(st, sql.data(), sql.size());
    if (rc == 0 && params)
      rc = mysql_stmt_bind_param(st, params);
    if (rc == 0)
      rc = v2 ? mysql_stmt_execute_v2(st, sql.data(), sql.size(), 1, 0, nullptr)
              : mysql_stmt_execute(st);
    // err_ is cleared on success so a message from an earlier call never satisfies a later
    // assertion; the error number, not rc, is returned.
    err_ = rc ? mysql_stmt_error(st) : "";
    return rc ? mysql_stmt_errno(st) : 0;
  }
  static MYSQL_BIND object_param(void *top)
  {
    // Only the type and the top record's address are set; the zeroed length and is_null leave the
    // tree itself to describe the value.
    MYSQL_BIND b;
    memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_OBJECT;
    b.buffer = top;
    return b;
  }
  // A result bind taking one object column into buf.
  static MYSQL_BIND object_out(char *buf, unsigned long size, unsigned long *len)
  {
    MYSQL_BIND b;
    memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_OBJECT;
    b.buffer = buf;
    // buffer_length bounds what a fetch writes, while len receives the value's full length, which
    // can exceed it when the value is truncated.
    b.buffer_length = size;
    b.length = len;
    return b;
  }

  // The server is a member, so it exists before SetUp connects and still exists while TearDown
  // closes the connection.
  ScriptedServer srv_;
  MYSQL *m_ = nullptr;
  std::string err_;
};

TEST_F(ComplexDouble, PlTableAndObjectParametersReachTheServerOnBothRoads)
{
  // The call reports 0 affected rows; what matters is the execute text the server logs.
  srv_.on("CALL p(?, ?, ?)").affected(0);

  // A PL/SQL table of numbers with a NULL element, no names.
  st_mysql_complex_bind_string nums[3] = {text_rec(MYSQL_TYPE_NEWDECIMAL, "1.5"),
                                          text_rec(MYSQL_TYPE_NEWDECIMAL, nullptr),
                                          text_rec(MYSQL_TYPE_NEWDECIMAL, "-2")};
  st_mysql_complex_bind_plarray table;
  // The plarray head wraps an ordinary collection record; maxrarr_len 5 is sent as is although
  // only 3 elements are given, showing up as max=5.
  memset(&table, 0, sizeof table);
  table.object = obj_rec(MYSQL_TYPE_PLARRAY, nullptr, nullptr, nums, 3);
  table.maxrarr_len = 5;
  table.elem_type = MYSQL_TYPE_NEWDECIMAL;

  // An object holding scalars of each record size, a nested object, a
  // collection and a NULL object.
  MYSQL_TIME when;
  memset(&when, 0, sizeof when);
  when.year = 2024, when.month = 12, when.day = 31, when.hour = 23, when.minute = 59,
  when.second = 59;
  double ratio = 2.5;
  // Timestamps: the zone name of one travels as a value of its own.
  ORACLE_TIME stamp, zoned;
  memset(&stamp, 0, sizeof stamp);
  // second_part 500000000 shows in the expected text as .500000000, so it is taken as nanoseconds.
  stamp.century = 20, stamp.year = 24, stamp.month = 1, stamp.day = 2, stamp.hour = 3,
  stamp.minute = 4, stamp.second = 5, stamp.second_part = 500000000;
  zoned = stamp;
  // With no fraction the zoned value prints without one, and its zone name follows the time.
  zoned.second_part = 0;
  zoned.tz_name = const_cast<char *>("Europe/Paris");
  Records street;
  street.add(text_rec(MYSQL_TYPE_VARCHAR, "Main"));
  st_mysql_complex_bind_string tags[2] = {text_rec(MYSQL_TYPE_VARCHAR, "a"),
                                          text_rec(MYSQL_TYPE_VARCHAR, "it's")};
  st_mysql_complex_bind_object gone = obj_rec(MYSQL_TYPE_OBJECT, "SCOTT", "ADDR", nullptr, 0);
  // A nonzero is_null other than 1 still makes the object NULL, as "OBJECT SCOTT.ADDR NULL" in the
  // expected text shows; its null buffer is then never walked.
  gone.header.is_null = 255;
  Records person;
  // Attribute records of different sizes follow one another, and the expected text lists them in
  // this order.
  person.add(text_rec(MYSQL_TYPE_NEWDECIMAL, "7"))
      .add(text_rec(MYSQL_TYPE_VARCHAR, "Ann"))
      .add(fixed_rec(MYSQL_TYPE_DATETIME, &when))
      .add(fixed_rec(MYSQL_TYPE_DOUBLE, &ratio))
      .add(text_rec(MYSQL_TYPE_DV_RAW, "\x0a\x0b"))
      .add(fixed_rec(MYSQL_TYPE_DV_TIMESTAMP_NANO, &stamp))
      .add(fixed_rec(MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, &zoned))
      .add(obj_rec(MYSQL_TYPE_OBJECT, "SCOTT", "ADDR", street.data(), street.size()))
      .add(obj_rec(MYSQL_TYPE_ARRAY, nullptr, "TAGS", tags, 2))
      .add(gone);
  st_mysql_complex_bind_object top =
      obj_rec(MYSQL_TYPE_OBJECT, "SCOTT", "PERSON", person.data(), person.size());
  // A named PL/SQL table whose owner is not given.
  st_mysql_complex_bind_plarray empty;
  memset(&empty, 0, sizeof empty);
  // A null buffer with length 0 sends an empty table "[]" with max=0, and the missing owner leaves
  // just "NUMS".
  empty.object = obj_rec(MYSQL_TYPE_PLARRAY, nullptr, "NUMS", nullptr, 0);
  empty.elem_type = MYSQL_TYPE_NEWDECIMAL;

  // The same text is expected from both roads, so the wire form does not depend on which prepare
  // is used.
  const std::string expect =
      "execute (PLARRAY max=5 elem=246[246:1.5, 246:NULL, 246:-2], "
      "OBJECT SCOTT.PERSON{246:7, 15:'Ann', 12:DATE'2024-12-31 23:59:59', 5:2.5, 203:x'0a0b', "
      "202:TIMESTAMP'2024-01-02 03:04:05.500000000', 200:TIMESTAMP'2024-01-02 03:04:05 Europe/Paris', "
      "OBJECT SCOTT.ADDR{15:'Main'}, ARRAY TAGS[15:'a', 15:'it's'], OBJECT SCOTT.ADDR NULL}, "
      "PLARRAY NUMS max=0 elem=246[])";
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "prepare-execute" : "plain");
    // Clearing the log and taking a new statement each round checks each road on its own.
    srv_.clear_calls();
    MYSQL_BIND params[3] = {object_param(&table), object_param(&top), object_param(&empty)};
    MYSQL_STMT *st = mysql_stmt_init(m_);
    EXPECT_EQ(run(st, v2, "CALL p(?, ?, ?)", params), 0u) << err_;
    EXPECT_EQ(srv_.calls("execute"), (Calls{expect}));
    mysql_stmt_close(st);
  }
}

TEST_F(ComplexDouble, AnArrayOfObjectsSendsOneObjectPerRow)
{
  srv_.on("INSERT INTO t VALUES (?)").affected(2);
  st_mysql_complex_bind_string a1[2] = {text_rec(MYSQL_TYPE_NEWDECIMAL, "1"),
                                        text_rec(MYSQL_TYPE_VARCHAR, "x")};
  st_mysql_complex_bind_string a2[2] = {text_rec(MYSQL_TYPE_NEWDECIMAL, "2"),
                                        text_rec(MYSQL_TYPE_VARCHAR, nullptr)};
  // Each object's length is the byte size of its two string records, while the head's length 2
  // counts rows.
  st_mysql_complex_bind_object rows[2] = {
      obj_rec(MYSQL_TYPE_OBJECT, "SCOTT", "PERSON", a1, sizeof a1),
      obj_rec(MYSQL_TYPE_OBJECT, "SCOTT", "PERSON", a2, sizeof a2)};
  st_mysql_complex_bind_object head = obj_rec(MYSQL_TYPE_ARRAY, nullptr, nullptr, rows, 2);
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "prepare-execute" : "plain");
    srv_.clear_calls();
    MYSQL_BIND param = object_param(&head);
    MYSQL_STMT *st = mysql_stmt_init(m_);
    unsigned long long on = STMT_ARRAY_BIND_ON;
    // Array binding is switched on before prepare; the expected text then shows the head's two
    // elements sent as two rows, one object each.
    ASSERT_EQ(mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_BIND, &on), 0);
    EXPECT_EQ(run(st, v2, "INSERT INTO t VALUES (?)", &param), 0u) << err_;
    EXPECT_EQ(srv_.calls("execute"),
              (Calls{"execute array=2 (OBJECT SCOTT.PERSON{246:1, 15:'x'}) "
                     "(OBJECT SCOTT.PERSON{246:2, 15:NULL})"}));
    mysql_stmt_close(st);
  }
}

// An unsigned array whose elements differ in type goes as one column of
// unsigned 8-byte integers, or of doubles when a double is among them: a
// value above the signed range never turns negative.
TEST_F(ComplexDouble, AnUnsignedArrayOfMixedElementsStaysUnsigned)
{
  srv_.on("INSERT INTO t VALUES (?)").affected(3);
  const unsigned char tiny = 255;
  // Above the signed 8-byte range, so it would read as negative if sent as a signed integer.
  const unsigned long long top = 18446744073709551615ULL;
  const double half = 0.5;
  // With n 2 the column holds an unsigned tiny and an unsigned long long and goes as unsigned
  // 8-byte integers; with n 3 the double makes every row a double, so the top value prints as
  // 1.8446744073709552e+19.
  st_mysql_complex_bind_header elems[3] = {fixed_rec(MYSQL_TYPE_TINY, &tiny),
                                           fixed_rec(MYSQL_TYPE_LONGLONG, &top),
                                           fixed_rec(MYSQL_TYPE_DOUBLE, &half)};
  const struct {
    unsigned long n;
    const char *want;
  } cases[] = {
      {2, "execute array=2 (255) (18446744073709551615)"},
      {3, "execute array=3 (255) (1.8446744073709552e+19) (0.5)"},
  };
  for (const auto &c : cases) {
    for (bool v2 : {false, true}) {
      SCOPED_TRACE(std::string(c.want) + (v2 ? ", prepare-execute" : ", plain"));
      srv_.clear_calls();
      st_mysql_complex_bind_object head = obj_rec(MYSQL_TYPE_ARRAY, nullptr, nullptr, elems, c.n);
      MYSQL_BIND param = object_param(&head);
      // Marks the whole parameter unsigned; the element records carry no sign of their own.
      param.is_unsigned = 1;
      MYSQL_STMT *st = mysql_stmt_init(m_);
      unsigned long long on = STMT_ARRAY_BIND_ON;
      ASSERT_EQ(mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_BIND, &on), 0);
      EXPECT_EQ(run(st, v2, "INSERT INTO t VALUES (?)", &param), 0u) << err_;
      EXPECT_EQ(srv_.calls("execute"), (Calls{c.want}));
      mysql_stmt_close(st);
    }
  }
}

TEST_F(ComplexDouble, MalformedParametersAreRefusedBeforeOrByTheServer)
{
  srv_.on("CALL p(?)").affected(0);
  st_mysql_complex_bind_string two[2] = {text_rec(MYSQL_TYPE_NEWDECIMAL, "1"),
                                         text_rec(MYSQL_TYPE_NEWDECIMAL, "2")};
  // is_null is cleared after text_rec set it, leaving a length 3 with no buffer to read it from.
  st_mysql_complex_bind_string no_buffer = text_rec(MYSQL_TYPE_VARCHAR, nullptr);
  no_buffer.header.is_null = 0;
  no_buffer.length = 3;
  int when = 0;
  st_mysql_complex_bind_header odd = fixed_rec(MYSQL_TYPE_TIMESTAMP2, &when);

  struct Case {
    const char *what;
    int head_type;
    void *first;
    unsigned long length, maxlen;
    int elem;
    unsigned int code;
    const char *message;
  } cases[] = {
      // The library cannot walk these: refused with nothing sent.
      {"object length not ending at a record", MYSQL_TYPE_OBJECT, two, 40, 0, 0,
       CR_UNSUPPORTED_PARAM_TYPE, "do not end at its length 40"},
      {"string length without a buffer", MYSQL_TYPE_OBJECT, &no_buffer, 32, 0, 0,
       CR_UNSUPPORTED_PARAM_TYPE, "has length 3 and no buffer"},
      {"a type with no known value", MYSQL_TYPE_OBJECT, &odd, 24, 0, 0, CR_UNSUPPORTED_PARAM_TYPE,
       "type 17 cannot be sent"},
      // Walkable, but the server finds the head wrong.
      {"maxrarr_len below the length", MYSQL_TYPE_PLARRAY, two, 2, 1, MYSQL_TYPE_NEWDECIMAL, 1210,
       "maxrarr_len 1 is below its length 2"},
      {"elem_type not the elements' type", MYSQL_TYPE_PLARRAY, two, 2, 2, MYSQL_TYPE_VARCHAR, 1210,
       "the PL/SQL table's elem_type is 15"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    srv_.clear_calls();
    // A plarray head is used for every case so maxrarr_len and elem_type exist; for object heads
    // they stay zero.
    st_mysql_complex_bind_plarray head;
    memset(&head, 0, sizeof head);
    head.object = obj_rec(c.head_type, "S", "T", c.first, c.length);
    head.maxrarr_len = c.maxlen;
    head.elem_type = static_cast<enum_field_types>(c.elem);
    MYSQL_BIND param = object_param(&head);
    MYSQL_STMT *st = mysql_stmt_init(m_);
    EXPECT_EQ(run(st, false, "CALL p(?)", &param), c.code);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // The execute log stays empty in every case, whether the library or the server refuses the
    // value.
    EXPECT_TRUE(srv_.calls("execute").empty());
    mysql_stmt_close(st);
  }
}

TEST(ComplexWire, TheServerRefusesWireValuesThatDoNotHoldTogether)
{
  using namespace dvdouble;
  // The untouched wire value must decode first, so each failure below comes from its one patched
  // field.
  const std::string good = complex(obj("S", "T", {num("12"), str("abc")})).bytes;
  std::string text;
  ASSERT_TRUE(read_complex(good, text)) << text;
  EXPECT_EQ(text, "OBJECT S.T{246:12, 253:'abc'}");

  // Field offsets: the head's length at 40; the attributes at 48 (32-byte
  // string records: buffer at +8, length at +24).
  auto patch = [&](size_t at, uint64_t v) {
    // Overwrites 8 bytes of a copy at the given offset in host byte order; the good value itself
    // is never changed.
    std::string w = good;
    memcpy(&w[at], &v, 8);
    return w;
  };
  struct Case {
    const char *what;
    std::string wire;
    const char *fault;
  } cases[] = {
      {"head length one record short", patch(40, 32 + 24), "do not end at its length 56"},
      {"head length past the value", patch(40, 1000), "runs past the value"},
      {"string length past the value", patch(48 + 32 + 24, good.size()), "runs past the value"},
      {"attribute offset past the value", patch(48 + 8, good.size() + 8), "runs past the value"},
      {"object without its attribute block", patch(8, 0), "has no buffer"},
      {"name without its NUL", patch(24, good.size() - 1), "not NUL-terminated"},
      {"cut short", good.substr(0, 40), "runs past the value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_complex(c.wire, text));
    EXPECT_NE(text.find(c.fault), std::string::npos) << text;
  }
}

TEST_F(ComplexDouble, ObjectAndCollectionColumnsArriveInPointerForm)
{
  using namespace dvdouble;
  double ratio = 0.25;
  srv_.on("SELECT p, c FROM t")
      .columns({{"P", MYSQL_TYPE_OBJECT}, {"C", MYSQL_TYPE_OBJECT}})
      .rows({{complex(obj("SCOTT", "PERSON",
                          {num("7"), str("Ann"), date(2024, 2, 29, 13, 5, 9),
                           fixed(MYSQL_TYPE_DOUBLE, &ratio, 8), null_of(MYSQL_TYPE_NEWDECIMAL),
                           obj("SCOTT", "ADDR", {str("Main")})})),
              complex(coll("SCOTT", "PEOPLE",
                           {obj("SCOTT", "PERSON", {num("1"), str("a")}),
                            obj("SCOTT", "PERSON", {num("2"), null_of(MYSQL_TYPE_VAR_STRING)})}))}});
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "prepare-execute" : "plain");
    MYSQL_STMT *st = mysql_stmt_init(m_);
    ASSERT_EQ(run(st, v2, "SELECT p, c FROM t", nullptr), 0u) << err_;
    // c_short is too small for the collection, so the fetch truncates that column while the first
    // one fits.
    alignas(8) char p[1024], c_short[64], c[1024];
    unsigned long len[2] = {};
    my_bool null[2] = {}, error[2] = {};
    MYSQL_BIND out[2] = {object_out(p, sizeof p, &len[0]),
                         object_out(c_short, sizeof c_short, &len[1])};
    for (int i = 0; i < 2; ++i) {
      out[i].is_null = &null[i];
      out[i].error = &error[i];
    }
    ASSERT_EQ(mysql_stmt_bind_result(st, out), 0);
    // Truncation of one column makes the fetch return MYSQL_DATA_TRUNCATED and sets only that
    // column's error flag; len[1] still gets the full length.
    ASSERT_EQ(mysql_stmt_fetch(st), MYSQL_DATA_TRUNCATED) << mysql_stmt_error(st);
    EXPECT_FALSE(error[0]);
    EXPECT_TRUE(error[1]);
    ASSERT_GT(len[1], sizeof c_short);

    // Bounding the walk by the delivered length checks that every pointer written into the value
    // points back into the caller's copy.
    Walker w{p, p + len[0]};
    EXPECT_EQ(w.text(p), "OBJECT SCOTT.PERSON{246:7, 253:'Ann', 12:DATE'2024-02-29 13:05:09', "
                         "5:0.25, 246:NULL, OBJECT SCOTT.ADDR{253:'Main'}}");
    EXPECT_FALSE(w.stray) << "a pointer leaves the caller's buffer";

    // The re-read of the whole value delivers it in pointer form too.
    MYSQL_BIND again = out[1];
    again.buffer = c;
    again.buffer_length = sizeof c;
    ASSERT_EQ(mysql_stmt_fetch_column(st, &again, 1, 0), 0) << mysql_stmt_error(st);
    Walker wc{c, c + len[1]};
    EXPECT_EQ(wc.text(c), "ARRAY SCOTT.PEOPLE[OBJECT SCOTT.PERSON{246:1, 253:'a'}, "
                          "OBJECT SCOTT.PERSON{246:2, 253:NULL}]");
    EXPECT_FALSE(wc.stray);
    mysql_stmt_close(st);
  }
}

TEST_F(ComplexDouble, TheOutValueOfAPlTableArrivesAsACollection)
{
  using namespace dvdouble;
  // The INOUT parameter's value comes back as an out-parameter result row holding a collection.
  srv_.on("CALL fill(?)")
      .directions({DVCLIENT_SP_PARAM_INOUT})
      .columns({{"T", MYSQL_TYPE_OBJECT}})
      .rows({{complex(coll("", "", {num("10"), null_of(MYSQL_TYPE_NEWDECIMAL), num("-0.5")}))}})
      .out_params();
  st_mysql_complex_bind_string in[1] = {text_rec(MYSQL_TYPE_NEWDECIMAL, "4")};
  st_mysql_complex_bind_plarray table;
  memset(&table, 0, sizeof table);
  table.object = obj_rec(MYSQL_TYPE_PLARRAY, nullptr, nullptr, in, 1);
  table.maxrarr_len = 3;
  table.elem_type = MYSQL_TYPE_NEWDECIMAL;
  MYSQL_BIND param = object_param(&table);
  MYSQL_STMT *st = mysql_stmt_init(m_);
  ASSERT_EQ(run(st, true, "CALL fill(?)", &param), 0u) << err_;
  EXPECT_EQ(srv_.calls("execute"), (Calls{"execute (PLARRAY max=3 elem=246[246:4])"}));
  EXPECT_TRUE(is_pl_out_result(st));
  alignas(8) char buf[512];
  unsigned long len = 0;
  MYSQL_BIND out = object_out(buf, sizeof buf, &len);
  ASSERT_EQ(mysql_stmt_bind_result(st, &out), 0);
  ASSERT_EQ(mysql_stmt_fetch(st), 0) << mysql_stmt_error(st);
  Walker w{buf, buf + len};
  // Empty owner and type names leave a bare "ARRAY" with no name.
  EXPECT_EQ(w.text(buf), "ARRAY[246:10, 246:NULL, 246:-0.5]");
  EXPECT_FALSE(w.stray);
  mysql_stmt_close(st);
}

TEST_F(ComplexDouble, ACorruptColumnValueIsRefusedNotFollowed)
{
  using namespace dvdouble;
  const std::string good =
      complex(coll("S", "L", {obj("S", "T", {str("abc")}), obj("S", "T", {str("de")})})).bytes;
  // The collection record (at 0) is followed by its elements (48, 96), then
  // their attributes (144, 176): buffer fields at +8, a string's length at
  // +24.
  auto patch = [&](size_t at, uint64_t v) {
    // Returns a Value so each patched copy can be a row on its own.
    std::string w = good;
    memcpy(&w[at], &v, 8);
    return Value(w);
  };
  struct Case {
    const char *what;
    Value v;
    const char *fault;
  } cases[] = {
      {"attribute offset past the end", patch(48 + 8, 1u << 20), "lie outside the value"},
      {"string length past the end", patch(144 + 24, good.size()), "runs past the end"},
      {"two elements sharing attributes", patch(96 + 8, 144), "reached twice"},
      {"string value over a record", patch(144 + 8, 48), "overlaps a record"},
      {"name pointing past the end", patch(24, good.size() + 4), "does not end inside"},
  };
  // Each case gets its own query text so one server can script every column value.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    srv_.on("SELECT x FROM t" + std::to_string(i))
        .columns({{"X", MYSQL_TYPE_OBJECT}})
        .rows({{cases[i].v}});
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    MYSQL_STMT *st = mysql_stmt_init(m_);
    ASSERT_EQ(run(st, false, "SELECT x FROM t" + std::to_string(i), nullptr), 0u) << err_;
    alignas(8) char buf[512];
    unsigned long len = 0;
    MYSQL_BIND out = object_out(buf, sizeof buf, &len);
    ASSERT_EQ(mysql_stmt_bind_result(st, &out), 0);
    // A refused value makes the fetch return 1 with CR_MALFORMED_PACKET and a message naming the
    // fault.
    EXPECT_EQ(mysql_stmt_fetch(st), 1);
    EXPECT_EQ(mysql_stmt_errno(st), static_cast<unsigned int>(CR_MALFORMED_PACKET));
    EXPECT_NE(std::string(mysql_stmt_error(st)).find(c.fault), std::string::npos)
        << mysql_stmt_error(st);
    mysql_stmt_close(st);
  }
}

// Every single-byte corruption of a column value is either delivered with
// every pointer inside the caller's copy, or refused: never followed.
TEST_F(ComplexDouble, NoCorruptionOfAValueIsFollowed)
{
  using namespace dvdouble;
  const std::string good =
      complex(coll("S", "L", {obj("S", "T", {num("1"), str("ab"), obj("", "U", {str("c")})}),
                              null_of(MYSQL_TYPE_OBJECT)}))
          .bytes;
  std::vector<Row> rows;
  for (size_t at = 0; at < good.size(); ++at)
    for (unsigned char v : {0x00, 0x01, 0x30, 0x7f, 0xff}) {
      if (static_cast<unsigned char>(good[at]) == v)
        continue;
      std::string w = good;
      w[at] = static_cast<char>(v);
      rows.push_back({Value(w)});
    }
  srv_.on("SELECT x FROM t").columns({{"X", MYSQL_TYPE_OBJECT}}).rows(rows);
  MYSQL_STMT *st = mysql_stmt_init(m_);
  ASSERT_EQ(run(st, false, "SELECT x FROM t", nullptr), 0u) << err_;
  alignas(8) char buf[1024];
  unsigned long len = 0;
  MYSQL_BIND out = object_out(buf, sizeof buf, &len);
  ASSERT_EQ(mysql_stmt_bind_result(st, &out), 0);
  size_t delivered = 0, refused = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    int rc = mysql_stmt_fetch(st);
    // A refused row does not end the result: the loop goes on fetching, and after the last row a
    // further fetch gives MYSQL_NO_DATA.
    if (rc == 1) {
      ASSERT_EQ(mysql_stmt_errno(st), static_cast<unsigned int>(CR_MALFORMED_PACKET)) << i;
      ++refused;
      continue;
    }
    ASSERT_EQ(rc, 0) << i;
    // A delivered row may decode to anything, but none of its pointers may leave the bytes
    // actually written.
    Walker w{buf, buf + len};
    w.text(buf);
    EXPECT_FALSE(w.stray) << "row " << i;
    ++delivered;
  }
  EXPECT_EQ(mysql_stmt_fetch(st), MYSQL_NO_DATA);
  // Both counts above zero show the corruptions reach both outcomes rather than all failing at one
  // early check.
  EXPECT_GT(delivered, 0u);
  EXPECT_GT(refused, 0u);
  mysql_stmt_close(st);
}

}  // namespace
