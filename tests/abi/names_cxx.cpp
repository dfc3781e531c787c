/* The same checks compiled as C++. */
#include "names.c"
