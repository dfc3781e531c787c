// Recovery of prepared branches whose XIDs do not fit the XID record: the
// test server limits gtrid and bqual to 64 bytes, so the scripted server
// lists longer ones.  They are left out; every other branch is filled in
// order, and nothing is written past the caller's array.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"
#include "xa.h"

using dvdouble::ScriptedServer;

TEST(XaRecoverDouble, BranchesTooLongForAnXidAreLeftOut)
{
  ScriptedServer srv;
  const std::string long64(64, 'g'), long65(65, 'h');
  srv.on("XA RECOVER")
      .columns({{"formatID", MYSQL_TYPE_LONG},
                {"gtrid_length", MYSQL_TYPE_LONG},
                {"bqual_length", MYSQL_TYPE_LONG},
                {"data", MYSQL_TYPE_VAR_STRING, 0, 0, 0, 63}})
      .rows({{7, 3, 1, "abcX"},
             {8, 65, 1, long65 + "b"},
             {9, 2, 65, "gg" + long65},
             {10, 64, 64, long64 + long64}});
  std::string open = "Acc=P/u/p+SqlNet=" + srv.host() + ":1521/svc";
  ASSERT_EQ(xaosw.xa_open_entry(&open[0], 1, TMNOFLAGS), XA_OK);

  std::vector<XID> xids(3);
  memset(xids.data(), 0x33, xids.size() * sizeof(XID));
  ASSERT_EQ(xaosw.xa_recover_entry(xids.data(), 2, 1, TMSTARTRSCAN | TMENDRSCAN), 2);
  EXPECT_EQ(xids[0].formatID, 7);
  EXPECT_EQ(xids[0].gtrid_length, 3);
  EXPECT_EQ(xids[0].bqual_length, 1);
  EXPECT_EQ(std::string(xids[0].data, 4), "abcX");
  EXPECT_EQ(xids[1].formatID, 10);
  EXPECT_EQ(xids[1].gtrid_length, 64);
  EXPECT_EQ(xids[1].bqual_length, 64);
  EXPECT_EQ(std::string(xids[1].data, 128), long64 + long64);
  EXPECT_EQ(xids[2].formatID, 0x3333333333333333L) << "nothing past count";
  EXPECT_EQ(srv.calls("query XA"), (dvdouble::Calls{"query XA RECOVER"}));
  EXPECT_EQ(xaosw.xa_close_entry(nullptr, 1, TMNOFLAGS), XA_OK);
}
