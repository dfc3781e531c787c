// LOB locators and the LOB calls.
//
// The library never holds a LOB: an OCILobLocator descriptor carries the
// server's locator bytes, and every LOB operation is one statement of the
// server's DBMS_LOB package on the service context's own connection.  The
// locator is bound as a LOB value; calls that change the LOB read the
// refreshed locator back from column 1 of the statement's result.
//
// Locator bytes (little-endian): a 40-byte header whose words at bytes 32
// and 36 give the payload offset and size; the payload starts at
// 40 + offset.  A locator is always sent as its first 40 + offset + size
// bytes.
//
// Locks (threaded environments): each server round trip holds the service
// context's mutex from before its client statement is made until it is
// closed; reads hold it across all their passes and callbacks.  Streamed
// writes run through the statement layer, which takes that mutex itself.
// The locator is not locked: one locator must not be used by two threads
// at once.
//
// Files: oci_lob.cpp (shared routines, simple calls), oci_lob_read.cpp,
// oci_lob_write.cpp.
#ifndef OCI_LOB_H
#define OCI_LOB_H

#include <functional>

#include "mysql.h"
#include "core/oci_handle.h"
#include "core/oci_utf16.h"

extern "C" {

// mysql_stmt_prepare_execute_v2()
//   Prepares (unless skip_prepare), binds and executes one statement on an
//   initialised client statement, by the connection's protocol.  A failure
//   is recorded on errhp (when given) by the client-error mapping.
//   Returns: 0 or -1.
int mysql_stmt_prepare_execute_v2(OCISvcCtx *svchp, OCIError *errhp,
                                  MYSQL_STMT *stmt, const char *sql,
                                  unsigned long len, MYSQL_BIND *bind,
                                  int skip_prepare);
// The same, always preparing.
int mysql_stmt_prepare_execute(OCISvcCtx *svchp, OCIError *errhp,
                               MYSQL_STMT *stmt, const char *sql,
                               unsigned long len, MYSQL_BIND *bind);

// lobIsEmpty()
//   *is_empty = 1 when the locator holds no payload bytes, else 0.
//   Returns: 0; -1 for a missing locator, out pointer or locator bytes, or
//   bytes that are not a locator.
int lobIsEmpty(const OCILobLocator *locp, int *is_empty);

// GetLobData()
//   One read pass: DBMS_LOB.read of *amtp units from offset into buf.  The
//   client statement is made on first use (*stmtp NULL) and prepared when
//   *prepared is 0.  Out: *amtp bytes delivered, *server_amt units the
//   server counts for them, *truncated set when the data did not fit.
//   Returns: 0 or -1.  Lock: caller holds the service context's mutex.
sword GetLobData(OCISvcCtx *svchp, MYSQL_STMT **stmtp, OCIError *errhp,
                 OCILobLocator *locp, int *prepared, oraub8 offset, void *buf,
                 oraub8 bufl, oraub8 *amtp, oraub8 *server_amt, int *truncated);

// DVOCIGetLobWriteFuncStatus()
//   Probes once per service context whether the server's DBMS_LOB has the
//   five-argument DVCI_WRITE; sets oci_lobwrite_func_status (1 or 2).
//   Returns: 0 (also when there is nothing to probe with) or -1.
sword DVOCIGetLobWriteFuncStatus(OCISvcCtx *svchp, OCIError *errhp);

// DVOCILobWrite()
//   One DBMS_LOB.write of min(*amtp, bufl) units at offset, then the
//   locator read-back.  Returns: 0 or -1.
sword DVOCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                    oraub8 *amtp, oraub8 offset, const void *bufp, oraub8 bufl,
                    ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm);

// DVOCILobWrite2()
//   One DBMS_LOB.DVCI_WRITE: *amtp receives the characters written and
//   *byte_cnt (when given) the bytes.  Returns: 0 or -1.
sword DVOCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                     oraub8 *amtp, oraub8 offset, const void *bufp, oraub8 bufl,
                     ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm,
                     oraub8 *byte_cnt);

// DVOCILobStreamWrite() (DVCI_WRITE), DVOCIBlobStreamWrite() (WRITE)
//   One piece of a write whose buffer argument is streamed through the
//   statement layer (prepare, data-at-exec bind, execute, piece calls).
//   Returns: the statement layer's status (0, 99 while pieces are
//   expected, or an error).
sword DVOCILobStreamWrite(OCISvcCtx *svchp, OCIError *errhp,
                          OCILobLocator *locp, oraub8 *amtp, oraub8 *offsetp,
                          const void *bufp, ub4 piece_len, ub1 piece,
                          void *ctxp, void *cbfp, ub2 csid, ub1 csfrm,
                          oraub8 *char_cnt);
sword DVOCIBlobStreamWrite(OCISvcCtx *svchp, OCIError *errhp,
                           OCILobLocator *locp, oraub8 *amtp, oraub8 *offsetp,
                           const void *bufp, ub4 piece_len, ub1 piece,
                           void *ctxp, void *cbfp, ub2 csid, ub1 csfrm,
                           oraub8 *char_cnt);

// DVCIHandleLobWrite()
//   Checks a write's piece, offset and amounts and sends it the way the
//   server and the LOB type call for.  Returns: 0, 99 or -1.
sword DVCIHandleLobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                         oraub8 *amtp, oraub8 offset, const void *bufp,
                         oraub8 bufl, oraub8 *byte_cnt, ub1 piece, void *ctxp,
                         void *cbfp, ub2 csid, ub1 csfrm);

} // extern "C"

namespace dvoci {
namespace lob {

constexpr unsigned long kHeaderSize = 40;
constexpr ub4 kLocatorMagic = 0x4C4F4221u; // "!BOL"
// Units per direct read pass and per direct write call.
constexpr oraub8 kPassLimit = 32766;

// locator_ok()
//   True when p is a LOB locator descriptor this library made and has not
//   freed.  It is looked up before a byte at p is read, so that a freed
//   locator or a foreign pointer is refused without touching it.
bool locator_ok(const void *p) noexcept;

// not_a_locator()
//   The refusal of a pointer that fails locator_ok in an entry point that
//   has no invalid-handle text of its own: logged, 602 "<fn> error with
//   OCI_INVALID_HANDLE" on errhp (when usable).  Returns: -2.
sword not_a_locator(OCIError *errhp, const char *fn, const void *p) noexcept;

// Bytes a locator is sent as (40 + payload offset + payload size); false
// when the buffer is shorter than the header or than what it announces.
bool send_length(const OCILobLocator &loc, unsigned long *len) noexcept;

// Fills the locator bind: the locator's buffer, its send length and the
// LOB type by dty.  The locator must pass send_length.
void bind_locator(MYSQL_BIND &b, OCILobLocator &loc,
                  unsigned long len) noexcept;

// MYSQL_TYPE_ORA_CLOB for a CLOB locator, MYSQL_TYPE_ORA_BLOB otherwise.
enum_field_types lob_wire_type(const OCILobLocator &loc) noexcept;

// The read-back of a refreshed locator from column 1, with `extra`
// further result columns bound after it (DVCI_WRITE's counts).
sword read_back(OCIError *errhp, MYSQL_STMT *stmt, OCILobLocator &loc,
                MYSQL_BIND *extra, unsigned int n_extra) noexcept;

// run_statement()
//   One server call: makes a client statement on the service context's
//   connection, prepares and executes sql with binds and hands the
//   executed statement to `result`; the statement is closed afterwards.
//   refill: a failed execute records the connection's last error (when it
//   has one) over the statement's.  Returns: result's status, or -1.
//   Lock: takes the service context's mutex (threaded environments) from
//   before the statement is made until it is closed.
sword run_statement(OCISvcCtx &svc, OCIError *errhp, const char *sql,
                    MYSQL_BIND *binds, bool refill,
                    const std::function<sword(MYSQL_STMT *)> &result);

// read_return()
//   Reads the refreshed locator from column 1 of the executed statement's
//   result into locp.  Returns: 0 or -1 (recorded on errhp); -2 when locp
//   is not a live locator.
sword read_return(OCIError *errhp, MYSQL_STMT *stmt, OCILobLocator *locp);

// read_buffer()
//   Fills buf from offset with up to *amtp units in passes of at most
//   32766; calls cbfp once with the whole buffer (OCI_LAST_PIECE) when
//   given.  cb_form: 0 four-argument callback, 1 six-argument.  Out: *amtp
//   bytes read, *server_total units.  Returns: 0 or -1.
//   Lock: takes the service context's mutex for the whole read.
sword read_buffer(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                  oraub8 offset, void *buf, oraub8 bufl, void *ctxp, void *cbfp, int cb_form,
                  oraub8 *server_total);

// read_stream()
//   Reads the next piece(s) of the locator's read stream: one piece per
//   call without a callback (99 while more remain), every remaining piece
//   through the callback otherwise.  Out: *amtp bytes, *server_total units.
//   Returns: 0, 99 (OCI_NEED_DATA) or -1.
//   Lock: takes the service context's mutex for the whole read.
sword read_stream(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                  void *buf, oraub8 bufl, void *ctxp, void *cbfp, int cb_form,
                  oraub8 *server_total);

// read()
//   The work of OCILobRead on a checked, non-empty locator: UTF-16 by csid
//   and csfrm, else a stream (started when *amtp is 0 or more than the
//   buffer holds) or one buffer, with the four-argument callback.  Out:
//   *amtp the bytes (UTF-16: code units) read.  Returns: 0, 99 or -1.
sword read(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *amtp, ub4 offset,
           void *bufp, ub4 bufl, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm);

// read2()
//   The work of OCILobRead2 on a checked, non-empty locator: the amount
//   from *char_amtp (CLOB) or *byte_amtp; a running stream goes on, else
//   OCI_ONE_PIECE reads one buffer and OCI_FIRST_PIECE starts a stream;
//   the six-argument callback.  Out: *byte_amtp bytes, *char_amtp units.
//   Returns: 0, 99, -1; -2 when neither amount is given.
sword read2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *byte_amtp,
            oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
            void *cbfp, ub2 csid, ub1 csfrm);

// write()
//   The work of OCILobWrite on a checked locator: UTF-16 by csid and
//   csfrm, else DVCIHandleLobWrite.  Out: *amtp the amount written (of
//   this piece, or of the whole write when it completes).
//   Returns: 0, 99 (more pieces expected) or -1.
sword write(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *amtp, ub4 offset,
            const void *bufp, ub4 buflen, ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm);

// write2()
//   The work of OCILobWrite2 on checked arguments (form: the checked
//   character set form): the amount from *char_amtp or *byte_amtp (units
//   for UTF-16), refused at 2^31 and above (602).  Out: both amounts as
//   given.  Returns: 0, 99 or -1.
sword write2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *byte_amtp,
             oraub8 *char_amtp, oraub8 offset, const void *bufp, oraub8 buflen, ub1 piece,
             void *ctxp, void *cbfp, ub2 csid, ub1 form);

// check_write_piece()
//   The checks every write of a piece makes first: a piece code past
//   OCI_LAST_PIECE (24854), a next or last piece with no stream open
//   (24804), offset 0 (24801).  Returns: 0, or -1 with the error recorded.
sword check_write_piece(OCIError *errhp, ub1 piece, bool streaming, oraub8 offset);

// ---- A CLOB as UTF-16 (oci_lob_utf16.cpp) ---------------------------------
//
// In a UTF-16 environment, or when a read or write call names a UTF-16
// csid (1000, 2000, 2002), a CLOB is read and written as UTF-16 and its amounts and
// offsets count UTF-16 code units (a character outside the BMP counts 2),
// as for a fixed-width client character set.  The server keeps UTF-8 and
// counts characters: offsets are mapped onto its characters by reading the
// text before them.  A read may stop between the halves of a pair (the
// next read, or the stream's next piece, starts with the low half); a write
// or a trim that would split one is refused (29275).
namespace u16 {

// Whether a read or write call with this csid and csfrm on loc gives and
// takes UTF-16, and in which byte order: csid 1000 (the machine's order),
// 2000 (big-endian) or 2002 (little-endian); csid 0 in an environment
// whose character set is UTF-16 (the machine's order) or, for SQLCS_NCHAR,
// whose national character set is (its order).  Never for a BLOB.
utf16::Order call_order(const OCILobLocator &loc, ub2 csid, ub1 csfrm) noexcept;
// Whether loc's lengths count code units (its environment is UTF-16).
bool env_utf16(const OCILobLocator &loc) noexcept;

// read()
//   A read of loc as UTF-16 into buf (bufl bytes).  start: a stream begins
//   at unit offset `offset` for `amount` units (0: to the end); else a
//   running stream (loc.is_stream) gives its next piece(s); else one
//   buffer gets up to `amount` units from `offset`.  Streams and the
//   callback behave as read_stream() and read_buffer().
//   swap: the units go out in the order opposite to the machine's.
//   Out: *units the code units delivered (of the last piece for a stream
//   without callback).  Returns: 0, 99 (more pieces) or -1.
//   Lock: takes the service context's mutex for the whole read.
sword read(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, bool start,
           oraub8 amount, oraub8 offset, void *buf, oraub8 bufl, void *ctxp,
           void *cbfp, int cb_form, bool swap, oraub8 *units);

// write()
//   A write of UTF-16 (bufp, bufl bytes) into loc: *amount code units at
//   unit offset `offset`, in one piece or as the pieces of a polled
//   stream (piece codes and their checks as DVCIHandleLobWrite).  The
//   text is refused (29275, nothing written) when it is not UTF-16 or
//   the amount or the offset splits a pair.  Out: *amount the units of
//   this piece, or of the whole write when it completes.  swap: the
//   units come in the order opposite to the machine's.  Returns: 0, 99
//   (more pieces expected) or -1.
sword write(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc,
            oraub8 *amount, oraub8 offset, const void *bufp, oraub8 bufl,
            ub1 piece, ub1 csfrm, bool swap);

// The length in code units.  Reads the whole CLOB.
sword length(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc,
             oraub8 *lenp);

// Trims to newlen code units (29275 when that splits a pair).
sword trim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc,
           oraub8 newlen);

} // namespace u16

// trim()
//   Trims loc to newlen characters: 22926 above the LOB's length.
sword trim(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, oraub8 newlen);

// trim_units()
//   The work of OCILobTrim2: newlen counts code units in a UTF-16
//   environment (u16::trim), else as trim() does.
sword trim_units(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 newlen);

// length()
//   The length as OCILobGetLength gives it: code units in a UTF-16
//   environment (the whole CLOB is read), else the server's count.
//   *lenp is written on success.  Returns: 0 or -1.
sword length(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *lenp);

} // namespace lob
} // namespace dvoci

#endif
