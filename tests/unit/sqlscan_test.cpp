// The local SQL scanner: classification, placeholder rewrite, comment
// skipping, CALL splitting and the type-name tables.
//
// Every text is handed over in a heap block of exactly its length (no NUL
// after it), so that AddressSanitizer reports any read past the length.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "statements/oci_sqlscan.h"

namespace {

namespace ss = dvoci::sqlscan;

// A copy of text in a block of exactly text.size() bytes.
class ExactText
{
public:
  // new char[0] is a valid block, and memcpy is skipped for empty text, so an empty string gives a
  // zero-length block.
  explicit ExactText(const std::string &text) : len_(text.size()), buf_(new char[text.size()])
  {
    if (len_ != 0)
      memcpy(buf_.get(), text.data(), len_);
  }
  const char *data() const { return buf_.get(); }
  const OraText *otext() const { return reinterpret_cast<const OraText *>(buf_.get()); }
  size_t size() const { return len_; }

private:
  size_t len_;
  std::unique_ptr<char[]> buf_;
};

using Names = std::vector<std::string>;

// A case where new_sql is empty means the scan must return the source text unchanged (see the
// check in ClassifiesAndRewrites).
struct ScanCase {
  const char *name;
  std::string sql;
  ub1 type;
  ub4 flag;
  std::string new_sql;  // "" = unchanged
  Names names;
  bool returning;
};

std::ostream &operator<<(std::ostream &os, const ScanCase &c) { return os << c.name; }

// Type codes as used throughout: 0 unknown, 1 select, 2 update, 3 delete, 4 insert, 5 create, 6
// drop, 7 alter, 8 begin, 9 declare, 10 call. The flag is 1 when the type itself needs prepare
// (select, alter, begin and unknown text here) or when a placeholder is found.
const ScanCase k_scan_cases[] = {
    // classification and the plain-text flag
    {"comments_before_select", "  -- note\n/* a */ SELECT 1 FROM dual", 1, 1, "", {}, false},
    {"star_run_closes_comment", "/* x **/ drop table t", 6, 0, "", {}, false},
    {"create_upper", "CREATE TABLE t(a int)", 5, 0, "", {}, false},
    {"create_lower", "create table t(a int)", 5, 0, "", {}, false},
    {"with_is_query", "with q as (select 1 from dual) select * from q", 1, 1, "", {}, false},
    {"alter_needs_prepare", "alter session set x = 1", 7, 1, "", {}, false},
    {"unknown_word", "merge into t using s on (1=1)", 0, 1, "", {}, false},
    {"empty_text", "", 0, 1, "", {}, false},
    {"only_comment", "-- nothing here", 0, 1, "", {}, false},
    {"declare_without_binds", "DECLARE x number; BEGIN null; END;", 9, 0, "", {}, false},
    // placeholders
    {"repeated_names", "insert into t values(:a, :B, :a)", 4, 1, "insert into t values(?, ?, ?)",
     {":A", ":B", ":A"}, false},
    {"numbers_and_underscore", "select :1, :a_1 from dual", 1, 1, "select ?, ? from dual",
     {":1", ":A_1"}, false},
    {"placeholder_sets_flag", "delete from t where a = :a", 3, 1, "delete from t where a = ?",
     {":A"}, false},
    {"block_keeps_counting", "begin :x := :x + 1; end;", 8, 1, "begin ? := ? + 1; end;",
     {":X", ":X"}, false},
    {"declare_with_bind", "declare v number; begin v := :in; end;", 9, 1,
     "declare v number; begin v := ?; end;", {":IN"}, false},
    {"call_statement", "call pkg.proc(:a, :b, :a)", 10, 1, "call pkg.proc(?, ?, ?)",
     {":A", ":B", ":A"}, false},
    {"assignment_then_bind", "begin x:=:b; end;", 8, 1, "begin x:=?; end;", {":B"}, false},
    {"quoted_name", "select * from t where a = :\"my var\"", 1, 1, "select * from t where a = ?",
     {":\"MY VAR\""}, false},
    {"quoted_name_continues", "select :\"a b\"c1 from t", 1, 1, "select ? from t",
     {":\"A B\"C1"}, false},
    {"quoted_name_unterminated", "select :\"abc", 1, 1, "select ?", {":\"ABC"}, false},
    {"name_at_end", "select 1 from t where a=:zz", 1, 1, "select 1 from t where a=?", {":ZZ"}, false},
    {"arithmetic_around_names", "select 1-:a/:b from t", 1, 1, "select 1-?/? from t",
     {":A", ":B"}, false},
    // not placeholders
    {"assignment_only", "begin x := 1; end;", 8, 1, "", {}, false},
    {"trigger_new", "update t set a = :new.b", 2, 0, "", {}, false},
    {"trigger_old_upper", "update t set a = :OLD.b where c = :c", 2, 1,
     "update t set a = :OLD.b where c = ?", {":C"}, false},
    {"colon_in_string", "select ':c' from t where a = :d", 1, 1, "select ':c' from t where a = ?",
     {":D"}, false},
    {"colon_in_quoted_ident", "select \"a:b\" from t where c = :c", 1, 1,
     "select \"a:b\" from t where c = ?", {":C"}, false},
    {"colon_in_line_comment", "select 1 -- :x\nfrom t where a = :y", 1, 1,
     "select 1 -- :x\nfrom t where a = ?", {":Y"}, false},
    {"colon_in_block_comment", "select /* :x **/ 1 from t where a = :y", 1, 1,
     "select /* :x **/ 1 from t where a = ?", {":Y"}, false},
    {"slash_star_slash_does_not_close", "select /*/ :a */ :b from t", 1, 1,
     "select /*/ :a */ ? from t", {":B"}, false},
    {"dollar_after_colon", "select :$x from dual", 1, 1, "", {}, false},
    {"double_colon", "select a::b from t", 1, 1, "", {}, false},
    {"trailing_colon", "select a from t where b = :", 1, 1, "", {}, false},
    {"lone_colon", ":", 0, 1, "", {}, false},
    {"unterminated_string", "update t set a = ':x", 2, 0, "", {}, false},
    {"unterminated_comment", "insert /* :x", 4, 0, "", {}, false},
    // the character that ends a name
    {"name_ended_by_line_comment", "select :a--c :x\n, :b from t", 1, 1,
     "select ?--c :x\n, ? from t", {":A", ":B"}, false},
    {"name_ended_by_block_comment", "select :a/*:x*/ from t", 1, 1, "select ?/*:x*/ from t",
     {":A"}, false},
    // RETURNING
    {"returning_into", "update t set a = 1 returning a into :r", 2, 1,
     "update t set a = 1 returning a into ?", {":R"}, true},
    {"return_after_tab", "delete from t\treturn a into :r", 3, 1, "delete from t\treturn a into ?",
     {":R"}, true},
    {"returning_upper", "INSERT INTO t VALUES(1) RETURNING\ta INTO :r", 4, 1,
     "INSERT INTO t VALUES(1) RETURNING\ta INTO ?", {":R"}, true},
    {"returning_after_line_feed", "update t set a = 1\nreturning a into :r", 2, 1,
     "update t set a = 1\nreturning a into ?", {":R"}, false},
    {"returning_line_feed_after", "update t set a = 1 returning\na into :r", 2, 1,
     "update t set a = 1 returning\na into ?", {":R"}, false},
    {"returning_ignored_in_query", "select 1 from t returning a", 1, 1, "", {}, false},
    {"returning_in_comment", "update t set a = 1 /* returning a */", 2, 0, "", {}, false},
    {"returnx_is_no_clause", "update t set a = 1 returnx a", 2, 0, "", {}, false},
};

class ScanTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(ScanTable, ClassifiesAndRewrites)
{
  const ScanCase &c = GetParam();
  ExactText text(c.sql);
  // countPlaceHolders is checked against the number of names, so the counting pass and the
  // rewriting pass must agree on what a placeholder is.
  ss::Scan r = ss::scan(text.data(), text.size());
  EXPECT_EQ(r.status, ss::Status::ok);
  EXPECT_EQ(r.stmt_type, c.type);
  EXPECT_EQ(r.stmt_flag, c.flag);
  EXPECT_EQ(r.new_sql, c.new_sql.empty() ? c.sql : c.new_sql);
  EXPECT_EQ(r.names, c.names);
  EXPECT_EQ(r.has_returning, c.returning);
  EXPECT_EQ(countPlaceHolders(text.otext(), static_cast<ub4>(text.size())), c.names.size());
}

// The case name becomes the test name suffix, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Sql, ScanTable, ::testing::ValuesIn(k_scan_cases),
                         [](const ::testing::TestParamInfo<ScanCase> &i) { return i.param.name; });

// The placeholders of a DML's RETURNING ... INTO list are counted: those
// after INTO when INTO follows the word RETURNING or RETURN in the text
// proper (not in comments, literals or quoted names), in any spacing.
TEST(ScanReturning, IntoListCounted)
{
  // Only placeholders after INTO count: in "returning a * :k into :r" only ":r" counts. INTO
  // inside a quoted name, comment or literal does not count, nor does a block or a query.
  const struct {
    const char *sql;
    ub4 into;
  } cases[] = {
      {"update t set a = :a where id = :id returning a, b into :x, :y", 2},
      {"insert into t values (:1, :2) returning id into :3", 1},
      {"delete from t where a = :a\nreturning a\ninto :r", 1},
      {"UPDATE t SET a = 1 RETURN a INTO :r", 1},
      {"insert into t values (:a) returning a * :k into :r", 1},
      {"insert into t select :a from dual returning a, b into :r,:s", 2},
      {"update t set \"INTO\" = :a returning a into :r", 1},
      {"insert into t (returning_x, into_y) values (:a, :b)", 0},
      {"update t set a = :a /* returning a into :x */", 0},
      {"update t set a = 'returning a into :x' where b = :b", 0},
      {"update t set a = :a returning a", 0},
      {"select a into :x from t returning", 0},
      {"begin update t set a = 1 returning a into :r; end;", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    ExactText text(c.sql);
    ss::Scan r = ss::scan(text.data(), text.size());
    EXPECT_EQ(r.status, ss::Status::ok);
    EXPECT_EQ(r.into_placeholders, c.into);
  }
}

TEST(ScanLimits, NameLengthBoundary)
{
  // 150 characters after the colon fit; 151 do not.
  std::string ok = "select :" + std::string(150, 'n');
  // 150 characters after the colon are accepted and stored upper-cased.
  ss::Scan r = ss::scan(ok.data(), ok.size());
  ASSERT_EQ(r.status, ss::Status::ok);
  ASSERT_EQ(r.names.size(), 1u);
  EXPECT_EQ(r.names[0], ":" + std::string(150, 'N'));

  // 148 characters plus two quotes make 150 after the colon, right at the limit.
  std::string quoted = "select :\"" + std::string(148, 'q') + "\"";  // 151 with colon and quotes
  EXPECT_EQ(ss::scan(quoted.data(), quoted.size()).status, ss::Status::ok);

  std::string too_long = "select :a, :" + std::string(151, 'n') + ", :c";
  // The scan stops at the long name, so ":c" after it is never reached and only ":A" is returned.
  r = ss::scan(too_long.data(), too_long.size());
  EXPECT_EQ(r.status, ss::Status::name_too_long);
  EXPECT_EQ(r.names, Names{":A"});  // names before the bad one are kept
}

TEST(ScanLimits, PlaceholderCountStopsAt65535)
{
  std::string sql = "select 1";
  for (int i = 1; i < 65535; ++i)
    sql += ",:a";
  // 65534 ",:a" items fit; adding one more makes 65535 and gives too_many, with the names found so
  // far kept. countPlaceHolders also stops at 65534.
  ss::Scan r = ss::scan(sql.data(), sql.size());
  EXPECT_EQ(r.status, ss::Status::ok);
  EXPECT_EQ(r.names.size(), 65534u);

  sql += ",:a";
  r = ss::scan(sql.data(), sql.size());
  EXPECT_EQ(r.status, ss::Status::too_many);
  EXPECT_EQ(r.names.size(), 65534u);
  EXPECT_EQ(countPlaceHolders(reinterpret_cast<const OraText *>(sql.data()),
                              static_cast<ub4>(sql.size())),
            65534u);
}

TEST(ScanLimits, ColonsInLiteralsDoNotCountAsPlaceholders)
{
  std::string sql = "select '" + std::string(100000, ':') + "' from t where a = :x";
  ExactText text(sql);
  // calcMaxPlaceHolder counts every colon, giving 100000 in the literal plus 1, while
  // countPlaceHolders skips the literal and finds only ":x".
  EXPECT_EQ(calcMaxPlaceHolder(text.otext(), static_cast<ub4>(text.size())), 100001u);
  EXPECT_EQ(countPlaceHolders(text.otext(), static_cast<ub4>(text.size())), 1u);
}

TEST(ScanLimits, RewriteWritesAtMostTheTextLength)
{
  // The output block has exactly len bytes; ASan reports any write past it.
  for (const char *sql : {"select :", "where a = :x", ":\"q", "x :=:y -- z", ":a:b"}) {
    ExactText text(sql);
    std::unique_ptr<char[]> out(new char[text.size()]);
    ss::RewriteOut res;
    // Each ":name" becomes a single '?', and a bare colon or unterminated quote is copied as it
    // stands, so the output can only shrink or stay the same length as the input.
    EXPECT_EQ(ss::rewrite(text.data(), text.size(), 0, DVCI_PLACEHOLDER_LIMIT, out.get(), nullptr,
                          res),
              ss::Status::ok)
        << sql;
    EXPECT_LE(res.out_len, text.size()) << sql;
  }
}

struct TypeCase {
  const char *name;
  std::string sql;
  ub1 type;
};

TEST(StmtType, FirstWordPrefixesWithinLength)
{
  // The first word counts by prefix: "selection" gives 1, but a cut keyword such as "selec", "c"
  // or "de" gives 0. A '-' or '/' that does not open a comment stops the skip, so the text is
  // unknown.
  const TypeCase cases[] = {
      {"select_prefix", "selection", 1}, {"call_upper", "CALL p()", 10}, {"create_mixed", "cReate", 5},
      {"c_alone", "c", 0},               {"ca_alone", "ca", 0},          {"delete", "delete t", 3},
      {"declare", "DECLARE", 9},         {"de_alone", "de", 0},          {"drop", "Drop x", 6},
      {"dx", "dx", 0},                   {"digit_first", "1select", 0},  {"begin", "begin", 8},
      {"insert", " \t\r\ninsert", 4},    {"update", "update", 2},    {"cut_keyword", "selec", 0},
      {"dash_not_comment", "- select", 0}, {"slash_not_comment", "/select", 0},
  };
  for (const TypeCase &c : cases) {
    ExactText text(c.sql);
    ub4 flag = 0;
    EXPECT_EQ(getStmtType(text.otext(), static_cast<ub4>(text.size()), &flag), c.type) << c.name;
    // The flag must match type_needs_prepare for the type returned.
    EXPECT_EQ(flag, ss::type_needs_prepare(c.type) ? 1u : 0u) << c.name;
  }
  // The type is read within the length even when more text follows.
  EXPECT_EQ(getStmtType(reinterpret_cast<const OraText *>("select"), 4, nullptr), 0);
  EXPECT_EQ(getStmtType(nullptr, 10, nullptr), 0);
}

TEST(StmtType, FlagIsOnlyEverSet)
{
  ub4 flag = 1;
  // A flag that is already 1 stays 1 after an insert, a type for which the function does not set
  // it.
  EXPECT_EQ(getStmtType(reinterpret_cast<const OraText *>("insert"), 6, &flag), 4);
  EXPECT_EQ(flag, 1u);
}

TEST(SkipComment, StopsAtWordOrLength)
{
  struct {
    std::string sql;
    size_t expect;  // offset of the result
  } cases[] = {
      {"  -- a\n/* b */ x", 15}, {"-- only", 7},     {"/* open", 7}, {"/* a **/y", 8},
      {"- x", 0},                {"/x", 0},          {"", 0},        {"\r\n\t ", 4},
      {"--\n--\nz", 6},          {"/**/ /***/z", 10}, {"/*/", 3},
  };
  for (const auto &c : cases) {
    ExactText text(c.sql);
    const OraText *p = skipcomment(text.otext(), static_cast<ub4>(text.size()));
    EXPECT_EQ(static_cast<size_t>(p - text.otext()), c.expect) << c.sql;
  }
  EXPECT_EQ(skipcomment(nullptr, 3), nullptr);
}

TEST(PlaceholderChars, NameCharactersAndNumbers)
{
  // Letters, digits and underscore are name characters; '$', 0x80, negatives and 'z' + 1 are not.
  for (int ch : {'_', 'a', 'z', 'A', 'Z', '0', '9'})
    EXPECT_EQ(isValidPlaceHolderCharacter(ch), 1) << ch;
  for (int ch : {int('$'), int(':'), int('"'), int('#'), int(' '), 0, 0x80, -0x80, 'z' + 1})
    EXPECT_EQ(isValidPlaceHolderCharacter(ch), 0) << ch;

  struct {
    const char *text;
    int valid;
  } numbers[] = {{"", 1},      {"2", 1},      {"65535", 1}, {"65536", 0}, {"70000", 0},
                 {"1a", 0},    {"00065535", 1}, {"999999999999", 0}, {"-1", 0}};
  for (const auto &n : numbers)
    EXPECT_EQ(isValidDigitsPlaceHolder(n.text), n.valid) << n.text;
  EXPECT_EQ(isValidDigitsPlaceHolder(nullptr), 0);
}

TEST(ColonCount, CountsWithinLength)
{
  // Only "a:b" lies within length 3, so one colon is counted; length 0 and null text both give 0.
  EXPECT_EQ(calcMaxPlaceHolder(reinterpret_cast<const OraText *>("a:b:c"), 3), 1u);
  EXPECT_EQ(calcMaxPlaceHolder(reinterpret_cast<const OraText *>("::"), 0), 0u);
  EXPECT_EQ(calcMaxPlaceHolder(nullptr, 5), 0u);
}

struct ProcCase {
  const char *name;
  std::string sql;
  int rc;
  int status;
  // Each buffer is prefilled with "~", so a part the call does not write still reads "~".
  const char *owner, *pkg, *proc;  // expected contents ("~" = untouched)
};

TEST(ProcName, SplitsCallWords)
{
  // The stored word may be at most 63 characters including quotes: w63 and q61 (61 characters
  // inside 2 quotes) are accepted, while w64 and 62 characters inside quotes are refused.
  const std::string w63(63, 'w'), w64(64, 'w'), q61 = "\"" + w63.substr(2) + "\"";
  // status gives the number of parts found, and parts that are absent leave owner, then pkg,
  // untouched. A failure returns -1 and leaves status at -1 with all buffers unchanged.
  const ProcCase cases[] = {
      {"pkg_proc", "call pkg.proc(:a)", 0, 2, "~", "pkg", "proc"},
      {"three_parts", "call o.k.p(1)", 0, 3, "o", "k", "p"},
      {"one_part", "call proc()", 0, 1, "~", "~", "proc"},
      {"spaces_and_case", "  CALL  own . pk . pr (", 0, 3, "own", "pk", "pr"},
      {"four_parts", "call a.b.c.d(1)", -1, -1, "~", "~", "~"},
      {"no_parenthesis", "call proc", -1, -1, "~", "~", "~"},
      {"not_a_call", "select 1 from dual", -1, -1, "~", "~", "~"},
      {"no_word", "call (1)", -1, -1, "~", "~", "~"},
      {"longest_word", "call " + w63 + "(1)", 0, 1, "~", "~", w63.c_str()},
      {"word_too_long", "call " + w64 + "(1)", -1, -1, "~", "~", "~"},
      {"short_text", "ca", -1, -1, "~", "~", "~"},
      {"quoted", "call \"dvMixedProc\"(:0)", 0, 1, "~", "~", "\"dvMixedProc\""},
      {"quoted_dots_blanks_parenthesis", "CALL \"S.x\" . \"p k\".\"a(b\" (:1)", 0, 3, "\"S.x\"",
       "\"p k\"", "\"a(b\""},
      {"quoted_next_to_unquoted", "call pkg.\"proc\"(:1)", 0, 2, "~", "pkg", "\"proc\""},
      {"tabs_and_line_feeds", "call\tpkg.\n proc\n(1)", 0, 2, "~", "pkg", "proc"},
      {"unterminated_quote", "call \"proc(:1)", -1, -1, "~", "~", "~"},
      {"empty_quoted", "call \"\"(:1)", -1, -1, "~", "~", "~"},
      {"quoted_four_parts", "call \"a\".\"b\".\"c\".\"d\"(1)", -1, -1, "~", "~", "~"},
      {"quoted_longest", "call " + q61 + "(1)", 0, 1, "~", "~", q61.c_str()},
      {"quoted_too_long", "call \"" + w63.substr(1) + "\"(1)", -1, -1, "~", "~", "~"},
  };
  for (const ProcCase &c : cases) {
    char owner[DVCI_PROC_NAME_BUFF] = "~", pkg[DVCI_PROC_NAME_BUFF] = "~",
         proc[DVCI_PROC_NAME_BUFF] = "~";
    int status = -1;
    EXPECT_EQ(getProcNameFromSql(c.sql.c_str(), owner, pkg, proc, &status), c.rc) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_STREQ(owner, c.owner) << c.name;
    EXPECT_STREQ(pkg, c.pkg) << c.name;
    EXPECT_STREQ(proc, c.proc) << c.name;
  }
}

// The routine name as the server names it: quoted parts as spelt, unquoted
// ones upper-cased, for routine, package and schema parts alike.
TEST(ProcName, RoutinePartsFoldUnquotedOnly)
{
  // Unlike getProcNameFromSql, the parts come back without quotes, and a 100-character quoted name
  // is accepted.
  const std::string w100(100, 'w');
  struct Case {
    std::string sql;
    bool ok;
    std::vector<std::string> parts;
  } cases[] = {
      {"call dv_plain_proc(:0)", true, {"DV_PLAIN_PROC"}},
      {"CALL \"DV_PLAIN_PROC\"(:0)", true, {"DV_PLAIN_PROC"}},
      {"CALL \"dvMixedProc\"(:0)", true, {"dvMixedProc"}},
      {"call \"S\".\"P\"(:0)", true, {"S", "P"}},
      {"call pkg.\"proc\"(:0)", true, {"PKG", "proc"}},
      {"call s.\"Pkg\".p(:0)", true, {"S", "Pkg", "P"}},
      {"call \"own\".pkg.\"x.y (z\"(:0)", true, {"own", "PKG", "x.y (z"}},
      {"call \"it's\"(:0)", true, {"it's"}},
      {"call \"" + w100 + "\"(:0)", true, {w100}},
      {"call \"proc(:0)", false, {}},
      {"call a.b.c.d(:0)", false, {}},
      {"select 1 from dual", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    // The vector starts non-empty so the test can see that it is replaced; it is compared only on
    // success.
    std::vector<std::string> parts = {"untouched"};
    EXPECT_EQ(dvoci::sqlscan::call_routine_parts(c.sql.c_str(), &parts), c.ok);
    if (c.ok) {
      EXPECT_EQ(parts, c.parts);
    }
  }
  std::vector<std::string> parts;
  EXPECT_FALSE(dvoci::sqlscan::call_routine_parts(nullptr, &parts));
}

// The arguments of a rewritten call: the placeholder that is an argument
// alone, wherever it stands among literals and expressions; quotes,
// comments and nested parentheses do not split or end an argument.
TEST(ProcName, CallArgumentPlaceholders)
{
  struct Case {
    std::string sql;
    bool ok;
    std::vector<int> args;
    ub4 marks;
  } cases[] = {
      {"call p('p1','p2','p3',?,?)", true, {-1, -1, -1, 0, 1}, 2},
      {"call p(?, 'a,?)', f(?, 2), ? , /* ? , */ ? -- x,\n)", true, {0, -1, -1, 2, 3}, 4},
      {"call \"a(b\"(? || 'x', ?)", true, {-1, 1}, 2},
      {"call p(? ?, (?), \"?\")", true, {-1, -1, -1}, 3},
      {"call p()", true, {}, 0},
      {"call p(?", false, {0}, 1},
      {"call p", false, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<int> args = {7};
    // marks is written even on failure: "call p(?" returns false with 1 mark, and "call p" with 0.
    ub4 marks = 99;
    EXPECT_EQ(dvoci::sqlscan::call_argument_placeholders(c.sql.data(), c.sql.size(), &args,
                                                         &marks),
              c.ok);
    EXPECT_EQ(marks, c.marks);
    if (c.ok) {
      EXPECT_EQ(args, c.args);
    }
  }
}

TEST(TypeNames, SharedCodesAndUnknowns)
{
  // Several codes share one name, and codes not in the tables give "UNKNOWN TYPE".
  EXPECT_STREQ(getOracleTypeName(SQLT_STR), "STRING");
  EXPECT_STREQ(getOracleTypeName(SQLT_VST), "STRING");
  EXPECT_STREQ(getOracleTypeName(SQLT_ODT), "DATE");
  EXPECT_STREQ(getOracleTypeName(SQLT_DATE), "DATE");
  EXPECT_STREQ(getOracleTypeName(SQLT_TIMESTAMP_LTZ), "TIMESTAMP WITH LOCAL TIME ZONE");
  EXPECT_STREQ(getOracleTypeName(SQLT_PDN), "UNKNOWN TYPE");
  EXPECT_STREQ(getOracleTypeCodeName(SQLT_RDD), "SQLT_RDD");
  EXPECT_STREQ(getOracleTypeCodeName(SQLT_NTY), "UNKNOWN TYPE");
  EXPECT_STREQ(getOracleTypeNameByMysqlType(9), "INTEGER");
  EXPECT_STREQ(getOracleTypeNameByMysqlType(253), "VARCHAR2");
  EXPECT_STREQ(getOracleTypeNameByMysqlType(211), "CLOB");
  EXPECT_STREQ(getOracleTypeNameByMysqlType(0), "UNKNOWN TYPE");

  struct {
    ub2 dty;
    ub4 size;
  } sizes[] = {{SQLT_INT, 4},        {SQLT_FLT, 8},   {SQLT_VNU, 22},           {SQLT_DAT, 7},
               {SQLT_RDD, 120},      {SQLT_TIMESTAMP, 120}, {SQLT_TIMESTAMP_TZ, 120},
               {SQLT_TIMESTAMP_LTZ, 120}, {SQLT_CHR, 0}, {SQLT_NUM, 0}};
  for (const auto &s : sizes)
    EXPECT_EQ(typeMapSize(s.dty), s.size) << s.dty;
}

// Seeded random texts made of the characters that change the scanner's
// state.  Checks, for every text: no read or write past the length, the
// rewritten text is the source with each reported name replaced by '?',
// and every name is well formed.
TEST(ScanRandom, RewriteMatchesNamesOnRandomText)
{
  // The seed is reported through SCOPED_TRACE on any failure, so a failing run can be repeated by
  // fixing it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Colons appear three times to make them more frequent; the letters spell pieces of RETURNING,
  // NEW and OLD. sizeof - 2 leaves out the terminating NUL.
  const char alphabet[] = ":::\"'-/*\n =ab_1Rr?$ nNeEwW.oOlLdD";
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::uniform_int_distribution<size_t> length(0, 80);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string sql(length(rng), ' ');
    for (char &ch : sql)
      ch = alphabet[pick(rng)];
    ExactText text(sql);
    ss::Scan r = ss::scan(text.data(), text.size());
    ASSERT_EQ(r.status, ss::Status::ok) << sql;
    ASSERT_LE(r.new_sql.size(), sql.size()) << sql;

    // Walk source and output together.
    size_t i = 0, j = 0, k = 0;
    while (j < r.new_sql.size()) {
      ASSERT_LT(i, sql.size()) << sql;
      // A '?' in the output facing a ':' in the source takes the next name, whose upper-cased
      // source slice must equal it. A '?' already in the source falls to the else branch and is
      // matched character for character.
      if (r.new_sql[j] == '?' && sql[i] == ':') {
        ASSERT_LT(k, r.names.size()) << sql;
        const std::string &n = r.names[k++];
        ASSERT_LE(n.size(), sql.size() - i) << sql;
        std::string src = sql.substr(i, n.size());
        for (char &ch : src)
          ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        ASSERT_EQ(src, n) << sql;
        i += n.size();
        ++j;
      } else {
        ASSERT_EQ(r.new_sql[j], sql[i]) << sql << " at " << i;
        ++i;
        ++j;
      }
    }
    // The whole source must be used up and every name matched, so no name is reported without its
    // '?' in the output.
    ASSERT_EQ(i, sql.size()) << sql;
    ASSERT_EQ(k, r.names.size()) << sql;
    for (const std::string &n : r.names) {
      // Each name is a colon plus at least one character and holds no lower-case letter.
      ASSERT_GE(n.size(), 2u) << sql;
      ASSERT_EQ(n[0], ':') << sql;
      ASSERT_EQ(n.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << sql;
    }
  }
}

}  // namespace
