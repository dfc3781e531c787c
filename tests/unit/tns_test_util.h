// Helpers shared by the TNS tests: a scratch directory, files in it, the
// lookup environment, and the parsed entry as text.
#ifndef TNS_TEST_UTIL_H
#define TNS_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/oci_tnsname.h"

namespace tnstest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir()
  {
    std::string templ = (fs::temp_directory_path() / "dvci_tns_XXXXXX").string();
    if (!mkdtemp(templ.data()))
      abort();
    path_ = templ;
  }
  ~TempDir()
  {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path &path() const { return path_; }
  std::string file(const std::string &name) const { return (path_ / name).string(); }

  // Writes text to name (directories on the way are made) and returns its path.
  std::string write(const std::string &name, const std::string &text) const
  {
    fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  fs::path path_;
};

inline std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Clears the three variables that name the TNS file and the dump target,
// then sets the given one; everything is put back by the destructor.
class TnsEnv {
 public:
  TnsEnv()
  {
    for (const char *v : kVars) {
      const char *old = getenv(v);
      saved_[index(v)] = old ? std::string(old) : std::string();
      had_[index(v)] = old != nullptr;
      unsetenv(v);
    }
  }
  TnsEnv(const char *var, const std::string &value) : TnsEnv() { set(var, value); }
  ~TnsEnv()
  {
    for (const char *v : kVars) {
      if (had_[index(v)])
        setenv(v, saved_[index(v)].c_str(), 1);
      else
        unsetenv(v);
    }
  }
  void set(const char *var, const std::string &value) { setenv(var, value.c_str(), 1); }

 private:
  static constexpr const char *kVars[] = {"DVCI_TNS_FILE", "TNS_ADMIN", "ORACLE_HOME",
                                          "DVCI_TNS_DISPLAY"};
  static size_t index(const char *v)
  {
    for (size_t i = 0; i < 4; i++)
      if (std::string(kVars[i]) == v)
        return i;
    abort();
  }
  std::string saved_[4];
  bool had_[4] = {};
};

// One lookup into its own container, released at the end.
struct Lookup {
  DVCITns tns{};
  int status = 99;
  int found = -1;

  explicit Lookup(const std::string &name)
  {
    DVCITnsInit(&tns);
    status = DVCITnsBuild(&tns, name.data(), static_cast<ub4>(name.size()), &found);
  }
  ~Lookup() { DVCITnsClear(&tns); }
  Lookup(const Lookup &) = delete;
  Lookup &operator=(const Lookup &) = delete;

  DVCITnsService *service() const { return tns.tns_service; }
  DVCIDescription *description() const { return service() ? service()->description : nullptr; }
  DVCIAddressList *list() const { return description() ? description()->address_list : nullptr; }
  DVCIAddress *address() const { return list() ? list()->address : nullptr; }
  DVCIConnectData *connect_data() const
  {
    return description() ? description()->connect_data : nullptr;
  }
};

template <class T>
T *next_in_ring(T *rec)
{
  return le_owner(rec->le.next, T, le);
}

inline std::string str(const char *p, ub4 len)
{
  return std::string(p, len);
}

// The dump of a container as a string.
inline std::string dump(DVCITns *tns, int *status = nullptr)
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  int st = DVCITnsDisplayToFile(tns, f);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  if (status)
    *status = st;
  return out;
}

// A short form of the parsed entry: "NAME{D<dvlb> [L<dvlb>/<strategy> host:port,...] cd=<service>}"
// per description, enough to tell the shape of a lookup's result.
inline std::string summary(const DVCITns &tns)
{
  std::string out;
  DVCITnsService *s = tns.tns_service;
  for (ub4 i = 0; i < tns.tns_service_count; i++, s = next_in_ring(s)) {
    out += str(s->net_service_name, s->net_service_name_len) + "{";
    DVCIDescription *d = s->description;
    for (ub4 j = 0; j < s->description_count; j++, d = next_in_ring(d)) {
      out += "D" + std::to_string(d->dvlb);
      DVCIAddressList *l = d->address_list;
      for (ub4 k = 0; k < d->address_list_count; k++, l = next_in_ring(l)) {
        out += " [L" + std::to_string(l->dvlb) + "/" + std::to_string(l->dvlb_strategy);
        DVCIAddress *a = l->address;
        for (ub4 m = 0; m < l->address_count; m++, a = next_in_ring(a))
          out += " " + str(a->host, a->host_len) + ":" + str(a->port, a->port_len);
        out += "]";
      }
      if (d->connect_data)
        out += " cd=" + str(d->connect_data->service_name, d->connect_data->service_name_len);
      out += ";";
    }
    out += "}";
  }
  return out;
}

}  // namespace tnstest

#endif
