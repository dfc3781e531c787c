// A CLOB read and written as UTF-16, amounts and offsets in code units.
// The caller's units are in the byte order its csid names (oci_utf16.h);
// everything here works in the machine's order and turns the caller's
// units around at the edge.
//
// The server keeps the text as UTF-8 and counts characters (code points);
// the caller counts UTF-16 code units, one for a character of the BMP and
// two (a surrogate pair) for any other.  Each server pass reads characters
// as UTF-8 (DBMS_LOB.read through GetLobData) into a scratch buffer that
// is converted into the caller's buffer; each write converts the caller's
// UTF-16 into UTF-8 first and sends it through DVCIHandleLobWrite with
// its amount in characters.
//
// A position in the text is a Pos: the server character `c` (1-based) and
// whether the high half of that character's pair has already been handed
// out.  A unit offset is mapped onto a Pos by reading the text before it
// (locate()); a read stream keeps its Pos in the locator (offset and
// u16.read_half).  Between two reads a pair may be split; a write, a
// trim or a write offset never splits one.
//
// Lock: every call holds the service context's mutex across its server
// passes (threaded environments), as the other reads do; the writes take
// it per server call inside DVCIHandleLobWrite.
#include <string.h>

#include <string>
#include <vector>

#include "mysql.h"
#include "core/oci_error.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace lob {
namespace u16 {
namespace {

// Units of the character that starts at v[i].
inline size_t width_at(const std::vector<ub2> &v, size_t i) noexcept
{
  return utf16::is_high(v[i]) && i + 1 < v.size() && utf16::is_low(v[i + 1]) ? 2 : 1;
}

struct Pos {
  oraub8 c = 1;       // server character offset, 1-based
  bool half = false;  // the high half of character c was handed out
};

sword cannot_split(OCIError *errhp, const char *what)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "CLOB %s would split a UTF-16 surrogate pair", what);
  return refuse_utf16(errhp);
}

// The server passes of one call: one client statement, prepared once.
class Reader
{
public:
  Reader(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc)
      : svc_(svchp), err_(errhp), loc_(loc)
  {}
  ~Reader()
  {
    if (st_ != nullptr)
      mysql_stmt_close(st_);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // pass()
  //   Up to n characters from server offset c, as UTF-16 code units into
  //   out (replacing it).  *chars gets the characters read (fewer than n
  //   at the end of the text).  Returns: 0 or -1 (recorded).
  sword pass(oraub8 c, oraub8 n, std::vector<ub2> &out, oraub8 *chars)
  {
    out.clear();
    *chars = 0;
    if (n > kPassLimit)
      n = kPassLimit;
    if (n == 0)
      return OCI_SUCCESS;
    scratch_.resize(static_cast<size_t>(n) * 4 + 4);
    oraub8 amt = n, srv = 0;
    int truncated = 0;
    sword rc = GetLobData(svc_, &st_, err_, &loc_, &prepared_, c, &scratch_[0], scratch_.size(),
                          &amt, &srv, &truncated);
    if (rc != OCI_SUCCESS)
      return rc;
    const size_t bytes = static_cast<size_t>(amt);
    const size_t need = utf16::size_of(scratch_.data(), bytes);
    out.resize(need / 2);
    utf16::from_utf8(scratch_.data(), bytes, out.data(), need);
    for (size_t i = 0; i < out.size(); i += width_at(out, i))
      ++*chars;
    return OCI_SUCCESS;
  }

private:
  OCISvcCtx *svc_;
  OCIError *err_;
  OCILobLocator &loc_;
  MYSQL_STMT *st_ = nullptr;
  int prepared_ = 0;
  std::string scratch_;
};

// locate()
//   The position of unit offset `offset` (1-based): the text before it is
//   read, in passes that never go past it.  An offset past the end counts
//   one character a unit beyond it.
sword locate(Reader &r, oraub8 offset, Pos *pos)
{
  *pos = Pos();
  oraub8 before = offset - 1;  // units to step over
  std::vector<ub2> v;
  while (before > 0) {
    oraub8 chars = 0;
    if (sword rc = r.pass(pos->c, before, v, &chars))
      return rc;
    if (chars == 0) {
      pos->c += before;
      return OCI_SUCCESS;
    }
    for (size_t i = 0; i < v.size() && before > 0;) {
      const size_t w = width_at(v, i);
      if (w > before) {  // the offset is the low half of this pair
        pos->half = true;
        return OCI_SUCCESS;
      }
      before -= w;
      ++pos->c;
      i += w;
    }
  }
  return OCI_SUCCESS;
}

// whole_position()
//   The server character at which code unit `offset` (from 1) starts,
//   read under the service context's mutex; an offset inside a pair is
//   refused as a `what` that would split it.  Returns: 0; locate()'s or
//   the refusal's status.
sword whole_position(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 offset,
                     const char *what, Pos *pos)
{
  {
    HandleLock lock(svchp);
    Reader r(svchp, errhp, loc);
    if (sword rc = locate(r, offset, pos))
      return rc;
  }
  return pos->half ? cannot_split(errhp, what) : OCI_SUCCESS;
}

// fill_native()
//   Copies up to room units from *pos into out, moving *pos past them.
//   *units gets the units written; *at_end is set when nothing of the text
//   follows them.
sword fill_native(Reader &r, Pos *pos, unsigned char *out, oraub8 room, oraub8 *units,
                  bool *at_end)
{
  *units = 0;
  *at_end = false;
  std::vector<ub2> v;
  while (*units < room) {
    // Each character is at least one unit: ask one more than fits, to see
    // whether the text goes on.
    const oraub8 ask = room - *units + 1;
    oraub8 chars = 0;
    if (sword rc = r.pass(pos->c, ask, v, &chars))
      return rc;
    size_t i = 0;
    if (pos->half && !v.empty() && width_at(v, 0) == 2)
      i = 1;  // its high half went out before
    else
      pos->half = false;
    while (i < v.size() && *units < room) {
      const bool low_only = pos->half;
      const size_t w = low_only ? 1 : width_at(v, i);
      if (*units + w > room) {  // one unit left for a pair: its high half
        memcpy(out + *units * 2, &v[i], 2);
        ++*units;
        pos->half = true;
        ++i;
        break;
      }
      memcpy(out + *units * 2, &v[i], w * 2);
      *units += w;
      i += w;
      ++pos->c;
      pos->half = false;
    }
    const oraub8 asked = ask > kPassLimit ? kPassLimit : ask;
    if (chars < asked && i >= v.size()) {
      *at_end = true;
      break;
    }
    if (i < v.size())
      break;  // the room is full and the text goes on
  }
  return OCI_SUCCESS;
}

// fill()
//   Copies up to room units from *pos into out, moving *pos past them, in
//   the machine's order or (swap) the other.  *units gets the units
//   written; *at_end is set when nothing of the text follows them.
sword fill(Reader &r, Pos *pos, unsigned char *out, oraub8 room, bool swap, oraub8 *units,
           bool *at_end)
{
  sword rc = fill_native(r, pos, out, room, units, at_end);
  if (swap)
    utf16::swap_units(out, static_cast<size_t>(*units) * 2);
  return rc;
}

sb4 call_back(void *cbfp, int cb_form, void *ctxp, void **bufp, oraub8 *bufl, oraub8 len, ub1 piece)
{
  if (cb_form == 0)
    return reinterpret_cast<OCICallbackLobRead>(cbfp)(ctxp, *bufp, static_cast<ub4>(len), piece);
  return reinterpret_cast<OCICallbackLobRead2>(cbfp)(ctxp, *bufp, len, piece, bufp, bufl);
}

// The next piece(s) of the locator's read stream (see read()).
sword read_stream(Reader &r, OCIError *errhp, OCILobLocator &loc, void *buf, oraub8 bufl,
                  void *ctxp, void *cbfp, int cb_form, bool swap, oraub8 *units)
{
  unsigned pieces = 0;
  void *cur = buf;
  oraub8 cur_len = bufl;
  for (;;) {
    oraub8 room = cur == nullptr ? 0 : cur_len / 2;
    if (room == 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadStream buffer too small for one UTF-16 unit");
      return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
    }
    if (loc.total != 0 && loc.total < room)
      room = loc.total;
    Pos pos;
    pos.c = loc.offset;
    pos.half = loc.u16.read_half != 0;
    bool at_end = false;
    oraub8 got = 0;
    sword rc = fill(r, &pos, static_cast<unsigned char *>(cur), room, swap, &got, &at_end);
    if (rc != OCI_SUCCESS)
      return rc;
    loc.offset = pos.c;
    loc.u16.read_half = pos.half ? 1 : 0;
    if (loc.total != 0) {
      loc.total -= got;
      if (loc.total == 0)
        at_end = true;
    }
    if (at_end) {
      loc.is_stream = 0;
      loc.u16.read_half = 0;
    }
    *units = got;
    if (cbfp == nullptr)
      return loc.is_stream ? OCI_NEED_DATA : OCI_SUCCESS;
    ++pieces;
    const ub1 code =
        !loc.is_stream ? OCI_LAST_PIECE : (pieces == 1 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE);
    if (call_back(cbfp, cb_form, ctxp, &cur, &cur_len, got * 2, code) != OCI_CONTINUE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadStream cbfp error!");
      return OCI_ERROR;
    }
    if (!loc.is_stream)
      return OCI_SUCCESS;
  }
}

// One direct write of whole characters (UTF-8 text of `chars` characters)
// at server offset c.
sword write_chars(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 c,
                  const std::string &text, oraub8 chars, ub1 csfrm)
{
  if (chars == 0)
    return OCI_SUCCESS;
  oraub8 amount = chars, bytes = 0;
  return DVCIHandleLobWrite(svchp, errhp, &loc, &amount, c, text.data(), text.size(), &bytes,
                            OCI_ONE_PIECE, nullptr, nullptr, 0, csfrm);
}

void end_write_stream(OCILobLocator &loc) noexcept
{
  loc.u16.writing = 0;
  loc.u16.held_high = 0;
  loc.u16.write_total = 0;
  loc.u16.write_count = 0;
  loc.u16.write_at = 0;
}

}  // namespace

utf16::Order call_order(const OCILobLocator &loc, ub2 csid, ub1 csfrm) noexcept
{
  if (loc.dty != SQLT_CLOB)
    return utf16::Order::none;
  if (csid != 0 || loc.p_env == nullptr)
    return utf16::order_of(csid);
  if (csfrm == SQLCS_NCHAR)
    return nchar_order(loc.p_env);
  return loc.p_env->utf16 != 0 ? utf16::Order::native : utf16::Order::none;
}

bool env_utf16(const OCILobLocator &loc) noexcept
{
  return loc.dty == SQLT_CLOB && utf16_env(loc.p_env);
}

sword read(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, bool start, oraub8 amount,
           oraub8 offset, void *buf, oraub8 bufl, void *ctxp, void *cbfp, int cb_form, bool swap,
           oraub8 *units)
{
  *units = 0;
  if (bufl < 2) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobRead buffer of %llu bytes holds no UTF-16 unit",
             (unsigned long long)bufl);
    return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
  }
  HandleLock lock(svchp);
  Reader r(svchp, errhp, loc);
  if (start) {
    Pos pos;
    if (sword rc = locate(r, offset, &pos))
      return rc;
    loc.offset = pos.c;
    loc.u16.read_half = pos.half ? 1 : 0;
    loc.total = amount;
    loc.is_stream = 1;
  }
  if (loc.is_stream)
    return read_stream(r, errhp, loc, buf, bufl, ctxp, cbfp, cb_form, swap, units);

  Pos pos;
  if (sword rc = locate(r, offset, &pos))
    return rc;
  oraub8 room = bufl / 2;
  if (amount < room)
    room = amount;
  bool at_end = false;
  if (sword rc = fill(r, &pos, static_cast<unsigned char *>(buf), room, swap, units, &at_end))
    return rc;
  if (cbfp != nullptr) {
    void *b = buf;
    oraub8 l = 0;
    if (call_back(cbfp, cb_form, ctxp, &b, &l, *units * 2, OCI_LAST_PIECE) != OCI_CONTINUE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadNonStream cbfp error!");
      return OCI_ERROR;
    }
  }
  return OCI_SUCCESS;
}

sword write(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *amount, oraub8 offset,
            const void *bufp, oraub8 bufl, ub1 piece, ub1 csfrm, bool swap)
{
  if (sword rc = check_write_piece(errhp, piece, loc.u16.writing != 0, offset))
    return rc;
  if (bufl % 2 != 0)
    return refuse_utf16(errhp);
  std::string turned;  // units of the other order, in the machine's
  if (swap && bufl != 0) {
    turned.assign(static_cast<const char *>(bufp), static_cast<size_t>(bufl));
    utf16::swap_units(&turned[0], turned.size());
    bufp = turned.data();
  }
  const auto *units = static_cast<const unsigned char *>(bufp);
  const oraub8 have = bufl / 2;
  bool first = false;
  if (piece == OCI_ONE_PIECE || (piece == OCI_FIRST_PIECE && !loc.u16.writing && have >= *amount)) {
    if (*amount > have) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite meet less data provided for writing than indicated");
      return dvci_error_ora(errhp, 24811, "less data provided for writing than indicated");
    }
    std::string text;
    if (!utf16::to_utf8(units, static_cast<size_t>(*amount) * 2, text))
      return refuse_utf16(errhp);
    Pos pos;
    if (sword rc = whole_position(svchp, errhp, loc, offset, "write offset", &pos))
      return rc;
    return write_chars(svchp, errhp, loc, pos.c, text,
                       utf16::chars_of(units, static_cast<size_t>(*amount)), csfrm);
  }
  if (piece == OCI_FIRST_PIECE && !loc.u16.writing) {
    Pos pos;
    if (sword rc = whole_position(svchp, errhp, loc, offset, "write offset", &pos))
      return rc;
    end_write_stream(loc);
    loc.u16.writing = 1;
    loc.u16.write_total = *amount;
    loc.u16.write_at = pos.c;
    first = true;
  }
  const oraub8 remaining = loc.u16.write_total - loc.u16.write_count;
  if (!first && remaining != 0) {
    if (piece != OCI_NEXT_PIECE && have < remaining) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite last piece is error, %llu, %llu, %d",
               (unsigned long long)remaining, (unsigned long long)have, (int)piece);
      return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
    }
    if (piece != OCI_LAST_PIECE && have >= remaining) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite next piece is error, %llu, %llu, %d",
               (unsigned long long)remaining, (unsigned long long)have, (int)piece);
      return dvci_error_ora(errhp, 24811, "less data provided for writing than indicated");
    }
  }
  const oraub8 piece_units = have < remaining ? have : remaining;
  const bool last = loc.u16.write_count + piece_units >= loc.u16.write_total;
  // The piece as whole characters: a high half kept from the piece before
  // goes first; a high half that ends a piece that is not the last waits
  // for the next one.
  std::vector<ub2> text16;
  text16.reserve(static_cast<size_t>(piece_units) + 1);
  if (loc.u16.held_high != 0)
    text16.push_back(loc.u16.held_high);
  const size_t kept = text16.size();
  text16.resize(kept + static_cast<size_t>(piece_units));
  if (piece_units != 0)
    memcpy(&text16[kept], units, static_cast<size_t>(piece_units) * 2);
  ub2 held = 0;
  if (!last && !text16.empty() && utf16::is_high(text16.back())) {
    held = text16.back();
    text16.pop_back();
  }
  std::string text;
  if (!utf16::to_utf8(text16.data(), text16.size() * 2, text))
    return refuse_utf16(errhp);
  const oraub8 chars = utf16::chars_of(text16.data(), text16.size());
  sword rc = write_chars(svchp, errhp, loc, loc.u16.write_at, text, chars, csfrm);
  if (rc != OCI_SUCCESS)
    return rc;
  loc.u16.held_high = held;
  loc.u16.write_at += chars;
  loc.u16.write_count += piece_units;
  *amount = piece_units;
  if (!last)
    return OCI_NEED_DATA;
  *amount = loc.u16.write_total;
  end_write_stream(loc);
  return OCI_SUCCESS;
}

sword length(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *lenp)
{
  *lenp = 0;
  int empty = 0;
  if (lobIsEmpty(&loc, &empty) == 0 && empty)
    return OCI_SUCCESS;
  HandleLock lock(svchp);
  Reader r(svchp, errhp, loc);
  std::vector<ub2> v;
  for (oraub8 c = 1;;) {
    oraub8 chars = 0;
    if (sword rc = r.pass(c, kPassLimit, v, &chars))
      return rc;
    *lenp += v.size();
    c += chars;
    if (chars < kPassLimit)
      return OCI_SUCCESS;
  }
}

sword trim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 newlen)
{
  Pos pos;
  if (newlen > 0) {
    if (sword rc = whole_position(svchp, errhp, loc, newlen + 1, "trim", &pos))
      return rc;
  }
  return lob::trim(*svchp, errhp, loc, pos.c - 1);
}

}  // namespace u16
}  // namespace lob
}  // namespace dvoci
