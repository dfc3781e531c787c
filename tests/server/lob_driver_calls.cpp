// The LOB calls drivers make around every LOB they fetch, against LOB
// columns of a table on the test server, both protocol roads: the chunk
// size and reads by chunk, locator copies (OCILobLocatorAssign,
// OCILobAssign) read back and written apart, the character set of a CLOB,
// a national CLOB and a BLOB passed back to a read, the buffer flush, and
// the BFILE calls' refusals.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_lob_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

constexpr ub4 kChunk = 32766;
const std::string kText = "h\xC3\xA9llo w\xC3\xB6rld";  // 11 characters, 13 bytes

// A LOB locator descriptor freed with the scope.
struct Loc {
  explicit Loc(OCIEnv *env)
  {
    EXPECT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&p), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Loc() { OCIDescriptorFree(p, OCI_DTYPE_LOB); }
  Loc(const Loc &) = delete;
  Loc &operator=(const Loc &) = delete;
  OCILobLocator *p = nullptr;
};

std::string blob_value(size_t n)
{
  std::string s;
  while (s.size() < n)
    s += "0123456789";
  s.resize(n);
  return s;
}

class LobDriverCalls : public ::testing::TestWithParam<Road>
{
protected:
  LobDriverCalls() : s(GetParam()), table(exec_test::own_name("LDC", "T"))
  {
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + table});
    s.sql("CREATE TABLE " + table + " (id NUMBER, c CLOB, b BLOB)");
    s.sql("INSERT INTO " + table + " VALUES (1, '" + kText + "', '" + blob_value(70000) + "')");
  }
  ~LobDriverCalls() override { exec_test::drop_objects(s.svc->mysql, {"TABLE " + table}); }

  // Fetches row 1's CLOB and BLOB into the two locators, as a driver
  // defines LOB columns.
  void fetch(OCILobLocator *clob, OCILobLocator *blob)
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT c, b FROM " + table + " WHERE id = 1"), OCI_SUCCESS) << s.text();
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, &clob, sizeof clob, SQLT_CLOB, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 2, &blob, sizeof blob, SQLT_BLOB, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << s.text();
  }

  // The whole LOB read chunk by chunk: each read asks for `chunk` units
  // from the next offset, as drivers read with the chunk size.
  std::string read_by_chunk(OCILobLocator *loc, ub4 chunk, ub2 csid = 0, ub1 csfrm = 0)
  {
    oraub8 length = 0;
    EXPECT_EQ(OCILobGetLength2(s.svc, s.err, loc, &length), OCI_SUCCESS) << s.text();
    std::string out;
    std::vector<char> buf(static_cast<size_t>(chunk) * 4);
    oraub8 offset = 1;
    while (offset <= length) {
      oraub8 bytes = 0, chars = chunk;
      if (loc->dty == SQLT_BLOB) {
        bytes = chunk;
        chars = 0;
      }
      sword rc = OCILobRead2(s.svc, s.err, loc, &bytes, &chars, offset, buf.data(), buf.size(),
                             OCI_ONE_PIECE, nullptr, nullptr, csid, csfrm);
      EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
      if (rc != OCI_SUCCESS || bytes == 0)
        break;
      out.append(buf.data(), bytes);
      offset += loc->dty == SQLT_BLOB ? bytes : chars;
    }
    return out;
  }

  // A read of the whole CLOB in one call.
  std::string read_all(OCILobLocator *loc)
  {
    char buf[256] = {0};
    ub4 amt = 0;
    EXPECT_EQ(OCILobRead(s.svc, s.err, loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, 0),
              OCI_SUCCESS)
        << s.text();
    return std::string(buf, amt);
  }

  void write_text(OCILobLocator *loc, const std::string &text)
  {
    oraub8 bytes = text.size(), chars = 0;
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, loc, &bytes, &chars, 1, const_cast<char *>(text.data()),
                           text.size(), OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
  }

  ub2 env_id(ub4 attr)
  {
    ub2 id = 0;
    EXPECT_EQ(OCIAttrGet(s.env, OCI_HTYPE_ENV, &id, nullptr, attr, s.err), OCI_SUCCESS);
    return id;
  }

  Session s;
  std::string table;
};

TEST_P(LobDriverCalls, ChunkSizeOfFetchedLobsReadsThemWhole)
{
  Loc c(s.env), b(s.env);
  ASSERT_NO_FATAL_FAILURE(fetch(c.p, b.p));
  for (OCILobLocator *loc : {c.p, b.p}) {
    ub4 chunk = 0;
    ASSERT_EQ(OCILobGetChunkSize(s.svc, s.err, loc, &chunk), OCI_SUCCESS) << s.text();
    EXPECT_EQ(chunk, kChunk);
  }
  EXPECT_EQ(read_by_chunk(c.p, kChunk), kText);
  // 70000 bytes: three reads of one chunk each (the last one short).
  EXPECT_EQ(read_by_chunk(b.p, kChunk), blob_value(70000));
}

// Both copies of a fetched locator read what it holds; a write through the
// copy changes the copy only.
TEST_P(LobDriverCalls, AssignedLocatorsReadAloneAndWriteAlone)
{
  using Assign = std::function<sword(Session &, OCILobLocator *, OCILobLocator **)>;
  const struct {
    const char *name;
    Assign assign;
  } cases[] = {
      {"OCILobLocatorAssign",
       [](Session &ses, OCILobLocator *src, OCILobLocator **dst) {
         return OCILobLocatorAssign(ses.svc, ses.err, src, dst);
       }},
      {"OCILobAssign",
       [](Session &ses, OCILobLocator *src, OCILobLocator **dst) {
         return OCILobAssign(ses.env, ses.err, src, dst);
       }},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Loc c(s.env), b(s.env), copy(s.env), blob_copy(s.env);
    ASSERT_NO_FATAL_FAILURE(fetch(c.p, b.p));
    ASSERT_EQ(k.assign(s, c.p, &copy.p), OCI_SUCCESS) << s.text();
    ASSERT_EQ(k.assign(s, b.p, &blob_copy.p), OCI_SUCCESS) << s.text();
    EXPECT_EQ(copy.p->dty, SQLT_CLOB);
    EXPECT_EQ(blob_copy.p->dty, SQLT_BLOB);
    EXPECT_EQ(read_all(copy.p), kText);
    EXPECT_EQ(read_by_chunk(blob_copy.p, kChunk), blob_value(70000));

    write_text(copy.p, "HELLO");
    EXPECT_EQ(read_all(copy.p), "HELLO w\xC3\xB6rld");
    EXPECT_EQ(read_all(c.p), kText);
    // Assigning a locator to itself changes nothing.
    OCILobLocator *self = c.p;
    ASSERT_EQ(k.assign(s, c.p, &self), OCI_SUCCESS) << s.text();
    EXPECT_EQ(read_all(c.p), kText);
  }
}

// A temporary LOB's copy is a temporary LOB of its own: freeing it leaves
// the source readable.
TEST_P(LobDriverCalls, AssignedTemporaryIsFreedAlone)
{
  Loc tmp(s.env), copy(s.env);
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, tmp.p, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, 0,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << s.text();
  write_text(tmp.p, kText);
  ASSERT_EQ(OCILobLocatorAssign(s.svc, s.err, tmp.p, &copy.p), OCI_SUCCESS) << s.text();
  boolean temporary = 0;
  ASSERT_EQ(OCILobIsTemporary(s.env, s.err, copy.p, &temporary), OCI_SUCCESS);
  EXPECT_EQ(temporary, 1);
  EXPECT_EQ(read_all(copy.p), kText);
  ASSERT_EQ(OCILobFreeTemporary(s.svc, s.err, copy.p), OCI_SUCCESS) << s.text();
  EXPECT_EQ(read_all(tmp.p), kText);
  EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, tmp.p), OCI_SUCCESS) << s.text();
}

// The character set id and form a driver asks of each LOB and passes back
// to its reads: the environment's character set for a CLOB, its national
// one for a CLOB made with SQLCS_NCHAR, 0 for a BLOB.
TEST_P(LobDriverCalls, CharSetIdOfClobNationalClobAndBlob)
{
  Loc c(s.env), b(s.env), n(s.env);
  ASSERT_NO_FATAL_FAILURE(fetch(c.p, b.p));
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, n.p, 0, SQLCS_NCHAR, OCI_TEMP_CLOB, 0,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << s.text();
  write_text(n.p, kText);
  const struct {
    const char *name;
    OCILobLocator *loc;
    ub1 form;  // what OCILobCharSetForm reports (0: untouched, a BLOB)
    ub2 csid;
  } cases[] = {
      {"CLOB", c.p, SQLCS_IMPLICIT, env_id(OCI_ATTR_ENV_CHARSET_ID)},
      {"national CLOB", n.p, SQLCS_NCHAR, env_id(OCI_ATTR_ENV_NCHARSET_ID)},
      {"BLOB", b.p, 0, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    ub1 form = 0;
    ub2 csid = 0xffff;
    ASSERT_EQ(OCILobCharSetForm(s.env, s.err, k.loc, &form), OCI_SUCCESS) << s.text();
    ASSERT_EQ(OCILobCharSetId(s.env, s.err, k.loc, &csid), OCI_SUCCESS) << s.text();
    EXPECT_EQ(form, k.form);
    EXPECT_EQ(csid, k.csid);
    if (k.loc->dty == SQLT_CLOB) {
      EXPECT_EQ(read_by_chunk(k.loc, kChunk, csid, form), kText);
    }
  }
  EXPECT_NE(env_id(OCI_ATTR_ENV_CHARSET_ID), 0);
}

// Nothing is buffered: a flush after a write succeeds and the write is
// there.
TEST_P(LobDriverCalls, FlushAfterWrite)
{
  Loc tmp(s.env);
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, tmp.p, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, 0,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << s.text();
  oraub8 bytes = 5;
  ASSERT_EQ(OCILobWrite2(s.svc, s.err, tmp.p, &bytes, nullptr, 1, const_cast<char *>("abcde"), 5,
                         OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_SUCCESS)
      << s.text();
  for (ub4 flag : {OCI_LOB_BUFFER_NOFREE, OCI_LOB_BUFFER_FREE})
    EXPECT_EQ(OCILobFlushBuffer(s.svc, s.err, tmp.p, flag), OCI_SUCCESS) << s.text();
  EXPECT_EQ(read_by_chunk(tmp.p, kChunk), "abcde");
  EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, tmp.p), OCI_SUCCESS) << s.text();
}

// What the calls refuse, and with which status and error number.
TEST_P(LobDriverCalls, Refusals)
{
  Loc c(s.env), b(s.env), fresh(s.env);
  ASSERT_NO_FATAL_FAILURE(fetch(c.p, b.p));
  OCILobLocator *none = nullptr;
  ub4 chunk = 0;
  ub2 csid = 0;
  const struct {
    const char *name;
    std::function<sword()> call;
    sword rc;
    sb4 code;
  } cases[] = {
      {"chunk size of a locator never filled",
       [&] { return OCILobGetChunkSize(s.svc, s.err, fresh.p, &chunk); }, OCI_INVALID_HANDLE,
       22275},
      {"chunk size without an out pointer",
       [&] { return OCILobGetChunkSize(s.svc, s.err, c.p, nullptr); }, OCI_ERROR, 24801},
      {"chunk size under an environment handle",
       [&] { return OCILobGetChunkSize(reinterpret_cast<OCISvcCtx *>(s.env), s.err, c.p, &chunk); },
       OCI_INVALID_HANDLE, 602},
      {"copy of a locator never filled",
       [&] { return OCILobLocatorAssign(s.svc, s.err, fresh.p, &b.p); }, OCI_INVALID_HANDLE, 22275},
      {"copy into no locator", [&] { return OCILobAssign(s.env, s.err, c.p, &none); },
       OCI_INVALID_HANDLE, 602},
      {"copy into a NULL address", [&] { return OCILobAssign(s.env, s.err, c.p, nullptr); },
       OCI_INVALID_HANDLE, 602},
      {"character set of a locator never filled",
       [&] { return OCILobCharSetId(s.env, s.err, fresh.p, &csid); }, OCI_INVALID_HANDLE, 22275},
      {"character set without an out pointer",
       [&] { return OCILobCharSetId(s.env, s.err, c.p, nullptr); }, OCI_ERROR, 24801},
      {"flush with an unknown flag", [&] { return OCILobFlushBuffer(s.svc, s.err, c.p, 3); },
       OCI_ERROR, 24801},
      {"flush of a locator never filled",
       [&] { return OCILobFlushBuffer(s.svc, s.err, fresh.p, OCI_LOB_BUFFER_NOFREE); },
       OCI_INVALID_HANDLE, 22275},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    s.err->err_code = 0;
    EXPECT_EQ(k.call(), k.rc);
    EXPECT_EQ(s.code(), k.code) << s.text();
  }
  // The refused copy left its destination as it was.
  EXPECT_EQ(read_by_chunk(b.p, kChunk), blob_value(70000));
}

// There are no BFILEs: each BFILE call refuses a LOB locator (602, saying
// so), no file is ever open, and closing all of them has nothing to do.
TEST_P(LobDriverCalls, BfileCalls)
{
  Loc c(s.env), b(s.env);
  ASSERT_NO_FATAL_FAILURE(fetch(c.p, b.p));
  OraText dir[32], file[32];
  ub2 dlen = sizeof dir, flen = sizeof file;
  boolean flag = 1;
  OCILobLocator *target = c.p;
  const struct {
    const char *name;
    std::function<sword()> call;
    sword rc;
  } cases[] = {
      {"OCILobFileOpen", [&] { return OCILobFileOpen(s.svc, s.err, c.p, OCI_FILE_READONLY); },
       OCI_ERROR},
      {"OCILobFileClose", [&] { return OCILobFileClose(s.svc, s.err, c.p); }, OCI_ERROR},
      {"OCILobFileExists", [&] { return OCILobFileExists(s.svc, s.err, b.p, &flag); }, OCI_ERROR},
      {"OCILobFileGetName",
       [&] { return OCILobFileGetName(s.env, s.err, c.p, dir, &dlen, file, &flen); }, OCI_ERROR},
      {"OCILobFileSetName",
       [&] {
         return OCILobFileSetName(s.env, s.err, &target, reinterpret_cast<const OraText *>("D"), 1,
                                  reinterpret_cast<const OraText *>("f.txt"), 5);
       },
       OCI_ERROR},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    s.err->err_code = 0;
    EXPECT_EQ(k.call(), k.rc);
    EXPECT_EQ(s.code(), 602);
    EXPECT_NE(s.text().find(std::string(k.name) + ": BFILEs are not offered"), std::string::npos)
        << s.text();
  }
  EXPECT_EQ(target, c.p);
  EXPECT_EQ(read_all(c.p), kText);  // untouched by the refusals

  EXPECT_EQ(OCILobFileIsOpen(s.svc, s.err, b.p, &flag), OCI_SUCCESS);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(OCILobFileIsOpen(s.svc, s.err, b.p, nullptr), OCI_ERROR);
  EXPECT_EQ(s.code(), 24801);
  EXPECT_EQ(OCILobFileCloseAll(s.svc, s.err), OCI_SUCCESS);
  // Handles are checked first: a wrong one is -2.
  EXPECT_EQ(OCILobFileOpen(reinterpret_cast<OCISvcCtx *>(s.env), s.err, c.p, OCI_FILE_READONLY),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCILobFileCloseAll(s.svc, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCILobFileIsOpen(s.svc, s.err, reinterpret_cast<OCILobLocator *>(s.err), &flag),
            OCI_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Roads, LobDriverCalls, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
