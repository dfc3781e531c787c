// The server's comment and quoting rules, shared by every scanner of
// statement texts in libdvclnt and its engine.  Depends on nothing but the
// C library.
#ifndef DVCLNT_SQL_COMMENT_H
#define DVCLNT_SQL_COMMENT_H

#include <ctype.h>
#include <stddef.h>

namespace dvclnt {

// skip_comment()
//   Whether a comment begins at q[i] ("--" or "#" to the end of the line,
//   or "/* ... */").  Every "--" opens a comment, as the Oracle-compatible
//   server reads it (this server needs a blank after it: texts sent to it
//   get one, comments_for_server()).  When one does, *next is the index
//   past it (n for a block comment that does not end) and *closed tells
//   whether it ended.
inline bool skip_comment(const char *q, size_t n, size_t i, size_t *next, bool *closed)
{
  const char c = q[i];
  if ((c == '-' && i + 1 < n && q[i + 1] == '-') || c == '#') {
    while (i < n && q[i] != '\n')
      ++i;
    *next = i;
    *closed = true;
    return true;
  }
  if (c == '/' && i + 1 < n && q[i + 1] == '*') {
    for (size_t j = i + 2; j + 1 < n; ++j)
      if (q[j] == '*' && q[j + 1] == '/') {
        *next = j + 2;
        *closed = true;
        return true;
      }
    *next = n;
    *closed = false;
    return true;
  }
  return false;
}

// skip_blanks()
//   The index of the first character at or after i that is neither a blank
//   nor inside a comment (n when the text ends first).
inline size_t skip_blanks(const char *q, size_t n, size_t i)
{
  bool closed;
  while (i < n) {
    if (isspace(static_cast<unsigned char>(q[i])))
      ++i;
    else if (!skip_comment(q, n, i, &i, &closed))
      break;
  }
  return i;
}

// skip_quoted()
//   Whether quoted text begins at q[i]: a string ('...') or a quoted name
//   ("..." or `...`).  When one does, *next is the index past its closing
//   quote (n when it does not end) and *closed tells whether it ended.  A
//   quote doubled inside stands for itself; every other character, a
//   backslash included, is itself (an Oracle-compatible session has no
//   escape character: NO_BACKSLASH_ESCAPES, dvclnt_conn.cpp).
inline bool skip_quoted(const char *q, size_t n, size_t i, size_t *next, bool *closed)
{
  const char c = q[i];
  if (c != '\'' && c != '"' && c != '`')
    return false;
  for (++i; i < n; ++i) {
    if (q[i] != c)
      continue;
    if (i + 1 < n && q[i + 1] == c) {
      ++i;
      continue;
    }
    *next = i + 1;
    *closed = true;
    return true;
  }
  *next = n;
  *closed = false;
  return true;
}

}  // namespace dvclnt

#endif
