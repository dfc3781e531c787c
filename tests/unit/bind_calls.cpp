// Binds and defines: positions and names with their errors, what a bind or
// define records, rebinding, array-of-struct skips, 32-bit length arrays,
// the statement's tables at high positions, dynamic registration, the
// bind-variable listing and wrong handles.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "statements/oci_bind.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_stmt_handle.h"
#include "stmt_support.h"

using stmt_test::StmtFixture;

namespace {

// Collects the zero-based slots the fixture reports as bound, scanning only slots 0 to 15. Every
// statement these tests pass it has at most six placeholders, so that range covers them. For
// example, after binding "a" on kNamedSql the result is {0, 2}.
std::set<ub4> bound_slots(const StmtFixture &f)
{
  std::set<ub4> out;
  for (ub4 i = 0; i < 16; ++i)
    if (f.bound(i))
      out.insert(i);
  return out;
}

/* ---- binds by position ------------------------------------------------------------- */

struct PosCase {
  const char *name;
  const char *sql;
  // One-based placeholder position. Position 0, any position past the statement's placeholder
  // count, and 65536 are all refused with 1036.
  ub4 position;
  ub2 dty;
  // Byte size handed to the bind. A size of 0 lets the type set the width. A negative size gives
  // 2005 before the type's width is checked.
  sb4 size;
  sb4 err;  // 0: bound
};

// Each row is one bind and its expected outcome. A PL/SQL block counts each distinct name once, so
// in "begin :x := :x + 1; end;" position 2 is past the count and gives 1036. A call counts every
// occurrence, so "call p(:a, :a)" accepts position 2. Binary floats must match their own width
// exactly: SQLT_BFLOAT takes 4 and refuses 8, while SQLT_BDOUBLE takes 8 or 0 and refuses 4.
const PosCase kPosCases[] = {
    {"last_position", "insert into t values(:a, :b)", 2, SQLT_CHR, 8, 0},
    {"past_the_count", "insert into t values(:a, :b)", 3, SQLT_CHR, 8, 1036},
    {"position_zero", "insert into t values(:a, :b)", 0, SQLT_CHR, 8, 1036},
    {"no_placeholders", "select 1 from dual", 1, SQLT_CHR, 8, 1036},
    {"above_limit", "insert into t values(:a, :b)", 65536, SQLT_CHR, 8, 1036},
    {"block_counts_names", "begin :x := :x + 1; end;", 2, SQLT_CHR, 8, 1036},
    {"block_first_name", "begin :x := :x + 1; end;", 1, SQLT_CHR, 8, 0},
    {"call_counts_occurrences", "call p(:a, :a)", 2, SQLT_CHR, 8, 0},
    {"float_own_size", "select :a from t", 1, SQLT_BFLOAT, 4, 0},
    {"float_double_size", "select :a from t", 1, SQLT_BFLOAT, 8, 3115},
    {"double_float_size", "select :a from t", 1, SQLT_BDOUBLE, 4, 3115},
    {"double_own_size", "select :a from t", 1, SQLT_BDOUBLE, 8, 0},
    {"double_no_size", "select :a from t", 1, SQLT_BDOUBLE, 0, 0},
    // a size below what the type reads (a 7-byte date, an OCIDate, a
    // float, a length prefix, a descriptor pointer); 0 leaves it to the type
    {"date_short", "select :a from t", 1, SQLT_DAT, 3, 3115},
    {"date_own_size", "select :a from t", 1, SQLT_DAT, 7, 0},
    {"date_no_size", "select :a from t", 1, SQLT_DAT, 0, 0},
    {"ocidate_short", "select :a from t", 1, SQLT_ODT, 7, 3115},
    {"ocidate_own_size", "select :a from t", 1, SQLT_ODT, (sb4)sizeof(OCIDate), 0},
    {"float_short", "select :a from t", 1, SQLT_FLT, 2, 3115},
    {"float_single", "select :a from t", 1, SQLT_FLT, 4, 0},
    {"varbinary_no_room_for_prefix", "select :a from t", 1, SQLT_VBI, 1, 3115},
    {"long_varraw_short_prefix", "select :a from t", 1, SQLT_LVB, 3, 3115},
    {"clob_short_pointer", "select :a from t", 1, SQLT_CLOB, 4, 3115},
    {"clob_pointer", "select :a from t", 1, SQLT_CLOB, (sb4)sizeof(void *), 0},
    {"timestamp_short_pointer", "select :a from t", 1, SQLT_TIMESTAMP, 7, 3115},
    {"interval_short_pointer", "select :a from t", 1, SQLT_INTERVAL_DS, 1, 3115},
    {"char_one_byte", "select :a from t", 1, SQLT_CHR, 1, 0},
    {"negative_date", "select :a from t", 1, SQLT_DAT, -1, 2005},
    {"negative_char", "select :a from t", 1, SQLT_CHR, -5, 2005},
};

// Lets gtest print only the case name in failure output instead of a byte dump of the struct.
void PrintTo(const PosCase &c, std::ostream *os) { *os << c.name; }

// An empty fixture class, needed only so that TEST_P and INSTANTIATE_TEST_SUITE_P can attach to
// the PosCase table.
class BindByPosTable : public ::testing::TestWithParam<PosCase>
{
};

// On success, the handle must sit in binds at position - 1, since the bind table is zero-based.
// The handle must also record the one-based position, and exactly one bind is counted. On failure,
// no handle comes back and the count stays 0.
TEST_P(BindByPosTable, BindsOrReportsItsError)
{
  const PosCase &c = GetParam();
  StmtFixture f;
  ASSERT_EQ(f.prepare(c.sql), OCI_SUCCESS);
  OCIBind *b = nullptr;
  sword rc = f.bind_pos(c.position, f.value, c.size, c.dty, &b);
  if (c.err == 0) {
    ASSERT_EQ(rc, OCI_SUCCESS) << f.err_text();
    EXPECT_EQ(f.stmt->binds.at(c.position - 1), b);
    EXPECT_EQ(b->var_info.position, c.position);
    EXPECT_EQ(f.stmt->bind_var_count, 1u);
    return;
  }
  EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(f.err_code(), c.err);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(f.stmt->bind_var_count, 0u);
  // The 2005 text is compared bare. The 1036 and 3115 texts are wrapped by StmtFixture::ora before
  // the comparison.
  if (c.err == 2005) {
    EXPECT_EQ(f.err_text(), "implicit (-1) length not valid for this bind or define datatype");
    return;
  }
  // Only 1036 and 3115 reach this point, so a row with any other nonzero err would be compared
  // against the 3115 text.
  const char *text = c.err == 1036 ? "01036: illegal variable name/number\n"
                                   : "03115: unsupported network datatype or representation\n";
  EXPECT_EQ(f.err_text(), StmtFixture::ora(text));
}

// Each instantiated test is named after the row's name field, so every name in kPosCases must be
// unique and a valid test-name identifier.
INSTANTIATE_TEST_SUITE_P(Positions, BindByPosTable, ::testing::ValuesIn(kPosCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Binds position 2 of three with caller arrays of 4 elements. The test then checks that every
// pointer is stored as given, and that the bind is not hung under the environment's children.
TEST(BindByPos, RecordsSettingsAndTakesHandleOffEnvironment)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :c)"), OCI_SUCCESS);
  sb2 ind[4];
  ub2 alen[4], rcode[4];
  ub4 cur = 0;
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(f.stmt, &b, f.err, 2, f.value, 0, SQLT_INT, ind, alen, rcode, 4, &cur,
                         OCI_DEFAULT),
            OCI_SUCCESS);
  const OCIBindVarInfo &vi = b->var_info;
  EXPECT_EQ(vi.valuep, f.value);
  EXPECT_EQ(vi.indp, ind);
  EXPECT_EQ(vi.alenp, alen);
  EXPECT_EQ(vi.rcodep, rcode);
  EXPECT_EQ(vi.maxarr_len, 4u);
  EXPECT_EQ(vi.curelep, &cur);
  EXPECT_EQ(vi.piece_type, OCI_FIRST_PIECE);
  EXPECT_EQ(vi.placeholder, nullptr);
  EXPECT_EQ(b->pvskip, 4u);  // size 0: the type's own size
  // Both default skips equal the element widths of the arrays passed in: 2 bytes for sb2
  // indicators and 2 for ub2 lengths.
  EXPECT_EQ(b->indskip, 2u);
  EXPECT_EQ(b->alskip, 2u);
  EXPECT_EQ(b->stmtp, f.stmt);
  // Walks every child handle of the environment fixture. The bind handle must not be among them;
  // it belongs to the statement, whose address is recorded in stmtp.
  for (OCIHandle *h : f.fx.children())
    EXPECT_NE(h, static_cast<OCIHandle *>(b));
}

TEST(BindByPos, RebindKeepsScratchOnlyForTheSameType)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select :a from t"), OCI_SUCCESS);
  OCIBind *b = nullptr, *again = nullptr;
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b), OCI_SUCCESS);
  // Requests a 42-byte scratch buffer on the handle, so that the later rebinds have one to keep or
  // drop.
  ASSERT_EQ(OCIBindHandleBufferCheck(b, 42), 0);
  ASSERT_EQ(f.bind_pos(1, f.value, 16, SQLT_CHR, &again), OCI_SUCCESS);
  // A rebind at the same position hands back the same handle rather than a new one.
  EXPECT_EQ(again, b);
  EXPECT_NE(b->var_info.tmp_valuep, nullptr);
  EXPECT_EQ(b->var_info.value_sz, 16);
  // Rebinding does not add to the count; it stays at one bind.
  EXPECT_EQ(f.stmt->bind_var_count, 1u);
  // Changing the datatype from SQLT_CHR to SQLT_INT drops the scratch buffer. A size change alone
  // (8 to 16) kept it.
  ASSERT_EQ(f.bind_pos(1, f.value, 4, SQLT_INT, &again), OCI_SUCCESS);
  EXPECT_EQ(b->var_info.tmp_valuep, nullptr);
  EXPECT_EQ(b->var_info.dty, SQLT_INT);
}

// With OCI_DATA_AT_EXEC, the statement is flagged OCI_STMT_BIND_DYNAMIC and the bind keeps the
// mode. A one-byte SQLT_STR or SQLT_AVC is the exception: the mode is cleared, no flag is set, and
// the length pointer is not stored. At size 2 the string behaves like text again.
TEST(BindByPos, DataAtExecuteMarksTheStatementUnlessOneByteString)
{
  struct Row {
    const char *name;
    ub2 dty;
    sb4 size;
    ub4 dyn_flag;
    bool alen_kept;
  } rows[] = {
      {"text", SQLT_CHR, 10, OCI_STMT_BIND_DYNAMIC, true},
      {"one_byte_str", SQLT_STR, 1, 0, false},
      {"one_byte_charz", SQLT_AVC, 1, 0, false},
      {"longer_str", SQLT_STR, 2, OCI_STMT_BIND_DYNAMIC, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare("select :a from t"), OCI_SUCCESS);
    ub2 alen[1];
    OCIBind *b = nullptr;
    ASSERT_EQ(f.bind_pos(1, f.value, r.size, r.dty, &b, OCI_DATA_AT_EXEC, alen), OCI_SUCCESS);
    EXPECT_EQ(f.stmt->stmt_dyn_flag, r.dyn_flag);
    // The mode bit on the bind and the statement flag must agree in every row.
    EXPECT_EQ((b->var_info.mode & OCI_DATA_AT_EXEC) != 0, r.dyn_flag != 0);
    EXPECT_EQ(b->var_info.alenp != nullptr, r.alen_kept);
  }
}

/* ---- binds by name ------------------------------------------------------------------ */

// 151 characters: one more than a placeholder name can have after its colon.
const std::string kLongName(151, 'a');

// Slots in order: 0 is :a, 1 is :B, 2 is :a again, 3 is :"my var", 4 is :1, and 5 is :b_1. The
// name cases below resolve against these six.
const char kNamedSql[] = "insert into t values(:a, :B, :a, :\"my var\", :1, :b_1)";

struct NameCase {
  const char *name;
  const char *placeholder;
  sb4 len;              // -2: the text's length
  std::set<ub4> slots;  // empty: 01036
  // The slot whose handle is returned to the caller. When a name occurs twice, this is its last
  // occurrence, as with slot 2 for "a".
  ub4 returned_slot;
};

// Matching ignores case and an optional leading colon, even for the quoted name: ":\"MY VAR\""
// reaches slot 3. With an explicit length, only that many bytes are read, so "bxyz" with length 1
// is "b" and reaches slot 1. A length of -1 reads to the terminator, while -5, an embedded NUL, a
// name over 150 characters, and malformed quoting all give 1036.
const NameCase kNameCases[] = {
    {"plain", "a", -1, {0, 2}, 2},
    {"with_colon", ":a", -1, {0, 2}, 2},
    {"upper_case", "A", -2, {0, 2}, 2},
    {"once", "b", -2, {1}, 1},
    {"quoted", "\"my var\"", -2, {3}, 3},
    {"quoted_with_colon", ":\"MY VAR\"", -2, {3}, 3},
    {"number", "1", -1, {4}, 4},
    {"underscore_inside", ":B_1", -2, {5}, 5},
    {"length_shorter_than_text", "bxyz", 1, {1}, 1},
    {"leading_underscore", "_x", -1, {}, 0},
    {"digit_then_letter", ":1a", -1, {}, 0},
    {"one_quote", "\"my var", -2, {}, 0},
    {"quote_not_at_end", "\"my\" var", -2, {}, 0},
    {"unknown", "c", -1, {}, 0},
    {"empty", "", -1, {}, 0},
    {"colon_only", ":", -1, {}, 0},
    {"bad_length", "a", -5, {}, 0},
    {"embedded_nul", "a\0b", 3, {}, 0},
    {"too_long", kLongName.c_str(), -1, {}, 0},
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class BindByNameTable : public ::testing::TestWithParam<NameCase>
{
};

// A successful name bind must mark every occurrence and count each one. A failed name bind must
// leave nothing bound and nothing counted.
TEST_P(BindByNameTable, ReachesEveryOccurrenceOrReports01036)
{
  const NameCase &c = GetParam();
  StmtFixture f;
  ASSERT_EQ(f.prepare(kNamedSql), OCI_SUCCESS);
  // The sentinel -2 is replaced by the text's real length. Any other value, including -1, is
  // passed through unchanged.
  sb4 len = c.len == -2 ? static_cast<sb4>(strlen(c.placeholder)) : c.len;
  OCIBind *b = nullptr;
  sword rc = f.bind_name(c.placeholder, len, &b);
  if (c.slots.empty()) {
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(f.err_code(), 1036);
    EXPECT_EQ(f.err_text(), StmtFixture::ora("01036: illegal variable name/number"));
    EXPECT_TRUE(bound_slots(f).empty());
    EXPECT_EQ(f.stmt->bind_var_count, 0u);
    return;
  }
  ASSERT_EQ(rc, OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(bound_slots(f), c.slots);
  // The handle given back is the one stored in the slot named by returned_slot.
  EXPECT_EQ(b, f.stmt->binds.at(c.returned_slot));
  EXPECT_EQ(f.stmt->bind_var_count, c.slots.size());
}

INSTANTIATE_TEST_SUITE_P(Names, BindByNameTable, ::testing::ValuesIn(kNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

// In a PL/SQL block, a repeated name binds only its first occurrence. Binding "a" fills slot 0 and
// leaves the second :a at slot 1 unbound, and :b then fills slot 2.
TEST(BindByName, BlockBindsOnlyTheFirstOccurrence)
{
  StmtFixture f(OCI_DEFAULT);
  ASSERT_EQ(f.prepare("begin :a := :a + :b; end;"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_name("a", -1, &b), OCI_SUCCESS);
  EXPECT_EQ(bound_slots(f), (std::set<ub4>{0}));
  EXPECT_EQ(b, f.stmt->binds.at(0));
  ASSERT_EQ(f.bind_name("b", -1, &b), OCI_SUCCESS);
  EXPECT_EQ(bound_slots(f), (std::set<ub4>{0, 2}));
}

// The placeholder name must survive the caller overwriting its own buffer. That means the bind
// stores a separate copy along with its length.
TEST(BindByName, KeepsItsOwnCopyOfTheName)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :a)"), OCI_SUCCESS);
  char name[8] = "a";
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_name(name, -1, &b), OCI_SUCCESS);
  EXPECT_NE(b->var_info.placeholder, reinterpret_cast<OraText *>(name));
  strcpy(name, "zz");  // the caller reuses its buffer
  EXPECT_STREQ(reinterpret_cast<char *>(b->var_info.placeholder), "a");
  EXPECT_EQ(b->var_info.placeh_len, 1);
  // Both occurrences still move together.
  ASSERT_EQ(OCIBindArrayOfStruct(b, f.err, 24, 6, 10, 12), OCI_SUCCESS);
  for (ub4 slot : {0u, 2u}) {
    OCIBind *o = f.stmt->binds.at(slot);
    EXPECT_EQ(o->pvskip, 24u);
    EXPECT_EQ(o->indskip, 6u);
    EXPECT_EQ(o->alskip, 10u);
    EXPECT_EQ(o->rcskip, 12u);
  }
  EXPECT_EQ(f.stmt->binds.at(1), nullptr);
}

// Each name keeps its own skips. Setting 16 on a leaves b at its defaults: 4 bytes for its value
// (the SQLT_INT size given) and 2 bytes for its indicator.
TEST(BindByName, ArrayOfStructLeavesOtherNamesAlone)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :b)"), OCI_SUCCESS);
  OCIBind *a = nullptr, *b = nullptr;
  ASSERT_EQ(f.bind_name("a", -1, &a, SQLT_INT, 4), OCI_SUCCESS);
  ASSERT_EQ(f.bind_name("b", -1, &b, SQLT_INT, 4), OCI_SUCCESS);
  ASSERT_EQ(OCIBindArrayOfStruct(a, f.err, 16, 16, 16, 16), OCI_SUCCESS);
  EXPECT_EQ(a->pvskip, 16u);
  EXPECT_EQ(b->pvskip, 4u);
  EXPECT_EQ(b->indskip, 2u);
}

// Name binds go through the same size checks as position binds. Negative sizes give 2005 for
// character, raw, datetime and named types, and too-small fixed sizes give 3115. For the 3115
// rows, only the code is compared.
TEST(BindByName, SizeAndTypeChecks)
{
  struct Row {
    const char *name;
    ub2 dty;
    sb4 size;
    sb4 err;
    const char *text;  // without prefix unless numbered
  } rows[] = {
      {"negative_char", SQLT_CHR, -1, 2005,
       "implicit (-1) length not valid for this bind or define datatype"},
      {"negative_raw", SQLT_BIN, -4, 2005,
       "implicit (-1) length not valid for this bind or define datatype"},
      {"negative_datetime", SQLT_DATE, -1, 2005,
       "implicit (-1) length not valid for this bind or define datatype"},
      {"negative_named_type", SQLT_NTY, -8, 2005,
       "implicit (-1) length not valid for this bind or define datatype"},
      {"short_date", SQLT_DAT, 3, 3115, nullptr},
      {"double_wrong_size", SQLT_BDOUBLE, 4, 3115, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare("select :a from t"), OCI_SUCCESS);
    sword rc = f.bind_name("a", -1, nullptr, r.dty, r.size);
    if (r.err == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS);
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(f.err_code(), r.err);
    if (r.text) {
      EXPECT_EQ(f.err_text(), r.text);
    }
    // A refused bind leaves the single slot unbound.
    EXPECT_FALSE(f.bound(0));
  }
}

// Rebinding by name with an unchanged type keeps the scratch buffer. A rebind that supplies a
// current-element pointer drops it, even though the type and size are the same.
TEST(BindByName, CurrentElementPointerDropsScratchOnRebind)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select :a from t"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_name("a", -1, &b), OCI_SUCCESS);
  ASSERT_EQ(OCIBindHandleBufferCheck(b, 42), 0);
  ASSERT_EQ(f.bind_name("a", -1, &b), OCI_SUCCESS);
  EXPECT_NE(b->var_info.tmp_valuep, nullptr);
  ub4 cur = 0;
  ASSERT_EQ(f.bind_name("a", -1, &b, SQLT_CHR, 8, &cur), OCI_SUCCESS);
  EXPECT_EQ(b->var_info.tmp_valuep, nullptr);
}

/* ---- 32-bit length arrays ---------------------------------------------------------------- */

TEST(LengthArrays, SecondFormsUse32BitElements)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select a from t where b = :b and c = :c"), OCI_SUCCESS);
  // The value 70000 does not fit a ub2. Reading it back whole shows that the length array is read
  // as 4-byte elements.
  ub4 alen32[3] = {5, 70000, 9};
  ub2 alen16[3] = {5, 7, 9};
  OCIBind *b32 = nullptr, *b16 = nullptr;
  // Both handles here, one from OCIBindByPos2 and one from OCIBindByName2, receive the ub4 array
  // alen32, so both should use a 4-byte length stride.
  ASSERT_EQ(OCIBindByPos2(f.stmt, &b32, f.err, 1, f.value, 8, SQLT_CHR, nullptr, alen32, nullptr, 3,
                          nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByName2(f.stmt, &b16, f.err, reinterpret_cast<const OraText *>("c"), 1, f.value,
                           8, SQLT_CHR, nullptr, alen32, nullptr, 3, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  for (OCIBind *b : {b32, b16}) {
    EXPECT_EQ(b->alskip, 4u);
    // bind_alen reads element i using alskip as the stride. With alskip 4, element 1 sits at byte
    // offset 4 and reads 70000.
    EXPECT_EQ(dvoci::bind::bind_alen(*b, 1), 70000u);
    EXPECT_EQ(dvoci::bind::bind_alen(*b, 2), 9u);
  }
  // Rebinding position 1 through the plain form with a ub2 array switches the stride back to 2.
  // Element 2 still reads 9 from alen16.
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b16, OCI_DEFAULT, alen16), OCI_SUCCESS);
  EXPECT_EQ(b16->alskip, 2u);
  EXPECT_EQ(dvoci::bind::bind_alen(*b16, 2), 9u);

  ub4 rlen32[3] = {};
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos2(f.stmt, &d, f.err, 1, f.value, 8, SQLT_CHR, nullptr, rlen32, nullptr,
                            OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(d->var_info.rlskip, 4u);
  // Writes element 1 only. Element 0 keeps its zero, which shows the write landed at the 4-byte
  // offset.
  dvoci::bind::define_set_rlen(*d, 1, 70000);
  EXPECT_EQ(rlen32[0], 0u);
  EXPECT_EQ(rlen32[1], 70000u);
  EXPECT_EQ(dvoci::bind::define_rlen(*d, 1), 70000u);
}

// The "2" calls take 64-bit sizes; what does not fit the 32-bit road is
// refused, never cut (2^32 + 3 would otherwise become 3).
TEST(LengthArrays, SecondFormsRefuseSizesTheRoadCannotCarry)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select a from t where b = :b"), OCI_SUCCESS);
  // Three sizes outside the sb4 range: 2^32 + 3, one past SB4MAXVAL, and a value below -2^32. Each
  // must be refused by the by-position bind, the by-name bind and the define alike.
  const sb8 too_big[] = {(sb8(1) << 32) + 3, sb8(SB4MAXVAL) + 1, -(sb8(1) << 32) - 1};
  for (sb8 size : too_big) {
    SCOPED_TRACE(size);
    OCIBind *b = nullptr;
    EXPECT_EQ(OCIBindByPos2(f.stmt, &b, f.err, 1, f.value, size, SQLT_BIN, nullptr, nullptr,
                            nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_ERROR);
    // A refused bind hands back no handle.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(OCIBindByName2(f.stmt, &b, f.err, reinterpret_cast<const OraText *>("b"), 1, f.value,
                             size, SQLT_BIN, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_ERROR);
    // The by-name attempt also leaves slot 0 unbound.
    EXPECT_FALSE(f.bound(0));
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos2(f.stmt, &d, f.err, 1, f.value, size, SQLT_BIN, nullptr, nullptr,
                              nullptr, OCI_DEFAULT),
              OCI_ERROR);
    // The code is checked only after the define; the error is 3115.
    EXPECT_EQ(f.err_code(), 3115);
    EXPECT_EQ(d, nullptr);
  }
  // the largest size the road carries, and the define's -1, still go
  OCIBind *b = nullptr;
  // SB4MAXVAL itself fits, and it is stored unchanged as the value size.
  ASSERT_EQ(OCIBindByPos2(f.stmt, &b, f.err, 1, f.value, SB4MAXVAL, SQLT_BIN, nullptr, nullptr,
                          nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(b->var_info.value_sz, SB4MAXVAL);
  OCIDefine *d = nullptr;
  // A define of -1 for a CLOB is accepted, and -1 is stored as given.
  ASSERT_EQ(OCIDefineByPos2(f.stmt, &d, f.err, 1, f.value, -1, SQLT_CLOB, nullptr, nullptr,
                            nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(d->var_info.value_sz, -1);
}

/* ---- defines -------------------------------------------------------------------------------- */

TEST(DefineByPos, PositionLimitsAndRowidColumn)
{
  // Positions 1 through 65534 are accepted, and 65535 gives 602. Position 0, the rowid column, is
  // accepted only when is_fetch_rowid is set; otherwise it gives 24424.
  struct Row {
    const char *name;
    ub4 position;
    bool fetch_rowid;
    sb4 err;
  } rows[] = {
      {"first_column", 1, false, 0},        {"highest_position", 65534, false, 0},
      {"past_highest", 65535, false, 602},  {"rowid_without_attribute", 0, false, 24424},
      {"rowid_with_attribute", 0, true, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare("select a from t"), OCI_SUCCESS);
    // Sets the statement's field directly rather than through an attribute call.
    f.stmt->is_fetch_rowid = r.fetch_rowid;
    OCIDefine *d = nullptr;
    sword rc = f.define_pos(r.position, 8, SQLT_CHR, &d);
    if (r.err == 0) {
      ASSERT_EQ(rc, OCI_SUCCESS);
      // The define table is indexed by the one-based position itself, so slot 0 holds the rowid
      // define. The bind table, by contrast, uses position - 1.
      EXPECT_EQ(f.stmt->defines.at(r.position), d);
      EXPECT_EQ(d->position, r.position);
      // max_define_position follows the highest position defined; here there is one define per
      // fresh statement.
      EXPECT_EQ(f.stmt->max_define_position, r.position);
      EXPECT_TRUE(f.defined(r.position));
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(f.err_code(), r.err);
    EXPECT_EQ(f.err_text(),
              r.err == 602 ? std::string("parameter position error: 65535")
                           : StmtFixture::ora("24424: Invalid attempt to define at position 0"));
    EXPECT_EQ(f.stmt->define_var_count, 0u);
  }
}

// A define of size -1 gives a pointer-sized element distance for CLOB and rowid descriptors, and
// 22 for SQLT_VNU. For SQLT_CHR, -1 stays as it is, read as the ub4 value 0xFFFFFFFF. A positive
// size is used unchanged, and 0 stays 0.
TEST(DefineByPos, ElementDistanceForUnsizedDescriptors)
{
  struct Row {
    const char *name;
    ub2 dty;
    sb4 size;
    ub4 pvskip;
  } rows[] = {
      {"clob_pointer", SQLT_CLOB, -1, sizeof(void *)},
      {"rowid_pointer", SQLT_RDD, -1, sizeof(void *)},
      {"varnum", SQLT_VNU, -1, 22},
      {"text_keeps_minus_one", SQLT_CHR, -1, 0xFFFFFFFFu},
      {"sized_text", SQLT_CHR, 10, 10},
      {"no_size", SQLT_INT, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare("select a from t"), OCI_SUCCESS);
    OCIDefine *d = nullptr;
    ASSERT_EQ(f.define_pos(1, r.size, r.dty, &d), OCI_SUCCESS);
    EXPECT_EQ(d->var_info.pvskip, r.pvskip);
    // Every row here gets a 2-byte return-length stride.
    EXPECT_EQ(d->var_info.rlskip, 2u);
  }
}

TEST(DefineByPos, RedefineReusesHandleAndDropsScratchOnTypeChange)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select a, b from t"), OCI_SUCCESS);
  sb2 ind;
  ub2 rlen, rcode;
  OCIDefine *d = nullptr, *again = nullptr;
  ASSERT_EQ(
      OCIDefineByPos(f.stmt, &d, f.err, 2, f.value, 8, SQLT_CHR, &ind, &rlen, &rcode, OCI_DEFAULT),
      OCI_SUCCESS);
  // The caller's indicator, return-length and return-code pointers are kept in the *_default
  // fields.
  EXPECT_EQ(d->var_info.indp_default, &ind);
  EXPECT_EQ(d->var_info.rlenp_default, &rlen);
  EXPECT_EQ(d->var_info.rcodep_default, &rcode);
  // Requests a 64-byte scratch buffer, so that the redefines below have one to keep or drop.
  ASSERT_EQ(OCIDefineHandleBufferCheck(d, 64), 0);
  ASSERT_EQ(f.define_pos(2, 16, SQLT_CHR, &again), OCI_SUCCESS);
  EXPECT_EQ(again, d);
  EXPECT_NE(d->var_info.tmp_valuep, nullptr);
  // Redefining with a new type (SQLT_CHR to SQLT_INT) drops the scratch buffer, and the define
  // count stays 1.
  ASSERT_EQ(f.define_pos(2, 4, SQLT_INT, &again), OCI_SUCCESS);
  EXPECT_EQ(d->var_info.tmp_valuep, nullptr);
  EXPECT_EQ(f.stmt->define_var_count, 1u);

  // A dynamic-fetch define at position 1 flags the statement OCI_STMT_DEFINE_DYNAMIC.
  // max_define_position stays 2 because 1 is lower.
  ASSERT_EQ(f.define_pos(1, 8, SQLT_CHR, nullptr, OCI_DYNAMIC_FETCH), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->stmt_dyn_flag, OCI_STMT_DEFINE_DYNAMIC);
  EXPECT_EQ(f.stmt->max_define_position, 2u);
  // Skips set on the earlier handle d still take effect after it has been redefined twice.
  ASSERT_EQ(OCIDefineArrayOfStruct(d, f.err, 32, 8, 8, 8), OCI_SUCCESS);
  EXPECT_EQ(d->var_info.pvskip, 32u);
  EXPECT_EQ(d->var_info.rcskip, 8u);
}

/* ---- the statement's tables at high positions ---------------------------------------- */

// A statement of 65534 placeholders, the most a text may hold, bound and
// defined at the first, a middle and the highest positions: the limits of
// the positions and of the placeholder count hold, handles stay in their
// slots across a prepare, and a release returns every block.
TEST(StatementTables, HighPositionsAndLimits)
{
  // Builds an IN list from :p1 through :p65534, the largest placeholder count that prepare
  // accepts.
  std::string sql = "select 1 from t where a in (:p1";
  for (int i = 2; i <= 65534; ++i)
    sql += ",:p" + std::to_string(i);
  sql += ")";
  StmtFixture f;
  // The number of live blocks before the prepare. After the reset, the count must come back to
  // exactly this value.
  const size_t blocks = f.fx.alloc.live.size();
  ASSERT_EQ(f.prepare(sql), OCI_SUCCESS) << f.err_text();
  ASSERT_EQ(f.stmt->bind_var_size, 65534u);

  // Positions at the first placeholder, one in the middle, and the last one, so both tables are
  // exercised across their whole range.
  const ub4 positions[] = {1, 300, 65534};
  OCIBind *binds[3] = {};
  OCIDefine *defines[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(positions[i]);
    ASSERT_EQ(f.bind_pos(positions[i], f.value, 8, SQLT_CHR, &binds[i]), OCI_SUCCESS)
        << f.err_text();
    ASSERT_EQ(f.define_pos(positions[i], 8, SQLT_CHR, &defines[i]), OCI_SUCCESS) << f.err_text();
    EXPECT_EQ(f.stmt->binds.at(positions[i] - 1), binds[i]);
    EXPECT_EQ(binds[i]->var_info.position, positions[i]);
    EXPECT_EQ(f.stmt->defines.at(positions[i]), defines[i]);
    EXPECT_TRUE(f.bound(positions[i] - 1));
    EXPECT_TRUE(f.defined(positions[i]));
  }
  // Positions between those bound stay empty. Slot 298 is position 299 for binds, and define slot
  // 299 is position 299.
  EXPECT_FALSE(f.bound(298));
  EXPECT_FALSE(f.defined(299));
  EXPECT_EQ(f.stmt->bind_var_count, 3u);
  EXPECT_EQ(f.stmt->define_var_count, 3u);
  EXPECT_EQ(f.stmt->max_define_position, 65534u);

  // Past the limits.
  EXPECT_EQ(f.bind_pos(65535, f.value, 8), OCI_ERROR);
  // Past the limit, a bind gives 1036 while a define gives 602 with its position in the text.
  // Neither counter moves.
  EXPECT_EQ(f.err_code(), 1036);
  EXPECT_EQ(f.define_pos(65535), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "parameter position error: 65535");
  EXPECT_EQ(f.stmt->bind_var_count, 3u);
  EXPECT_EQ(f.stmt->define_var_count, 3u);

  // The 65,535th placeholder is refused.
  ASSERT_EQ(f.prepare(sql.substr(0, sql.size() - 1) + ",:p65535)"), OCI_ERROR);
  // Adding a 65535th placeholder makes the prepare fail with 602.
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "the number of placeholders is greater than 65535");

  // Prepared again: the handles stay in their slots, nothing is set up.
  ASSERT_EQ(f.prepare(sql), OCI_SUCCESS) << f.err_text();
  // After a successful re-prepare, the earlier handles remain at their slots, but none of them
  // counts as bound or defined.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.stmt->binds.at(positions[i] - 1), binds[i]);
    EXPECT_EQ(f.stmt->defines.at(positions[i]), defines[i]);
    EXPECT_FALSE(f.bound(positions[i] - 1));
    EXPECT_FALSE(f.defined(positions[i]));
  }
  OCIBind *again = nullptr;
  // Binding the last position again hands back the handle that was kept in its slot.
  ASSERT_EQ(f.bind_pos(65534, f.value, 8, SQLT_CHR, &again), OCI_SUCCESS);
  EXPECT_EQ(again, binds[2]);

  // The reset frees every block the prepare and the handles took. The live count returns to its
  // value from before the prepare, and the high slots read null.
  EXPECT_EQ(OCIStmtHandleReset(f.stmt, 1), OCI_SUCCESS);
  EXPECT_EQ(f.fx.alloc.live.size(), blocks);
  EXPECT_EQ(f.stmt->binds.at(65533), nullptr);
  EXPECT_EQ(f.stmt->defines.at(65534), nullptr);
}

// A table that cannot grow: the bind or define fails with a clear error,
// the new handle is not kept, and what was bound and defined before stays.
TEST(StatementTables, GrowthWithoutMemory)
{
  // Each row grows a table to position 300 and expects a 602 carrying the call's own memory text.
  struct Row {
    const char *name;
    std::function<sword(StmtFixture &)> call;
    const char *text;
  } rows[] = {
      {"bind_by_pos", [](StmtFixture &f) { return f.bind_pos(300, f.value, 8); },
       "failed to allocate memory(OCIBindByPos)"},
      {"bind_by_name", [](StmtFixture &f) { return f.bind_name("p300"); },
       "failed to allocate memory(OCIBindByName)"},
      {"define_by_pos", [](StmtFixture &f) { return f.define_pos(300); },
       "failed to allocate memory(OCIDefineByPos)"},
  };
  // A statement of 300 placeholders, so that position 300 and the name "p300" both exist.
  std::string sql = "select 1 from t where a in (:p1";
  for (int i = 2; i <= 300; ++i)
    sql += ",:p" + std::to_string(i);
  sql += ")";
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare(sql), OCI_SUCCESS);
    OCIBind *b1 = nullptr;
    OCIDefine *d1 = nullptr;
    ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b1), OCI_SUCCESS);
    ASSERT_EQ(f.define_pos(1, 8, SQLT_CHR, &d1), OCI_SUCCESS);
    // Counted after the position-1 bind and define, so that only blocks from the failing call
    // would change it.
    const size_t blocks = f.fx.alloc.live.size();
    f.fx.alloc.fail_after = 1;  // the new handle is made, its slot cannot be
    EXPECT_EQ(r.call(f), OCI_ERROR);
    // A value of -1 turns failure injection back off before the checks and the retry.
    f.fx.alloc.fail_after = -1;
    EXPECT_EQ(f.err_code(), 602);
    EXPECT_EQ(f.err_text(), r.text);
    // The handle made just before the failure must be freed again, leaving the block count
    // unchanged.
    EXPECT_EQ(f.fx.alloc.live.size(), blocks) << "the new handle is returned";
    EXPECT_EQ(f.stmt->bind_var_count, 1u);
    EXPECT_EQ(f.stmt->define_var_count, 1u);
    // The earlier bind and define are still found at their slots, 0 and 1.
    EXPECT_EQ(f.stmt->binds.set_at(0), b1);
    EXPECT_EQ(f.stmt->defines.set_at(1), d1);
    EXPECT_FALSE(f.bound(299));
    EXPECT_FALSE(f.defined(300));
    // With memory the same call succeeds.
    EXPECT_EQ(r.call(f), OCI_SUCCESS) << f.err_text();
  }
}

// A statement holds what it uses: the record is one small block, and a
// prepared statement with a bind and two defines takes a few kilobytes of
// the environment's memory, not a table of every possible position.
TEST(StatementTables, StatementHoldsWhatItUses)
{
  StmtFixture f;
  // alloc.live maps each block to its size. The statement record alone must be under 4096 bytes.
  EXPECT_LT(f.fx.alloc.live.at(f.stmt), 4096u);
  size_t before = 0;
  // Sums every live block's size, so the growth can be measured after the prepare, the bind and
  // the two defines.
  for (const auto &b : f.fx.alloc.live)
    before += b.second;
  ASSERT_EQ(f.prepare("select v, d from perf_t where id = :1"), OCI_SUCCESS);
  ASSERT_EQ(f.bind_pos(1, f.value, 4, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(f.define_pos(1, 8, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(f.define_pos(2, 8, SQLT_BDOUBLE), OCI_SUCCESS);
  size_t after = 0;
  for (const auto &b : f.fx.alloc.live)
    after += b.second;
  // The growth must stay under 4096 bytes, even though defines accept positions up to 65534.
  EXPECT_LT(after - before, 4096u);
}

/* ---- dynamic registration ---------------------------------------------------------------- */

sb4 in_cb(void *, OCIBind *, ub4, ub4, void **, ub4 *, ub1 *, void **) { return 0; }
// A callback that does nothing and returns 0. Only its address is compared, against the stored
// deffp.
sb4 def_cb(void *, OCIDefine *, ub4, void **, ub4 **, ub1 *, void **, ub2 **) { return 0; }

TEST(Dynamic, RecordsCallbacksAndReplacesEarlierRecord)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select a from t where b = :b"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b, OCI_DATA_AT_EXEC), OCI_SUCCESS);
  int ctx = 0;
  // Registers the in-callback and its context. The record also stores the bind handle itself in
  // bindhp.
  ASSERT_EQ(OCIBindDynamic(b, f.err, &ctx, in_cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_NE(b->dynamic_info, nullptr);
  EXPECT_EQ(b->dynamic_info->ictxp, &ctx);
  EXPECT_EQ(b->dynamic_info->bindhp, b);
  // A second registration replaces the earlier record rather than merging with it. The in-callback
  // becomes null and the out-context is set.
  ASSERT_EQ(OCIBindDynamic(b, f.err, nullptr, nullptr, &ctx, nullptr), OCI_SUCCESS);
  EXPECT_EQ(b->dynamic_info->icbfp, nullptr);
  EXPECT_EQ(b->dynamic_info->octxp, &ctx);

  // is_stream is set for character, string, CLOB and raw types, and cleared for integer, VARNUM
  // and date types.
  struct Row {
    ub2 dty;
    boolean stream;
  } rows[] = {{SQLT_CHR, 1}, {SQLT_STR, 1}, {SQLT_CLOB, 1}, {SQLT_BIN, 1},
              {SQLT_INT, 0}, {SQLT_VNU, 0}, {SQLT_DATE, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.dty);
    OCIDefine *d = nullptr;
    // Each row redefines position 1 with dynamic fetch, so the same define handle is reused across
    // the rows.
    ASSERT_EQ(f.define_pos(1, 8, r.dty, &d, OCI_DYNAMIC_FETCH), OCI_SUCCESS);
    ASSERT_EQ(OCIDefineDynamic(d, f.err, &ctx, def_cb), OCI_SUCCESS);
    EXPECT_EQ(d->dynamic_info->is_stream, r.stream);
    EXPECT_EQ(d->dynamic_info->deffp, def_cb);
    EXPECT_EQ(d->dynamic_info->defnp, d);
  }
}

/* ---- bind-variable listing --------------------------------------------------------------- */

struct Listing {
  sword rc;
  // Set by the listing call. A negative value means more entries exist than fit; for example, -3
  // means three entries with room for only one.
  sb4 found;
  std::vector<std::string> names;
  // Per entry, 1 marks a repeat of a name listed earlier.
  std::vector<int> dupl;
  std::vector<OCIBind *> handles;
};

// Calls OCIStmtGetBindInfo with arrays one longer than size. dupl is prefilled with 9 so that
// entries the call never wrote can be told apart. found is preset to 12345 so that an unwritten
// count shows up in the checks.
Listing list(StmtFixture &f, ub4 size, ub4 startloc)
{
  std::vector<OraText *> bvnp(size + 1);
  std::vector<ub1> bvnl(size + 1), inpl(size + 1), dupl(size + 1, 9);
  std::vector<OraText *> invp(size + 1);
  std::vector<OCIBind *> hndl(size + 1);
  Listing out;
  out.found = 12345;
  out.rc = OCIStmtGetBindInfo(f.stmt, f.err, size, startloc, &out.found, bvnp.data(), bvnl.data(),
                              invp.data(), inpl.data(), dupl.data(), hndl.data());
  // Copies entries up to size or up to the first dupl still holding 9, whichever comes first.
  for (ub4 k = 0; k < size && dupl[k] != 9; ++k) {
    // Names are copied using their returned length (bvnl), not up to a terminator.
    out.names.emplace_back(reinterpret_cast<char *>(bvnp[k]), bvnl[k]);
    out.dupl.push_back(dupl[k]);
    out.handles.push_back(hndl[k]);
  }
  return out;
}

TEST(BindInfo, ListsNamesCountsAndDuplicates)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :a)"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_name("b", -1, &b), OCI_SUCCESS);

  // With room for one entry out of three, the count is -3 and only the first name is listed. Names
  // come back upper-cased.
  Listing one = list(f, 1, 1);
  EXPECT_EQ(one.rc, OCI_SUCCESS);
  EXPECT_EQ(one.found, -3);
  EXPECT_EQ(one.names, (std::vector<std::string>{"A"}));

  Listing all = list(f, 3, 1);
  EXPECT_EQ(all.found, 3);
  EXPECT_EQ(all.names, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(all.dupl, (std::vector<int>{0, 0, 1}));
  // Only :b was bound, so its handle is listed and both :a entries show null.
  EXPECT_EQ(all.handles, (std::vector<OCIBind *>{nullptr, b, nullptr}));

  // Starting at entry 3 lists only the third placeholder. The count is still the full 3, and that
  // entry's dupl reads 0 when listed on its own.
  Listing tail = list(f, 5, 3);
  EXPECT_EQ(tail.found, 3);
  EXPECT_EQ(tail.names, (std::vector<std::string>{"A"}));
  EXPECT_EQ(tail.dupl, (std::vector<int>{0}));

  struct Row {
    const char *name;
    ub4 startloc;
  } none[] = {{"start_zero", 0}, {"start_past_end", 4}};
  // A start of 0, or one past the last placeholder, gives OCI_NO_DATA with a count of 0.
  for (const Row &r : none) {
    SCOPED_TRACE(r.name);
    Listing l = list(f, 3, r.startloc);
    EXPECT_EQ(l.rc, OCI_NO_DATA);
    EXPECT_EQ(l.found, 0);
  }
}

// In a PL/SQL block, :a appears once in the listing. A statement without placeholders gives
// OCI_NO_DATA.
TEST(BindInfo, BlocksListEachNameOnce)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("begin :a := :a + :B; end;"), OCI_SUCCESS);
  Listing l = list(f, 4, 1);
  EXPECT_EQ(l.found, 2);
  EXPECT_EQ(l.names, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(f.prepare("select 1 from dual"), OCI_SUCCESS);
  Listing empty = list(f, 4, 1);
  EXPECT_EQ(empty.rc, OCI_NO_DATA);
  EXPECT_EQ(empty.found, 0);
}

/* ---- short memory -------------------------------------------------------------------------- */

TEST(ShortMemory, FailedHandleAllocationBindsNothing)
{
  struct Row {
    const char *name;
    std::function<sword(StmtFixture &)> call;
    sb4 code;
    const char *text;
  } rows[] = {
      {"bind_by_pos", [](StmtFixture &f) { return f.bind_pos(2, f.value, 8); }, OCI_ERROR,
       "OCIBindByPos error with OCIHandleAlloc"},
      {"bind_by_name", [](StmtFixture &f) { return f.bind_name("b"); }, OCI_ERROR,
       "OCIBindByName error with OCIHandleAlloc"},
      {"define_by_pos", [](StmtFixture &f) { return f.define_pos(1); }, OCI_ERROR,
       "OCIDefineByPos error with OCIHandleAlloc"},
      {"prepare_text", [](StmtFixture &f) { return f.prepare("select :b from t"); }, 602,
       "failed to allocate memory(OCIStmtPrepare)"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    StmtFixture f;
    ASSERT_EQ(f.prepare("insert into t values(:a, :b)"), OCI_SUCCESS);
    // With 0, the very next allocation fails: the handle for the binds and define, and the
    // prepare's own memory in the last row.
    f.fx.alloc.fail_after = 0;
    EXPECT_EQ(r.call(f), OCI_ERROR);
    f.fx.alloc.fail_after = -1;
    // For the first three rows, code holds OCI_ERROR, so the error code compared is that constant.
    // The prepare row expects 602.
    EXPECT_EQ(f.err_code(), r.code);
    EXPECT_EQ(f.err_text(), r.text);
    // Neither counter moves and no slot is left bound in any row.
    EXPECT_EQ(f.stmt->bind_var_count, 0u);
    EXPECT_EQ(f.stmt->define_var_count, 0u);
    EXPECT_TRUE(bound_slots(f).empty());
  }
}

/* ---- wrong handles ------------------------------------------------------------------------ */

TEST(WrongHandles, EveryCallRefusesNullAndMistypedHandles)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select a from t where b = :b"), OCI_SUCCESS);
  OCIBind *bind = nullptr;
  OCIDefine *def = nullptr;
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &bind), OCI_SUCCESS);
  ASSERT_EQ(f.define_pos(1, 8, SQLT_CHR, &def), OCI_SUCCESS);
  // An error handle posing as a statement, and a statement posing as an error handle, so that each
  // call's handle-type check is reached.
  OCIStmt *err_as_stmt = reinterpret_cast<OCIStmt *>(f.err);
  OCIError *stmt_as_err = reinterpret_cast<OCIError *>(f.stmt);
  const OraText *b_name = reinterpret_cast<const OraText *>("b");
  OCIBind *bout = nullptr;
  OCIDefine *dout = nullptr;
  // The three lambdas vary only the statement, error and output handles; every other argument is
  // valid.
  auto by_pos = [&](OCIStmt *s, OCIError *e, OCIBind **out) {
    return OCIBindByPos(s, out, e, 1, f.value, 8, SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr,
                        0);
  };
  auto by_name = [&](OCIStmt *s, OCIError *e, OCIBind **out) {
    return OCIBindByName(s, out, e, b_name, 1, f.value, 8, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, 0);
  };
  auto define = [&](OCIStmt *s, OCIError *e, OCIDefine **out) {
    return OCIDefineByPos(s, out, e, 1, f.value, 8, SQLT_CHR, nullptr, nullptr, nullptr, 0);
  };
  ub1 bvnl[1], inpl[1];
  OraText *bvnp[1], *invp[1];
  sb4 found = 0;
  // Each row is one refused call. The binding, define, array-of-struct and dynamic calls return
  // OCI_INVALID_HANDLE, while the bind-listing calls return OCI_ERROR.
  struct Row {
    const char *name;
    std::function<sword()> call;
    sword want;
  } rows[] = {
      {"bind_pos_null_stmt", [&] { return by_pos(nullptr, f.err, &bout); }, OCI_INVALID_HANDLE},
      {"bind_pos_wrong_stmt", [&] { return by_pos(err_as_stmt, f.err, &bout); },
       OCI_INVALID_HANDLE},
      {"bind_pos_null_error", [&] { return by_pos(f.stmt, nullptr, &bout); }, OCI_INVALID_HANDLE},
      {"bind_pos_wrong_error", [&] { return by_pos(f.stmt, stmt_as_err, &bout); },
       OCI_INVALID_HANDLE},
      {"bind_pos_null_out", [&] { return by_pos(f.stmt, f.err, nullptr); }, OCI_INVALID_HANDLE},
      {"bind_name_wrong_stmt", [&] { return by_name(err_as_stmt, f.err, &bout); },
       OCI_INVALID_HANDLE},
      {"bind_name_null_out", [&] { return by_name(f.stmt, f.err, nullptr); }, OCI_INVALID_HANDLE},
      {"define_null_stmt", [&] { return define(nullptr, f.err, &dout); }, OCI_INVALID_HANDLE},
      {"define_wrong_error", [&] { return define(f.stmt, stmt_as_err, &dout); },
       OCI_INVALID_HANDLE},
      {"define_null_out", [&] { return define(f.stmt, f.err, nullptr); }, OCI_INVALID_HANDLE},
      {"bind_array_null", [&] { return OCIBindArrayOfStruct(nullptr, f.err, 1, 1, 1, 1); },
       OCI_INVALID_HANDLE},
      {"bind_array_define",
       [&] { return OCIBindArrayOfStruct(reinterpret_cast<OCIBind *>(def), f.err, 1, 1, 1, 1); },
       OCI_INVALID_HANDLE},
      {"bind_array_null_error", [&] { return OCIBindArrayOfStruct(bind, nullptr, 1, 1, 1, 1); },
       OCI_INVALID_HANDLE},
      {"define_array_null_error",
       [&] { return OCIDefineArrayOfStruct(def, nullptr, 1, 1, 1, 1); }, OCI_INVALID_HANDLE},
      {"define_array_bind",
       [&] {
         return OCIDefineArrayOfStruct(reinterpret_cast<OCIDefine *>(bind), f.err, 1, 1, 1, 1);
       },
       OCI_INVALID_HANDLE},
      {"bind_dynamic_null",
       [&] { return OCIBindDynamic(nullptr, f.err, nullptr, nullptr, nullptr, nullptr); },
       OCI_INVALID_HANDLE},
      {"define_dynamic_bind",
       [&] {
         return OCIDefineDynamic(reinterpret_cast<OCIDefine *>(bind), f.err, nullptr, nullptr);
       },
       OCI_INVALID_HANDLE},
      {"bind_info_wrong_stmt",
       [&] {
         return OCIStmtGetBindInfo(err_as_stmt, f.err, 1, 1, &found, bvnp, bvnl, invp, inpl,
                                   nullptr, nullptr);
       },
       OCI_ERROR},
      {"bind_info_null_found",
       [&] {
         return OCIStmtGetBindInfo(f.stmt, f.err, 1, 1, nullptr, bvnp, bvnl, invp, inpl, nullptr,
                                   nullptr);
       },
       OCI_ERROR},
  };
  // Every call runs against the same statement, which holds one bind and one define.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), r.want);
  }
  // Nothing was changed by the refused calls.
  EXPECT_EQ(f.stmt->bind_var_count, 1u);
  // The refused calls changed nothing: one define is still counted, the bind keeps its value skip
  // of 8, and neither handle gained a dynamic record.
  EXPECT_EQ(f.stmt->define_var_count, 1u);
  EXPECT_EQ(bind->pvskip, 8u);
  EXPECT_EQ(bind->dynamic_info, nullptr);
  EXPECT_EQ(def->dynamic_info, nullptr);
}

}  // namespace
