// A date or time value bound into a select list (SELECT :1 FROM dual)
// describes as a date and comes back as bound, on both protocol roads,
// from every date and time bind type into every date and time define type.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "oci_date.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

// The value every case binds: a leap day, no fraction (every type holds it).
struct Fields {
  sb2 y;
  ub1 mo, d, h, mi, s;
};
constexpr Fields kValue = {2024, 2, 29, 13, 5, 9};

bool operator==(const Fields &a, const Fields &b)
{
  return a.y == b.y && a.mo == b.mo && a.d == b.d && a.h == b.h && a.mi == b.mi && a.s == b.s;
}

std::ostream &operator<<(std::ostream &o, const Fields &f)
{
  return o << f.y << "-" << int(f.mo) << "-" << int(f.d) << " " << int(f.h) << ":" << int(f.mi)
           << ":" << int(f.s);
}

// A date/time type with its descriptor kind (0: a plain buffer).
struct Kind {
  ub2 dty;
  ub4 dtype;
  const char *name;
};

const Kind kKinds[] = {
    {SQLT_ODT, 0, "ODT"},
    {SQLT_DAT, 0, "DAT"},
    {SQLT_DATE, OCI_DTYPE_DATE, "DATE"},
    {SQLT_TIMESTAMP, OCI_DTYPE_TIMESTAMP, "TIMESTAMP"},
    {SQLT_TIMESTAMP_TZ, OCI_DTYPE_TIMESTAMP_TZ, "TIMESTAMP_TZ"},
    {SQLT_TIMESTAMP_LTZ, OCI_DTYPE_TIMESTAMP_LTZ, "TIMESTAMP_LTZ"},
};

// The storage of one value of a kind: a buffer or a descriptor.
class Value
{
public:
  Value(Session &s, const Kind &k) : ses(s), kind(k)
  {
    memset(raw, 0, sizeof raw);
    if (k.dtype != 0) {
      EXPECT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&dt), k.dtype, 0, nullptr),
                OCI_SUCCESS);
    }
  }
  ~Value()
  {
    if (dt != nullptr)
      OCIDescriptorFree(dt, kind.dtype);
  }
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;

  void set(const Fields &f)
  {
    switch (kind.dty) {
    case SQLT_ODT: {
      OCIDate od = dvtest::ocidate(f.y, f.mo, f.d, f.h, f.mi, f.s);
      memcpy(raw, &od, sizeof od);
      break;
    }
    case SQLT_DAT: {
      const ub1 b[7] = {ub1(f.y / 100 + 100), ub1(f.y % 100 + 100), f.mo,        f.d,
                        ub1(f.h + 1),         ub1(f.mi + 1),        ub1(f.s + 1)};
      memcpy(raw, b, sizeof b);
      break;
    }
    default: {
      const char *tz = kind.dty == SQLT_TIMESTAMP_TZ ? "+00:00" : nullptr;
      ASSERT_EQ(OCIDateTimeConstruct(ses.env, ses.err, dt, f.y, f.mo, f.d, f.h, f.mi, f.s, 0,
                                     reinterpret_cast<const OraText *>(tz), tz ? strlen(tz) : 0),
                OCI_SUCCESS)
          << ses.text();
    }
    }
  }

  Fields get() const
  {
    Fields f{};
    switch (kind.dty) {
    case SQLT_ODT: {
      OCIDate od;
      memcpy(&od, raw, sizeof od);
      f = {od.OCIDateYYYY,
           od.OCIDateMM,
           od.OCIDateDD,
           od.OCIDateTime.OCITimeHH,
           od.OCIDateTime.OCITimeMI,
           od.OCIDateTime.OCITimeSS};
      break;
    }
    case SQLT_DAT: {
      const ub1 *b = reinterpret_cast<const ub1 *>(raw);
      f = {sb2((b[0] - 100) * 100 + b[1] - 100),
           b[2],
           b[3],
           ub1(b[4] - 1),
           ub1(b[5] - 1),
           ub1(b[6] - 1)};
      break;
    }
    default: {
      ub4 fsec = 0;
      EXPECT_EQ(OCIDateTimeGetDate(ses.env, ses.err, dt, &f.y, &f.mo, &f.d), OCI_SUCCESS)
          << ses.text();
      EXPECT_EQ(OCIDateTimeGetTime(ses.env, ses.err, dt, &f.h, &f.mi, &f.s, &fsec), OCI_SUCCESS)
          << ses.text();
    }
    }
    return f;
  }

  // What OCIBindByPos and OCIDefineByPos take: the buffer, or the
  // descriptor's address.
  void *buffer() { return dt ? static_cast<void *>(&dt) : static_cast<void *>(raw); }
  sb4 size() const
  {
    return dt ? sb4(sizeof dt) : (kind.dty == SQLT_ODT ? sb4(sizeof(OCIDate)) : 7);
  }

private:
  Session &ses;
  const Kind &kind;
  alignas(8) char raw[16];
  OCIDateTime *dt = nullptr;
};

class DateSelectBinds : public ::testing::TestWithParam<Road>
{
protected:
  Session s{GetParam()};
};

// Each bind kind into each define kind: the column describes as a date or
// timestamp and the fetched value has the bound fields.
TEST_P(DateSelectBinds, BoundValueComesBackAsBound)
{
  ASSERT_NE(s.svc, nullptr);
  for (const Kind &in : kKinds) {
    for (const Kind &out : kKinds) {
      SCOPED_TRACE(std::string(in.name) + " into " + out.name);
      Stmt st(s);
      ASSERT_EQ(st.prepare("SELECT :1 FROM dual"), OCI_SUCCESS);
      Value bound(s, in), fetched(s, out);
      bound.set(kValue);
      ASSERT_EQ(st.bind(1, bound.buffer(), bound.size(), in.dty), OCI_SUCCESS) << s.text();
      if (st.exec(0) != OCI_SUCCESS) {
        ADD_FAILURE() << "execute: " << s.code() << " " << s.text();
        continue;
      }

      OCIParam *col = nullptr;
      ASSERT_EQ(OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&col), 1),
                OCI_SUCCESS);
      ub2 type = 0;
      ASSERT_EQ(OCIAttrGet(col, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err),
                OCI_SUCCESS);
      OCIDescriptorFree(col, OCI_DTYPE_PARAM);
      EXPECT_TRUE(type == SQLT_DAT || type == SQLT_TIMESTAMP) << "described as " << type;

      OCIDefine *d = nullptr;
      sb2 ind = 0;
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, fetched.buffer(), fetched.size(), out.dty, &ind,
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      if (OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) != OCI_SUCCESS) {
        ADD_FAILURE() << "fetch: " << s.code() << " " << s.text();
        continue;
      }
      EXPECT_EQ(ind, 0);
      EXPECT_EQ(fetched.get(), kValue);
    }
  }
}

// Defined before the execute, the row delivered by the execute itself; and
// one statement executed again with a bind of another kind each time (a
// text in between): each execute's rows come in its own column type.
TEST_P(DateSelectBinds, RowOfTheExecuteAndReExecutes)
{
  ASSERT_NE(s.svc, nullptr);
  for (const Kind &out : kKinds) {
    SCOPED_TRACE(std::string("into ") + out.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT :1 FROM dual"), OCI_SUCCESS);
    Value fetched(s, out);
    OCIDefine *d = nullptr;
    sb2 ind = 0;
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, fetched.buffer(), fetched.size(), out.dty, &ind,
                             nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    for (const Kind &in : kKinds) {
      SCOPED_TRACE(std::string(in.name) + " bound");
      Value bound(s, in);
      Fields v = kValue;
      v.d = static_cast<ub1>(1 + (&in - kKinds));  // another day each time
      bound.set(v);
      ASSERT_EQ(st.bind(1, bound.buffer(), bound.size(), in.dty), OCI_SUCCESS) << s.text();
      if (st.exec(1) != OCI_SUCCESS) {
        ADD_FAILURE() << "execute: " << s.code() << " " << s.text();
        continue;
      }
      EXPECT_EQ(ind, 0);
      EXPECT_EQ(fetched.get(), v);

      // A text in between: fetched into the date define through its text.
      char text[] = "2024-02-29 13:05:09";
      ASSERT_EQ(st.bind(1, text, sizeof text, SQLT_STR), OCI_SUCCESS);
      char out_text[32];
      OCIDefine *t = nullptr;
      ASSERT_EQ(OCIDefineByPos(st.st, &t, s.err, 1, out_text, sizeof out_text, SQLT_STR, nullptr,
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
      EXPECT_STREQ(out_text, text);
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, fetched.buffer(), fetched.size(), out.dty, &ind,
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, DateSelectBinds,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
