// Complex values: pointer form to wire form (flatten) and back (relocate).
// See dvclnt_complex.h.
#include "dvclnt_complex.h"
#include "dvclnt_stmt_internal.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace dvclnt {
namespace complex {
namespace {

// Field offsets of the records (the layouts are pinned in
// dvclnt_stmt_values.cpp).
const size_t kHeader = sizeof(st_mysql_complex_bind_header);
const size_t kBuffer = offsetof(st_mysql_complex_bind_header, buffer);
const size_t kIsNull = offsetof(st_mysql_complex_bind_header, is_null);
const size_t kStrLength = offsetof(st_mysql_complex_bind_string, length);
const size_t kTypeName = offsetof(st_mysql_complex_bind_object, type_name);
const size_t kOwnerName = offsetof(st_mysql_complex_bind_object, owner_name);
const size_t kObjLength = offsetof(st_mysql_complex_bind_object, length);
// Both walkers read and write these fields as raw bytes at these offsets, so a field has the same
// place in pointer form and in wire form; kTzName and kTzAbbr are offsets inside an ORACLE_TIME
// value, not inside a record.
const size_t kTzName = offsetof(ORACLE_TIME, tz_name);
const size_t kTzAbbr = offsetof(ORACLE_TIME, tz_abbr);

// kMaxDepth bounds the recursion of both emit and visit; kMaxName and kMaxWire are checked only
// when flattening, so a name may hold at most 1023 bytes.
const int kMaxDepth = 64;
const size_t kMaxName = 1024;
const size_t kMaxWire = size_t(1) << 30;

// An Object's length counts the bytes of its attribute records, while an Array's or PlTable's
// counts its element records; String and Fixed records point at a plain value.
enum class RecKind { Object, Array, PlTable, String, Fixed };

// A type outside the three complex ones is classed by its record size: one as large as the string
// record is a String, any other is Fixed.
RecKind kind_of(int type)
{
  switch (type) {
  case MYSQL_TYPE_OBJECT:
    return RecKind::Object;
  case MYSQL_TYPE_ARRAY:
    return RecKind::Array;
  case MYSQL_TYPE_PLARRAY:
    return RecKind::PlTable;
  default:
    return convert_type_to_complex(static_cast<enum_field_types>(type)) ==
                   sizeof(st_mysql_complex_bind_string)
               ? RecKind::String
               : RecKind::Fixed;
  }
}

// Both walkers step from one record to the next by this size, so records of mixed types can sit
// side by side.
size_t record_size(int type)
{
  return convert_type_to_complex(static_cast<enum_field_types>(type));
}

// These types are the ones whose ORACLE_TIME value carries zone-name pointers, which must be moved
// along with the value.
bool is_timestamp(int type)
{
  return type == MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE ||
         type == MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE ||
         type == MYSQL_TYPE_DV_TIMESTAMP_NANO;
}

// Unaligned reads and writes of record fields.
int rd_type(const unsigned char *p)
{
  int t;
  memcpy(&t, p, sizeof t);
  return t;
}
uint64_t rd_u64(const unsigned char *p)
{
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
void wr_u64(unsigned char *p, uint64_t v) { memcpy(p, &v, sizeof v); }
const unsigned char *rd_ptr(const unsigned char *p)
{
  const unsigned char *v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Buffer, length and name fields are moved as 8-byte integers by rd_u64 and wr_u64 and as unsigned
// long or pointers elsewhere; this keeps all these views the same width.
static_assert(sizeof(void *) == 8 && sizeof(unsigned long) == 8, "8-byte pointer fields");

// A walker that stops at the first fault and keeps its text.
struct Walker {
  // Holds the text of the first fault only, because every caller returns at once when fail gives
  // false.
  std::string err;

  // Always returns false so a check can end with return fail(...); text beyond 255 bytes is cut
  // off by vsnprintf.
  bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    err = buf;
    return false;
  }
};

// ---- flatten ----------------------------------------------------------------------

class Flattener : public Walker
{
public:
  // recs holds every record, top record first, and data holds the values and names. The wire form
  // is recs followed by data.
  std::string recs, data;

  // Writes the record src at recs[dst] (already reserved) and everything
  // below it.
  bool emit(const unsigned char *src, size_t dst, int depth)
  {
    // Depth counts nested objects and collections, so a value cycling back on itself ends here
    // instead of recursing without end.
    if (depth > kMaxDepth)
      return fail("records nest deeper than %d levels", kMaxDepth);
    const int type = rd_type(src);
    const size_t size = record_size(type);
    unsigned char *d = reinterpret_cast<unsigned char *>(&recs[dst]);
    // The record is copied whole, then its buffer field is cleared: a pointer must not travel, and
    // the field is filled later by a fixup or, for object and collection records, by the block
    // offset.
    memcpy(d, src, size);
    wr_u64(d + kBuffer, 0);
    const bool null = src[kIsNull] != 0;
    const unsigned char *value = rd_ptr(src + kBuffer);
    switch (kind_of(type)) {
    case RecKind::Object:
    case RecKind::Array:
    case RecKind::PlTable:
      return emit_named(src, dst, type, null, value, depth);
    case RecKind::String: {
      unsigned long n;
      memcpy(&n, src + kStrLength, sizeof n);
      // A NULL string also has its length cleared, so the receiver never sees a length without a
      // value.
      if (null) {
        wr_u64(d + kStrLength, 0);
        return true;
      }
      // A non-NULL empty string keeps buffer 0, which relocate turns back into a null pointer.
      if (n == 0)
        return true;
      if (value == nullptr)
        return fail("a value of type %d has length %lu and no buffer", type, n);
      // The check is split so the subtraction cannot wrap: the first half already ensures
      // recs.size() + data.size() is no more than kMaxWire.
      if (recs.size() + data.size() > kMaxWire || n > kMaxWire - recs.size() - data.size())
        return fail("the value is too large to send");
      // The offset recorded is relative to data; finish adds the size of recs once all records are
      // placed.
      fixups.push_back(Fix{dst + kBuffer, false, data.size()});
      data.append(reinterpret_cast<const char *>(value), n);
      return true;
    }
    case RecKind::Fixed: {
      long n = fixed_value_size(type);
      if (n < 0)
        return fail("a value of type %d cannot be sent inside an object or collection", type);
      if (null || n == 0)
        return true;
      if (value == nullptr)
        return fail("a value of type %d has no buffer", type);
      // Fixed values start on an 8-byte boundary so that relocate hands back aligned numbers and
      // time structs.
      align_data();
      size_t at = data.size();
      fixups.push_back(Fix{dst + kBuffer, false, at});
      data.append(reinterpret_cast<const char *>(value), static_cast<size_t>(n));
      if (is_timestamp(type)) {
        // Its zone texts travel as values of their own.
        for (size_t f : {kTzName, kTzAbbr}) {
          // The copied ORACLE_TIME still holds the caller's pointer; it is read, cleared, and
          // replaced by a fixup to a copy of the name in data.
          const unsigned char *name = rd_ptr(reinterpret_cast<unsigned char *>(&data[at + f]));
          wr_u64(reinterpret_cast<unsigned char *>(&data[at + f]), 0);
          if (name && !put_name(name, at + f, true))
            return false;
        }
      }
      return true;
    }
    }
    return true;
  }

  // The whole value: offsets of values made absolute.
  bool finish(std::string &out)
  {
    // For example, with 96 bytes of records and a string at data offset 8, the field receives 104,
    // its place in recs followed by data.
    const uint64_t shift = recs.size();
    for (const Fix &f : fixups) {
      unsigned char *p = reinterpret_cast<unsigned char *>(f.in_data ? &data[f.at] : &recs[f.at]);
      wr_u64(p, shift + f.target);
    }
    out.swap(recs);
    out += data;
    return true;
  }

private:
  // A field (in recs, or in data) that receives the offset of a value.
  struct Fix {
    size_t at;
    bool in_data;
    size_t target;  // offset in data
  };
  std::vector<Fix> fixups;
  // Counts records emitted so far, the top one included.
  size_t records = 1;

  // Pads with zero bytes to the next multiple of 8: a size of 13 becomes 16, a size of 16 stays.
  void align_data() { data.resize((data.size() + 7) & ~size_t(7), '\0'); }

  bool put_name(const unsigned char *name, size_t field, bool in_data)
  {
    const char *s = reinterpret_cast<const char *>(name);
    // strnlen stops at kMaxName, so a name without NUL within that many bytes is refused instead
    // of read further.
    size_t n = strnlen(s, kMaxName);
    if (n == kMaxName)
      return fail("a type or zone name is longer than %zu bytes", kMaxName - 1);
    fixups.push_back(Fix{field, in_data, data.size()});
    data.append(s, n);
    data.push_back('\0');
    return true;
  }

  bool emit_named(const unsigned char *src, size_t dst, int type, bool null,
                  const unsigned char *first, int depth)
  {
    // Only used to word the error texts below.
    const char *what = type == MYSQL_TYPE_OBJECT  ? "an object"
                       : type == MYSQL_TYPE_ARRAY ? "a collection"
                                                  : "a PL/SQL table";
    // Type and owner names go to data even for a NULL record, so the receiver still learns the
    // declared type.
    for (size_t f : {kTypeName, kOwnerName}) {
      const unsigned char *name = rd_ptr(src + f);
      wr_u64(reinterpret_cast<unsigned char *>(&recs[dst + f]), 0);
      if (name && !put_name(name, dst + f, false))
        return false;
    }
    // A NULL object or collection sends no records below it; its buffer field stays 0 and its
    // length is cleared.
    if (null) {
      wr_u64(reinterpret_cast<unsigned char *>(&recs[dst + kObjLength]), 0);
      return true;
    }
    unsigned long length;
    memcpy(&length, src + kObjLength, sizeof length);
    if (length > 0 && first == nullptr)
      return fail("%s record has length %lu and no buffer", what, length);
    // The records below, in order.
    std::vector<const unsigned char *> kids;
    size_t bytes = 0;
    const unsigned char *cur = first;
    // The first pass only measures: it finds each child's type and size, checks limits and keeps
    // its address, so the children's block can be reserved in one piece.
    for (unsigned long done = 0; done < length;) {
      unsigned long left = length - done;
      if (type == MYSQL_TYPE_OBJECT && left < kHeader)
        return fail("the attribute records of an object do not end at its length %lu", length);
      int t = rd_type(cur);
      size_t sz = record_size(t);
      if (type == MYSQL_TYPE_OBJECT && sz > left)
        return fail("the attribute records of an object do not end at its length %lu", length);
      if (kind_of(t) == RecKind::Fixed && fixed_value_size(t) < 0)
        return fail("a value of type %d cannot be sent inside an object or collection", t);
      // Each record takes at least kHeader bytes, so more than kMaxWire / kHeader records could
      // not fit anyway.
      if (++records > (kMaxWire / kHeader) || recs.size() + bytes + sz > kMaxWire)
        return fail("the value is too large to send");
      kids.push_back(cur);
      cur += sz;
      bytes += sz;
      done += type == MYSQL_TYPE_OBJECT ? sz : 1;
    }
    // The children's records follow one another in a block at the end of recs; since recs opens
    // the wire form, the block offset is already absolute and needs no fixup.
    const size_t block = recs.size();
    recs.append(bytes, '\0');
    if (!kids.empty())
      wr_u64(reinterpret_cast<unsigned char *>(&recs[dst + kBuffer]), block);
    size_t at = block;
    // Children are emitted by index, not by pointer, because each may append its own block to recs
    // and move its storage.
    for (const unsigned char *k : kids) {
      if (!emit(k, at, depth + 1))
        return false;
      at += record_size(rd_type(k));
    }
    return true;
  }
};

// ---- relocate ---------------------------------------------------------------------

class Relocator : public Walker
{
public:
  // starts has one flag for each byte of the value, marking the offsets where a record was
  // visited.
  Relocator(unsigned char *b, size_t n) : base(b), len(n), starts(n, false) {}

  bool run()
  {
    // Only an object or collection may be the top record; offset 0 is taken by it, which is why an
    // offset of 0 can mean NULL.
    if (!in(0, kHeader))
      return fail("the value is shorter than a record");
    switch (rd_type(base)) {
    case MYSQL_TYPE_OBJECT:
    case MYSQL_TYPE_ARRAY:
    case MYSQL_TYPE_PLARRAY:
      break;
    default:
      return fail("the value does not begin with an object or collection record (type %d)",
                  rd_type(base));
    }
    size_t size;
    if (!visit(0, 0, &size))
      return false;
    // Records (and rewritten values) must not overlap each other, nor the
    // values that are read as they are.
    std::sort(regions.begin(), regions.end());
    for (size_t i = 1; i < regions.size(); ++i)
      if (regions[i].first < regions[i - 1].second)
        return fail("the record at %zu overlaps the one at %zu", regions[i].first,
                    regions[i - 1].first);
    // upper_bound finds the first record starting after the value's start; the value hits it if
    // that record starts before the value ends, or if the record before it ends after the value
    // starts. Values may overlap each other, and empty ones are not checked.
    for (const auto &s : spans) {
      auto it = std::upper_bound(regions.begin(), regions.end(),
                                 std::make_pair(s.first, static_cast<size_t>(-1)));
      bool hit = (it != regions.end() && it->first < s.second) ||
                 (it != regions.begin() && std::prev(it)->second > s.first);
      if (hit && s.second > s.first)
        return fail("the value at %zu overlaps a record", s.first);
    }
    // Pointers are written only after every check has passed, so a relocate that fails leaves the
    // buffer as it was.
    for (const auto &f : fixes) {
      void *p = f.second ? base + f.second : nullptr;
      memcpy(base + f.first, &p, sizeof p);
    }
    return true;
  }

private:
  unsigned char *base;
  size_t len;
  std::vector<bool> starts;                        // records reached
  std::vector<std::pair<size_t, size_t>> regions;  // [from, to) rewritten
  std::vector<std::pair<size_t, size_t>> spans;    // [from, to) values
  std::vector<std::pair<size_t, size_t>> fixes;    // field, target (0: NULL)

  // Written as n <= len - at so that at + n cannot wrap.
  bool in(uint64_t at, uint64_t n) const { return at <= len && n <= len - at; }

  // A NUL-terminated name at offset off; the field at field points at it.
  bool name(size_t field, size_t at)
  {
    uint64_t off = rd_u64(base + field);
    if (off == 0) {
      fixes.emplace_back(field, 0);
      return true;
    }
    // The span includes the NUL, so no record may overwrite the terminator either.
    const void *nul = off < len ? memchr(base + off, 0, len - off) : nullptr;
    if (nul == nullptr)
      return fail("a name of the record at %zu does not end inside the value", at);
    spans.emplace_back(off, static_cast<const unsigned char *>(nul) - base + 1);
    fixes.emplace_back(field, off);
    return true;
  }

  bool visit(size_t at, int depth, size_t *size_out)
  {
    if (depth > kMaxDepth)
      return fail("records nest deeper than %d levels", kMaxDepth);
    if (!in(at, kHeader))
      return fail("a record at %zu lies outside the value", at);
    // A record reached a second time, through a cycle or by two parents, is refused, so each
    // record is rewritten only once.
    if (starts[at])
      return fail("the record at %zu is reached twice", at);
    starts[at] = true;
    const int type = rd_type(base + at);
    const size_t size = record_size(type);
    if (!in(at, size))
      return fail("the record at %zu lies outside the value", at);
    regions.emplace_back(at, at + size);
    *size_out = size;
    const bool null = base[at + kIsNull] != 0;
    const uint64_t off = rd_u64(base + at + kBuffer);
    switch (kind_of(type)) {
    case RecKind::Object:
    case RecKind::Array:
    case RecKind::PlTable: {
      if (!name(at + kTypeName, at) || !name(at + kOwnerName, at))
        return false;
      if (null) {
        fixes.emplace_back(at + kBuffer, 0);
        return true;
      }
      const uint64_t length = rd_u64(base + at + kObjLength);
      if (length > 0 && off == 0)
        return fail("the record at %zu has length %llu and no buffer", at,
                    static_cast<unsigned long long>(length));
      if (type == MYSQL_TYPE_OBJECT) {
        if (!in(off, length))
          return fail("the attribute records of the object at %zu lie outside the value", at);
        // Before each attribute's type is read, at least kHeader bytes must remain, and the
        // attribute's record must end within the object's length.
        for (uint64_t done = 0; done < length;) {
          size_t sz;
          if (length - done < kHeader ||
              record_size(rd_type(base + off + done)) > length - done)
            return fail("the attribute records of the object at %zu do not end at its length",
                        at);
          if (!visit(static_cast<size_t>(off + done), depth + 1, &sz))
            return false;
          done += sz;
        }
      } else {
        // Bounds the loop count before visiting: each element needs at least kHeader bytes, so a
        // larger count cannot fit in the value.
        if (length > len / kHeader)
          return fail("the collection at %zu counts more elements than the value holds", at);
        uint64_t cur = off;
        for (uint64_t i = 0; i < length; ++i) {
          size_t sz;
          if (!visit(static_cast<size_t>(cur), depth + 1, &sz))
            return false;
          cur += sz;
        }
      }
      // An empty collection gets a null buffer even if an offset was sent.
      fixes.emplace_back(at + kBuffer, length ? off : 0);
      return true;
    }
    case RecKind::String: {
      const uint64_t n = rd_u64(base + at + kStrLength);
      // A string that is NULL, or has neither offset nor length, gets a null pointer; any other
      // string must lie inside the value.
      if (null || (off == 0 && n == 0)) {
        fixes.emplace_back(at + kBuffer, 0);
        return true;
      }
      if (off == 0)
        return fail("the record at %zu has length %llu and no value", at,
                    static_cast<unsigned long long>(n));
      if (!in(off, n))
        return fail("the value of the record at %zu (length %llu) runs past the end", at,
                    static_cast<unsigned long long>(n));
      spans.emplace_back(off, off + n);
      fixes.emplace_back(at + kBuffer, off);
      return true;
    }
    case RecKind::Fixed: {
      const long n = fixed_value_size(type);
      if (n < 0)
        return fail("the record at %zu has type %d, which has no known value", at, type);
      if (null || n == 0) {
        fixes.emplace_back(at + kBuffer, 0);
        return true;
      }
      if (off == 0)
        return fail("the record at %zu has no value", at);
      if (!in(off, static_cast<uint64_t>(n)))
        return fail("the value of the record at %zu runs past the end", at);
      if (is_timestamp(type)) {
        // Its zone-name fields are rewritten too.
        regions.emplace_back(off, off + n);
        if (!name(off + kTzName, at) || !name(off + kTzAbbr, at))
          return false;
      } else {
        spans.emplace_back(off, off + n);
      }
      fixes.emplace_back(at + kBuffer, off);
      return true;
    }
    }
    return true;
  }
};

}  // namespace

// Integer types take the width int_width gives; others are listed here. -1 marks a type that
// cannot be nested, and MYSQL_TYPE_NULL has no value bytes.
long fixed_value_size(int type)
{
  if (unsigned int width = int_width(type))
    return width;
  switch (type) {
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_CURSOR:
    return 4;
  case MYSQL_TYPE_DOUBLE:
    return 8;
  case MYSQL_TYPE_TIMESTAMP:
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_TIME:
  case MYSQL_TYPE_DATETIME:
  case MYSQL_TYPE_NEWDATE:
    return sizeof(MYSQL_TIME);
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO:
    return sizeof(ORACLE_TIME);
  case MYSQL_TYPE_DV_INTERVAL_YM:
  case MYSQL_TYPE_DV_INTERVAL_DS:
    return sizeof(ORACLE_INTERVAL);
  case MYSQL_TYPE_NULL:
    return 0;
  default:
    return -1;
  }
}

// The top record's room is reserved in recs before emit, since emit writes each record into a
// place its parent reserved.
bool flatten(const void *top, std::string &out, std::string &err)
{
  const unsigned char *src = static_cast<const unsigned char *>(top);
  if (src == nullptr) {
    err = "the parameter has no record";
    return false;
  }
  Flattener f;
  f.recs.assign(record_size(rd_type(src)), '\0');
  if (!f.emit(src, 0, 0)) {
    err = f.err;
    return false;
  }
  return f.finish(out);
}

// Converts in place the offsets of a received wire value back into pointers into the same buffer;
// on failure err holds the first fault found.
bool relocate(void *buf, unsigned long length, std::string &err)
{
  if (buf == nullptr) {
    err = "no value";
    return false;
  }
  Relocator r(static_cast<unsigned char *>(buf), length);
  if (!r.run()) {
    err = r.err;
    return false;
  }
  return true;
}

}  // namespace complex
}  // namespace dvclnt
