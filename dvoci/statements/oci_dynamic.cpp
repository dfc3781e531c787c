// Registration of the callbacks of dynamic binds and defines
// (OCIBindDynamic, OCIDefineDynamic).  The callbacks are only recorded
// here; a bind in data-at-execute mode or a define in dynamic-fetch mode
// makes the execute and the fetch call them.
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"

namespace dvoci {
namespace dynamic {

namespace {

DVCIDynamicInfo *new_record() noexcept
{
  return static_cast<DVCIDynamicInfo *>(dvci_calloc(1, sizeof(DVCIDynamicInfo), "DVCIDynamicInfo"));
}

}  // namespace

// True for define types whose values the dynamic fetch delivers in pieces.
bool is_stream_type(ub2 dty) noexcept
{
  static const ub2 kStreamTypes[] = {SQLT_CHR,  SQLT_STR,  SQLT_LNG,    SQLT_VCS,    SQLT_BIN,
                                     SQLT_LBI,  SQLT_LVC,  SQLT_LVB,    SQLT_AFC,    SQLT_AVC,
                                     SQLT_CLOB, SQLT_BLOB, SQLT_BFILEE, SQLT_CFILEE, SQLT_VST};
  for (ub2 t : kStreamTypes)
    if (t == dty)
      return true;
  return false;
}

sword bind_dynamic(OCIBind &b, OCIError *errhp, void *ictxp, OCICallbackInBind icbfp, void *octxp,
                   OCICallbackOutBind ocbfp) noexcept
{
  DVCIDynamicInfo *d = new_record();
  if (d == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIHandleDefineInfo");
    return dvci_error_internal(errhp, "failed to allocate memory(OCIBindDynamic)");
  }
  DVCIDynamicInfoRelease(&b, OCI_HTYPE_BIND);
  d->bindhp = &b;
  d->ictxp = ictxp;
  d->icbfp = icbfp;
  d->octxp = octxp;
  d->ocbfp = ocbfp;
  b.dynamic_info = d;
  return OCI_SUCCESS;
}

sword define_dynamic(OCIDefine &def, OCIError *errhp, void *octxp, OCICallbackDefine ocbfp) noexcept
{
  DVCIDynamicInfo *d = new_record();
  if (d == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIHandleDefineInfo");
    return dvci_error_internal(errhp, "failed to allocate memory(OCIDefineDynamic)");
  }
  DVCIDynamicInfoRelease(&def, OCI_HTYPE_DEFINE);
  d->defnp = &def;
  d->octxp = octxp;
  d->deffp = ocbfp;
  d->is_stream = is_stream_type(def.var_info.dty);
  def.dynamic_info = d;
  return OCI_SUCCESS;
}

}  // namespace dynamic
}  // namespace dvoci

using namespace dvoci;

// OCIBindDynamic()
//   Records the in- and out-callbacks of a bind (an earlier record is
//   replaced).
//   Returns: 0; -1 (602) when memory is short; -2 for a NULL or wrong handle.
//   Lock: none.
extern "C" sword OCIBindDynamic(OCIBind *bindp, OCIError *errhp, void *ictxp,
                                OCICallbackInBind icbfp, void *octxp, OCICallbackOutBind ocbfp)
{
  DVCI_API_CALL(call, __func__, Check(bindp, OCI_HTYPE_BIND, errhp, ErrHp::Optional, Lock::None),
                "OCIBindDynamic with param bindp %p errhp %p ictxp %p octxp %p",
                (void *)bindp, (void *)errhp, ictxp, octxp);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIBindDynamic error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return dynamic::bind_dynamic(*bindp, errhp, ictxp, icbfp, octxp, ocbfp); });
}

// OCIDefineDynamic()
//   Records the callback of a define made in dynamic-fetch mode (an earlier
//   record is replaced); character, raw and LOB types are delivered in
//   pieces.
//   Returns: 0; -1 (602) when memory is short; -2 for a NULL or wrong handle.
//   Lock: none.
extern "C" sword OCIDefineDynamic(OCIDefine *defnp, OCIError *errhp, void *octxp,
                                  OCICallbackDefine ocbfp)
{
  DVCI_API_CALL(call, __func__, Check(defnp, OCI_HTYPE_DEFINE, errhp, ErrHp::Optional, Lock::None),
                "OCIDefineDynamic with param defnp %p errhp %p octxp %p",
                (void *)defnp, (void *)errhp, octxp);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIDefineDynamic error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return dynamic::define_dynamic(*defnp, errhp, octxp, ocbfp); });
}
