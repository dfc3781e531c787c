// Server utilities: ping, client and server versions, password change,
// break, and the calls that are accepted and do nothing.  What the module
// shares beyond the OCI prototypes of ociap.h.
#ifndef OCI_SRVUTIL_H
#define OCI_SRVUTIL_H

#include "oci_handle.h"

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

// pack_release()
//   The packed release number of a server version text: up to four
//   numbers read after "Dravolite " (each later one after the next "."),
//   packed as  first << 24 | (second & 0xF) << 20 | (third & 0xFF) << 12 |
//   (fourth & 0xF) << 8.  0 when the text has no "Dravolite ".
ub4 pack_release(const char *text) noexcept;

// split_client_version()
//   Splits a client version text at "." into decimal numbers: the first
//   goes to *major, the second to *minor, every later one to *update (the
//   last one wins).  The outputs are set to 0 first.
void split_client_version(const char *text, sword *major, sword *minor, sword *update) noexcept;

}  // namespace srvutil
}  // namespace dvoci

#endif
