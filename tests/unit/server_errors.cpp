// The numbers the client library reports for the server's refusals of a
// value its column cannot hold, and for a text that is no number where a
// number is needed: only those become Oracle's numbers.
#include <gtest/gtest.h>

#include "backend/dvb_server_errors.h"

namespace {

TEST(ServerErrors, ColumnRefusalsTakeOraclesNumbers)
{
  const struct {
    unsigned int code;
    const char *text;
    unsigned int reported;
  } cases[] = {
      {1406, "Data too long for column 'v' at row 1", 12899},
      {1264, "Out of range value for column 'n' at row 1", 1438},
      {1292, "Incorrect datetime value: '1960-01-01 00:00:00' for column `db`.`t`.`ts` at row 1",
       1841},
      {1292, "Incorrect date value: '2024-02-30' for column `db`.`t`.`d` at row 2", 1841},
      {1292, "Truncated incorrect DECIMAL value: 'abc'", 1722},
      {1292, "Truncated incorrect DOUBLE value: 'x1'", 1722},
      {1292, "Incorrect datetime value: '2024-13-01'", 1292},  // no column: an expression
      {1292, nullptr, 1292},
      {1062, "Duplicate entry '1' for key 'PRIMARY'", 1062},
      {1366, "Incorrect decimal value: 'abc' for column `db`.`t`.`n` at row 1", 1722},
      {1366, "Incorrect double value: 'abc' for column `db`.`t`.`d` at row 1", 1722},
      {1366, "Incorrect integer value: 'x' for column `db`.`t`.`i` at row 1", 1722},
      {1366, "Incorrect string value: '\\xF0\\x9F' for column `db`.`t`.`s` at row 1", 1366},
      {1292, "Truncated incorrect datetime value: 'x'", 1292},
      {1265, "Data truncated for column 'n' at row 1", 1722},
      {1365, "Division by 0", 1476},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no text)");
    EXPECT_EQ(dvb_bridge::oracle_error_number(c.code, c.text), c.reported);
  }
}

}  // namespace
