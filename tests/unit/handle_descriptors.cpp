// Descriptors: every kind and its start values, refused frees, value
// buffers, arrays (including a failed allocation), parameter lists and
// OCIParamGet on statements, error handles and lists.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "handle_support.h"
#include "core/oci_data_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error_handle.h"
#include "core/oci_interval_handle.h"
#include "core/oci_lob_handle.h"
#include "base/oci_malloc.h"
#include "core/oci_param_handle.h"
#include "core/oci_stmt_handle.h"

using handle_test::EnvFixture;

namespace {

// KindCase is one descriptor kind: its name for the test, its type constant and the least size its
// record must have.
struct KindCase {
  const char *name;
  ub4 type;
  size_t record;
};

// There are ten kinds, and the five date and time kinds all use an OCIDateTime record.
const KindCase kKinds[] = {
    {"lob", OCI_DTYPE_LOB, sizeof(OCILobLocator)},
    {"param", OCI_DTYPE_PARAM, sizeof(OCIParam)},
    {"rowid", OCI_DTYPE_ROWID, sizeof(OCIRowid)},
    {"interval_ym", OCI_DTYPE_INTERVAL_YM, sizeof(OCIInterval)},
    {"interval_ds", OCI_DTYPE_INTERVAL_DS, sizeof(OCIInterval)},
    {"date", OCI_DTYPE_DATE, sizeof(OCIDateTime)},
    {"time", OCI_DTYPE_TIME, sizeof(OCIDateTime)},
    {"timestamp", OCI_DTYPE_TIMESTAMP, sizeof(OCIDateTime)},
    {"timestamp_tz", OCI_DTYPE_TIMESTAMP_TZ, sizeof(OCIDateTime)},
    {"timestamp_ltz", OCI_DTYPE_TIMESTAMP_LTZ, sizeof(OCIDateTime)},
};

class EveryDescriptorKind : public ::testing::TestWithParam<KindCase>
{};

bool all_zero(const char *p, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

TEST_P(EveryDescriptorKind, AllocStartValuesAndFree)
{
  const KindCase &k = GetParam();
  // Each kind gets its own fixture; before counts the allocations the fixture already holds.
  EnvFixture fx(OCI_THREADED);
  size_t before = fx.alloc.live.size();
  void *d = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &d, k.type, 0, nullptr), OCI_SUCCESS);
  auto *h = static_cast<OCIHandle *>(d);
  EXPECT_EQ(h->type, k.type);
  EXPECT_EQ(h->p_env, fx.env);
  // A new descriptor goes to the front of the environment's child list.
  EXPECT_EQ(fx.children().front(), h);
  // at() throws unless d is an allocation the fixture tracks, so this also shows the record came
  // from the tracked allocator.
  EXPECT_GE(fx.alloc.live.at(d), k.record);

  // The expected start values depend on the kind. A LOB starts as an uninitialized SQLT_BLOB
  // without buffer, and a rowid without buffer. A param starts with ptype 0, and the interval
  // kinds with 189 or 190. Every date and time kind starts with a 72-byte zeroed buffer and data
  // length 0.
  switch (k.type) {
  case OCI_DTYPE_LOB:
    EXPECT_EQ(static_cast<OCILobLocator *>(h)->dty, SQLT_BLOB);
    EXPECT_EQ(static_cast<OCILobLocator *>(h)->isInit, 0);
    EXPECT_EQ(static_cast<OCILobLocator *>(h)->buffer, nullptr);
    break;
  case OCI_DTYPE_ROWID:
    EXPECT_EQ(static_cast<OCIRowid *>(h)->buffer, nullptr);
    break;
  case OCI_DTYPE_PARAM:
    EXPECT_EQ(static_cast<OCIParam *>(h)->ptype, 0);
    break;
  case OCI_DTYPE_INTERVAL_YM:
    EXPECT_EQ(static_cast<OCIInterval *>(h)->oci_interval_type, 189);
    break;
  case OCI_DTYPE_INTERVAL_DS:
    EXPECT_EQ(static_cast<OCIInterval *>(h)->oci_interval_type, 190);
    break;
  default: {
    auto *dt = static_cast<OCIDateTime *>(h);
    ASSERT_NE(dt->buffer, nullptr);
    EXPECT_EQ(dt->buffer_length, 72u);
    EXPECT_EQ(dt->data_length, 0u);
    EXPECT_TRUE(all_zero(dt->buffer, 72));
  }
  }
  // Freeing unlinks the descriptor and releases all it allocated, the date buffer included, so the
  // live count returns to before.
  EXPECT_EQ(OCIDescriptorFree(d, k.type), OCI_SUCCESS);
  EXPECT_TRUE(le_empty(&fx.env->child));
  EXPECT_EQ(fx.alloc.live.size(), before);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, EveryDescriptorKind, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DescriptorAlloc, RefusedArguments)
{
  EnvFixture fx;
  // foreign is a zeroed buffer that is not a handle.
  unsigned char foreign[256] = {};
  // d points to itself as a marker; each refusal must leave it unchanged.
  void *d = &d;
  struct Case {
    const char *name;
    const void *parent;
    void **out;
    ub4 type;
    sword rc;
  } cases[] = {
      {"file kind not supported", fx.env, &d, OCI_DTYPE_FILE, OCI_ERROR},
      {"time with zone not supported", fx.env, &d, OCI_DTYPE_TIME_TZ, OCI_ERROR},
      {"below range", fx.env, &d, 49, OCI_INVALID_HANDLE},
      {"above range", fx.env, &d, 85, OCI_INVALID_HANDLE},
      {"NULL parent", nullptr, &d, OCI_DTYPE_LOB, OCI_INVALID_HANDLE},
      {"foreign parent", foreign, &d, OCI_DTYPE_LOB, OCI_INVALID_HANDLE},
      {"NULL result", fx.env, nullptr, OCI_DTYPE_LOB, OCI_INVALID_HANDLE},
  };
  // FILE and TIME_TZ give OCI_ERROR, while 49 and 85 give OCI_INVALID_HANDLE like the bad parents
  // and the NULL result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OCIDescriptorAlloc(c.parent, c.out, c.type, 0, nullptr), c.rc);
    EXPECT_EQ(d, (void *)&d);
  }
  EXPECT_TRUE(le_empty(&fx.env->child));

  // Both kinds fail when the allocator fails, including TIMESTAMP, whose start values include a
  // 72-byte buffer. Neither writes d nor links a child.
  fx.alloc.fail_after = 0;  // no record can be made
  for (ub4 type : {(ub4)OCI_DTYPE_LOB, (ub4)OCI_DTYPE_TIMESTAMP}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(OCIDescriptorAlloc(fx.env, &d, type, 0, nullptr), OCI_ERROR);
    EXPECT_EQ(d, (void *)&d);
  }
  fx.alloc.fail_after = -1;
  EXPECT_TRUE(le_empty(&fx.env->child));
}

TEST(DescriptorFree, RefusesAMismatchingType)
{
  EnvFixture fx;
  // keep_freed is set before the allocation; the second free at the end is given the already-freed
  // descriptor.
  fx.alloc.keep_freed = true;
  void *ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  struct Case {
    const char *name;
    void *d;
    ub4 type;
    sword rc;
  } cases[] = {
      {"other date kind", ts, OCI_DTYPE_DATE, OCI_INVALID_HANDLE},
      {"lob", ts, OCI_DTYPE_LOB, OCI_INVALID_HANDLE},
      {"interval", ts, OCI_DTYPE_INTERVAL_DS, OCI_INVALID_HANDLE},
      {"param", ts, OCI_DTYPE_PARAM, OCI_INVALID_HANDLE},
      {"unsupported kind", ts, OCI_DTYPE_FILE, OCI_ERROR},
      {"outside range", ts, 49, OCI_INVALID_HANDLE},
      {"NULL", nullptr, OCI_DTYPE_TIMESTAMP, OCI_ERROR},
      {"a handle", fx.env, OCI_DTYPE_TIMESTAMP, OCI_INVALID_HANDLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OCIDescriptorFree(c.d, c.type), c.rc);
    // After each refusal the descriptor keeps its type and stays the only child.
    EXPECT_EQ(static_cast<OCIHandle *>(ts)->type, OCI_DTYPE_TIMESTAMP);
    EXPECT_EQ(fx.children(), std::vector<OCIHandle *>{static_cast<OCIHandle *>(ts)})
        << "still linked";
  }
  EXPECT_EQ(OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  EXPECT_EQ(OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP), OCI_INVALID_HANDLE) << "freed";
}

TEST(DataHandle, BufferCheckKeepsOrReplaces)
{
  EnvFixture fx;
  void *d = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &d, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  auto *dt = static_cast<OCIDateTime *>(d);
  // The buffer gets the 0x5a pattern and data_length is set to 11, so resets can be seen.
  memset(dt->buffer, 0x5a, dt->buffer_length);
  dt->data_length = 11;
  char *old = dt->buffer;

  // A request of 40 fits in the 72 bytes. The same buffer is kept, zeroed over all 72 bytes, and
  // data_length reset.
  ASSERT_EQ(OCIDataHandleBufferCheck(dt, 40), 0);
  EXPECT_EQ(dt->buffer, old);
  EXPECT_EQ(dt->buffer_length, 72u);
  EXPECT_EQ(dt->data_length, 0u);
  EXPECT_TRUE(all_zero(dt->buffer, 72)) << "zeroed over its full length";

  memset(dt->buffer, 0x5a, dt->buffer_length);
  // A request of 100 exceeds 72, so the buffer is replaced by a zeroed one of exactly 100 bytes.
  ASSERT_EQ(OCIDataHandleBufferCheck(dt, 100), 0);
  EXPECT_EQ(dt->buffer_length, 100u);
  EXPECT_TRUE(all_zero(dt->buffer, 100));

  // Freeing the buffer nulls the pointer and the length, so the second call finds nothing to free.
  OCIDataHandleFreeBuffer(dt);
  EXPECT_EQ(dt->buffer, nullptr);
  EXPECT_EQ(dt->buffer_length, 0u);
  OCIDataHandleFreeBuffer(dt);  // twice is harmless
  EXPECT_EQ(OCIDescriptorFree(d, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
}

TEST(ArrayDescriptor, AllocCarriesTheSizeAndFreeTakesAll)
{
  // A new fixture per type, because each array's children and allocations are counted from zero.
  for (ub4 type : {(ub4)OCI_DTYPE_TIMESTAMP, (ub4)OCI_DTYPE_INTERVAL_YM}) {
    SCOPED_TRACE(type);
    EnvFixture fx(OCI_THREADED);
    size_t before = fx.alloc.live.size();
    void *arr[3] = {};
    ASSERT_EQ(OCIArrayDescriptorAlloc(fx.env, arr, type, 3, 0, nullptr), OCI_SUCCESS);
    for (void *d : arr) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(static_cast<OCIHandle *>(d)->type, type);
      // Every slot carries the array size, 3, in descriptor_count.
      EXPECT_EQ(*dvoci::descriptor_count(static_cast<OCIHandle *>(d)), 3u);
    }
    EXPECT_EQ(fx.children().size(), 3u);
    // One free takes all three slots and their allocations.
    EXPECT_EQ(OCIArrayDescriptorFree(arr, type), OCI_SUCCESS);
    EXPECT_EQ(fx.alloc.live.size(), before);
    EXPECT_TRUE(le_empty(&fx.env->child));
  }
}

TEST(ArrayDescriptor, FailedAllocLeavesNothingAndFreeIsHarmless)
{
  EnvFixture fx;
  size_t before = fx.alloc.live.size();
  void *arr[5];
  // 0x7b fills the slots so the test sees they are overwritten, not left as they were.
  memset(arr, 0x7b, sizeof arr);  // stale slot contents
  fx.alloc.fail_after = 2;        // the third record cannot be made
  EXPECT_EQ(OCIArrayDescriptorAlloc(fx.env, arr, OCI_DTYPE_DATE, 5, 0, nullptr), OCI_ERROR);
  fx.alloc.fail_after = -1;
  // After the failure every slot is nullptr, both the two made before it and the ones never
  // reached. The live count is back to before, so those two were released.
  for (void *d : arr)
    EXPECT_EQ(d, nullptr);
  EXPECT_EQ(fx.alloc.live.size(), before);
  EXPECT_TRUE(le_empty(&fx.env->child));
  // The all-null array is refused like the first-slot-NULL case below.
  EXPECT_EQ(OCIArrayDescriptorFree(arr, OCI_DTYPE_DATE), OCI_INVALID_HANDLE);
}

TEST(ArrayDescriptor, RefusedArguments)
{
  EnvFixture fx;
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  void *arr[2] = {};
  struct AllocCase {
    const char *name;
    const void *parent;
    void **out;
    ub4 type, size;
    sword rc;
  } allocs[] = {
      {"NULL parent", nullptr, arr, OCI_DTYPE_DATE, 2, OCI_ERROR},
      {"NULL array", fx.env, nullptr, OCI_DTYPE_DATE, 2, OCI_ERROR},
      {"outside range", fx.env, arr, 85, 2, OCI_INVALID_HANDLE},
      {"parent not an environment", err, arr, OCI_DTYPE_DATE, 2, OCI_ERROR},
      {"size 0", fx.env, arr, OCI_DTYPE_DATE, 0, OCI_ERROR},
      {"kind without arrays", fx.env, arr, OCI_DTYPE_LOB, 2, OCI_ERROR},
  };
  for (const AllocCase &c : allocs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OCIArrayDescriptorAlloc(c.parent, c.out, c.type, c.size, 0, nullptr), c.rc);
  }
  // The error handle is still the only child, so no refused call linked a descriptor.
  EXPECT_EQ(fx.children().size(), 1u);

  void *single = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &single, OCI_DTYPE_DATE, 0, nullptr), OCI_SUCCESS);
  // one holds a descriptor made by OCIDescriptorAlloc, not by an array alloc.
  void *one[1] = {single};
  void *nulls[2] = {};
  ASSERT_EQ(OCIArrayDescriptorAlloc(fx.env, arr, OCI_DTYPE_DATE, 2, 0, nullptr), OCI_SUCCESS);
  void *mixed[2] = {arr[0], single};
  struct FreeCase {
    const char *name;
    void **arr;
    ub4 type;
    sword rc;
  } frees[] = {
      {"NULL", nullptr, OCI_DTYPE_DATE, OCI_INVALID_HANDLE},
      {"outside range", arr, 49, OCI_INVALID_HANDLE},
      {"kind without arrays", arr, OCI_DTYPE_LOB, OCI_ERROR},
      {"type 64", arr, 64, OCI_ERROR},
      {"first slot NULL", nulls, OCI_DTYPE_DATE, OCI_INVALID_HANDLE},
      {"wrong kind", arr, OCI_DTYPE_TIMESTAMP, OCI_INVALID_HANDLE},
      {"single descriptor: no array, nothing freed", one, OCI_DTYPE_DATE, OCI_SUCCESS},
  };
  for (const FreeCase &c : frees) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OCIArrayDescriptorFree(c.arr, c.type), c.rc);
  }
  // The single-descriptor free returned success but left the descriptor alive.
  EXPECT_EQ(static_cast<OCIHandle *>(single)->type, OCI_DTYPE_DATE);
  // A slot that is not part of the array stops the free there.
  EXPECT_EQ(OCIArrayDescriptorFree(mixed, OCI_DTYPE_DATE), OCI_INVALID_HANDLE);
  EXPECT_EQ(static_cast<OCIHandle *>(single)->type, OCI_DTYPE_DATE);
  EXPECT_EQ(OCIDescriptorFree(single, OCI_DTYPE_DATE), OCI_SUCCESS);
  // arr[1] is left to the environment free.
}

class ParamGet : public ::testing::Test
{
protected:
  void SetUp() override
  {
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  }
  // text() returns the error handle's last message as a string.
  std::string text() const { return err->err_message; }

  EnvFixture fx{OCI_THREADED};
  OCIError *err = nullptr;
  OCIStmt *stmt = nullptr;
};

TEST_F(ParamGet, StatementColumns)
{
  MYSQL_FIELD fields[4] = {};
  // There are four fields but three visible columns, since the fourth is the implicit rowid.
  fields[3].is_implicit_rowid = 1;  // not a visible column
  stmt->last_fields = fields;
  stmt->last_field_count = 4;
  void *p = nullptr;
  // No column at the position: the handle is sound, the position is not.
  for (ub4 pos : {0u, 4u}) {
    SCOPED_TRACE(pos);
    // err_code is cleared so each refusal must write 24334 itself.
    err->err_code = 0;
    EXPECT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p, pos), OCI_ERROR);
    EXPECT_EQ(err->err_code, 24334);
  }
  std::vector<OCIParam *> got;
  for (ub4 pos = 1; pos <= 3; ++pos) {
    ASSERT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p, pos), OCI_SUCCESS);
    auto *param = static_cast<OCIParam *>(p);
    EXPECT_EQ(param->type, OCI_DTYPE_PARAM);
    EXPECT_EQ(param->ptype, OCI_PTYPE_COL);
    // Each param points into the statement's own field array.
    EXPECT_EQ(param->field, &fields[pos - 1]);
    EXPECT_EQ(param->p_env, fx.env);
    got.push_back(param);
  }
  // Newest first in the statement's list, not in the environment's.
  EXPECT_EQ(stmt->param_list.next, &got[2]->brother);
  EXPECT_EQ(stmt->param_list.prev, &got[0]->brother);
  // Only err and stmt are children of the environment, so the params are linked only to the
  // statement.
  EXPECT_EQ(fx.children().size(), 2u);

  // One freed by hand, the others by the statement free.
  got[1]->specific_attr.column.name = static_cast<OraText *>(dvci_malloc(4, "test"));
  EXPECT_EQ(OCIDescriptorFree(got[1], OCI_DTYPE_PARAM), OCI_SUCCESS);
  // The statement's field array and count are cleared, so position 1 has no result to name.
  stmt->last_fields = nullptr;
  stmt->last_field_count = 0;
  err->err_code = 0;
  EXPECT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p, 1), OCI_ERROR) << "no result";
  EXPECT_EQ(err->err_code, 24334);
}

TEST_F(ParamGet, BatchErrorRecords)
{
  OCIError *recs[2];
  for (int i = 0; i < 2; ++i) {
    recs[i] = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    // The two records move from the environment's list to err's child list, in order.
    dvoci::unlink_from_owner(recs[i]);
    le_add_before(&err->child, &recs[i]->brother);
  }
  auto *errhp = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  void *p = nullptr;
  // Positions here start at 0, unlike statement columns: 0 and 1 give the two records, and 2 is
  // past the end.
  ASSERT_EQ(OCIParamGet(err, OCI_HTYPE_ERROR, errhp, &p, 0), OCI_SUCCESS);
  EXPECT_EQ(p, recs[0]);
  ASSERT_EQ(OCIParamGet(err, OCI_HTYPE_ERROR, errhp, &p, 1), OCI_SUCCESS);
  EXPECT_EQ(p, recs[1]);
  p = nullptr;
  EXPECT_EQ(OCIParamGet(err, OCI_HTYPE_ERROR, errhp, &p, 2), OCI_INVALID_HANDLE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ParamGet, ListElementsAndListErrors)
{
  void *lp = nullptr, *e1 = nullptr, *e2 = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &lp, OCI_DTYPE_PARAM, 0, nullptr), OCI_SUCCESS);
  auto *list = static_cast<OCIParam *>(lp);
  void *p = nullptr;

  // A fresh param has ptype 0, so asking it for an element is refused with 602.
  EXPECT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, err, &p, 1), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(text(), "call OCIParamGet with OCI_DTYPE_PARAM error, ptype expect OCI_PTYPE_LIST");

  list->ptype = OCI_PTYPE_LIST;
  // With the count at 1 and an empty list, the lookup fails with "tmp_entry == head".
  list->specific_attr.param_list.number_of_params = 1;  // claims an element it lacks
  EXPECT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, err, &p, 1), OCI_ERROR);
  EXPECT_EQ(text(), "tmp_entry == head");
  list->specific_attr.param_list.number_of_params = 0;

  for (void **e : {&e1, &e2}) {
    ASSERT_EQ(OCIDescriptorAlloc(fx.env, e, OCI_DTYPE_PARAM, 0, nullptr), OCI_SUCCESS);
    // Each element is unlinked from the environment and appended to the list.
    dvoci::unlink_from_owner(static_cast<OCIHandle *>(*e));
    dvoci::param_list_append(list, static_cast<OCIParam *>(*e));
  }
  struct Case {
    ub4 pos;
    void *want;
  } cases[] = {{0, e1}, {1, e1}, {2, e2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pos);
    ASSERT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, err, &p, c.pos), OCI_SUCCESS);
    EXPECT_EQ(p, c.want);
  }
  EXPECT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, err, &p, 3), OCI_ERROR);
  EXPECT_EQ(text(), "call OCIParamGet with error pos 3");

  size_t before = fx.alloc.live.size();
  EXPECT_EQ(OCIDescriptorFree(list, OCI_DTYPE_PARAM), OCI_SUCCESS);
  // Freeing the list releases three allocations: the list and both elements.
  EXPECT_EQ(fx.alloc.live.size(), before - 3) << "the list frees its elements";
}

TEST_F(ParamGet, TypeParameterOwnsItsCollectionElement)
{
  auto make = [&](ub1 ptype) {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(fx.env, &d, OCI_DTYPE_PARAM, 0, nullptr), OCI_SUCCESS);
    static_cast<OCIParam *>(d)->ptype = ptype;
    return static_cast<OCIParam *>(d);
  };
  size_t before = fx.alloc.live.size();
  // Both orders are checked. Freeing the element first clears the type's pointer to it, and
  // freeing the type releases everything either way.
  for (bool element_first : {false, true}) {
    SCOPED_TRACE(element_first);
    OCIParam *type = make(OCI_PTYPE_TYPE);
    OCIParam *elem = make(OCI_PTYPE_TYPE_COLL);
    type->specific_attr.type.collection_element = elem;
    elem->specific_attr.typecoll.param_type = type;
    if (element_first) {
      EXPECT_EQ(OCIDescriptorFree(elem, OCI_DTYPE_PARAM), OCI_SUCCESS);
      EXPECT_EQ(type->specific_attr.type.collection_element, nullptr);
    }
    EXPECT_EQ(OCIDescriptorFree(type, OCI_DTYPE_PARAM), OCI_SUCCESS);
    EXPECT_EQ(fx.alloc.live.size(), before);
  }
}

TEST_F(ParamGet, RefusedHandlesAndTypes)
{
  MYSQL_FIELD fields[1] = {};
  stmt->last_fields = fields;
  stmt->last_field_count = 1;
  // p points to itself so the test can see it is never written.
  void *p = &p;
  struct Case {
    const char *name;
    const void *h;
    ub4 htype;
    OCIError *errhp;
    void **out;
    sword rc;
    const char *recorded;
  } cases[] = {
      {"NULL handle", nullptr, OCI_HTYPE_STMT, err, &p, OCI_INVALID_HANDLE, nullptr},
      {"NULL error handle", stmt, OCI_HTYPE_STMT, nullptr, &p, OCI_INVALID_HANDLE, nullptr},
      {"error handle not one", stmt, OCI_HTYPE_STMT, reinterpret_cast<OCIError *>(stmt), &p,
       OCI_INVALID_HANDLE, nullptr},
      {"NULL result", stmt, OCI_HTYPE_STMT, err, nullptr, OCI_INVALID_HANDLE, nullptr},
      {"type byte differs", stmt, OCI_HTYPE_ERROR, err, &p, OCI_INVALID_HANDLE, nullptr},
      {"complex object", stmt, OCI_HTYPE_COMPLEXOBJECT, err, &p, OCI_ERROR,
       "OCIParamGet error with type is not supported"},
      {"service context", stmt, OCI_HTYPE_SVCCTX, err, &p, OCI_ERROR, "OCIParamGet error with type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The record is cleared before each call, so the expected text comes from that call alone.
    err->err_code = 0;
    err->err_message[0] = '\0';
    EXPECT_EQ(OCIParamGet(c.h, c.htype, c.errhp, c.out, 1), c.rc);
    EXPECT_EQ(p, (void *)&p) << "result written";
    EXPECT_EQ(text(), c.recorded ? c.recorded : "");
  }
  // The statement must not keep pointing at fields, a local array gone when the test returns.
  stmt->last_fields = nullptr;
}

}  // namespace
