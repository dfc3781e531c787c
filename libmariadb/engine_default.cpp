// The shipped library's engine choice: the network engine for every host.
#include "backend/dvb.h"

extern "C" const dvb_engine *dvb_engine_for_host(const char *) { return nullptr; }
