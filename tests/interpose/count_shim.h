/* What the counting shim (count_shim.c) tells the program that loads it. */
#ifndef DVCI_TESTS_COUNT_SHIM_H
#define DVCI_TESTS_COUNT_SHIM_H

/* The OCI names the shim defines: *out gets the table, the result is its
 * length. */
int count_shim_names(const char *const **out);

/* How often the shim's definition of name was called; -1 for a name it
 * does not define. */
long count_shim_calls(const char *name);

#endif
