// LiveTable: the set of records of one family that the library made and
// has not yet released, keyed by address, each with a small tag (its
// kind).
//
// A call that is handed a pointer looks it up here before it reads a byte
// at that address, so that a record already freed, another family's
// record or a block the library never made is refused without touching
// memory the caller may not own.  Lookups take a shared lock and are
// O(1); entering and removing take it exclusively.
//
// A table is made once and never destroyed (records may be released while
// the process exits): declare it as a function-local `static LiveTable<T>
// *t = new LiveTable<T>;`.
#ifndef OCI_LIVE_H
#define OCI_LIVE_H

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace dvoci {

template <class Tag>
class LiveTable
{
public:
  // add()
  //   Enters p with its tag (replacing an earlier entry of the address).
  //   Returns: false for NULL or when memory is short (nothing entered).
  bool add(const void *p, Tag tag) noexcept
  {
    if (p == nullptr)
      return false;
    try {
      std::unique_lock<std::shared_mutex> g(mtx_);
      map_[p] = tag;
    } catch (...) {
      return false;
    }
    return true;
  }

  // Removes p (nothing for an address that is not entered).
  void remove(const void *p) noexcept
  {
    if (p == nullptr)
      return;
    std::unique_lock<std::shared_mutex> g(mtx_);
    map_.erase(p);
  }

  // find()
  //   True when p is entered; *tag (when given) then receives its tag.
  //   Nothing at p is read.
  bool find(const void *p, Tag *tag = nullptr) const noexcept
  {
    if (p == nullptr)
      return false;
    std::shared_lock<std::shared_mutex> g(mtx_);
    auto it = map_.find(p);
    if (it == map_.end())
      return false;
    if (tag != nullptr)
      *tag = it->second;
    return true;
  }

private:
  mutable std::shared_mutex mtx_;
  std::unordered_map<const void *, Tag> map_;
};

}  // namespace dvoci

#endif
