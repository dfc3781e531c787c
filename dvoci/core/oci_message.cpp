// The message calls: OCIMessageOpen, OCIMessageGet and OCIMessageClose.
//
// The messages are the texts of the numbered errors this library records
// (one row per number, without the prefix and number an error record puts
// before them).  A number the library never records gets a text that says
// so.  Message handles are this module's own records: each is entered in
// the set of open handles while it lives, so that OCIMessageGet and
// OCIMessageClose refuse anything else without reading it.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"

// A message handle: the product and facility it was opened for, and the
// buffer OCIMessageGet returns when the caller gives none.
struct OCIMsg {
  char product[32];
  char facility[32];
  char text[512];
};

namespace dvoci {
namespace message {
namespace {

struct Message {
  ub4 number;
  const char *text;
};

// Sorted by number.
constexpr Message kMessages[] = {
    {18, "maximum number of sessions exceeded"},
    {160, "global transaction length 0 is greater than maximum (64)"},
    {161, "transaction branch length %ld is illegal (maximum allowed 64)"},
    {600, "dynamic data to execute not supported in old prepare execute protocol"},
    {932, "inconsistent datatypes: expected %s got %s"},
    {972, "identifier is too long"},
    {1002, "fetch out of sequence"},
    {1005, "null password given; logon denied"},
    {1007, "variable not in select list"},
    {1008, "not all variables bound"},
    {1017, "invalid username/password; logon denied"},
    {1036, "illegal variable name/number"},
    {1403, "no data found"},
    {1405, "fetched column value is NULL"},
    {1406, "fetched column value was truncated"},
    {1455, "converting column overflows integer datatype"},
    {1458, "invalid length inside variable character string"},
    {1460, "unimplemented or unreasonable conversion requested"},
    {1480, "trailing null missing from STR bind value"},
    {1485, "compile bind length different from execute bind length"},
    {1745, "invalid host/bind variable name"},
    {3113, "end-of-file on communication channel"},
    {3114, "not connected to Oracle"},
    {3115, "unsupported network datatype or representation"},
    {3129, "the next piece to be inserted is required"},
    {3130, "the buffer for the next piece to be fetched is required"},
    {3137, "malformed TTC packet from client rejected: [kpoal8Check-8] [428048] [32898] [] [] [] [] []"},
    {3147, "missing mandatory TTC field"},
    {4043, "object %.*s does not exist"},
    {6502, "PL/SQL: numeric or value error: character string buffer too small"},
    {6513, "PL/SQL: index for PL/SQL table out of range for host language array"},
    {12154, "TNS:could not resolve the connect identifier specified"},
    {12162, "TNS:net service name is incorrectly specified"},
    {12537, "TNS:connection closed"},
    {12545, "Connect failed because target host or object does not exist"},
    {12715, "invalid character set specified: character set id %d is not served (served: %s)"},
    {21301, "not initialized in object mode"},
    {21500, "internal error code, arguments: [kohrsc153], [], [], [], [], [], [], []"},
    {21560, "argument %u is null, invalid, or out of range"},
    {21608, "duration is invalid for this function"},
    {21611, "key length [5] is invalid"},
    {21613, "key does not exist"},
    {21710, "argument is expecting a valid memory address of an object"},
    {22165, "given index[%d] must be in the range of[0] to[%d]"},
    {22167, "given trim size[%d] must be less than or equal to[%d]"},
    {22275, "invalid LOB locator specified"},
    {22303, "type \"%s\".\"%s\" not found"},
    {22309, "attribute with name \"%s\" not found"},
    {22909, "exceeded maximum VARRAY limit"},
    {22926, "trim length greater than the LOB's length"},
    {24300, "bad value for mode"},
    {24306, "bad buffer for piece"},
    {24307, "invalid length for piece"},
    {24310, "length specified for null connect string"},
    {24314, "service handle not initialized"},
    {24324, "service handle not initialized"},
    {24328, "illegal attribute value"},
    {24332, "invalid object type"},
    {24333, "zero iteration count"},
    {24337, "statement handle not prepared"},
    {24338, "statement handle not executed"},
    {24343, "user defined callback error"},
    {24349, "Array DML row counts not available"},
    {24358, "OCIBindObject not invoked for a Object type or Reference"},
    {24359, "OCIDefineObject not invoked for a Object type or Reference"},
    {24369, "required callbacks not registered for one or more  bind handles"},
    {24373, "invalid length specified for statement"},
    {24374, "define not done before fetch or execute and fetch"},
    {24381, "error(s) in array DML"},
    {24391, "invalid fetch operation"},
    {24392, "no connection pool to associate server handle"},
    {24393, "invalid mode for creating connection pool"},
    {24394, "invalid mode for destroying connection pool"},
    {24395, "cannot reinitialize non-existent pool"},
    {24396, "invalid attribute set in server handle"},
    {24398, "connection pool already exists"},
    {24399, "invalid number of connections specified"},
    {24403, "error occured while trying to destroy the connection pool"},
    {24411, "Session pool already exists."},
    {24412, "Cannot reinitialize non-existent pool"},
    {24413, "Invalid number of sessions specified"},
    {24416, "Invalid session Poolname was specified."},
    {24417, "Session pool size has exceeded the maximum limit"},
    {24418, "Cannot open further sessions."},
    {24420, "OCISessionRelease must be used to release this session."},
    {24421, "OCISessionRelease cannot be used to release this session."},
    {24422, "error occurred while trying to destroy the Session Pool"},
    {24424, "Invalid attempt to define at position 0"},
    {24434, "OCIStmtRelease called before OCIStmtPrepare2."},
    {24484, "Setting authentication handle not allowed after pool create"},
    {24496, "OCISessionGet() timed out waiting for a free connection."},
    {24752, "OCI_TRANS_NEW flag must be specified for local transactions"},
    {24756, "transaction does not exist"},
    {24757, "duplicate transaction identifier"},
    {24767, "transaction branch prepare returns read-only"},
    {24776, "cannot start a new transaction"},
    {24801, "illegal parameter value in OCI lob function"},
    {24804, "Lob read/write functions called while another OCI LOB read/write streaming is in progress"},
    {24806, "LOB form mismatch"},
    {24811, "less data provided for writing than indicated"},
    {24854, "invalid pieceinfo provided"},
    {25352, "no current transaction"},
    {28179, "client user name not provided by proxy"},
    {29275, "partial multibyte character"},
};

const char *find(ub4 number) noexcept
{
  const Message *end = kMessages + sizeof kMessages / sizeof kMessages[0];
  const Message *m = std::lower_bound(kMessages, end, number,
                                      [](const Message &a, ub4 n) { return a.number < n; });
  return m != end && m->number == number ? m->text : nullptr;
}

// The set of open message handles.  Lock: its mutex around every lookup
// and change, and around a lookup's use of the handle.
struct OpenSet {
  std::mutex mtx;
  std::unordered_set<const OCIMsg *> open;
};

OpenSet &open_set()
{
  static OpenSet *set = new OpenSet;  // never destroyed: usable until the process ends
  return *set;
}

void copy_name(char *dst, size_t size, const OraText *src) noexcept
{
  size_t n = src != nullptr ? strnlen(reinterpret_cast<const char *>(src), size - 1) : 0;
  if (n > 0)
    memcpy(dst, src, n);
  dst[n] = '\0';
}

// open()
//   A new message handle for product and facility (either may be NULL).
//   Returns: 0; -1 (602 recorded) when memory is short.
sword open(OCIError *errhp, OCIMsg **msghp, const OraText *product, const OraText *facility)
{
  if (msghp == nullptr)
    return dvci_error_internal(errhp, "OCIMessageOpen: msghp is NULL");
  auto *m = static_cast<OCIMsg *>(dvci_calloc(1, sizeof(OCIMsg), "OCIMsg"));
  if (m == nullptr)
    return dvci_error_internal(errhp, "OCIMessageOpen: out of memory");
  copy_name(m->product, sizeof m->product, product);
  copy_name(m->facility, sizeof m->facility, facility);
  OpenSet &set = open_set();
  {
    std::lock_guard<std::mutex> lk(set.mtx);
    set.open.insert(m);
  }
  *msghp = m;
  return OCI_SUCCESS;
}

// get()
//   The text of message msgno, into msgbuf (at most buflen - 1 bytes and a
//   NUL) or, when msgbuf is NULL or buflen 0, into the handle's buffer.
//   Returns: that buffer; NULL for a handle that is not open.
OraText *get(OCIMsg *msgh, ub4 msgno, OraText *msgbuf, size_t buflen)
{
  OpenSet &set = open_set();
  std::lock_guard<std::mutex> lk(set.mtx);
  if (msgh == nullptr || set.open.count(msgh) == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIMessageGet: %p is not an open message handle", (void *)msgh);
    return nullptr;
  }
  char *out = msgh->text;
  size_t size = sizeof msgh->text;
  if (msgbuf != nullptr && buflen > 0) {
    out = reinterpret_cast<char *>(msgbuf);
    size = buflen;
  }
  if (const char *text = find(msgno))
    snprintf(out, size, "%s", text);
  else
    snprintf(out, size, "Message %u not found; product=%s; facility=%s", (unsigned)msgno,
             msgh->product, msgh->facility);
  return reinterpret_cast<OraText *>(out);
}

// close()
//   Ends a message handle.  Returns: 0; -2 for one that is not open.
sword close(OCIError *errhp, OCIMsg *msghp)
{
  OpenSet &set = open_set();
  {
    std::lock_guard<std::mutex> lk(set.mtx);
    if (msghp == nullptr || set.open.erase(msghp) == 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIMessageClose: %p is not an open message handle",
               (void *)msghp);
      dvci_error_internal(errhp, "OCIMessageClose error with OCI_INVALID_HANDLE");
      return OCI_INVALID_HANDLE;
    }
  }
  dvci_free(msghp);
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace message
}  // namespace dvoci

using dvoci::Check;
using dvoci::ErrHp;
using dvoci::Lock;

// ---- OCI calls --------------------------------------------------------------

// OCIMessageClose: ends a message handle
extern "C" sword OCIMessageClose(void *envhp, OCIError *errhp, OCIMsg *msghp)
{
  DVCI_API_CALL(call, __func__, Check(envhp, OCI_HTYPE_ENV, errhp, ErrHp::Required, Lock::None),
                "OCIMessageClose, envhp is %p, errhp is %p, msghp is %p", envhp, (void *)errhp,
                (void *)msghp);
  if (!call.entered())
    return call.rc();
  return call.run([&] { return dvoci::message::close(errhp, msghp); });
}

// OCIMessageGet: the text of a message number
extern "C" OraText *OCIMessageGet(OCIMsg *msgh, ub4 msgno, OraText *msgbuf, size_t buflen)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIMessageGet, msgh is %p, msgno %u, msgbuf is %p, buflen %lu", (void *)msgh,
                (unsigned)msgno, (void *)msgbuf, (unsigned long)buflen);
  call.finish(OCI_SUCCESS);
  return call.value<OraText *>(nullptr,
                               [&] { return dvoci::message::get(msgh, msgno, msgbuf, buflen); });
}

// OCIMessageOpen: a message handle for a product and facility
extern "C" sword OCIMessageOpen(void *envhp, OCIError *errhp, OCIMsg **msghp,
                                const OraText *product, const OraText *facility, OCIDuration dur)
{
  DVCI_API_CALL(call, __func__, Check(envhp, OCI_HTYPE_ENV, errhp, ErrHp::Required, Lock::None),
                "OCIMessageOpen, envhp is %p, errhp is %p, msghp is %p, duration %u", envhp,
                (void *)errhp, (void *)msghp, (unsigned)dur);
  if (!call.entered())
    return call.rc();
  return call.run([&] { return dvoci::message::open(errhp, msghp, product, facility); });
}
