// Buffers of object and collection binds, read back the way the client
// library walks them: record types, lengths, the converted values in the
// conversion area, offsets, null records; and the objects that cannot be
// sent.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "statements/oci_complex_bind.h"
#include "statements/oci_array_bind.h"
#include "statements/oci_dml.h"
#include "base/oci_malloc.h"
#include "values/oci_number.h"
#include "objects/oci_object.h"
#include "complex_bind_support.h"
#include "stmt_support.h"
#include "core/oci_bind_handle.h"

namespace {

using dvoci::object::store_ptr;
using namespace complex_test;

// Renders a record tree: scalars as <type>:<literal>, objects as
// OBJECT OWNER.NAME{...} (or NULL), arrays and PL/SQL tables with their
// elements.  Every record must lie inside [lo, hi).
class Reader
{
public:
  Reader(const void *lo, size_t n) : lo_(static_cast<const char *>(lo)), hi_(lo_ + n) {}

  std::string value(const unsigned char *rec)
  {
    inside(rec, convert_type_to_complex(head(rec)->buffer_type));
    const auto *h = head(rec);
    const int t = h->buffer_type;
    if (t == MYSQL_TYPE_OBJECT) {
      const auto *o = reinterpret_cast<const st_mysql_complex_bind_object *>(rec);
      std::string s = std::string("OBJECT ") + o->owner_name + "." + o->type_name;
      if (h->is_null)
        return s + (static_cast<unsigned char>(h->is_null) == 255 ? " NULL" : " NULL(1)");
      return s + "{" + list(static_cast<const unsigned char *>(h->buffer), o->length, true) + "}";
    }
    if (t == MYSQL_TYPE_ARRAY || t == MYSQL_TYPE_PLARRAY) {
      const auto *o = reinterpret_cast<const st_mysql_complex_bind_object *>(rec);
      std::string s = t == MYSQL_TYPE_ARRAY ? "ARRAY" : "PLARRAY";
      if (o->owner_name != nullptr)
        s += std::string(" ") + o->owner_name + "." + o->type_name;
      if (t == MYSQL_TYPE_PLARRAY) {
        const auto *p = reinterpret_cast<const st_mysql_complex_bind_plarray *>(rec);
        s += " max=" + std::to_string(p->maxrarr_len) + " elem=" + std::to_string(p->elem_type);
      }
      if (h->is_null)
        return s + " NULL";
      return s + "[" + list(static_cast<const unsigned char *>(h->buffer), o->length, false) + "]";
    }
    std::string s = std::to_string(t) + ":";
    if (h->is_null)
      return s + (static_cast<unsigned char>(h->is_null) == 255 ? "NULL" : "NULL(1)");
    if (h->buffer == nullptr)
      return s + "EMPTY";
    const char *b = static_cast<const char *>(h->buffer);
    if (convert_type_to_complex(h->buffer_type) == sizeof(st_mysql_complex_bind_string)) {
      const unsigned long n = reinterpret_cast<const st_mysql_complex_bind_string *>(rec)->length;
      if (t == MYSQL_TYPE_NEWDECIMAL || t == MYSQL_TYPE_DV_NUMBER_FLOAT)
        return s + std::string(b, n);
      if (t == MYSQL_TYPE_DV_RAW) {
        std::string hex = "x'";
        for (unsigned long i = 0; i < n; ++i) {
          char two[3];
          snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(b[i]));
          hex += two;
        }
        return s + hex + "'";
      }
      return s + "'" + std::string(b, n) + "'";
    }
    char text[80];
    switch (t) {
    case MYSQL_TYPE_DATETIME: {
      MYSQL_TIME tm;
      memcpy(&tm, b, sizeof tm);
      snprintf(text, sizeof text, "DATE'%04u-%02u-%02u %02u:%02u:%02u'", tm.year, tm.month,
               tm.day, tm.hour, tm.minute, tm.second);
      break;
    }
    case MYSQL_TYPE_FLOAT: {
      float f;
      memcpy(&f, b, sizeof f);
      snprintf(text, sizeof text, "%g", static_cast<double>(f));
      break;
    }
    case MYSQL_TYPE_DOUBLE: {
      double d;
      memcpy(&d, b, sizeof d);
      snprintf(text, sizeof text, "%g", d);
      break;
    }
    case MYSQL_TYPE_LONG: {
      int32_t v;
      memcpy(&v, b, sizeof v);
      snprintf(text, sizeof text, "%d", v);
      break;
    }
    case MYSQL_TYPE_SHORT: {
      int16_t v;
      memcpy(&v, b, sizeof v);
      snprintf(text, sizeof text, "%d", v);
      break;
    }
    default:
      snprintf(text, sizeof text, "?");
    }
    return s + text;
  }

private:
  static const st_mysql_complex_bind_header *head(const unsigned char *rec)
  {
    return reinterpret_cast<const st_mysql_complex_bind_header *>(rec);
  }
  void inside(const unsigned char *rec, size_t n) const
  {
    const char *p = reinterpret_cast<const char *>(rec);
    EXPECT_TRUE(p >= lo_ && p + n <= hi_) << "record outside the buffer";
  }
  // count: bytes of records (objects) or number of records.
  std::string list(const unsigned char *first, unsigned long count, bool bytes)
  {
    std::string s;
    const unsigned char *c = first;
    for (unsigned long i = 0; bytes ? static_cast<unsigned long>(c - first) < count : i < count;
         ++i) {
      if (!s.empty())
        s += ", ";
      s += value(c);
      skip_param_complex(const_cast<unsigned char **>(&c));
    }
    if (bytes) {
      EXPECT_EQ(static_cast<unsigned long>(c - first), count) << "attribute bytes";
    }
    return s;
  }
  const char *lo_, *hi_;
};

// The attributes of the PERSON type of these tests.
const std::vector<Attr> kPerson = {{DVCI_TYPE_NUMBER},   {DVCI_TYPE_VARCHAR2}, {DVCI_TYPE_DATE},
                                   {DVCI_TYPE_RAW},      {DVCI_TYPE_FLOAT},    {DVCI_TYPE_DOUBLE},
                                   {DVCI_TYPE_LONG}};

class Records : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(f.prepare("insert into t values(:1)"), OCI_SUCCESS); }
  void TearDown() override
  {
    // Instances of hand-made kinds the object code cannot release (an
    // interval attribute) hold no owned values: their block is freed.
    for (void *i : instances)
      if (free_object_info(f.fx.env, f.err, i) != 0)
        dvci_free(get_dvci_object_info(i));
    for (OCIType *t : types)
      release_ocitype(t);
  }

  OCIType *type(DVCI_COMPLEX_TYPE *tree)
  {
    types.push_back(make_type(tree));
    return types.back();
  }
  void *instance(OCIType *t)
  {
    instances.push_back(new_object_info(f.fx.env, f.err, t));
    return instances.back();
  }
  ub1 *slot(OCIType *t, void *inst, unsigned int attr)
  {
    auto *o = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(t->complex_type);
    return static_cast<ub1 *>(inst) + o->child[attr].mem_position;
  }
  // A PERSON instance with id, name, birth date, 2-byte tag, two scores
  // and an integer age.
  void *person(OCIType *t, const char *id, const char *name, int age)
  {
    void *p = instance(t);
    OCINumber n = number(id);
    memcpy(slot(t, p, 0), &n, sizeof n);
    OCIString *s = nullptr;
    EXPECT_EQ(OCIStringAssignText(f.fx.env, f.err, reinterpret_cast<const OraText *>(name),
                                  static_cast<ub4>(strlen(name)), &s),
              OCI_SUCCESS);
    store_ptr(slot(t, p, 1), s);
    OCIDate d = date(2024, 2, 29, 13, 5, 9);
    memcpy(slot(t, p, 2), &d, sizeof d);
    OCIRaw *r = nullptr;
    const ub1 tag[] = {0x0a, 0xff};
    EXPECT_EQ(OCIRawAssignBytes(f.fx.env, f.err, tag, sizeof tag, &r), OCI_SUCCESS);
    store_ptr(slot(t, p, 3), r);
    float fl = 0.5f;
    memcpy(slot(t, p, 4), &fl, sizeof fl);
    double db = -2.25;
    memcpy(slot(t, p, 5), &db, sizeof db);
    OCINumber a = number(std::to_string(age).c_str());
    memcpy(slot(t, p, 6), &a, sizeof a);
    return p;
  }

  OCIBind *bind(OCIType *t, void **pgvpp, void **indpp = nullptr)
  {
    OCIBind *b = nullptr;
    EXPECT_EQ(OCIBindByPos(f.stmt, &b, f.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                           0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIBindObject(b, f.err, t, pgvpp, nullptr, indpp, nullptr), OCI_SUCCESS);
    return b;
  }

  // Sizes, grows and builds rows rowoff..iters-1 (pl: one object on top,
  // or a collection); returns the build's status.
  sword build(OCIBind *b, ub4 iters, ub4 rowoff, bool pl, bool collection = false)
  {
    ub4 elem = 0;
    total = 0;
    EXPECT_EQ(OCIStmtExecuteForCalcObjectBufLen(f.stmt, b, iters, rowoff, &elem, &total, pl),
              OCI_SUCCESS);
    EXPECT_EQ(OCIBindHandleBufferCheck(b, total), 0);
    memset(&mb, 0, sizeof mb);
    sword rc = collection
                   ? OCIStmtExecuteForBuildCollData(f.stmt, f.err, b, &mb, iters, rowoff, elem, pl)
                   : OCIStmtExecuteForBuildObjectData(f.stmt, f.err, b, &mb, iters, rowoff, elem,
                                                      pl);
    if (rc == OCI_SUCCESS) {
      EXPECT_EQ(mb.buffer_type, MYSQL_TYPE_OBJECT);
      EXPECT_EQ(mb.buffer_length, total);
    }
    return rc;
  }
  std::string shown()
  {
    Reader r(mb.buffer, mb.buffer_length);
    return r.value(static_cast<const unsigned char *>(mb.buffer));
  }

  stmt_test::StmtFixture f;
  std::vector<OCIType *> types;
  std::vector<void *> instances;
  MYSQL_BIND mb;
  ub4 total = 0;
};

const size_t kNumberSlot = dvoci::arraybind::conversion_slot(SQLT_VNU);
const size_t kTimeSlot = dvoci::arraybind::conversion_slot(SQLT_ODT);
const std::string kAnnOut =
    "OBJECT OCITEST.PERSON{246:1.5, 15:'Ann', 12:DATE'2024-02-29 13:05:09', 203:x'0aff', "
    "4:0.5, 5:-2.25, 3:41}";

// One object: its record on top, then the attribute records (their sizes
// by field type), then the conversion area: number texts, the MYSQL_TIME,
// the float and double copies and the integer.
TEST_F(Records, ObjectLayout)
{
  OCIType *t = type(object_node("PERSON", kPerson));
  void *p = person(t, "1.5", "Ann", 41);
  OCIBind *b = bind(t, &p);
  ASSERT_EQ(build(b, 1, 0, true), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), kAnnOut);
  const size_t records = 32 + 32 + 24 + 32 + 24 + 24 + 24;
  EXPECT_EQ(total, 48 + records + kNumberSlot + kTimeSlot + 8 + 8 + kNumberSlot);
  auto *top = static_cast<st_mysql_complex_bind_object *>(mb.buffer);
  char *base = static_cast<char *>(mb.buffer);
  EXPECT_EQ(top->header.buffer, base + 48);
  EXPECT_EQ(top->length, records);
  // The number text is the first value of the conversion area; the
  // MYSQL_TIME follows it.
  auto *num = reinterpret_cast<st_mysql_complex_bind_string *>(base + 48);
  EXPECT_EQ(num->header.buffer, base + 48 + records);
  EXPECT_EQ(num->length, 3u);
  auto *dt = reinterpret_cast<st_mysql_complex_bind_header *>(base + 48 + 64);
  EXPECT_EQ(dt->buffer, base + 48 + records + kNumberSlot);
}

// Rows of an array execution: each row its own instance.
TEST_F(Records, RowsSendTheirOwnInstances)
{
  OCIType *t = type(object_node("PERSON", kPerson));
  void *rows[3] = {person(t, "1", "Ann", 1), person(t, "2", "Bob", 2), person(t, "3", "Cy", 3)};
  OCIBind *b = bind(t, rows);
  ASSERT_EQ(build(b, 3, 0, false), OCI_SUCCESS) << f.err_text();
  const std::string d = "12:DATE'2024-02-29 13:05:09', 203:x'0aff', 4:0.5, 5:-2.25, ";
  EXPECT_EQ(shown(), "ARRAY[OBJECT OCITEST.PERSON{246:1, 15:'Ann', " + d + "3:1}, " +
                         "OBJECT OCITEST.PERSON{246:2, 15:'Bob', " + d + "3:2}, " +
                         "OBJECT OCITEST.PERSON{246:3, 15:'Cy', " + d + "3:3}]");
  // rowoff 1: rows 1 and 2 only.
  ASSERT_EQ(build(b, 3, 1, false), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "ARRAY[OBJECT OCITEST.PERSON{246:2, 15:'Bob', " + d + "3:2}, " +
                         "OBJECT OCITEST.PERSON{246:3, 15:'Cy', " + d + "3:3}]");
}

// Null structures: a NULL attribute goes out as a NULL record, an
// atomically NULL object (or no instance) as a NULL object record.
TEST_F(Records, NullIndicators)
{
  OCIType *t = type(object_node("PERSON", kPerson));
  void *rows[3] = {person(t, "1", "Ann", 1), person(t, "2", "Bob", 2), nullptr};
  sb2 ind0[8] = {0, 0, -1, 0, 0, 0, 0, -1};  // name and age NULL
  sb2 ind1[8] = {-1, 0, 0, 0, 0, 0, 0, 0};   // the whole object
  void *inds[3] = {ind0, ind1, nullptr};
  OCIBind *b = bind(t, rows, inds);
  ASSERT_EQ(build(b, 3, 0, false), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "ARRAY[OBJECT OCITEST.PERSON{246:1, 15:NULL, 12:DATE'2024-02-29 13:05:09', "
                     "203:x'0aff', 4:0.5, 5:-2.25, 3:NULL}, OBJECT OCITEST.PERSON NULL, "
                     "OBJECT OCITEST.PERSON NULL]");
}

// A collection of numbers: PLARRAY head (64) with the type's names, one
// 32-byte record per element, then their number texts; a null element is
// a NULL record.
TEST_F(Records, CollectionOfNumbers)
{
  OCIType *t = type(collection_node("NUMLIST", DVCI_TYPE_NUMBER));
  auto *coll = static_cast<OCIColl *>(instance(t));
  sb2 present = 0, null = -1;
  for (const char *v : {"1", "-2.5", "30"}) {
    OCINumber n = number(v);
    ASSERT_EQ(OCICollAppend(f.fx.env, f.err, &n, &present, coll), OCI_SUCCESS);
  }
  void *p = coll;
  OCIBind *b = bind(t, &p);
  ASSERT_EQ(build(b, 1, 0, true, true), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "PLARRAY OCITEST.NUMLIST max=3 elem=246[246:1, 246:-2.5, 246:30]");
  EXPECT_EQ(total, 64 + 3 * 32 + 3 * kNumberSlot);
  auto *head = static_cast<st_mysql_complex_bind_plarray *>(mb.buffer);
  EXPECT_EQ(head->object.header.buffer, static_cast<char *>(mb.buffer) + 64);
  EXPECT_EQ(head->object.length, 3u);

  OCINumber n = number("4");
  ASSERT_EQ(OCICollAppend(f.fx.env, f.err, &n, &null, coll), OCI_SUCCESS);
  ASSERT_EQ(build(b, 1, 0, true, true), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "PLARRAY OCITEST.NUMLIST max=4 elem=246[246:1, 246:-2.5, 246:30, 246:NULL]");
}

// A collection of objects: element records first, then each element's
// attribute records.
TEST_F(Records, CollectionOfObjects)
{
  OCIType *pt = type(object_node("PT", {{DVCI_TYPE_NUMBER}, {DVCI_TYPE_VARCHAR2}}));
  OCIType *t = type(collection_node("PTLIST", DVCI_TYPE_OBJECT,
                                    object_node("PT", {{DVCI_TYPE_NUMBER}, {DVCI_TYPE_VARCHAR2}})));
  auto *coll = static_cast<OCIColl *>(instance(t));
  for (const char *v : {"7", "8"}) {
    void *e = instance(pt);
    OCINumber n = number(v);
    memcpy(slot(pt, e, 0), &n, sizeof n);
    OCIString *s = nullptr;
    ASSERT_EQ(OCIStringAssignText(f.fx.env, f.err, reinterpret_cast<const OraText *>(v), 1, &s),
              OCI_SUCCESS);
    store_ptr(slot(pt, e, 1), s);
    ASSERT_EQ(OCICollAppend(f.fx.env, f.err, e, nullptr, coll), OCI_SUCCESS);
  }
  void *p = coll;
  OCIBind *b = bind(t, &p);
  ASSERT_EQ(build(b, 1, 0, true, true), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "PLARRAY OCITEST.PTLIST max=2 elem=160[OBJECT OCITEST.PT{246:7, 15:'7'}, "
                     "OBJECT OCITEST.PT{246:8, 15:'8'}]");
  auto *first = reinterpret_cast<st_mysql_complex_bind_object *>(static_cast<char *>(mb.buffer) + 64);
  EXPECT_EQ(first->header.buffer, static_cast<char *>(mb.buffer) + 64 + 2 * 48);
}

// Objects that cannot be sent: refused before anything is built; an
// integer attribute beyond its width is refused too.
TEST_F(Records, Refused)
{
  struct Case {
    const char *name;
    std::vector<Attr> attrs;
    int code;
  };
  const Case cases[] = {
      {"nested_object", {{DVCI_TYPE_NUMBER}, {DVCI_TYPE_OBJECT, object_node("IN1", {{0}})}}, 602},
      {"interval", {{DVCI_TYPE_NUMBER}, {DVCI_TYPE_DV_INTERVAL_DS}}, 602},
      {"collection", {{DVCI_TYPE_COLLECTION, collection_node("CL", DVCI_TYPE_NUMBER)}}, 602},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIType *t = type(object_node("BAD", c.attrs));
    void *p = instance(t);
    OCIBind *b = bind(t, &p);
    EXPECT_EQ(build(b, 1, 0, true), OCI_ERROR);
    EXPECT_EQ(f.err_code(), c.code);
    EXPECT_EQ(f.err_text(), "store_value_into_bind_struct with complex_type is not support");
  }
  OCIType *t = type(object_node("AGE", {{DVCI_TYPE_SHORT}}));
  void *p = instance(t);
  OCINumber n = number("40000");
  memcpy(slot(t, p, 0), &n, sizeof n);
  OCIBind *b = bind(t, &p);
  EXPECT_EQ(build(b, 1, 0, true), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 1455) << f.err_text();
  n = number("-2.5");  // rounds away from zero
  memcpy(slot(t, p, 0), &n, sizeof n);
  ASSERT_EQ(build(b, 1, 0, true), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(shown(), "OBJECT OCITEST.AGE{2:-3}");
}

}  // namespace
