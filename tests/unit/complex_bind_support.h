// Hand-made named types for the complex-parameter tests: type trees laid
// out as the type cache lays them out, without asking any server.
#ifndef COMPLEX_BIND_SUPPORT_H
#define COMPLEX_BIND_SUPPORT_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "oci.h"
#include "core/oci_data_handle.h"
#include "base/oci_malloc.h"
#include "values/oci_number.h"
#include "objects/oci_object.h"

namespace complex_test {

// A hand-made type tree (the server side is not involved).
struct Attr {
  int kind;
  // For an attribute or element of a named type this points at that type's own tree; it stays null
  // for plain kinds.
  DVCI_COMPLEX_TYPE *nested = nullptr;
};

inline DVCI_COMPLEX_TYPE *object_node(const char *name, const std::vector<Attr> &attrs)
{
  // dvci_calloc returns zeroed memory, so every field not set below starts at zero.
  auto *o = static_cast<DVCI_COMPLEX_TYPE_OBJECT *>(
      dvci_calloc(1, sizeof(DVCI_COMPLEX_TYPE_OBJECT), "test"));
  o->head.type = DVCI_TYPE_OBJECT;
  snprintf(o->head.owner_name, sizeof o->head.owner_name, "OCITEST");
  // snprintf cuts the name to the field's size and always ends it with a NUL.
  snprintf(o->head.type_name, sizeof o->head.type_name, "%s", name);
  o->attr_no = static_cast<unsigned int>(attrs.size());
  o->child = static_cast<DVCI_CHILD_TYPE *>(
      dvci_calloc(attrs.size(), sizeof(DVCI_CHILD_TYPE), "test"));
  for (size_t i = 0; i < attrs.size(); ++i) {
    o->child[i].type = attrs[i].kind;
    // The type code is derived from the kind by get_dvcitype_code, the same way make_type derives
    // the code of the whole type.
    o->child[i].type_code = get_dvcitype_code(attrs[i].kind);
    o->child[i].object = attrs[i].nested;
  }
  // The embedded head is returned, so callers handle objects and collections through the shared
  // header type.
  return &o->head;
}

inline DVCI_COMPLEX_TYPE *collection_node(const char *name, int kind, DVCI_COMPLEX_TYPE *elem = nullptr)
{
  auto *c = static_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(
      dvci_calloc(1, sizeof(DVCI_COMPLEX_TYPE_COLLECTION), "test"));
  c->head.type = DVCI_TYPE_COLLECTION;
  snprintf(c->head.owner_name, sizeof c->head.owner_name, "OCITEST");
  snprintf(c->head.type_name, sizeof c->head.type_name, "%s", name);
  // A collection has a single child, which describes its element type.
  c->child.type = kind;
  c->child.type_code = get_dvcitype_code(kind);
  c->child.object = elem;
  return &c->head;
}

inline OCIType *make_type(DVCI_COMPLEX_TYPE *tree)
{
  OCIType *t = new_ocitype("OCITEST", tree->type_name);
  t->complex_type = tree;
  int pos = 0;
  // calc_ocitype_complex_mem walks the tree starting from position 0; the final position is not
  // kept.
  calc_ocitype_complex_mem(tree, &pos);
  t->type = tree->type;
  t->type_code = get_dvcitype_code(t->type);
  // The type is marked as initialised, so it can be used as it stands.
  t->is_init = 1;
  return t;
}

inline OCINumber number(const char *text)
{
  OCINumber n;
  // A nonzero return from the parse is recorded as a failure naming the text, and n is returned
  // either way.
  EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0) << text;
  return n;
}

inline OCIDate date(int y, int mo, int d, int h, int mi, int s)
{
  OCIDate v;
  memset(&v, 0, sizeof v);
  v.OCIDateYYYY = static_cast<sb2>(y);
  v.OCIDateMM = static_cast<ub1>(mo);
  v.OCIDateDD = static_cast<ub1>(d);
  v.OCIDateTime.OCITimeHH = static_cast<ub1>(h);
  v.OCIDateTime.OCITimeMI = static_cast<ub1>(mi);
  v.OCIDateTime.OCITimeSS = static_cast<ub1>(s);
  return v;
}

}  // namespace complex_test

#endif
