// Texts that cross the API in a UTF-16 environment.
//
// An environment made with mode OCI_UTF16, or by OCIEnvNlsCreate with
// character set id OCI_UTF16ID, takes and gives every OraText of every call
// in UTF-16 (platform byte order, one utext a unit, surrogate pairs outside
// the BMP), each length counting bytes.  Inside, the library keeps working
// in UTF-8, as the connection speaks it: this module converts at the edge.
//
//   - TextIn reads an argument: in a UTF-16 environment it converts the
//     text into a UTF-8 copy of its own (refusing an odd byte count or an
//     unpaired surrogate); in any other environment it hands the caller's
//     bytes on in place, with nothing copied.
//   - text_out() writes a result into the caller's buffer, converted when
//     the environment is a UTF-16 one, cut on a character boundary.
//   - kept_text() converts a text the library hands out by pointer
//     (OCIAttrGet of a name) and keeps the copy on the record that owns the
//     text, freed with it.
//
// The conversions themselves (utf16::*) are shared with the character data
// of binds, defines and LOBs (oci_utf16_data).
#ifndef OCI_UTF16_H
#define OCI_UTF16_H

#include <stddef.h>

#include <string>

#include "oci.h"
#include "core/oci_handle.h"

namespace dvoci {

// Whether the API texts of this environment are UTF-16.
inline bool utf16_env(const OCIEnv *env) noexcept { return env != nullptr && env->utf16 != 0; }

// The same for the environment of a live handle or descriptor.
inline bool utf16_of(const void *h) noexcept
{
  return h != nullptr && utf16_env(static_cast<const OCIHandle *>(h)->p_env);
}

// The same for an error handle the call has not checked yet: false for
// NULL or for anything that is not a live error handle.
inline bool utf16_of_err(const OCIError *err) noexcept
{
  return handle_is(err, OCI_HTYPE_ERROR) && utf16_of(err);
}

namespace utf16 {

// The halves of a surrogate pair: a high (first) unit D800-DBFF, a low
// (second) unit DC00-DFFF.
inline bool is_high(unsigned u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low(unsigned u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// Characters of a UTF-16 text of `units` units (any alignment, machine
// order) whose pairs are whole: every unit but a low half counts one.
size_t chars_of(const void *p, size_t units) noexcept;

// to_utf8()
//   Appends the UTF-16 text src (nbytes bytes, platform order) to out as
//   UTF-8.  Returns: false for an odd byte count or an unpaired surrogate
//   (out then holds what came before the fault).
bool to_utf8(const void *src, size_t nbytes, std::string &out);

// from_utf8()
//   Writes the UTF-8 text src (n bytes) as UTF-16 into dst (cap bytes):
//   whole characters only, as many as fit.  A byte sequence that is not
//   UTF-8 becomes U+FFFD.  *need (when given) gets the bytes the whole text
//   takes.  Returns: the bytes written.
size_t from_utf8(const char *src, size_t n, void *dst, size_t cap, size_t *need = nullptr);

// Bytes the UTF-8 text src (n bytes) takes as UTF-16.
size_t size_of(const char *src, size_t n) noexcept;

// Bytes of the UTF-8 text src (n bytes) whose characters take the first
// nbytes bytes as UTF-16 (from_utf8 wrote them): where the rest begins.
size_t utf8_span(const char *src, size_t n, size_t nbytes) noexcept;

// Bytes at the end of the UTF-8 text src (n bytes) that begin a character
// the text does not finish (0 when it ends where a character ends); *missing
// (when given) gets the bytes still due for that character.  For text read
// in parts: those bytes wait for the next part.
size_t utf8_cut(const char *src, size_t n, size_t *missing = nullptr) noexcept;

// Bytes before the first 2-byte NUL of a UTF-16 text.
size_t nul_len(const void *p) noexcept;

// Cuts a UTF-16 length (bytes, even) back so that it does not end inside
// a surrogate pair.
size_t whole_chars(const void *p, size_t nbytes) noexcept;

// fit_within()
//   The bytes of a UTF-16 text of `bytes` bytes that a caller's length of
//   at most `max` bytes can report: all of them when they fit, else cut
//   back to a whole character (a name handed out by pointer).
inline size_t fit_within(const void *p, size_t bytes, size_t max) noexcept
{
  return bytes <= max ? bytes : whole_chars(p, max);
}

// The byte order of a program's UTF-16 data against the machine's: the
// conversions above work in the machine's order, and data of the other
// order is turned around at the edge (swap_units).
enum class Order : ub1 {
  none = 0,     // not UTF-16
  native = 1,   // the machine's order
  swapped = 2,  // the other order
};

// The order of the data of character set id `id`: OCI_UTF16ID (1000) is
// UTF-16 in the machine's order, 2000 (AL16UTF16) big-endian, 2002
// (AL16UTF16LE) little-endian; any other id is none.
Order order_of(ub2 id) noexcept;

// Turns each 2-byte unit of p (nbytes bytes; an odd last byte stays) around.
void swap_units(void *p, size_t nbytes) noexcept;

// bounded_len()
//   Bytes of a UTF-16 text that ends at its 2-byte NUL or at max_units
//   units, whichever comes first: read whole up to its NUL (an unpaired
//   surrogate at its end included), cut back to a whole character at the
//   bound.
size_t bounded_len(const void *p, size_t max_units) noexcept;

}  // namespace utf16

// The order of the national-character data of env when no id is given: that
// of its national character set id, or the machine's in an environment whose
// texts are UTF-16; none when NCHAR data is not UTF-16.
utf16::Order nchar_order(const OCIEnv *env) noexcept;

// Records the refusal of a text that is not UTF-16 (an odd byte count, an
// unpaired surrogate) on errhp.  Returns OCI_ERROR.
sword refuse_utf16(OCIError *errhp);

// An OraText argument as the library's UTF-8 text.
class TextIn
{
public:
  TextIn() = default;
  // A converted copy is wiped before its memory goes: the texts read so
  // include passwords.
  ~TextIn();
  TextIn(const TextIn &) = delete;
  TextIn &operator=(const TextIn &) = delete;

  // read()
  //   The argument text (len bytes) of a call under env.  A NULL text
  //   stays NULL.  Returns: false when env is a UTF-16 one and the text is
  //   not UTF-16 (nothing usable is kept).
  bool read(const OCIEnv *env, const void *text, size_t len);

  // read_nul()
  //   A NUL-terminated argument (1-byte NUL, or 2-byte NUL in a UTF-16
  //   environment).
  bool read_nul(const OCIEnv *env, const void *text);

  const OraText *ptr() const noexcept { return ptr_; }
  const char *chars() const noexcept { return reinterpret_cast<const char *>(ptr_); }
  ub4 len() const noexcept { return static_cast<ub4>(len_); }
  size_t size() const noexcept { return len_; }
  // Whether the text was converted (and so is NUL-terminated).
  bool converted() const noexcept { return converted_; }

  // The text as a NUL-terminated string (copied when it was not
  // converted).
  const char *c_str();

private:
  const OraText *ptr_ = nullptr;
  size_t len_ = 0;
  bool converted_ = false;
  std::string buf_;
};

// text_out()
//   Writes the UTF-8 text s (n bytes) into buf (cap bytes) as the API
//   texts of env go: as it is, or as UTF-16 in a UTF-16 environment; cut
//   on a character boundary when it does not fit.  nul: a NUL (2 bytes in
//   UTF-16) ends it, within cap.  *need (when given) gets the bytes the
//   whole text takes without NUL.  Returns: the bytes written, NUL not
//   counted.
size_t text_out(const OCIEnv *env, void *buf, size_t cap, const char *s, size_t n, bool nul,
                size_t *need = nullptr);

// api_text_size()
//   The bytes the UTF-8 text s (n bytes) takes as the API texts of env go:
//   n, or the size of its UTF-16 form in a UTF-16 environment.
size_t api_text_size(const OCIEnv *env, const char *s, size_t n) noexcept;

// text_result()
//   For a call that formed its text result in UTF-8 (s, n bytes) on behalf
//   of a UTF-16 environment: writes it into buf (cap bytes) as UTF-16, with
//   a 2-byte NUL after it when there is room for one.  *need gets the bytes
//   the text takes (NUL not counted).  Returns: false, writing nothing,
//   when the text does not fit.
bool text_result(void *buf, size_t cap, const char *s, size_t n, size_t *need);

// UTF-8 bytes enough for any text whose UTF-16 form fits cap bytes (a
// scratch buffer for text_result()), with room for a NUL.
inline size_t utf8_room(size_t cap) noexcept { return cap + cap / 2 + 2; }

// kept_text()
//   A text that owner hands out by pointer, as env's API texts go: in a
//   UTF-16 environment the UTF-16 copy kept on owner under key (a later
//   call for the same key and the same text gives the same copy; for
//   another text it replaces it); else s itself.  *lenp (when given)
//   gets its length in bytes.  NULL when memory is short.
const OraText *kept_text(OCIHandle *owner, ub4 key, const char *s, size_t n, ub4 *lenp);

}  // namespace dvoci

#endif
