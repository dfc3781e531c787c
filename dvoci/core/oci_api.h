// The guard every exported OCI call opens, and the one way to open it.
//
//   extern "C" sword OCIFoo(OCIStmt *stmtp, OCIError *errhp, ...)
//   {
//       DVCI_API_CALL(call, __func__,
//                     dvoci::Check(stmtp, OCI_HTYPE_STMT, errhp, dvoci::ErrHp::Required,
//                                  dvoci::Lock::Handle),
//                     "OCIFoo with param stmtp %p errhp %p", stmtp, errhp);
//       if (!call.entered())
//           return call.rc();              // wrong or NULL handle: -2, nothing touched
//       return call.run([&] { return dvoci::foo(*stmtp, errhp, ...); });
//   }
//
// DVCI_API_CALL declares the guard `call`, which
//   - is the call's scope (live::Section, oci_live.h): every record the
//     call finds live is held by its thread and stays memory until the
//     call leaves.  Each lookup opens its own window, a few instructions
//     long, so a call that waits (on the server, on a mutex) keeps only
//     the records it found, not the frees of other threads;
//   - writes the call's entry line at DEBUG: "call function " and the
//     call's own text ("OCIFoo with param stmtp 0x... errhp 0x..."), from
//     the caller's file and line; nothing is formatted when DEBUG is off;
//   - then applies the Check: the handle's type byte, and the error handle's
//     when one is given or required; a NULL or mistyped handle leaves the
//     call unentered with rc() -2 and nothing touched;
//   - takes the checked handle's own mutex when the Check asks for it and
//     its environment is threaded (Lock::Handle), released when the guard
//     goes out of scope.  Lock order: a handle's mutex before its
//     environment's list mutex;
//   - stops every C++ exception at the C boundary: run() turns it into -1
//     (602 on a valid error handle);
//   - writes the exit line "function <name> return with status <rc>" at
//     DEBUG when it goes out of scope.
// A call that checks its arguments in an order of its own passes
// Check::none(): nothing is checked, rc() stays -2 until finish(), run() or
// enter() sets it.  A call without an entry text of its own writes
// DVCI_CALL_ENTRY(name, handle); a call whose entry line has another form
// opens with DVCI_API_CALL_TEXT.
#ifndef OCI_API_H
#define OCI_API_H

#include <new>

#include "core/oci_error_handle.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"

namespace dvoci {

enum class Lock {
  None,    // the call takes no handle mutex (or takes it itself)
  Handle,  // the checked handle's own mutex, in threaded environments
  // A statement call that uses its client statement or connection: the
  // mutex of the service context the statement last executed on
  // (exec_svc_of), then the statement's own; threaded environments.
  StmtConn,
};

enum class ErrHp {
  Required,  // the error handle must be a live error handle
  Optional,  // NULL is accepted; a non-NULL one must be a live error handle
  // As Required, for a call that never writes to the error handle: it is
  // checked but not held for the call.
  Unwritten,
};

// Type code of a Check that accepts any live handle or descriptor.
constexpr ub1 kAnyLiveHandle = 0xff;

// What the guard checks before the call may go on.
struct Check {
  // handle must be live with type byte htype (0: not checked;
  // kAnyLiveHandle: any live handle or descriptor); errhp as need says.
  constexpr Check(const void *handle, ub1 htype, OCIError *errhp, ErrHp need, Lock lock) noexcept
      : handle(handle), htype(htype), errhp(errhp), need(need), lock(lock), now(true)
  {}

  // Nothing checked by the guard: the call checks its own arguments.
  static constexpr Check none() noexcept
  {
    Check c(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
    c.now = false;
    return c;
  }

  const void *handle;
  ub1 htype;
  OCIError *errhp;
  ErrHp need;
  Lock lock;
  bool now;  // false: entered only by the call's own enter()
};

class ApiCall
{
public:
  // The guard of DVCI_API_CALL, made after the entry line: opens the
  // call's scope, then applies the check.
  DVCI_HOT ApiCall(const char *fn, const Check &check) noexcept : fn_(fn)
  {
    if (check.now)
      enter(check.handle, check.htype, check.errhp, check.need, check.lock);
  }

  // A guard that writes no entry line and checks nothing until enter();
  // until then rc() is -2.  The exit line is written all the same.
  DVCI_HOT explicit ApiCall(const char *fn) noexcept : fn_(fn) {}

  ApiCall(const ApiCall &) = delete;
  ApiCall &operator=(const ApiCall &) = delete;

  // Releases the mutexes, writes the exit line and ends the call's scope
  // (the outermost call's holds drop).
  DVCI_HOT ~ApiCall()
  {
    // The members go after it in reverse order: lock_, conn_, then scope_.
    DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return with status %d", fn_, rc_);
  }

  // enter()
  //   Checks the handle and the error handle, which the checks hold for
  //   the call, and takes the lock.  A handle freed on another thread
  //   between the check and the lock (its memory stays while this call
  //   holds it) is found dead once the mutex is held, and refused as a
  //   freed handle is.
  //   Returns: true when the call may go on (rc() is then 0).
  DVCI_HOT bool enter(const void *handle, ub1 htype, OCIError *errhp, ErrHp need,
                      Lock lock) noexcept
  {
    if (lock == Lock::Handle && htype != 0 && htype != kAnyLiveHandle) {
      // A handle of one type under its own mutex: the error handle checked,
      // then the handle checked and locked in one step
      // (HandleLock::find_locked()), both lookups in one window.
      const auto *h = static_cast<const OCIHandle *>(handle);
      const bool window = live::enter();
      const HandleLock::Found f =
          errhp_found(errhp, need) ? lock_.find_locked(h, htype) : HandleLock::Found::No;
      live::leave(window);
      if (!lock_.take_found(h, htype, f))
        return false;
    } else {
      bool ok;
      if (htype == 0) {
        ok = errhp_ok(errhp, need);
      } else {
        // One window for both checks (their lookups nest in it).
        const bool window = live::enter();
        ok = handle_ok(handle, htype) && errhp_ok(errhp, need);
        live::leave(window);
      }
      if (!ok)
        return false;
      live::check_pause(handle);
      if (lock != Lock::None) {
        if (lock == Lock::StmtConn)
          conn_.take(stmt_connection_lock(handle));
        lock_.take(static_cast<const OCIHandle *>(handle));
        if (lock_.held() && !handle_ok(handle, htype)) {
          lock_.release();
          conn_.release();
          return false;
        }
      }
    }
    errhp_ = errhp;
    entered_ = true;
    rc_ = OCI_SUCCESS;
    return true;
  }

  bool entered() const noexcept { return entered_; }
  // True when no other call of the library is running on this thread
  // around this one (a callback's call is nested in its caller's).
  bool outermost() const noexcept { return scope_.outermost(); }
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

  // value()
  //   run() for the calls that return a value instead of a status: the
  //   work's result, or fallback when it throws (status -1, 602 recorded
  //   as above).  The exit line reports status 0 unless it threw.
  template <class T, class F>
  T value(T fallback, F &&work) noexcept
  {
    T result = fallback;
    rc_ = run([&] {
      result = work();
      return OCI_SUCCESS;
    });
    return rc_ == OCI_SUCCESS ? result : fallback;
  }

private:
  // The error handle test of a Check (see ErrHp): held for the call,
  // unless the call writes nothing to it.
  DVCI_HOT static bool errhp_ok(OCIError *errhp, ErrHp need) noexcept
  {
    const bool window = live::enter();
    const bool ok = errhp_found(errhp, need);
    live::leave(window);
    return ok;
  }

  // errhp_ok() inside a window the caller opened.
  DVCI_HOT static bool errhp_found(OCIError *errhp, ErrHp need) noexcept
  {
    if (errhp == nullptr)
      return need == ErrHp::Optional;
    if (!error_handle_live(errhp))
      return false;
    if (need != ErrHp::Unwritten)
      live::hold_in_call(errhp);
    return true;
  }

  // The handle test of a Check (see Check::htype).
  static bool handle_ok(const void *handle, ub1 htype) noexcept
  {
    if (htype == kAnyLiveHandle)
      return env_of(handle) != nullptr;
    return htype == 0 || handle_is(handle, htype);
  }

  live::Section scope_;  // first made, last gone: the holds outlive the mutexes
  const char *fn_;
  OCIError *errhp_ = nullptr;
  HandleLock conn_;  // Lock::StmtConn: the service context's, released after lock_
  HandleLock lock_;
  sword rc_ = OCI_INVALID_HANDLE;
  bool entered_ = false;
};

}  // namespace dvoci

// DVCI_API_CALL(call, fn, check, entry format, entry arguments...)
//   Declares the guard `call` of the exported call fn: the entry line
//   "call function " followed by the formatted entry text (which begins
//   with the call's name), then the check and the lock; the exit line and
//   the exception stop as above.  The entry line is written with the
//   caller's own file and line, and nothing is formatted when DEBUG is off.
#define DVCI_API_CALL(call, fn, check, ...)                \
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function " __VA_ARGS__); \
  dvoci::ApiCall call((fn), (check))

// DVCI_API_CALL_TEXT(call, fn, check, entry format, entry arguments...)
//   The same guard for the calls whose entry line has a form of its own
//   ("call OCICollSize with params [env:%p] ..." and the like): the entry
//   text is written as it stands.
#define DVCI_API_CALL_TEXT(call, fn, check, ...) \
  DVCI_LOG(LOG_LEVEL_DEBUG, __VA_ARGS__);        \
  dvoci::ApiCall call((fn), (check))

// The entry text of a call that has none of its own:
// "call function <name> with handle <handle>".
#define DVCI_CALL_ENTRY(fn, handle) "%s with handle %p", (fn), (const void *)(handle)

#endif
