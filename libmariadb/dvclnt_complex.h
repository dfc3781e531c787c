// Complex values (objects, collections, PL/SQL tables) on the wire.
//
// In the caller's memory a complex value is a tree of records
// (st_mysql_complex_bind_* of mysql.h) joined by pointers: the pointer form.
// On the wire it is one byte string, the wire form: the records laid out
// one after another, the top record first, every pointer field
// (header.buffer, type_name, owner_name, and the zone texts of an
// ORACLE_TIME value) holding a byte offset from the start of the string
// (0 for NULL), followed by the bytes those offsets name (values and
// NUL-terminated names).  The records that a record's buffer names lie
// together: an object's attribute records fill exactly `length` bytes, a
// collection's or PL/SQL table's element records are `length` records.
//
// Value sizes of records whose size is that of the plain header (the value
// has no length field): 1/2/4/8-byte integers (YEAR 2, INT24 4), float 4,
// double 8, the date-time types a MYSQL_TIME, the timestamps 200-202 an
// ORACLE_TIME, the intervals 204/205 an ORACLE_INTERVAL, a cursor 4,
// MYSQL_TYPE_NULL nothing.  Other types carried in a plain header are not
// walked: flatten refuses them, relocate finds the value malformed.
#ifndef DVCLNT_COMPLEX_H
#define DVCLNT_COMPLEX_H

#include <string>

#include "mysql.h"

namespace dvclnt {
namespace complex {

// Size of the value that a plain-header record of this type points at, or
// -1 when the type has none that can be walked.
long fixed_value_size(int type);

// flatten()
//   The wire form of the tree whose top record is at top (in the caller's
//   memory).  Reads every record by its buffer_type's size and every value
//   by its length or fixed size, nothing further.  Returns true with out
//   filled, or false with err saying what could not be walked (an unknown
//   record type, attribute records that do not end at the object's length,
//   a value without a buffer, a tree too deep or too large).
bool flatten(const void *top, std::string &out, std::string &err);

// relocate()
//   Turns the wire form held in buf (length bytes: the whole value) into
//   the pointer form in place: every offset becomes a pointer into buf.
//   Every offset and length is checked to lie inside the value, every name
//   to end with a NUL inside it, every record to be reached once and to
//   overlap no other record or value, before anything is written.  Returns
//   true, or false with err naming the fault (buf untouched).
bool relocate(void *buf, unsigned long length, std::string &err);

}  // namespace complex
}  // namespace dvclnt

#endif
