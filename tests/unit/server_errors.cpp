// The numbers the client library reports for the server's refusals of a
// value its column cannot hold, and for a text that is no number where a
// number is needed: only those become Oracle's numbers.
#include <string>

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

// A value refused by a variable of a block or routine (reported at row 0,
// or without a table) is 06502 with the PL/SQL text; a column keeps its
// number and the server's text.
TEST(ServerErrors, VariableRefusalsAre06502)
{
  const struct {
    unsigned int code;
    const char *text;
    unsigned int reported;
    const char *reason;  // the text's end; NULL: the server's text as it is
  } cases[] = {
      {1406, "Data too long for column 'v' at row 0", 6502, "character string buffer too small"},
      {1264, "Out of range value for column 'v' at row 0", 6502, "number precision too large"},
      {1366, "Incorrect decimal value: 'abc' for column ``.``.`v` at row 0", 6502,
       "character to number conversion error"},
      {1366, "Incorrect integer value: 'x1' for column ``.``.`v` at row 1", 6502,
       "character to number conversion error"},
      {1366, "Incorrect string value: '\\xF0' for column ``.``.`v` at row 0", 1366, nullptr},
      {1406, "Data too long for column 'v' at row 10", 12899, nullptr},
      {1264, "Out of range value for column 'n' at row 20", 1438, nullptr},
      {1292, "Incorrect datetime value: '1960-01-01' for column ``.``.`d` at row 0", 1841, nullptr},
      {1062, "Duplicate entry '0' for key 'PRIMARY' at row 0", 1062, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dvb_bridge::oracle_error_number(c.code, c.text), c.reported);
    const std::string text = dvb_bridge::oracle_error_text(c.code, c.text);
    if (c.reason == nullptr) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(text, std::string("PL/SQL: numeric or value error: ") + c.reason);
    }
  }
}

}  // namespace
