// The guard every exported OCI call opens.
//
//   extern "C" sword OCIFoo(OCIStmt *stmtp, OCIError *errhp, ...)
//   {
//       dvoci::ApiCall call(__func__, stmtp, OCI_HTYPE_STMT, errhp);
//       if (!call.entered())
//           return call.rc();              // wrong or NULL handle: -2, nothing touched
//       return call.run([&] { return dvoci::foo(*stmtp, errhp, ...); });
//   }
//
// The guard
//   - writes the entry line "call function <name>" at DEBUG (or leaves it to
//     the caller, who then checks with enter(); see the second constructor);
//   - checks the handle's type byte, and the error handle's when one is
//     given: a NULL or mistyped handle gives -2 and nothing is touched;
//   - takes the handle's own mutex when its environment is threaded
//     (Lock::Handle), released when the guard goes out of scope.  Lock order:
//     a handle's mutex before its environment's list mutex;
//   - stops every C++ exception at the C boundary: run() turns it into -1
//     (602 on a valid error handle);
//   - writes the exit line "function <name> return with status <rc>" at DEBUG.
#ifndef OCI_API_H
#define OCI_API_H

#include <new>

#include "oci_error_handle.h"
#include "oci_error.h"
#include "oci_handle.h"
#include "oci_log.h"

namespace dvoci {

enum class Lock {
  None,    // the call takes no handle mutex (or takes it itself)
  Handle,  // the checked handle's own mutex, in threaded environments
};

enum class ErrHp {
  Required,  // the error handle must be a live error handle
  Optional,  // NULL is accepted; a non-NULL one must be a live error handle
};

class ApiCall
{
public:
  // Writes the entry line and checks handle (type byte htype; 0 skips the
  // check) and, when errhp is not NULL, the error handle.
  ApiCall(const char *fn, const void *handle, ub1 htype, OCIError *errhp = nullptr,
          Lock lock = Lock::Handle) noexcept
      : fn_(fn)
  {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function %s with handle %p", fn, handle);
    enter(handle, htype, errhp, errhp ? ErrHp::Required : ErrHp::Optional, lock);
  }

  // For calls that write their own entry line: nothing is checked until
  // enter().  Until then rc() is -2 and the exit line is still written.
  explicit ApiCall(const char *fn) noexcept : fn_(fn) {}

  ApiCall(const ApiCall &) = delete;
  ApiCall &operator=(const ApiCall &) = delete;

  ~ApiCall()
  {
    lock_.release();
    DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return with status %d", fn_, rc_);
  }

  // enter()
  //   Checks the handle and the error handle and takes the lock.
  //   Returns: true when the call may go on (rc() is then 0).
  bool enter(const void *handle, ub1 htype, OCIError *errhp, ErrHp need, Lock lock) noexcept
  {
    if (htype != 0 && !handle_is(handle, htype))
      return false;
    if (errhp ? !handle_is(errhp, OCI_HTYPE_ERROR) : need == ErrHp::Required)
      return false;
    errhp_ = errhp;
    if (lock == Lock::Handle)
      lock_.take(static_cast<const OCIHandle *>(handle));
    entered_ = true;
    rc_ = OCI_SUCCESS;
    return true;
  }

  bool entered() const noexcept { return entered_; }
  sword rc() const noexcept { return rc_; }
  OCIError *errhp() const noexcept { return errhp_; }

  // Sets the status that the exit line reports and returns it.
  sword finish(sword rc) noexcept { return rc_ = rc; }

  // run()
  //   Runs the work; its result becomes the call's status.  An exception
  //   gives -1 with 602 recorded on the error handle (when there is one).
  template <class F>
  sword run(F &&work) noexcept
  {
    try {
      rc_ = work();
    } catch (const std::bad_alloc &) {
      rc_ = dvci_error_internal(errhp_, "%s: out of memory", fn_);
    } catch (...) {
      rc_ = dvci_error_internal(errhp_, "%s: internal error", fn_);
    }
    return rc_;
  }

private:
  const char *fn_;
  OCIError *errhp_ = nullptr;
  HandleLock lock_;
  sword rc_ = OCI_INVALID_HANDLE;
  bool entered_ = false;
};

}  // namespace dvoci

#endif
