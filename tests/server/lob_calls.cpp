// LOB calls against the test server's DBMS_LOB: temporary LOBs, reads
// whole and in pieces (offsets in characters for CLOBs, bytes for BLOBs),
// writes in one piece and in several, lengths, a 1 MiB LOB, and the SQL
// each call sends.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_handle.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "core/oci_svc_handle.h"
#include "trace_names.h"

namespace {

using exec_test::Road;
using exec_test::Session;

// A LOB locator descriptor freed with the scope.
struct Loc {
  explicit Loc(OCIEnv *env) {
    EXPECT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&p),
                                 OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Loc() { OCIDescriptorFree(p, OCI_DTYPE_LOB); }
  Loc(const Loc &) = delete;
  Loc &operator=(const Loc &) = delete;
  OCILobLocator *p = nullptr;
};

// Bytes 0..255 repeated: not UTF-8, so the server measures it in bytes.
std::string blob_bytes(size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return s;
}

std::string payload_of(const OCILobLocator *l) {
  if (l->data_length < 40)
    return "<no locator>";
  ub4 off, size;
  memcpy(&off, l->buffer + 32, 4);
  memcpy(&size, l->buffer + 36, 4);
  return std::string(l->buffer + 40 + off, size);
}

// A session's temporary ALL_ARGUMENTS listing `args` arguments of
// DBMS_LOB.DVCI_WRITE: what the write probe counts.
std::string probe_table(int args) {
  std::string q =
      "CREATE TEMPORARY TABLE all_arguments AS SELECT 'SYS' AS OWNER, "
      "'DBMS_LOB' AS PACKAGE_NAME, 'DVCI_WRITE' AS OBJECT_NAME FROM "
      "(SELECT 1 AS n FROM DUAL";
  for (int i = 1; i < args; ++i)
    q += " UNION ALL SELECT 1 FROM DUAL";
  return q + ") x";
}

class LobTest : public ::testing::TestWithParam<Road> {
protected:
  LobTest() : s(GetParam()) {}

  // Fills a locator from a query's first column the way a LOB column
  // arrives from the client library.
  void fetch_locator(const std::string &sql, OCILobLocator *loc, ub2 dty) {
    MYSQL_STMT *st = mysql_stmt_init(s.svc->mysql);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(mysql_stmt_prepare(st, sql.data(), sql.size()), 0)
        << mysql_stmt_error(st);
    ASSERT_EQ(mysql_stmt_execute(st), 0) << mysql_stmt_error(st);
    loc->dty = dty;
    loc->isInit = 1;
    ASSERT_EQ(dvoci::lob::read_return(s.err, st, loc), OCI_SUCCESS) << s.text();
    mysql_stmt_close(st);
  }

  // A temporary LOB holding `value`, written in one piece.
  void make_temp(OCILobLocator *loc, ub1 type, const std::string &value) {
    ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, loc, 0, SQLCS_IMPLICIT, type,
                                    0, OCI_DURATION_SESSION),
              OCI_SUCCESS)
        << s.text();
    if (value.empty())
      return;
    oraub8 bytes = value.size(), chars = 0;
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, loc, &bytes,
                           type == OCI_TEMP_CLOB ? &chars : nullptr, 1,
                           const_cast<char *>(value.data()), value.size(),
                           OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
  }

  void trace_on() { dvclnt_trace(s.svc->mysql, 1); }
  std::string trace_off() {
    std::string t = dvtest::untagged(dvclnt_trace_text(s.svc->mysql));
    dvclnt_trace(s.svc->mysql, 0);
    return t;
  }

  Session s;
};

TEST_P(LobTest, TemporaryClobLifecycle) {
  Loc l(s.env);
  const std::string text =
      "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93"; // héllo wörld ✓
  make_temp(l.p, OCI_TEMP_CLOB, text);
  boolean flag = 0;
  EXPECT_EQ(OCILobIsTemporary(s.env, s.err, l.p, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 1);
  ub1 form = 0;
  EXPECT_EQ(OCILobCharSetForm(s.env, s.err, l.p, &form), OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_IMPLICIT);
  EXPECT_EQ(payload_of(l.p), text);

  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len, 13u); // characters
  oraub8 len2 = 0;
  ASSERT_EQ(OCILobGetLength2(s.svc, s.err, l.p, &len2), OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(len2, 13u);

  // Offsets and amounts of a CLOB are characters; the buffer gets bytes.
  char buf[64] = {0};
  ub4 amt = 3;
  ASSERT_EQ(OCILobRead(s.svc, s.err, l.p, &amt, 2, buf, sizeof buf, nullptr,
                       nullptr, 0, 0),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(std::string(buf, amt), "\xC3\xA9ll");

  ASSERT_EQ(OCILobOpen(s.svc, s.err, l.p, OCI_LOB_READWRITE), OCI_SUCCESS)
      << s.text();
  ASSERT_EQ(OCILobClose(s.svc, s.err, l.p), OCI_SUCCESS) << s.text();
  EXPECT_EQ(payload_of(l.p), text);

  // Is-open and trim run on the server (the fixture's ISOPEN answers 0);
  // a CLOB is trimmed to characters.
  boolean open = 1;
  ASSERT_EQ(OCILobIsOpen(s.svc, s.err, l.p, &open), OCI_SUCCESS) << s.text();
  EXPECT_EQ(open, 0);
  ASSERT_EQ(OCILobTrim(s.svc, s.err, l.p, 4), OCI_SUCCESS) << s.text();
  EXPECT_EQ(payload_of(l.p), "h\xC3\xA9ll");
  ASSERT_EQ(OCILobTrim2(s.svc, s.err, l.p, 0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len, 0u);

  ASSERT_EQ(OCILobFreeTemporary(s.svc, s.err, l.p), OCI_SUCCESS) << s.text();
  EXPECT_EQ(OCILobIsTemporary(s.env, s.err, l.p, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(OCILobLocatorIsInit(s.env, s.err, l.p, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, l.p), OCI_INVALID_HANDLE);
  EXPECT_EQ(s.text(), "OCILobFreeTemporary error with OCI_INVALID_HANDLE");
}

TEST_P(LobTest, ClobWritesCountCharacters) {
  Loc l(s.env);
  make_temp(l.p, OCI_TEMP_CLOB, "abcdef");
  // Overwrite from character 3 with two two-byte characters, then append
  // past the end (the gap is padded with blanks).
  struct Case {
    const char *name;
    std::string data;
    oraub8 offset;
    std::string after;
  } cases[] = {
      {"overwrite", "\xC3\xA9\xC3\xA9", 3,
       "ab\xC3\xA9\xC3\xA9"
       "ef"},
      {"past end", "Z", 9,
       "ab\xC3\xA9\xC3\xA9"
       "ef  Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ub4 amt = static_cast<ub4>(c.data.size());
    ASSERT_EQ(OCILobWrite(s.svc, s.err, l.p, &amt, static_cast<ub4>(c.offset),
                          const_cast<char *>(c.data.data()),
                          static_cast<ub4>(c.data.size()), OCI_ONE_PIECE,
                          nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(payload_of(l.p), c.after);
  }
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len, 9u);
}

TEST_P(LobTest, ClobFromColumnReadInPiecesCutsAtCharacters) {
  Loc l(s.env);
  // 2-byte characters: a 5-byte buffer holds two whole characters.
  fetch_locator("SELECT CAST(REPEAT('\xC3\xA9', 7) AS CHAR) || 'x' FROM DUAL",
                l.p, SQLT_CLOB);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  std::string got;
  char buf[5];
  ub4 amt = 0; // read to the end, one piece per call
  sword rc;
  int calls = 0;
  do {
    rc = OCILobRead(s.svc, s.err, l.p, &amt, 1, buf, sizeof buf, nullptr,
                    nullptr, 0, 0);
    ASSERT_TRUE(rc == OCI_NEED_DATA || rc == OCI_SUCCESS)
        << rc << " " << s.text();
    got.append(buf, amt);
    ASSERT_LT(++calls, 20);
  } while (rc == OCI_NEED_DATA);
  std::string want;
  for (int i = 0; i < 7; ++i)
    want += "\xC3\xA9";
  EXPECT_EQ(got, want + "x");
  EXPECT_EQ(calls, 4); // 2 + 2 + 2 characters, then the last one and "x"
  EXPECT_EQ(l.p->is_stream, 0);
}

TEST_P(LobTest, BlobOnePieceReadInPassesAndPieces) {
  Loc l(s.env);
  const std::string data = blob_bytes(100000);
  make_temp(l.p, OCI_TEMP_BLOB, data);
  EXPECT_EQ(payload_of(l.p), data);
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len, 100000u);

  // Whole, in passes of 32766 bytes; the offset moves by bytes.
  std::vector<char> buf(100000);
  trace_on();
  ub4 amt = 100000;
  ASSERT_EQ(OCILobRead(s.svc, s.err, l.p, &amt, 1, buf.data(), 100000, nullptr,
                       nullptr, 0, 0),
            OCI_SUCCESS)
      << s.text();
  std::string trace = trace_off();
  EXPECT_EQ(amt, 100000u);
  EXPECT_EQ(std::string(buf.data(), amt), data);
  // Each call in the open transaction sets its savepoint first.  The call
  // executed again reads its routine's argument modes once, then runs as
  // one block, its savepoint inside and its arguments in variables (a
  // locator as latin1 text, which a BLOB argument reads as the same
  // bytes); nothing of the routine is read before it.
  EXPECT_EQ(trace,
            "prepare call DBMS_LOB.read(?, ?, ?, ?)\n"
            "query SAVEPOINT dvclnt_call\nexecute\n"
            "query SHOW CREATE PACKAGE `DBMS_LOB`\n"
            "prepare BEGIN SAVEPOINT dvclnt_call; "
            "SET @dvclnt_a1 = CONVERT(CAST(? AS BINARY) USING latin1), "
            "@dvclnt_a2 = CAST(? AS BINARY), @dvclnt_a3 = CAST(? AS BINARY), "
            "@dvclnt_a4 = CONVERT(CAST(? AS BINARY) USING latin1); "
            "call DBMS_LOB.read(@dvclnt_a1, @dvclnt_a2, @dvclnt_a3, @dvclnt_a4); "
            "SELECT IF(FALSE, @dvclnt_a1, NULL), @dvclnt_a2, IF(FALSE, @dvclnt_a3, NULL), "
            "@dvclnt_a4, @dvclnt_a1 := NULL, @dvclnt_a2 := NULL, @dvclnt_a3 := NULL, "
            "@dvclnt_a4 := NULL; END\n"
            "execute\nexecute\nexecute\n");

  // From a byte offset, through OCILobRead2 in one piece.
  oraub8 bytes = 10, chars = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, l.p, &bytes, &chars, 99991, buf.data(),
                        64, OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(bytes, 10u);
  EXPECT_EQ(std::string(buf.data(), 10), data.substr(99990));
}

// Read stream with a six-argument callback: every piece but the last fills
// the buffer; the pieces are FIRST, NEXT..., LAST.
struct Collected {
  std::string data;
  std::vector<ub1> pieces;
};

sb4 collect2(void *ctxp, const void *bufp, oraub8 len, ub1 piece, void **,
             oraub8 *) {
  auto *c = static_cast<Collected *>(ctxp);
  c->data.append(static_cast<const char *>(bufp), len);
  c->pieces.push_back(piece);
  return OCI_CONTINUE;
}

sb4 stop_at_second(void *ctxp, const void *, ub4, ub1) {
  return ++*static_cast<int *>(ctxp) == 2 ? 0 : OCI_CONTINUE;
}

TEST_P(LobTest, MebibyteBlobWrittenInPiecesAndReadThroughCallback) {
  Loc l(s.env);
  make_temp(l.p, OCI_TEMP_BLOB, "");
  const std::string data = blob_bytes(1 << 20, 3);
  const size_t piece = 256 * 1024;
  ub4 amt = static_cast<ub4>(data.size());
  for (size_t at = 0; at < data.size(); at += piece) {
    ub1 code =
        at == 0 ? OCI_FIRST_PIECE
                : (at + piece >= data.size() ? OCI_LAST_PIECE : OCI_NEXT_PIECE);
    sword rc = OCILobWrite(
        s.svc, s.err, l.p, &amt, 1, const_cast<char *>(data.data() + at),
        static_cast<ub4>(piece), code, nullptr, nullptr, 0, 0);
    ASSERT_EQ(rc, code == OCI_LAST_PIECE ? OCI_SUCCESS : OCI_NEED_DATA)
        << "at " << at << ": " << s.text();
  }
  EXPECT_EQ(amt, data.size());
  EXPECT_EQ(l.p->is_stream_write, 0);
  ASSERT_EQ(payload_of(l.p).size(), data.size());
  EXPECT_TRUE(payload_of(l.p) == data);

  Collected c;
  std::vector<char> buf(100000);
  oraub8 bytes = 0, chars = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, l.p, &bytes, &chars, 1, buf.data(),
                        buf.size(), OCI_FIRST_PIECE, &c, collect2, 0, 0),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(bytes, data.size());
  EXPECT_TRUE(c.data == data);
  ASSERT_EQ(c.pieces.size(), 11u);
  EXPECT_EQ(c.pieces.front(), OCI_FIRST_PIECE);
  EXPECT_EQ(c.pieces[5], OCI_NEXT_PIECE);
  EXPECT_EQ(c.pieces.back(), OCI_LAST_PIECE);

  // A callback that stops the stream fails the call; the stream keeps the
  // position of the pieces read.
  int seen = 0;
  ub4 amt1 = 0;
  EXPECT_EQ(OCILobRead(s.svc, s.err, l.p, &amt1, 1, buf.data(), 1000, &seen,
                       stop_at_second, 0, 0),
            OCI_ERROR);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(l.p->offset, 2001u);
  l.p->is_stream = 0;
}

TEST_P(LobTest, EmptyLobReadsNothingWithoutServer) {
  Loc l(s.env);
  make_temp(l.p, OCI_TEMP_BLOB, "");
  char buf[8];
  ub4 amt = 5;
  trace_on();
  EXPECT_EQ(OCILobRead(s.svc, s.err, l.p, &amt, 1, buf, sizeof buf, nullptr,
                       nullptr, 0, 0),
            OCI_SUCCESS);
  EXPECT_EQ(trace_off(), "");
  EXPECT_EQ(amt, 0u);
}

TEST_P(LobTest, StatementsSent) {
  Loc l(s.env);
  trace_on();
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, l.p, 0, 0, OCI_TEMP_BLOB, 1,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << s.text();
  ASSERT_EQ(OCILobOpen(s.svc, s.err, l.p, OCI_LOB_READONLY), OCI_SUCCESS)
      << s.text();
  ub4 len = 7;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len, 0u);
  // The block assigning to an OUT placeholder runs as a query of its
  // expression; TRIM, which the server's parser reads as its own syntax,
  // is quoted.  A call or block in the open transaction sets a savepoint
  // first (the block's work is undone should its OUT value not be taken).
  boolean open = 1;
  EXPECT_EQ(OCILobIsOpen(s.svc, s.err, l.p, &open), OCI_SUCCESS) << s.text();
  EXPECT_EQ(open, 0);
  EXPECT_EQ(OCILobTrim(s.svc, s.err, l.p, 0), OCI_SUCCESS) << s.text();
  // Refused before any server traffic.
  EXPECT_EQ(OCILobCreateTemporary(s.svc, s.err, l.p, 0, 0, OCI_TEMP_BLOB, 0,
                                  OCI_DURATION_TRANS),
            OCI_ERROR);
  EXPECT_EQ(s.text(),
            Session::ora("21608: duration is invalid for this function\n"));
  EXPECT_EQ(trace_off(),
            "prepare call DBMS_LOB.CREATETEMPORARY(?, ?, ?)\nquery START TRANSACTION\nexecute\n"
            "prepare call DBMS_LOB.open(?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n"
            "prepare select DBMS_LOB.getlength(?) from dual\nexecute\n"
            "prepare SELECT dbms_lob.isopen(?)\nquery SAVEPOINT dvclnt_call\nexecute\n"
            "prepare call DBMS_LOB.\"trim\"(?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n");
}

// The probe decides how a BLOB written in one piece is sent: chunks of
// 32766 bytes with the five-argument procedure, one call without it.  A
// temporary ALL_ARGUMENTS table of the session answers the probe.
TEST_P(LobTest, ProbeChoosesTheWriteProcedure) {
  struct Case {
    const char *name;
    int args; // argument rows the probe counts
    const char *trace;
  } cases[] = {
      {"five arguments", 5,
       "prepare call DBMS_LOB.write(?, ?, ?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n"
       "prepare call DBMS_LOB.write(?, ?, ?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n"
       "prepare call DBMS_LOB.write(?, ?, ?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n"},
      {"four arguments", 4,
       "prepare call DBMS_LOB.write(?, ?, ?, ?)\nquery SAVEPOINT dvclnt_call\nexecute\n"},
  };
  const std::string data = blob_bytes(70000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCISvcCtx *svc = s.logon(GetParam());
    ASSERT_NE(svc, nullptr);
    ASSERT_EQ(mysql_query(svc->mysql, probe_table(c.args).c_str()), 0)
        << mysql_error(svc->mysql);
    Loc l(s.env);
    ASSERT_EQ(OCILobCreateTemporary(svc, s.err, l.p, 0, 0, OCI_TEMP_BLOB, 0,
                                    OCI_DURATION_SESSION),
              OCI_SUCCESS)
        << s.text();
    dvclnt_trace(svc->mysql, 1);
    ub4 amt = static_cast<ub4>(data.size());
    ASSERT_EQ(OCILobWrite(svc, s.err, l.p, &amt, 1,
                          const_cast<char *>(data.data()), amt, OCI_ONE_PIECE,
                          nullptr, nullptr, 0, 0),
              OCI_SUCCESS)
        << s.text();
    std::string trace = dvtest::untagged(dvclnt_trace_text(svc->mysql));
    dvclnt_trace(svc->mysql, 0);
    EXPECT_EQ(svc->oci_lobwrite_func_status,
              c.args == 5 ? DVOCI_LOB_WRITE_DVCIWRITE : DVOCI_LOB_WRITE_WRITE);
    EXPECT_EQ(
        trace,
        std::string("query SELECT/*src=dvci */ COUNT(*) AS PARAMS_COUNT FROM "
                    "ALL_ARGUMENTS WHERE OBJECT_NAME='DVCI_WRITE' AND "
                    "PACKAGE_NAME='DBMS_LOB' AND OWNER='SYS'\n") +
            c.trace);
    EXPECT_EQ(amt, data.size());
    EXPECT_TRUE(payload_of(l.p) == data);
  }
}

// With the five-argument procedure a CLOB is written by DVCI_WRITE, which
// reports characters and bytes.
TEST_P(LobTest, FiveArgumentClobWriteReportsBothCounts) {
  s.sql(probe_table(5));
  Loc l(s.env);
  make_temp(l.p, OCI_TEMP_CLOB, "");
  const std::string text = "\xC3\xA9t\xC3\xA9"; // été
  oraub8 bytes = 0, chars = 3;
  ASSERT_EQ(OCILobWrite2(s.svc, s.err, l.p, &bytes, &chars, 1,
                         const_cast<char *>(text.data()), text.size(),
                         OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(s.svc->oci_lobwrite_func_status, DVOCI_LOB_WRITE_DVCIWRITE);
  EXPECT_EQ(chars, 3u);
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(payload_of(l.p), text);
}

// The dictionary lists the five-argument procedure, so a CLOB written in
// one piece goes through it and the call reports characters: 280 bytes of
// text holding 220 characters, given as bytes or as characters.
TEST_P(LobTest, ClobWriteOfMultiByteTextReportsCharacters) {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += "\xC3\xA9"; // é
  text += std::string(160, 'x');
  ASSERT_EQ(text.size(), 280u);
  struct Case {
    const char *name;
    oraub8 bytes_in, chars_in;
  } cases[] = {{"amount in bytes", 280, 0}, {"amount in characters", 0, 220}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loc l(s.env);
    make_temp(l.p, OCI_TEMP_CLOB, "");
    oraub8 bytes = c.bytes_in, chars = c.chars_in;
    trace_on();
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, l.p, &bytes, &chars, 1,
                           const_cast<char *>(text.data()), text.size(),
                           OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    // The first write of the session probes for the procedure, and each
    // call binding a text asks for the procedure's argument modes
    // (information_schema has none for a package routine: the package's
    // specification gives them) and runs as one block with its arguments
    // in variables.
    const bool first = &c == cases;
    EXPECT_EQ(
        trace_off(),
        std::string(first ? "query SELECT/*src=dvci */ COUNT(*) AS PARAMS_COUNT "
                            "FROM ALL_ARGUMENTS WHERE OBJECT_NAME='DVCI_WRITE' AND "
                            "PACKAGE_NAME='DBMS_LOB' AND OWNER='SYS'\n"
                          : "") +
            "prepare call DBMS_LOB.DVCI_WRITE(?, ?, ?, ?, ?)\n"
            "query SHOW CREATE PACKAGE `DBMS_LOB`\n"
            "prepare BEGIN SAVEPOINT dvclnt_call; "
            "SET @dvclnt_a1 = CONVERT(CAST(? AS BINARY) USING latin1), "
            "@dvclnt_a2 = CAST(? AS BINARY), @dvclnt_a3 = CAST(? AS BINARY), "
            "@dvclnt_a4 = CAST(? AS BINARY), @dvclnt_a5 = CONVERT(CAST(? AS BINARY) USING latin1); "
            "call DBMS_LOB.DVCI_WRITE(@dvclnt_a1, @dvclnt_a2, @dvclnt_a3, @dvclnt_a4, @dvclnt_a5); "
            "SELECT @dvclnt_a1, @dvclnt_a2, @dvclnt_a3, IF(FALSE, @dvclnt_a4, NULL), "
            "IF(FALSE, @dvclnt_a5, NULL), @dvclnt_a1 := NULL, @dvclnt_a2 := NULL, "
            "@dvclnt_a3 := NULL, @dvclnt_a4 := NULL, @dvclnt_a5 := NULL; END\n"
            "execute\n");
    EXPECT_EQ(s.svc->oci_lobwrite_func_status, DVOCI_LOB_WRITE_DVCIWRITE);
    EXPECT_EQ(chars, 220u);
    EXPECT_EQ(bytes, 280u);
    EXPECT_TRUE(payload_of(l.p) == text);
    ub4 len = 0;
    ASSERT_EQ(OCILobGetLength(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
    EXPECT_EQ(len, 220u);
  }
}

// Streamed writes through the statement layer's piece calls: a BLOB by
// DBMS_LOB.WRITE, a CLOB by the five-argument procedure, on either road.
// Both need the OUT value of the IN OUT locator, which the execute learns
// from the procedure's argument directions.
TEST_P(LobTest, StreamedThroughStatementLayer) {
  struct Case {
    const char *name;
    ub1 type;
    std::string data;
    ub4 amount_back; // bytes for the BLOB, characters for the CLOB
  } cases[] = {
      {"BLOB", OCI_TEMP_BLOB, blob_bytes(3000), 3000},
      // 1000 three-byte characters: pieces of 1000 bytes each.
      {"CLOB", OCI_TEMP_CLOB, [] {
         std::string t;
         for (int i = 0; i < 1000; ++i)
           t += "\xE2\x9C\x93"; // ✓
         return t;
       }(), 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loc l(s.env);
    make_temp(l.p, c.type, "");
    const std::string &data = c.data;
    ub4 amt = static_cast<ub4>(data.size());
    const ub4 piece = amt / 3;
    ASSERT_EQ(OCILobWrite(s.svc, s.err, l.p, &amt, 1,
                          const_cast<char *>(data.data()), piece,
                          OCI_FIRST_PIECE, nullptr, nullptr, 0, 0),
              OCI_NEED_DATA)
        << s.text();
    ASSERT_EQ(OCILobWrite(s.svc, s.err, l.p, &amt, 1,
                          const_cast<char *>(data.data() + piece), piece,
                          OCI_NEXT_PIECE, nullptr, nullptr, 0, 0),
              OCI_NEED_DATA)
        << s.text();
    ASSERT_EQ(OCILobWrite(s.svc, s.err, l.p, &amt, 1,
                          const_cast<char *>(data.data() + 2 * piece),
                          static_cast<ub4>(data.size()) - 2 * piece,
                          OCI_LAST_PIECE, nullptr, nullptr, 0, 0),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(amt, c.amount_back);
    EXPECT_EQ(l.p->stmtp, nullptr);
    EXPECT_EQ(l.p->is_stream_write, 0);
    EXPECT_TRUE(payload_of(l.p) == data);
  }
}

// A trim to more than the LOB holds is refused with 22926 and leaves the
// LOB as it was (both call forms); a trim to exactly its length is
// accepted.  CLOB lengths are characters.
TEST_P(LobTest, TrimBeyondTheLengthIsRefused) {
  struct Case {
    const char *name;
    ub1 type;
    std::string value;
    oraub8 length; // as the server counts it
    oraub8 newlen;
  } cases[] = {
      {"BLOB 16 to 100", OCI_TEMP_BLOB, blob_bytes(16), 16, 100},
      {"BLOB 16 to 2^32", OCI_TEMP_BLOB, blob_bytes(16), 16, 1ULL << 32},
      {"BLOB 16 to UINT64_MAX", OCI_TEMP_BLOB, blob_bytes(16), 16, UINT64_MAX},
      {"BLOB 16 to 17", OCI_TEMP_BLOB, blob_bytes(16), 16, 17},
      {"CLOB 11 to 12", OCI_TEMP_CLOB, "hello world", 11, 12},
      {"CLOB of 2-byte characters 3 to 4", OCI_TEMP_CLOB,
       "\xC3\xA9\xC3\xA9\xC3\xA9", 3, 4},
      {"empty CLOB to 1", OCI_TEMP_CLOB, "", 0, 1},
  };
  const std::string refused =
      Session::ora("22926: trim length greater than the LOB's length");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loc l(s.env);
    make_temp(l.p, c.type, c.value);
    EXPECT_EQ(OCILobTrim2(s.svc, s.err, l.p, c.newlen), OCI_ERROR);
    EXPECT_EQ(s.err->err_code, 22926);
    EXPECT_EQ(s.text(), refused);
    if (c.newlen <= UINT32_MAX) {
      s.err->err_code = 0;
      EXPECT_EQ(OCILobTrim(s.svc, s.err, l.p, static_cast<ub4>(c.newlen)),
                OCI_ERROR);
      EXPECT_EQ(s.err->err_code, 22926);
    }
    oraub8 len = 99;
    ASSERT_EQ(OCILobGetLength2(s.svc, s.err, l.p, &len), OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(payload_of(l.p), c.value);
    // The value just at the limit.
    EXPECT_EQ(OCILobTrim2(s.svc, s.err, l.p, c.length), OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(payload_of(l.p), c.value);
  }
}

// A CLOB define whose locator is freed between execute and fetch: the
// fetch finds no locator there (602 "input buffer is null") and writes
// nothing into the freed memory; a live locator defined in its place
// receives the row.
TEST_P(LobTest, DefineOfAFreedLocatorIsRefusedAtFetch) {
  s.sql("CREATE TEMPORARY TABLE lob_defined (c CLOB)");
  s.sql("INSERT INTO lob_defined VALUES ('abcdefghijk')");
  exec_test::Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT c FROM lob_defined"), OCI_SUCCESS) << s.text();
  OCILobLocator *loc = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&loc),
                               OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, &loc, sizeof loc, SQLT_CLOB,
                           nullptr, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << s.text();
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCIDescriptorFree(loc, OCI_DTYPE_LOB), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(s.text(), "input buffer is null, row:0");

  Loc live(s.env);
  loc = live.p;
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(live.p->dty, SQLT_CLOB);
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, live.p, &len), OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(len, 11u);
}

INSTANTIATE_TEST_SUITE_P(Roads, LobTest,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

} // namespace
