// Time-zone regions of the system's zone database, and the client's own
// zone, for the datetime format models.
//
// Regions are read through the cctz library from the zone database
// (TZDIR, else /usr/share/zoneinfo); each region is loaded once and kept
// for the life of the process.  The client's zone is the C library's local
// zone (TZ, else /etc/localtime), read without changing TZ.  All calls are
// thread-safe.
#ifndef DVCLNT_TZ_H
#define DVCLNT_TZ_H

#include <stddef.h>

#include <string>

namespace dvclnt {
namespace tz {

// A wall-clock time: the Julian day number of its date (2000-01-01 is
// 2451545; before 1582-10-15 the day of the Julian calendar) and the
// seconds since midnight.
struct LocalTime {
  long long jday;
  long long seconds;
};

// One way of reading a wall-clock time in a region.
struct Reading {
  long long minutes = 0;  // offset east of Greenwich, truncated to whole minutes
  bool dst = false;
  std::string abbr;       // as the database spells it ("EDT", "-03")
};

// canonical_region()
//   Finds the region `name` (letter case ignored) in the zone database.
//   Returns true and the database's spelling in *canonical, or false when
//   the database has no such region or the text is no region name.
bool canonical_region(const char *name, size_t length, std::string *canonical) noexcept;

// read_local()
//   The readings of a wall-clock time in a region (a canonical name):
//   one, two for a time repeated by a clock set back (the earlier first),
//   none for a time skipped by a clock set forward.  Returns the count.
int read_local(const std::string &region, LocalTime t, Reading out[2]) noexcept;

// abbreviation_at()
//   The abbreviation the region uses at the instant given by a wall-clock
//   time and its offset.  Empty when the region cannot be loaded (or
//   memory is short).
std::string abbreviation_at(const std::string &region, LocalTime t, long long offset_minutes) noexcept;

// client_offset()
//   The offset of the client's local zone at a wall-clock time, in
//   minutes; a time skipped by a clock set forward takes the offset in
//   force after the change.
long long client_offset(LocalTime t) noexcept;

}  // namespace tz
}  // namespace dvclnt

#endif
