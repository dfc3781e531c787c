// The XA switch without a server: the switch record, the open-string
// parser, the flag and argument checks each entry makes before it looks
// for a resource manager, the accessors' argument checks, and the client
// library's byte-keyed hash table the switch keeps its records in.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dv_hash.h"
#include "core/oci_svc_handle.h"
#include "sessions/oci_xa.h"
#include "xa.h"

namespace {

// ---- hash table ----------------------------------------------------------------

struct Rec {
  // rec_key hands back the record's own address with a length of sizeof(int), so this first member
  // is the bytes the table hashes and compares.
  int key;
  int value;
};

// Collects the value of each record passed to rec_free, in order, so a test can see which records
// the table released and how many.
std::vector<int> g_freed;

const unsigned char *rec_key(const void *r, size_t *len)
{
  *len = sizeof(int);
  return static_cast<const unsigned char *>(r);
}

// Free function given to the table: logs the value before deleting, so only heap records from new
// may reach it.
void rec_free(void *r)
{
  g_freed.push_back(static_cast<Rec *>(r)->value);
  delete static_cast<Rec *>(r);
}

// Copies the key into a local int and searches by its sizeof(int) bytes, which is what rec_key
// yields for a record holding that key.
Rec *find(dv_st_hash &h, int key)
{
  return static_cast<Rec *>(dv_hash_search(&h, reinterpret_cast<unsigned char *>(&key), sizeof key));
}

TEST(XaHash, KeyedRecordsInsertSearchDeleteFree)
{
  g_freed.clear();
  dv_st_hash h;
  // With a key function given, the offset and length arguments are left zero; the free function
  // makes the table delete records on delete and on free.
  ASSERT_EQ(_hash_init(&h, 0, 0, 0, rec_key, rec_free, 1), 0);
  for (int k = 1; k <= 5; ++k)
    ASSERT_EQ(dv_hash_insert(&h, new Rec{k * 10, k}), 0);
  EXPECT_EQ(h.records, 5u);
  // A stack record sharing key 30; since its insert is refused the table never holds it, and
  // rec_free never sees it.
  Rec dup{30, 99};
  EXPECT_EQ(dv_hash_insert(&h, &dup), 1) << "a unique table refuses a second record of a key";
  ASSERT_NE(find(h, 30), nullptr);
  // Key 30 was inserted for k = 3, so the found record has value 3, not the duplicate's 99.
  EXPECT_EQ(find(h, 30)->value, 3);
  EXPECT_EQ(find(h, 31), nullptr);

  // Deleting frees the record; every other key is still found, and the
  // elements walk every remaining record once.
  ASSERT_EQ(dv_hash_delete(&h, find(h, 20)), 0);
  // Only the deleted record with key 20, value 2, has been freed so far.
  EXPECT_EQ(g_freed, std::vector<int>({2}));
  EXPECT_EQ(dv_hash_delete(&h, &dup), 1) << "not held";
  EXPECT_EQ(find(h, 20), nullptr);
  std::vector<int> seen;
  // After one delete, records is 4, so indices 0 to 3 are walked.
  for (size_t i = 0; i < h.records; ++i)
    seen.push_back(static_cast<Rec *>(dv_hash_element(&h, i))->value);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, std::vector<int>({1, 3, 4, 5}));
  for (int k : {10, 30, 40, 50})
    EXPECT_NE(find(h, k), nullptr) << k;
  // Index 4 equals the record count, one past the last element, so nothing is returned.
  EXPECT_EQ(dv_hash_element(&h, 4), nullptr);

  dv_hash_free(&h);
  // Freeing the table releases the four remaining records, which with the one deleted earlier
  // makes five.
  EXPECT_EQ(g_freed.size(), 5u);
  EXPECT_EQ(dv_hash_search(&h, nullptr, 0), nullptr) << "a freed table finds nothing";
}

// Without a key function the key is read at an offset of the record.
TEST(XaHash, KeyAtOffset)
{
  struct Named {
    int id;
    char name[8];
  } a{1, "alpha"}, b{2, "beta"};
  dv_st_hash h;
  // Key bytes are the 8-byte name field at its offset; no free function, so the stack records are
  // never deleted.
  ASSERT_EQ(_hash_init(&h, 4, offsetof(Named, name), sizeof a.name, nullptr, nullptr, 0), 0);
  ASSERT_EQ(dv_hash_insert(&h, &a), 0);
  ASSERT_EQ(dv_hash_insert(&h, &b), 0);
  // The search compares all 8 bytes, so the key must carry the same zero padding that b's "beta"
  // got at initialisation.
  char key[8] = "beta";
  EXPECT_EQ(dv_hash_search(&h, reinterpret_cast<unsigned char *>(key), sizeof key), &b);
  dv_hash_free(&h);
}

// ---- the switch record and the open string ---------------------------------------------

TEST(XaSwitch, RecordNamesTheEntries)
{
  EXPECT_STREQ(xaosw.name, "DV Oracle XA RM");
  // The name must be zero-filled through the whole array, not just terminated.
  for (size_t i = strlen("DV Oracle XA RM"); i < sizeof xaosw.name; ++i)
    EXPECT_EQ(xaosw.name[i], '\0');
  EXPECT_EQ(xaosw.flags, 0);
  EXPECT_EQ(xaosw.version, 0);
  EXPECT_EQ(xaosw.xa_open_entry, dv_xa_open);
  EXPECT_EQ(xaosw.xa_close_entry, dv_xa_close);
  EXPECT_EQ(xaosw.xa_start_entry, dv_xa_start);
  EXPECT_EQ(xaosw.xa_end_entry, dv_xa_end);
  EXPECT_EQ(xaosw.xa_rollback_entry, dv_xa_rollback);
  EXPECT_EQ(xaosw.xa_prepare_entry, dv_xa_prepare);
  EXPECT_EQ(xaosw.xa_commit_entry, dv_xa_commit);
  EXPECT_EQ(xaosw.xa_recover_entry, dv_xa_recover);
  EXPECT_EQ(xaosw.xa_forget_entry, dv_xa_forget);
  EXPECT_EQ(xaosw.xa_complete_entry, dv_xa_complete);
}

TEST(XaSwitch, OpenStringParsing)
{
  struct Row {
    const char *name;
    std::string text;
    const char *user, *passwd, *db, *host;
    int sestm;
    int loose;
  } rows[] = {
      {"full", "ORACLE_XA+Acc=P/scott/tiger+SesTm=30+DB=Sales+SqlNet=h1:3306/db+Loose_Coupling=TRUE",
       "scott", "tiger", "Sales", "h1:3306/db", 30, 1},
      {"keys_any_case", "oracle_xa+acc=p/u/pw+SESTM=5+db=d+sqlnet=s+loose_coupling=true", "u",
       "pw", "d", "s", 5, 1},
      {"loose_false_and_unknown_keys",
       "Acc=P/u/pw+Loose_Coupling=false+NoLocal=true+LogDir=/tmp+MaxCur=5+Whatever=1", "u", "pw",
       "", "", 0, 0},
      {"bad_session_timeout_ignored", "Acc=P/u/pw+SesTm=12x", "u", "pw", "", "", 0, 0},
      {"parts_after_password_ignored", "Acc=P/u/pw/extra", "u", "pw", "", "", 0, 0},
      {"item_without_value", "Acc+DB=x", "", "", "x", "", 0, 0},
      {"empty", "", "", "", "", "", 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    DvXAInfo info;
    // Filling with 0x5a means a field the parser left unwritten would show as garbage, so every
    // row proves the parser sets each field, including empty strings and zeros.
    memset(&info, 0x5a, sizeof info);
    dvoci::xa::parse_open_string(r.text.c_str(), info);
    EXPECT_STREQ(info.user, r.user);
    EXPECT_STREQ(info.passwd, r.passwd);
    EXPECT_STREQ(info.xa_db, r.db);
    EXPECT_STREQ(info.host, r.host);
    EXPECT_EQ(info.sesTm, r.sestm);
    EXPECT_EQ(info.isTransLoose, r.loose);
  }
}

// Only the first 511 characters are read: an item that starts past them
// is not seen, one that straddles the limit is cut there; a field keeps
// at most 256 characters.
TEST(XaSwitch, OpenStringLimits)
{
  // "X=" plus 497 characters occupies indices 0 to 498; '+' is at 499, "DB=" at 500 to 502, so the
  // value starts at 503 and the 511-character limit (indices 0 to 510) keeps exactly 8 letters.
  std::string pad = "X=" + std::string(497, 'p');  // characters 0..498
  DvXAInfo info;
  dvoci::xa::parse_open_string((pad + "+DB=abcdefghij+SqlNet=late").c_str(), info);
  EXPECT_STREQ(info.xa_db, "abcdefgh") << "cut after the 511th character";
  EXPECT_STREQ(info.host, "");
  // The earlier result is not cleared; a 300-character value is cut to 256.
  dvoci::xa::parse_open_string(("DB=" + std::string(300, 'd')).c_str(), info);
  EXPECT_EQ(strlen(info.xa_db), 256u);
}

// ---- checks made before a resource manager is looked for ----------------------------------

TEST(XaSwitch, FlagAndArgumentChecks)
{
  // A zeroed XID with both lengths 1 passes the XID checks, so a call fails only on its flags or
  // on the missing resource manager.
  XID x;
  memset(&x, 0, sizeof x);
  x.gtrid_length = x.bqual_length = 1;
  // A well-formed open string, so the open rows fail on their flags alone.
  char info[] = "Acc=P/u/pw";
  // Every call runs while the array is built, in row order, before any expectation is checked; no
  // open here succeeds, so rmid 1 never has a resource manager and the rows that clear every check
  // end in XAER_PROTO.
  struct Row {
    const char *name;
    int rc, want;
  } rows[] = {
      {"open_null_string", dv_xa_open(nullptr, 1, TMNOFLAGS), XAER_INVAL},
      {"open_bad_flag", dv_xa_open(info, 1, TMJOIN), XAER_INVAL},
      {"open_async", dv_xa_open(info, 1, TMASYNC), XAER_ASYNC},
      {"close_bad_flag", dv_xa_close(info, 1, TMJOIN), XAER_INVAL},
      {"close_async", dv_xa_close(info, 1, TMASYNC), XAER_ASYNC},
      {"close_never_opened", dv_xa_close(info, 7, TMNOFLAGS), XA_OK},
      {"start_join_and_resume", dv_xa_start(&x, 1, TMJOIN | TMRESUME), XAER_INVAL},
      {"start_unknown_flag", dv_xa_start(&x, 1, TMSUCCESS), XAER_INVAL},
      {"start_nowait_async", dv_xa_start(&x, 1, TMNOWAIT | TMASYNC), XAER_INVAL},
      {"start_async", dv_xa_start(&x, 1, TMASYNC), XAER_ASYNC},
      {"start_null_xid", dv_xa_start(nullptr, 1, TMNOFLAGS), XAER_INVAL},
      {"start_without_rm", dv_xa_start(&x, 1, TMNOFLAGS), XAER_PROTO},
      {"end_no_flags", dv_xa_end(&x, 1, TMNOFLAGS), XAER_INVAL},
      {"end_fail_and_success", dv_xa_end(&x, 1, TMFAIL | TMSUCCESS), XAER_INVAL},
      {"end_unknown_flag", dv_xa_end(&x, 1, TMJOIN), XAER_INVAL},
      {"end_async", dv_xa_end(&x, 1, TMSUCCESS | TMASYNC), XAER_ASYNC},
      {"end_without_rm", dv_xa_end(&x, 1, TMSUCCESS), XAER_PROTO},
      {"rollback_flag", dv_xa_rollback(&x, 1, TMSUCCESS), XAER_INVAL},
      {"rollback_async", dv_xa_rollback(&x, 1, TMASYNC), XAER_ASYNC},
      {"prepare_flag", dv_xa_prepare(&x, 1, TMONEPHASE), XAER_INVAL},
      {"prepare_null_xid", dv_xa_prepare(nullptr, 1, TMNOFLAGS), XAER_INVAL},
      {"commit_flag", dv_xa_commit(&x, 1, TMSUCCESS), XAER_INVAL},
      {"commit_nowait_async", dv_xa_commit(&x, 1, TMNOWAIT | TMASYNC), XAER_INVAL},
      {"commit_async", dv_xa_commit(&x, 1, TMASYNC), XAER_ASYNC},
      {"commit_without_rm", dv_xa_commit(&x, 1, TMONEPHASE), XAER_PROTO},
      {"recover_flag", dv_xa_recover(&x, 1, 1, TMJOIN), XAER_INVAL},
      {"recover_negative_count", dv_xa_recover(&x, -1, 1, TMSTARTRSCAN), XAER_INVAL},
      {"recover_null_array", dv_xa_recover(nullptr, 2, 1, TMSTARTRSCAN), XAER_INVAL},
      {"recover_without_rm", dv_xa_recover(&x, 1, 1, TMSTARTRSCAN), XAER_PROTO},
      {"forget", dv_xa_forget(&x, 1, TMNOFLAGS), XAER_PROTO},
      {"forget_null", dv_xa_forget(nullptr, 0, 0), XAER_PROTO},
      {"complete", dv_xa_complete(nullptr, nullptr, 1, TMNOFLAGS), XAER_INVAL},
  };
  for (const Row &r : rows)
    EXPECT_EQ(r.rc, r.want) << r.name;
}

TEST(XaSwitch, AccessorArguments)
{
  // Starting from a non-null value lets the test see the call reset the output to null when it
  // refuses.
  OCIEnv *env = reinterpret_cast<OCIEnv *>(1);
  EXPECT_EQ(SQLEnvGet(&env, &env), -1) << "a context argument is not taken";
  EXPECT_EQ(env, nullptr);
  OCISvcCtx *svc = reinterpret_cast<OCISvcCtx *>(1);
  text name[] = "db";
  // A non-null first argument is refused even with a valid name and length.
  EXPECT_EQ(SQLSvcCtxGet(name, name, 2, &svc), -1);
  EXPECT_EQ(svc, nullptr);
  svc = reinterpret_cast<OCISvcCtx *>(1);
  EXPECT_EQ(SQLSvcCtxGet(nullptr, name, -5, &svc), -1) << "a negative length is refused";
  EXPECT_EQ(svc, nullptr);
  // With a null context and a valid name the call succeeds, but with no resource manager opened
  // the output stays null.
  EXPECT_EQ(SQLSvcCtxGet(nullptr, name, 2, &svc), 0) << "no resource manager: none found";
  EXPECT_EQ(svc, nullptr);
  // The lookup by name alone finds nothing for the same reason.
  EXPECT_EQ(xaoSvcCtx(name), nullptr);
}

}  // namespace
