// The connection engine under libdvclnt, used directly as a benchmark
// baseline: loaded at run time with its own symbols kept apart from
// libdvclnt's (which carries the same API names), so both can run in one
// process on the same server.  Plain types only, so that this header can
// sit beside libdvclnt's mysql.h.
#ifndef BENCH_ENGINE_SIDE_H
#define BENCH_ENGINE_SIDE_H

#include <string>
#include <vector>

namespace engine_side {

// Loads the engine; "" on success, else why not.
std::string load();

class Conn
{
public:
  Conn(const std::string &host, const std::string &user, const std::string &password,
       const std::string &db, unsigned int port);
  ~Conn();
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  const std::string &why() const { return why_; }

  // One query read whole as text rows off the connection
  // (mysql_use_result / mysql_fetch_row); each row's values go into an int
  // and two text buffers.  Returns the rows read, -1 on failure (why()).
  long long text_rows(const std::string &query, long long *checksum);
  // One prepared query read whole off the connection (no stored result)
  // with result buffers bound: an int and two texts.  Returns the rows
  // read, -1 on failure.
  long long bound_rows(const std::string &query, long long *checksum);

  // As bound_rows, with one result buffer per column of the given kinds
  // (Int64: a long long, Text: 32 bytes, Double: a double, Time: the
  // engine's time record).
  enum class Col { Int64, Text, Double, Time };
  long long bound_rows(const std::string &query, const std::vector<Col> &cols,
                       long long *checksum);

  // One text statement, its result (if any) read and freed.  false on
  // failure (why()).
  bool query(const std::string &q);
  // One execution of a statement prepared once (per query text) with one
  // integer parameter, every result of it read and freed.  false on
  // failure (why()).
  bool exec_int(const std::string &query, int value);
  // The same with a second parameter sent as NULL (an OUT argument); the
  // OUT values are read and freed.
  bool exec_int_out(const std::string &query, int value);

private:
  // The statement of query, prepared once; NULL on failure (why()).
  void *prepared(const std::string &query);

  void *m_ = nullptr;
  void *stmt_ = nullptr;
  std::string stmt_query_;
  std::string why_;
};

}  // namespace engine_side

#endif
