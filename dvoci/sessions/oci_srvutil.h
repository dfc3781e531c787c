// Server utilities: ping, client and server versions, password change,
// break, and the calls that are accepted and do nothing.  What the module
// shares beyond the OCI prototypes of ociap.h.
#ifndef OCI_SRVUTIL_H
#define OCI_SRVUTIL_H

#include "core/oci_handle.h"

extern "C" {

// findUser()
//   Copies the plain user name out of user[0, len) into dest: the text
//   after the second colon when there are exactly two ("cluster:domain:
//   user"), else the text before the first '@' ("user@domain#cluster"),
//   else the whole text.  dest must hold len + 1 bytes.
//   Returns: 0.
int findUser(const char *user, ub4 len, char *dest);

}  // extern "C"

namespace dvoci {
namespace srvutil {

// The OCI client release OCIClientVersion reports.
constexpr sword kClientRelease = 19;

// release_numbers()
//   Up to four numbers read after "Dravolite " in a server version text
//   (each later one after the next "."), into n (left as they are where
//   the text has fewer).  false when the text has no "Dravolite ".
bool release_numbers(const char *text, ub4 n[4]) noexcept;

// pack_release()
//   The packed release number of a server version text (release_numbers):
//   first << 24 | (second & 0xF) << 20 | (third & 0xFF) << 12 |
//   (fourth & 0xF) << 8.  0 when the text has no "Dravolite ".
ub4 pack_release(const char *text) noexcept;

// pack_release2()
//   The same numbers in the layout of client releases 18 and later:
//   first << 24 | (second & 0xFF) << 16 | (third & 0xF) << 12 |
//   (fourth & 0xFF) << 4.  0 when the text has no "Dravolite ".
ub4 pack_release2(const char *text) noexcept;

}  // namespace srvutil
}  // namespace dvoci

#endif
