// The BFILE calls.  The server has no BFILE type: no locator is ever a
// BFILE's, so the calls that would open, close, test or name one refuse
// it with 602 and a text that says so; OCILobFileIsOpen answers FALSE and
// OCILobFileCloseAll has nothing to close.  Handles and locators are
// checked first, as by every LOB call (-2).
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"

namespace dvoci {
namespace lob {
namespace {

// The refusal of a BFILE operation.  Returns: -1 (602 recorded).
sword no_bfile(OCIError *errhp, const char *fn) noexcept
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s: the server has no BFILEs", fn);
  return dvci_error_internal(errhp, "%s: BFILEs are not offered: the server has no BFILE type",
                             fn);
}

// bfile_enter()
//   The parent handle of type `ptype` and the error handle must be live
//   (-2, 602 "<fn> error with OCI_INVALID_HANDLE" on a usable error
//   handle); so must the locator when one is given (need_locator).  Then
//   enters the guard without a lock: nothing reaches the server.
//   Returns: 0 to go on, else the call's status.
sword bfile_enter(ApiCall &call, const char *fn, const void *parent, ub1 ptype, OCIError *errhp,
                  const void *locp, bool need_locator) noexcept
{
  if (!handle_is(parent, ptype) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      (need_locator && !locator_ok(locp))) {
    DVCI_ERROR_LOGGED(errhp, "%s error with OCI_INVALID_HANDLE", fn);
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!call.enter(parent, ptype, errhp, ErrHp::Required, Lock::None))
    return call.rc();
  return OCI_SUCCESS;
}

// file_is_open()
//   No BFILE is ever open: *flag FALSE.  Returns: 0; -1 (24801) without a
//   flag.
sword file_is_open(OCIError *errhp, boolean *flag) noexcept
{
  if (flag == nullptr)
    return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
  *flag = 0;
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace lob
}  // namespace dvoci

using dvoci::ApiCall;
using dvoci::lob::bfile_enter;
using dvoci::lob::file_is_open;
using dvoci::lob::no_bfile;

// ---- OCI calls --------------------------------------------------------------

// OCILobFileClose: no locator is an open BFILE's
extern "C" sword OCILobFileClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileClose, svchp is %p, errhp is %p, filep is %p", (void *)svchp,
                (void *)errhp, (void *)filep);
  if (sword rc = bfile_enter(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, filep, true))
    return rc;
  return call.finish(no_bfile(errhp, __func__));
}

// OCILobFileCloseAll: no BFILE is ever open; nothing to close
extern "C" sword OCILobFileCloseAll(OCISvcCtx *svchp, OCIError *errhp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileCloseAll, svchp is %p, errhp is %p", (void *)svchp, (void *)errhp);
  if (sword rc = bfile_enter(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, nullptr, false))
    return rc;
  return call.finish(OCI_SUCCESS);
}

// OCILobFileExists: refused, the locator is no BFILE's
extern "C" sword OCILobFileExists(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep,
                                  boolean *flag)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileExists, svchp is %p, errhp is %p, filep is %p, flag is %p",
                (void *)svchp, (void *)errhp, (void *)filep, (void *)flag);
  if (sword rc = bfile_enter(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, filep, true))
    return rc;
  return call.finish(no_bfile(errhp, __func__));
}

// OCILobFileGetName: refused, the locator is no BFILE's
extern "C" sword OCILobFileGetName(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *filep,
                                   OraText *dir_alias, ub2 *d_length, OraText *filename,
                                   ub2 *f_length)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileGetName, envhp is %p, errhp is %p, filep is %p", (void *)envhp,
                (void *)errhp, (const void *)filep);
  if (sword rc = bfile_enter(call, __func__, envhp, OCI_HTYPE_ENV, errhp, filep, true))
    return rc;
  return call.finish(no_bfile(errhp, __func__));
}

// OCILobFileIsOpen: FALSE, no BFILE is ever open
extern "C" sword OCILobFileIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep,
                                  boolean *flag)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileIsOpen, svchp is %p, errhp is %p, filep is %p, flag is %p",
                (void *)svchp, (void *)errhp, (void *)filep, (void *)flag);
  if (sword rc = bfile_enter(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, filep, true))
    return rc;
  return call.finish(file_is_open(errhp, flag));
}

// OCILobFileOpen: refused, the locator is no BFILE's
extern "C" sword OCILobFileOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep, ub1 mode)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileOpen, svchp is %p, errhp is %p, filep is %p, mode %d", (void *)svchp,
                (void *)errhp, (void *)filep, (int)mode);
  if (sword rc = bfile_enter(call, __func__, svchp, OCI_HTYPE_SVCCTX, errhp, filep, true))
    return rc;
  return call.finish(no_bfile(errhp, __func__));
}

// OCILobFileSetName: refused, no locator can be made a BFILE's
extern "C" sword OCILobFileSetName(OCIEnv *envhp, OCIError *errhp, OCILobLocator **filepp,
                                   const OraText *dir_alias, ub2 d_length,
                                   const OraText *filename, ub2 f_length)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFileSetName, envhp is %p, errhp is %p, filepp is %p, d_length %u, "
                "f_length %u",
                (void *)envhp, (void *)errhp, (void *)filepp, (unsigned)d_length,
                (unsigned)f_length);
  if (sword rc = bfile_enter(call, __func__, envhp, OCI_HTYPE_ENV, errhp, nullptr, false))
    return rc;
  return call.finish(no_bfile(errhp, __func__));
}
