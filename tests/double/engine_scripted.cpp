// The engine choice of the test build of libdvclnt: hosts that a live
// ScriptedServer of the test program claims go to the scripted engine.
// The test program defines dvdouble_engine_for_host (scripted_server.cpp)
// and exports it; a program without it gets the network engine throughout.
#include "backend/dvb.h"

extern "C" const dvb_engine *dvdouble_engine_for_host(const char *host) __attribute__((weak));

extern "C" const dvb_engine *dvb_engine_for_host(const char *host)
{
  return dvdouble_engine_for_host ? dvdouble_engine_for_host(host) : nullptr;
}
