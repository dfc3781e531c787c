// Object instances of types looked up on the test server: creating,
// filling, cloning and freeing them (LeakSanitizer sees every block), the
// argument checks of OCIObjectNew / OCIObjectFree, and the named-type
// binds and defines with the check before execute.
#include "object_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"

namespace {

using dvtest::load;
using dvtest::object_node;
using dvtest::slot;
using dvtest::store;

// Fixture that adds one helper for filling an OBJ_SCALARS instance. It relies on ObjectSession for
// the environment, the error handle, the session and type lookup.
class Instances : public dvtest::ObjectSession {
protected:
  // Fills every attribute of an OBJ_SCALARS instance with owned values.
  void fill_scalars(void *inst, const DVCI_COMPLEX_TYPE_OBJECT *o)
  {
    // Each attribute is written at its own slot, which is the instance base plus the attribute's
    // mem_position, so the order of the loop does not matter.
    for (unsigned i = 0; i < o->attr_no; ++i) {
      const DVCI_CHILD_TYPE &c = o->child[i];
      // store copies the value with memcpy, so a slot at an unaligned mem_position (a pointer at
      // offset 22, say) can be written without an alignment fault.
      ub1 *s = slot(inst, c);
      switch (c.type) {
      case DVCI_TYPE_VARCHAR2:
      case DVCI_TYPE_CHAR:
      case DVCI_TYPE_NVARCHAR2:
        // The text differs per attribute, for example "text0" for attribute 0 and "text11" for
        // attribute 11. A clone that mixed up two slots would therefore fail the text comparison
        // in FilledObjectClonesDeeplyAndFrees.
        store(s, str("text" + std::to_string(i)));
        break;
      case DVCI_TYPE_RAW: {
        OCIRaw *r = nullptr;
        const ub1 bytes[] = {1, 2, 3};
        // A failed ASSERT inside this void helper returns from fill_scalars only. The calling test
        // goes on with a partly filled instance.
        ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 3, &r), OCI_SUCCESS);
        store(s, r);
        break;
      }
      case DVCI_TYPE_DV_TIMESTAMP_NANO:
      case DVCI_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
      case DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE: {
        // The descriptor type follows the attribute kind: NANO takes OCI_DTYPE_TIMESTAMP,
        // WITH_TIME_ZONE takes OCI_DTYPE_TIMESTAMP_TZ, and the remaining case,
        // WITH_LOCAL_TIME_ZONE, takes OCI_DTYPE_TIMESTAMP_LTZ.
        const ub4 dtype = c.type == DVCI_TYPE_DV_TIMESTAMP_NANO ? OCI_DTYPE_TIMESTAMP
                          : c.type == DVCI_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE
                              ? OCI_DTYPE_TIMESTAMP_TZ
                              : OCI_DTYPE_TIMESTAMP_LTZ;
        void *ts = nullptr;
        ASSERT_EQ(OCIDescriptorAlloc(env, &ts, dtype, 0, nullptr), OCI_SUCCESS);
        // The arguments build 2024-02-29 13:14:15 with zero fractional seconds and no time-zone
        // text. This is a valid date because 2024 is a leap year.
        ASSERT_EQ(OCIDateTimeConstruct(env, err, static_cast<OCIDateTime *>(ts), 2024, 2, 29, 13,
                                       14, 15, 0, nullptr, 0),
                  OCI_SUCCESS)
            << message();
        // The slot holds only the descriptor pointer, which is 8 bytes in the layout that
        // ObjectOfEveryScalarKind checks.
        store(s, ts);
        break;
      }
      case DVCI_TYPE_FLOAT:
        // Both 1.5f and 2.25 are exact binary values, so the memcmp in the clone test compares
        // stable bit patterns. FLOAT slots are 4 bytes and sizeof(float) matches that.
        store(s, 1.5f);
        break;
      case DVCI_TYPE_DOUBLE:
        store(s, 2.25);
        break;
      case DVCI_TYPE_DATE: {
        // The braces zero the time fields, so only the year, month and day are set.
        OCIDate d{};
        d.OCIDateYYYY = 2024;
        d.OCIDateMM = 12;
        d.OCIDateDD = 31;
        store(s, d);
        break;
      }
      // In the scalar table this covers NUMBER, LONG, LONGLONG, TINY, SHORT and DV_NUMBER_FLOAT,
      // each of which has a 22-byte slot. The value is ten times the index, so attribute 5 gets
      // 50.
      default: {  // number and integer kinds
        OCINumber n;
        const int v = static_cast<int>(i) * 10;
        ASSERT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
        store(s, n);
      }
      }
    }
  }
};

// A clone must copy pointer attributes into new blocks and copy inline attributes byte for byte.
// Freeing both instances afterwards must also succeed.
TEST_F(Instances, FilledObjectClonesDeeplyAndFrees)
{
  OCIType *t = type("OBJ_SCALARS");
  ASSERT_NE(t, nullptr);
  auto *o = object_node(t);
  // The instance header records its type descriptor, which get_dvci_object_info reads back.
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(get_dvci_object_info(inst)->tdo, t);
  fill_scalars(inst, o);

  void *copy = nullptr;
  ASSERT_EQ(clone_object(env, err, inst, &copy), OCI_SUCCESS);
  for (unsigned i = 0; i < o->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = o->child[i];
    SCOPED_TRACE(i);
    // For strings, the two pointers must differ while the texts are equal.
    if (c.type == DVCI_TYPE_VARCHAR2 || c.type == DVCI_TYPE_CHAR || c.type == DVCI_TYPE_NVARCHAR2) {
      auto *a = load<OCIString *>(slot(inst, c));
      auto *b = load<OCIString *>(slot(copy, c));
      EXPECT_NE(a, b);
      EXPECT_EQ(text_of(a), text_of(b));
    } else if (c.type == DVCI_TYPE_RAW || c.type >= DVCI_TYPE_DV_TIMESTAMP_NANO) {
      EXPECT_NE(load<void *>(slot(inst, c)), load<void *>(slot(copy, c)));
      EXPECT_NE(load<void *>(slot(copy, c)), nullptr);
    } else {
      // Inline kinds are compared over the attribute's own mem_size, so bytes of neighbouring
      // slots play no part.
      EXPECT_EQ(memcmp(slot(inst, c), slot(copy, c), c.mem_size), 0);
    }
  }
  // Each instance is freed separately. A pointer shared between the original and the copy would be
  // freed twice here.
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();
  EXPECT_EQ(OCIObjectFree(env, err, copy, OCI_DEFAULT), OCI_SUCCESS) << message();
}

// An object with a nested object and a collection attribute, both holding
// owned values, is freed with everything in it.
TEST_F(Instances, NestedObjectAndCollectionAttributesAreFreed)
{
  OCIType *t = type("OBJ_PERSON");
  ASSERT_NE(t, nullptr);
  auto *o = object_node(t);
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);
  // child[0] is NAME, the string at offset 0.
  store(slot(inst, o->child[0]), str("Ada"));
  // The nested node's positions count from the start of the outer instance: STREET is at 8 while
  // HOME itself also starts at 8. So slot is applied to inst, not to inst plus HOME's position.
  auto *home = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(o->child[1].object);
  store(slot(inst, home->child[0]), str("1 Main Street"));
  // The collection attribute is an OCIColl record stored inline in its 40-byte slot. Its address
  // is used as the collection itself, not read as a pointer.
  auto *phones = reinterpret_cast<OCIColl *>(slot(inst, o->child[2]));
  for (int v : {5550100, 5550199}) {
    OCINumber n;
    ASSERT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
    ASSERT_EQ(OCICollAppend(env, err, &n, nullptr, phones), OCI_SUCCESS) << message();
  }
  sb4 n = 0;
  ASSERT_EQ(OCICollSize(env, err, phones, &n), OCI_SUCCESS);
  EXPECT_EQ(n, 2);
  // the instance's fields can be emptied and filled again
  ASSERT_EQ(object_free_memory(env, err, inst), OCI_SUCCESS);
  EXPECT_EQ(load<void *>(slot(inst, o->child[0])), nullptr);
  EXPECT_EQ(phones->size, 0);
  // The emptied instance is refilled, so the final OCIObjectFree has fresh contents to release.
  OCINumber one;
  const int v = 1;
  ASSERT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &one), OCI_SUCCESS);
  ASSERT_EQ(OCICollAppend(env, err, &one, nullptr, phones), OCI_SUCCESS) << message();
  store(slot(inst, home->child[0]), str("2 Side Street"));
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();
}

TEST_F(Instances, NewAndFreeArguments)
{
  OCIType *obj = type("OBJ_ADDRESS");
  OCIType *coll = type("NUM_LIST");
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(coll, nullptr);
  // a collection type takes either collection code
  for (OCITypeCode code : {OCI_TYPECODE_VARRAY, OCI_TYPECODE_TABLE}) {
    // NUM_LIST accepts both collection codes. Its element offset of 22 equals the 22-byte size of
    // NUMBER slots in the scalar table.
    void *c = new_instance(coll, code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<OCIColl *>(c)->type, DVCI_TYPE_NUMBER);
    EXPECT_EQ(static_cast<OCIColl *>(c)->offset, 22);
    EXPECT_EQ(OCIObjectFree(env, err, c, OCI_DEFAULT), OCI_SUCCESS);
  }
  // Each row gets one argument wrong, and out=false passes a null out pointer. The texts end in a
  // space so that "argument 4 " cannot match "argument 40".
  struct Case {
    OCITypeCode code;
    OCIType *tdo;
    OCIDuration duration;
    bool out;
    sb4 err_code;
    const char *text;
  };
  // Counting OCIObjectNew's arguments from 1, argument 4 is the typecode and argument 9 is the out
  // pointer. A mismatch of code and type, or a null type, reports argument 4. Durations 0 and
  // OCI_DURATION_INVALID take 21500 instead.
  const Case cases[] = {
      {OCI_TYPECODE_NAMEDCOLLECTION, obj, OCI_DURATION_SESSION, true, 21560, "argument 4 "},
      {OCI_TYPECODE_OBJECT, coll, OCI_DURATION_SESSION, true, 21560, "argument 4 "},
      {OCI_TYPECODE_OBJECT, nullptr, OCI_DURATION_SESSION, true, 21560, "argument 4 "},
      {OCI_TYPECODE_OBJECT, obj, 0, true, 21500, "[kohrsc153]"},
      {OCI_TYPECODE_OBJECT, obj, OCI_DURATION_INVALID, true, 21500, "[kohrsc153]"},
      {OCI_TYPECODE_OBJECT, obj, OCI_DURATION_SESSION, false, 21560, "argument 9 "},
  };
  // Every row must fail with OCI_ERROR, record the row's code and text, and leave inst null.
  for (const Case &c : cases) {
    void *inst = nullptr;
    EXPECT_EQ(OCIObjectNew(env, err, svc, c.code, c.tdo, nullptr, c.duration, 1,
                           c.out ? &inst : nullptr),
              OCI_ERROR);
    EXPECT_EQ(err->err_code, c.err_code);
    EXPECT_NE(message().find(c.text), std::string::npos) << message();
    EXPECT_EQ(inst, nullptr);
  }
  void *inst = nullptr;
  // A null service context is reported as an invalid handle, not recorded in err.
  EXPECT_EQ(OCIObjectNew(env, err, nullptr, OCI_TYPECODE_OBJECT, obj, nullptr,
                         OCI_DURATION_SESSION, 1, &inst),
            OCI_INVALID_HANDLE);
  // A null instance is argument 3 of OCIObjectFree and gives OCI_ERROR. A null environment gives
  // OCI_INVALID_HANDLE instead.
  EXPECT_EQ(OCIObjectFree(env, err, nullptr, OCI_DEFAULT), OCI_ERROR);
  EXPECT_NE(message().find("argument 3 "), std::string::npos);
  EXPECT_EQ(OCIObjectFree(nullptr, err, nullptr, OCI_DEFAULT), OCI_INVALID_HANDLE);
}

// A clone that cannot copy a string leaves nothing behind and no half
// copy: the failure is reported.
TEST_F(Instances, FailedCloneLeavesNothing)
{
  OCIType *t = type("OBJ_ADDRESS");
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);
  auto *o = object_node(t);
  store(slot(inst, o->child[0]), str("1 Main Street"));
  void *copy = nullptr;
  // With the counter at 0, every failing_malloc returns null, so the first string copy in the
  // clone fails. The counter is set back to -1 at once so that the free below and TearDown can
  // allocate.
  dvtest::allocations_left() = 0;
  EXPECT_EQ(clone_object(env, err, inst, &copy), OCI_ERROR);
  dvtest::allocations_left() = -1;
  // The out pointer must stay null after a failed clone.
  EXPECT_EQ(copy, nullptr);
  // The original must still free normally. Any block the failed clone kept would then show up as a
  // leak.
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS);
}

// Fixture that adds a statement handle allocated after the session is up, plus a prepare helper.
class ObjectBinds : public dvtest::ObjectSession {
protected:
  void SetUp() override
  {
    ObjectSession::SetUp();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&stmt), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
  }
  void prepare(const char *sql)
  {
    ASSERT_EQ(OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText *>(sql),
                             static_cast<ub4>(strlen(sql)), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  OCIStmt *stmt = nullptr;
};

TEST_F(ObjectBinds, BindObjectOnlyForNamedTypes)
{
  OCIType *t = type("OBJ_ADDRESS");
  prepare("SELECT :1 FROM DUAL");
  char buf[8] = "x";
  OCIBind *b = nullptr;
  // This bind is plain character data (SQLT_CHR), not a named type.
  ASSERT_EQ(OCIBindByPos(stmt, &b, err, 1, buf, sizeof buf, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  void *inst = nullptr;
  // The error code is preset so the test can tell whether the failing call records anything.
  err->err_code = 4711;
  EXPECT_EQ(OCIBindObject(b, err, t, &inst, nullptr, nullptr, nullptr), OCI_ERROR);
  // OCIBindObject on a non-named-type bind returns OCI_ERROR without writing to err. It also
  // attaches no object info to the bind.
  EXPECT_EQ(err->err_code, 4711);  // nothing recorded
  EXPECT_EQ(b->object_info, nullptr);
  // A null type or a null instance pointer is refused as an invalid handle.
  EXPECT_EQ(OCIBindObject(b, err, nullptr, &inst, nullptr, nullptr, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIBindObject(b, err, t, nullptr, nullptr, nullptr, nullptr), OCI_INVALID_HANDLE);
}

// A named-type bind without OCIBindObject stops the execute before the
// server sees anything.
TEST_F(ObjectBinds, MissingBindObjectStopsExecute)
{
  prepare("SELECT :1 FROM DUAL");
  OCIBind *b = nullptr;
  void *inst = nullptr;
  // The bind is SQLT_NTY, but no OCIBindObject call follows.
  ASSERT_EQ(OCIBindByPos(stmt, &b, err, 1, &inst, sizeof inst, SQLT_NTY, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  MYSQL *m = svc->mysql;
  // Tracing is switched on only around the execute, and its text is read before it is switched
  // off.
  dvclnt_trace(m, 1);
  EXPECT_EQ(OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
  const std::string trace = dvclnt_trace_text(m);
  dvclnt_trace(m, 0);
  EXPECT_EQ(err->err_code, 24358);
  EXPECT_NE(message().find("-24358: OCIBindObject not invoked"), std::string::npos) << message();
  // An empty trace shows that the check happened before anything was sent to the server.
  EXPECT_EQ(trace, "");
}

TEST_F(ObjectBinds, DefineObjectGetsAnInstance)
{
  OCIType *t = type("OBJ_ADDRESS");
  prepare("SELECT 1 FROM DUAL");
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(stmt, &d, err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  // without OCIDefineObject the execute is refused
  EXPECT_EQ(OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24359);

  void *inst = nullptr;
  // Because the type is already described, OCIDefineObject builds an instance immediately. It also
  // records &inst as pgvpp, so later fetches write through the application's pointer.
  ASSERT_EQ(OCIDefineObject(d, err, t, &inst, nullptr, nullptr, nullptr), OCI_SUCCESS) << message();
  ASSERT_NE(inst, nullptr);  // made at once for a described type
  EXPECT_EQ(get_dvci_object_info(inst)->tdo, t);
  EXPECT_EQ(d->object_info->pgvpp, &inst);
  // the application frees it; the execute gives the define a new one
  ASSERT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS);
  inst = nullptr;
  EXPECT_EQ(OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << message();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(get_dvci_object_info(inst)->type, DVCI_TYPE_OBJECT);
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS);
}

}  // namespace
