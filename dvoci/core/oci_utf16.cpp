// Texts that cross the API in a UTF-16 environment: the conversions, the
// argument reader, the result writer and the texts kept on records.
#include "core/oci_utf16.h"

#include <string.h>

#include "core/oci_error.h"
#include "base/oci_malloc.h"

namespace dvoci {
namespace utf16 {

namespace {

// Reads one 2-byte unit through memcpy, so p needs no alignment; the value is in the machine's
// byte order.
inline unsigned unit_at(const unsigned char *p) noexcept
{
  ub2 u;
  memcpy(&u, p, 2);
  return u;
}

inline void put_unit(unsigned char *p, unsigned u) noexcept
{
  const ub2 v = static_cast<ub2>(u);
  memcpy(p, &v, 2);
}

// Encodes c by its range into 1 to 4 bytes; for example 0xE9 gives C3 A9 (0xC0|0x03, then
// 0x80|0x29). Callers in this file pass only values up to 0x10FFFF.
void put_utf8(std::string &out, unsigned c)
{
  char b[4];
  size_t n;
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6));
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12));
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (c >> 18));
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

// next_char()
//   Decodes one UTF-8 character at s (n > 0 bytes left); *used gets the
//   bytes it took.  A sequence that is not UTF-8 (bad lead or continuation
//   byte, overlong form, surrogate, past U+10FFFF, cut short) takes one
//   byte and reads as U+FFFD.
unsigned next_char(const unsigned char *s, size_t n, size_t *used) noexcept
{
  const unsigned b0 = s[0];
  *used = 1;
  if (b0 < 0x80)
    return b0;
  size_t len;
  unsigned c;
  unsigned min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (n < len)
    return 0xFFFD;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80)
      return 0xFFFD;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates; for example C0 80 decodes to 0,
  // which is below min 0x80, so it reads as U+FFFD and takes one byte.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0xFFFD;
  *used = len;
  return c;
}

}  // namespace

// A low half is not counted on its own, so a pair counts one character through its high half.
size_t chars_of(const void *p, size_t units) noexcept
{
  const auto *b = static_cast<const unsigned char *>(p);
  size_t n = 0;
  for (size_t i = 0; i < units; ++i)
    if (!is_low(unit_at(b + 2 * i)))
      ++n;
  return n;
}

bool to_utf8(const void *src, size_t nbytes, std::string &out)
{
  if (nbytes % 2 != 0)
    return false;
  const auto *p = static_cast<const unsigned char *>(src);
  const size_t units = nbytes / 2;
  // Reserves about 1.5 bytes per unit as a guess; the string still grows if the text needs more.
  out.reserve(out.size() + units + units / 2);
  for (size_t i = 0; i < units; ++i) {
    unsigned u = unit_at(p + 2 * i);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (is_high(u)) {
      if (i + 1 >= units)
        return false;
      const unsigned lo = unit_at(p + 2 * (i + 1));
      if (!is_low(lo))
        return false;
      // Joins the pair into one code point; for example D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    } else if (is_low(u)) {
      return false;
    }
    put_utf8(out, u);
  }
  return true;
}

size_t from_utf8(const char *src, size_t n, void *dst, size_t cap, size_t *need)
{
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dst);
  size_t written = 0;
  size_t total = 0;
  bool full = false;
  for (size_t i = 0; i < n;) {
    size_t used;
    // ASCII takes the short path; any other lead byte goes through next_char, which sets used.
    const unsigned c = s[i] < 0x80 ? (used = 1, s[i]) : next_char(s + i, n - i, &used);
    i += used;
    // A character past the BMP takes a surrogate pair (4 bytes); U+FFFD and every other BMP
    // character take 2.
    const size_t w = c >= 0x10000 ? 4 : 2;
    total += w;
    // Once a character does not fit, nothing more is written, even a smaller one, so the output is
    // always a whole prefix. With need given, the loop goes on only to add up total.
    if (full || written + w > cap) {
      full = true;
      if (need == nullptr)
        break;
      continue;
    }
    if (w == 4) {
      const unsigned v = c - 0x10000;
      put_unit(d + written, 0xD800 + (v >> 10));
      put_unit(d + written + 2, 0xDC00 + (v & 0x3FF));
    } else {
      put_unit(d + written, c);
    }
    written += w;
  }
  if (need != nullptr)
    *need = total;
  return written;
}

size_t size_of(const char *src, size_t n) noexcept
{
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  size_t total = 0;
  for (size_t i = 0; i < n;) {
    size_t used = 1;
    const unsigned c = s[i] < 0x80 ? s[i] : next_char(s + i, n - i, &used);
    i += used;
    // Sizes each character as from_utf8 does, so this total matches its *need for the same text.
    total += c >= 0x10000 ? 4 : 2;
  }
  return total;
}

size_t utf8_span(const char *src, size_t n, size_t nbytes) noexcept
{
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  size_t i = 0;
  size_t taken = 0;
  while (i < n) {
    size_t used = 1;
    const unsigned c = s[i] < 0x80 ? s[i] : next_char(s + i, n - i, &used);
    const size_t w = c >= 0x10000 ? 4 : 2;
    // Stops before the first character whose UTF-16 form would pass nbytes. The result is a UTF-8
    // offset: for "aé" (61 C3 A9) with nbytes 2 it is 1.
    if (taken + w > nbytes)
      break;
    taken += w;
    i += used;
  }
  return i;
}

size_t utf8_cut(const char *src, size_t n, size_t *missing) noexcept
{
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  // Looks back at most three bytes, since a sequence is at most four long. For a text ending in E2
  // 82, k=1 is a continuation byte and k=2 is a 3-byte lead, so the call returns 2 with *missing
  // 1.
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    const unsigned b = s[n - k];
    if ((b & 0xC0) == 0x80)
      continue;  // a continuation byte: its lead is further back
    const size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    // The lead's sequence fits within the last k bytes, so the text ends where a character ends (a
    // stray byte counts as length 1).
    if (len <= k)
      break;
    if (missing != nullptr)
      *missing = len - k;
    return k;
  }
  if (missing != nullptr)
    *missing = 0;
  return 0;
}

size_t nul_len(const void *p) noexcept
{
  const auto *s = static_cast<const unsigned char *>(p);
  size_t n = 0;
  // Steps two bytes at a time with no bound: the text must hold a 2-byte NUL at an even offset.
  while (s[n] != 0 || s[n + 1] != 0)
    n += 2;
  return n;
}

size_t whole_chars(const void *p, size_t nbytes) noexcept
{
  // An odd last byte is dropped first; a high half left at the end is then dropped, since its low
  // half lies past the cut.
  nbytes &= ~static_cast<size_t>(1);
  if (nbytes >= 2 && is_high(unit_at(static_cast<const unsigned char *>(p) + nbytes - 2)))
    nbytes -= 2;
  return nbytes;
}

Order order_of(ub2 id) noexcept
{
  constexpr ub2 kBigEndian = 2000;     // AL16UTF16
  constexpr ub2 kLittleEndian = 2002;  // AL16UTF16LE
  // Uses the GCC/Clang predefined byte-order macros, so the machine's order is fixed at compile
  // time.
  constexpr bool kMachineLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  switch (id) {
  case OCI_UTF16ID: return Order::native;
  case kBigEndian: return kMachineLittle ? Order::swapped : Order::native;
  case kLittleEndian: return kMachineLittle ? Order::native : Order::swapped;
  default: return Order::none;
  }
}

void swap_units(void *p, size_t nbytes) noexcept
{
  auto *b = static_cast<unsigned char *>(p);
  for (size_t i = 0; i + 1 < nbytes; i += 2) {
    const unsigned char t = b[i];
    b[i] = b[i + 1];
    b[i + 1] = t;
  }
}

size_t bounded_len(const void *p, size_t max_units) noexcept
{
  const auto *b = static_cast<const unsigned char *>(p);
  size_t units = 0;
  while (units < max_units && (b[2 * units] != 0 || b[2 * units + 1] != 0))
    ++units;
  // A NUL found within the bound gives the full length, even with an unpaired half before it;
  // reaching max_units cuts back through whole_chars.
  return units < max_units ? 2 * units : whole_chars(p, 2 * units);
}

}  // namespace utf16

utf16::Order nchar_order(const OCIEnv *env) noexcept
{
  if (env == nullptr)
    return utf16::Order::none;
  // The charset id decides first; the utf16 flag of env is used only when the id names no UTF-16
  // order.
  const utf16::Order o = utf16::order_of(env->ncharset);
  if (o != utf16::Order::none)
    return o;
  return env->nchar_utf16 != 0 ? utf16::Order::native : utf16::Order::none;
}

sword refuse_utf16(OCIError *errhp)
{
  return dvci_error_ora(errhp, 29275, "partial multibyte character");
}

TextIn::~TextIn()
{
  if (!buf_.empty())
    explicit_bzero(&buf_[0], buf_.size());
}

bool TextIn::read(const OCIEnv *env, const void *text, size_t len)
{
  // Cleared first, so a failed or borrowed read never reports a conversion left from an earlier
  // read.
  converted_ = false;
  // Here ptr_ points at the caller's own bytes, so that text must stay alive as long as this
  // TextIn is used.
  if (text == nullptr || !utf16_env(env)) {
    ptr_ = static_cast<const OraText *>(text);
    len_ = len;
    return true;
  }
  // An earlier conversion in buf_ is wiped before the buffer is reused.
  if (!buf_.empty())
    explicit_bzero(&buf_[0], buf_.size());
  buf_.clear();
  if (!utf16::to_utf8(text, len, buf_)) {
    ptr_ = nullptr;
    len_ = 0;
    return false;
  }
  // ptr_ points into buf_, so it stays valid only until the next read or c_str.
  ptr_ = reinterpret_cast<const OraText *>(buf_.c_str());
  len_ = buf_.size();
  converted_ = true;
  return true;
}

bool TextIn::read_nul(const OCIEnv *env, const void *text)
{
  if (text == nullptr)
    return read(env, text, 0);
  return read(env, text,
              utf16_env(env) ? utf16::nul_len(text) : strlen(static_cast<const char *>(text)));
}

const char *TextIn::c_str()
{
  if (ptr_ == nullptr)
    return nullptr;
  // A borrowed text is copied into buf_ to get a NUL; converted() then reports true as well.
  if (!converted_) {
    buf_.assign(chars(), len_);
    ptr_ = reinterpret_cast<const OraText *>(buf_.c_str());
    converted_ = true;
  }
  return buf_.c_str();
}

size_t api_text_size(const OCIEnv *env, const char *s, size_t n) noexcept
{
  return utf16_env(env) ? utf16::size_of(s, n) : n;
}

size_t text_out(const OCIEnv *env, void *buf, size_t cap, const char *s, size_t n, bool nul,
                size_t *need)
{
  if (!utf16_env(env)) {
    if (need != nullptr)
      *need = n;
    if (buf == nullptr || cap == 0)
      return 0;
    // One byte is kept back for the NUL; for example cap 5, n 10 and nul write 4 bytes and then
    // the NUL.
    const size_t room = nul ? cap - 1 : cap;
    const size_t w = n < room ? n : room;
    memcpy(buf, s, w);
    if (nul)
      static_cast<char *>(buf)[w] = '\0';
    return w;
  }
  // With nul and cap below 2 there is no room even for the NUL, so nothing is written and only
  // *need is set.
  if (buf == nullptr || cap < (nul ? 2u : 0u)) {
    if (need != nullptr)
      *need = utf16::size_of(s, n);
    return 0;
  }
  // Room is made even; for example cap 7 with nul leaves 5, cut to 4.
  const size_t room = (nul ? cap - 2 : cap) & ~static_cast<size_t>(1);
  const size_t w = utf16::from_utf8(s, n, buf, room, need);
  if (nul)
    memset(static_cast<char *>(buf) + w, 0, 2);
  return w;
}

bool text_result(void *buf, size_t cap, const char *s, size_t n, size_t *need)
{
  // Writes only when the whole text fits in cap; the NUL follows only when 2 more bytes remain.
  const size_t bytes = utf16::size_of(s, n);
  *need = bytes;
  if (bytes > cap)
    return false;
  utf16::from_utf8(s, n, buf, bytes);
  if (bytes + 2 <= cap)
    memset(static_cast<char *>(buf) + bytes, 0, 2);
  return true;
}

const OraText *kept_text(OCIHandle *owner, ub4 key, const char *s, size_t n, ub4 *lenp)
{
  if (!utf16_env(owner->p_env)) {
    if (lenp != nullptr)
      *lenp = static_cast<ub4>(n);
    return reinterpret_cast<const OraText *>(s);
  }
  const size_t bytes = utf16::size_of(s, n);
  // The record, the text and its 2-byte NUL share one block, with the text right after the record.
  auto *k = static_cast<KeptText *>(dvci_malloc(sizeof(KeptText) + bytes + 2, "kept text"));
  if (k == nullptr)
    return nullptr;
  auto *text = reinterpret_cast<unsigned char *>(k + 1);
  utf16::from_utf8(s, n, text, bytes);
  text[bytes] = text[bytes + 1] = 0;
  k->key = key;
  k->len = static_cast<ub4>(bytes);
  KeptText **pp = &owner->kept_texts;
  // pp ends at the link that holds the entry for key, or at the list's end.
  while (*pp != nullptr && (*pp)->key != key)
    pp = &(*pp)->next;
  // The same text asked for again is the copy handed out before, which
  // the caller may still hold: it stays valid.
  if (*pp != nullptr && (*pp)->len == k->len && memcmp(*pp + 1, text, bytes) == 0) {
    dvci_free(k);
    if (lenp != nullptr)
      *lenp = (*pp)->len;
    return reinterpret_cast<const OraText *>(*pp + 1);
  }
  // Replace an earlier text under the same key.
  if (*pp != nullptr) {
    KeptText *old = *pp;
    k->next = old->next;
    *pp = k;
    dvci_free(old);
  } else {
    // A key seen for the first time goes at the head of the list.
    k->next = owner->kept_texts;
    owner->kept_texts = k;
  }
  if (lenp != nullptr)
    *lenp = k->len;
  return text;
}

}  // namespace dvoci
