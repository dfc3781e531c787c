// Time-zone regions through cctz, and the client's local zone.
#include "dvclnt_tz.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

namespace dvclnt {
namespace tz {
namespace {

constexpr long long k_jday_1970 = 2440588;  // 1970-01-01
constexpr size_t k_name_max = 63;           // the longest name a DvTime holds

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+'; }

std::string upper_text(const std::string &s)
{
  std::string u(s);
  for (char &c : u)
    c = upper(c);
  return u;
}

// A region name is one or more '/'-separated parts, each starting with a
// letter and made of letters, digits, '_', '-' and '+'.  Nothing else can
// reach the zone database, so a name never leaves its directory.
bool is_region_syntax(const char *name, size_t length)
{
  if (length == 0 || length > k_name_max)
    return false;
  bool part_start = true;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c == '/') {
      if (part_start)
        return false;
      part_start = true;
      continue;
    }
    if (part_start ? !is_letter(c) : !is_name_char(c))
      return false;
    part_start = false;
  }
  return !part_start;
}

std::string database_dir()
{
  const char *dir = getenv("TZDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/usr/share/zoneinfo";
}

// Every zone and link name of the database, keyed by its upper-case form,
// read once from the database's own index (tzdata.zi).  Empty when the
// index cannot be read.
const std::map<std::string, std::string> &name_index()
{
  static const std::map<std::string, std::string> index = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(database_dir() + "/tzdata.zi");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, first, second;
      words >> kind >> first >> second;
      // "Z name ..." names a zone, "L target name" a link.
      const std::string &name = kind == "Z" ? first : kind == "L" ? second : kind;
      if ((kind == "Z" || kind == "L") && is_region_syntax(name.data(), name.size()))
        m.emplace(upper_text(name), name);
    }
    return m;
  }();
  return index;
}

bool load(const std::string &region, cctz::time_zone *zone) { return cctz::load_time_zone(region, zone); }

cctz::civil_second civil_of(LocalTime t)
{
  return cctz::civil_second(cctz::civil_day(1970, 1, 1) + (t.jday - k_jday_1970)) + t.seconds;
}

Reading reading_at(const cctz::time_zone &zone, const cctz::time_point<cctz::seconds> &tp)
{
  cctz::time_zone::absolute_lookup al = zone.lookup(tp);
  Reading r;
  r.minutes = al.offset / 60;  // truncated: -4:56:02 reads -4:56
  r.dst = al.is_dst;
  r.abbr = al.abbr != nullptr ? al.abbr : "";
  return r;
}

}  // namespace

bool canonical_region(const char *name, size_t length, std::string *canonical) noexcept
try {
  if (!is_region_syntax(name, length))
    return false;
  std::string given(name, length);
  const auto &index = name_index();
  std::string found;
  if (!index.empty()) {
    auto it = index.find(upper_text(given));
    if (it == index.end())
      return false;
    found = it->second;
  } else {
    // No index: the name as written, as the database files spell it;
    // UTC and GMT in any case.
    std::string u = upper_text(given);
    found = (u == "UTC" || u == "GMT") ? u : given;
  }
  cctz::time_zone zone;
  if (!load(found, &zone))
    return false;
  *canonical = found;
  return true;
} catch (...) {
  return false;
}

int read_local(const std::string &region, LocalTime t, Reading out[2]) noexcept
try {
  cctz::time_zone zone;
  if (!load(region, &zone))
    return 0;
  cctz::time_zone::civil_lookup cl = zone.lookup(civil_of(t));
  switch (cl.kind) {
  case cctz::time_zone::civil_lookup::SKIPPED:
    return 0;
  case cctz::time_zone::civil_lookup::REPEATED:
    out[0] = reading_at(zone, cl.pre);
    out[1] = reading_at(zone, cl.post);
    return 2;
  case cctz::time_zone::civil_lookup::UNIQUE:
  default:
    out[0] = reading_at(zone, cl.pre);
    return 1;
  }
} catch (...) {
  return 0;
}

std::string abbreviation_at(const std::string &region, LocalTime t, long long offset_minutes) noexcept
try {
  cctz::time_zone zone;
  if (!load(region, &zone))
    return std::string();
  cctz::time_point<cctz::seconds> utc =
      cctz::convert(civil_of(t) - offset_minutes * 60, cctz::utc_time_zone());
  return reading_at(zone, utc).abbr;
} catch (...) {
  return std::string();
}

long long client_offset(LocalTime t) noexcept
{
  cctz::civil_second cs = civil_of(t);
  struct tm tmv;
  memset(&tmv, 0, sizeof(tmv));
  tmv.tm_year = static_cast<int>(cs.year() - 1900);
  tmv.tm_mon = cs.month() - 1;
  tmv.tm_mday = cs.day();
  tmv.tm_hour = cs.hour();
  tmv.tm_min = cs.minute();
  tmv.tm_sec = cs.second();
  tmv.tm_isdst = -1;
  if (mktime(&tmv) == static_cast<time_t>(-1) && tmv.tm_gmtoff == 0)
    return 0;
  return static_cast<long long>(tmv.tm_gmtoff) / 60;
}

}  // namespace tz
}  // namespace dvclnt
