// The LOB calls that need no server round trip of their own:
// OCILobGetChunkSize, OCILobLocatorAssign, OCILobAssign, OCILobCharSetId
// and OCILobFlushBuffer.
//
// A LOB's value travels in its locator's bytes (oci_lob.h), so a copy of
// the bytes is a complete, independent copy of the LOB as the locator
// holds it; every write reaches the server when it is called, so there is
// never a buffer to flush.
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "sessions/oci_session.h"

namespace dvoci {
namespace lob {

namespace {

// The invalid-handle refusal of these calls: 602 "<fn> error with
// OCI_INVALID_HANDLE" (when errhp is an error handle), -2.
sword invalid_handle(OCIError *errhp, const char *fn) noexcept
{
  DVCI_ERROR_LOGGED(errhp, "%s error with OCI_INVALID_HANDLE", fn);
  return OCI_INVALID_HANDLE;
}

// A locator that holds no locator bytes (never fetched or set, freed as a
// temporary, or a header that announces more than its buffer): 22275, -2.
sword check_holds_locator(OCIError *errhp, const OCILobLocator &loc) noexcept
{
  unsigned long n;
  if (loc.isInit == 0 || !send_length(loc, &n)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  return OCI_SUCCESS;
}

sword illegal_parameter(OCIError *errhp) noexcept
{
  return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
}

// enter_call()
//   The checks of the calls below: the parent handle of type `ptype`, the
//   error handle and a live locator (-2, recorded); then enters the guard
//   (no lock: these calls touch only the locators, which are not locked).
//   Returns: 0 to go on, else the call's status.
sword enter_call(ApiCall &call, const char *fn, const void *parent, ub1 ptype, OCIError *errhp,
                 const void *locp) noexcept
{
  if (!handle_is(parent, ptype) || !handle_is(errhp, OCI_HTYPE_ERROR) || !locator_ok(locp))
    return call.finish(invalid_handle(errhp, fn));
  if (!call.enter(parent, ptype, errhp, ErrHp::Required, Lock::None))
    return call.rc();
  return OCI_SUCCESS;
}

// chunk_size()
//   The amount a read or write should move per call: one server round
//   trip's worth (kPassLimit: bytes of a BLOB, characters of a CLOB).
sword chunk_size(OCIError *errhp, const OCILobLocator &loc, ub4 *chunksizep)
{
  sword rc = check_holds_locator(errhp, loc);
  if (rc != OCI_SUCCESS)
    return rc;
  if (chunksizep == nullptr)
    return illegal_parameter(errhp);
  *chunksizep = static_cast<ub4>(kPassLimit);
  return OCI_SUCCESS;
}

// assign()
//   Makes *dst a copy of src: its locator bytes, LOB type, character-set
//   form and temporary state; no read or write stream.  A destination in
//   the middle of a streamed write (which owns a statement) is refused.
//   Returns: 0; -1 or -2 (recorded).
sword assign(OCIError *errhp, const OCILobLocator &src, OCILobLocator **dst_locpp, const char *fn)
{
  if (dst_locpp == nullptr || !locator_ok(*dst_locpp))
    return invalid_handle(errhp, fn);
  sword rc = check_holds_locator(errhp, src);
  if (rc != OCI_SUCCESS)
    return rc;
  OCILobLocator &dst = **dst_locpp;
  if (&dst == &src)
    return OCI_SUCCESS;
  if (dst.stmtp != nullptr || dst.is_stream_write || dst.u16.writing)
    return DVCI_ERROR_LOGGED(errhp, "%s: the destination locator has a write in progress", fn);
  unsigned long sent = 0;
  send_length(src, &sent);
  const ub4 n = src.data_length > sent ? src.data_length : static_cast<ub4>(sent);
  if (dst.buffer == nullptr || dst.buffer_length < n) {
    auto *buf = static_cast<char *>(dvci_malloc(n, "lob->buffer"));
    if (buf == nullptr)
      return dvci_error_internal(errhp, "fail to alloc, size:%u", (unsigned)n);
    dvci_free(dst.buffer);
    dst.buffer = buf;
    dst.buffer_length = n;
  }
  memset(dst.buffer, 0, dst.buffer_length);
  memcpy(dst.buffer, src.buffer, n);
  dst.data_length = n;
  dst.isInit = 1;
  dst.csfrm = src.csfrm;
  dst.csid = src.csid;
  dst.dty = src.dty;
  dst.is_free = src.is_free;
  dst.is_temporary = src.is_temporary;
  dst.offset = 0;
  dst.total = 0;
  dst.is_stream = 0;
  dst.offset_write = 0;
  dst.total_write = 0;
  dst.write_count = 0;
  dst.char_amtp = 0;
  dst.bindhp = nullptr;
  memset(&dst.u16, 0, sizeof dst.u16);
  return OCI_SUCCESS;
}

// charset_id()
//   The character set a CLOB's text reaches the program in (the national
//   one for a CLOB of form SQLCS_NCHAR); 0 for a BLOB.  Passed back as the
//   csid of a read or write, it gives what csid 0 gives.
sword charset_id(OCIEnv &env, OCIError *errhp, const OCILobLocator &loc, ub2 *csid)
{
  if (loc.isInit == 0 || loc.is_free != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  if (csid == nullptr)
    return illegal_parameter(errhp);
  if (loc.dty != SQLT_CLOB)
    *csid = 0;
  else
    *csid = loc.csfrm == SQLCS_NCHAR ? env_ncharset_id(env) : env_charset_id(env);
  DVCI_LOG(LOG_LEVEL_DEBUG, "csid is %d", (int)*csid);
  return OCI_SUCCESS;
}

// flush_buffer()
//   Nothing is ever buffered: the call checks its arguments and succeeds.
sword flush_buffer(OCIError *errhp, const OCILobLocator &loc, ub4 flag)
{
  if (flag != OCI_LOB_BUFFER_FREE && flag != OCI_LOB_BUFFER_NOFREE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobFlushBuffer flag %u", (unsigned)flag);
    return illegal_parameter(errhp);
  }
  return check_holds_locator(errhp, loc);
}

}  // namespace
}  // namespace lob
}  // namespace dvoci

using dvoci::ApiCall;

// ---- OCI calls --------------------------------------------------------------

// OCILobAssign: copies a locator into an allocated one
extern "C" sword OCILobAssign(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *src_locp,
                              OCILobLocator **dst_locpp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobAssign, envhp is %p, errhp is %p, src_locp is %p, dst_locpp is %p",
                (void *)envhp, (void *)errhp, (const void *)src_locp, (void *)dst_locpp);
  if (sword rc = dvoci::lob::enter_call(call, __func__, envhp, OCI_HTYPE_ENV, errhp, src_locp))
    return rc;
  return call.run([&] { return dvoci::lob::assign(errhp, *src_locp, dst_locpp, __func__); });
}

// OCILobCharSetId: the character set of a CLOB's text, 0 for a BLOB
extern "C" sword OCILobCharSetId(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp,
                                 ub2 *csid)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobCharSetId, envhp is %p, errhp is %p, locp is %p, csid is %p",
                (void *)envhp, (void *)errhp, (const void *)locp, (void *)csid);
  if (sword rc = dvoci::lob::enter_call(call, __func__, envhp, OCI_HTYPE_ENV, errhp, locp))
    return rc;
  return call.run([&] { return dvoci::lob::charset_id(*envhp, errhp, *locp, csid); });
}

// OCILobFlushBuffer: nothing is buffered; checks and succeeds
extern "C" sword OCILobFlushBuffer(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                   ub4 flag)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFlushBuffer, svchp is %p, errhp is %p, locp is %p, flag %u",
                (void *)svchp, (void *)errhp, (void *)locp, (unsigned)flag);
  if (sword rc = dvoci::lob::enter_call(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, locp))
    return rc;
  return call.run([&] { return dvoci::lob::flush_buffer(errhp, *locp, flag); });
}

// OCILobGetChunkSize: the amount one read or write pass moves
extern "C" sword OCILobGetChunkSize(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                    ub4 *chunksizep)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobGetChunkSize, svchp is %p, errhp is %p, locp is %p, chunksizep is %p",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)chunksizep);
  if (sword rc = dvoci::lob::enter_call(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, locp))
    return rc;
  return call.run([&] { return dvoci::lob::chunk_size(errhp, *locp, chunksizep); });
}

// OCILobLocatorAssign: copies a locator into an allocated one
extern "C" sword OCILobLocatorAssign(OCISvcCtx *svchp, OCIError *errhp,
                                     const OCILobLocator *src_locp, OCILobLocator **dst_locpp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobLocatorAssign, svchp is %p, errhp is %p, src_locp is %p, dst_locpp is %p",
                (void *)svchp, (void *)errhp, (const void *)src_locp, (void *)dst_locpp);
  if (sword rc = dvoci::lob::enter_call(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, src_locp))
    return rc;
  return call.run([&] { return dvoci::lob::assign(errhp, *src_locp, dst_locpp, __func__); });
}
