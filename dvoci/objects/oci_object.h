// Named types: type descriptors and their cache (oci_type.cpp), object
// instances and object binds (oci_object.cpp), collections (oci_coll.cpp).
//
// A type descriptor (OCIType) holds the library's own tree of the type,
// converted from the client library's description, with the instance
// layout worked out: every attribute's slot (mem_position, mem_size) in
// the memory of an instance.  Descriptors live in the environment's type
// cache (tdo_list) until the environment is freed.
//
// Slots by kind (get_dvcitype_offset): 22 bytes an OCINumber (number and
// integer kinds), 8 bytes an OCIDate (DATE), a double, or a pointer
// (OCIString*, OCIRaw*, OCIDateTime*, instance), 4 bytes a float, 40 bytes
// an OCIColl.  Slots are packed without natural alignment: read and write
// them with memcpy.
//
// Every instance made here starts DVCI_OBJECT_INFO bytes before the address
// the application holds; get_dvci_object_info steps back to it.  Its null
// structure follows its data in the same block (object::null_struct).
#ifndef OCI_OBJECT_H
#define OCI_OBJECT_H

#include <string.h>

#include "oci.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "orl.h"

extern "C" {

enum enum_dvci_types {
  DVCI_TYPE_NUMBER = 0,
  DVCI_TYPE_VARCHAR2 = 1,
  DVCI_TYPE_CHAR = 2,
  DVCI_TYPE_DATE = 3,
  DVCI_TYPE_OBJECT = 4,
  DVCI_TYPE_COLLECTION = 5,
  DVCI_TYPE_RAW = 6,
  DVCI_TYPE_LONG = 7,
  DVCI_TYPE_LONGLONG = 8,
  DVCI_TYPE_TINY = 9,
  DVCI_TYPE_SHORT = 10,
  DVCI_TYPE_FLOAT = 11,
  DVCI_TYPE_DOUBLE = 12,
  DVCI_TYPE_NVARCHAR2 = 13,
  DVCI_TYPE_DV_NUMBER_FLOAT = 14,
  DVCI_TYPE_DV_TIMESTAMP_NANO = 15,
  DVCI_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE = 16,
  DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE = 17,
  DVCI_TYPE_DV_INTERVAL_YM = 18,
  DVCI_TYPE_DV_INTERVAL_DS = 19,
  DVCI_TYPE_XMLTYPE = 20,
  DVCI_TYPE_UNKNOW = 21,
  DVCI_TYPE_MAX = 22
};

#define DVCI_TYPE_NAME_SIZE 128   // owner and type names of the tree
#define DVCI_TDO_OWNER_SIZE 128   // OCIType owner_name: up to 127 characters
#define DVCI_TDO_NAME_SIZE 107    // OCIType type_name: up to 106 characters
#define DVCI_COLL_SLOT_SIZE 40    // an OCIColl record

struct DVCI_COMPLEX_TYPE;

// One attribute of an object node, or the element (content) of a
// collection (XMLTYPE) node.  object: the owned nested node of kinds 4, 5
// and 20, else NULL.  mem_position/mem_size: the slot in the instance.
typedef struct DVCI_CHILD_TYPE {
  int type;
  ub2 type_code;
  struct DVCI_COMPLEX_TYPE *object;
  int type_length;
  int type_precision;
  int type_scale;
  int type_upper_bound;
  int type_attr_name;
  int mem_size;
  int mem_position;
  char name[DVCI_TYPE_NAME_SIZE];  // the attribute's name; empty for an element or a content
} DVCI_CHILD_TYPE;

// The head every node starts with.
typedef struct DVCI_COMPLEX_TYPE {
  int type;
  ub2 type_code;
  char owner_name[DVCI_TYPE_NAME_SIZE];
  char type_name[DVCI_TYPE_NAME_SIZE];
  unsigned int version;
} DVCI_COMPLEX_TYPE;

typedef struct DVCI_COMPLEX_TYPE_OBJECT {
  DVCI_COMPLEX_TYPE head;
  unsigned int attr_no;
  DVCI_CHILD_TYPE *child;  // attr_no records, owned
  int mem_size;
  int mem_position;
} DVCI_COMPLEX_TYPE_OBJECT;

typedef struct DVCI_COMPLEX_TYPE_COLLECTION {
  DVCI_COMPLEX_TYPE head;
  DVCI_CHILD_TYPE child;  // the element
  int mem_size;
  int mem_position;
} DVCI_COMPLEX_TYPE_COLLECTION;

typedef struct DVCI_COMPLEX_TYPE_XMLTYPE {
  DVCI_COMPLEX_TYPE head;
  DVCI_CHILD_TYPE child;  // the content
  int mem_size;
  int mem_position;
} DVCI_COMPLEX_TYPE_XMLTYPE;

// The type descriptor (the application's OCIType *).
struct OCIType {
  char owner_name[DVCI_TDO_OWNER_SIZE];
  char type_name[DVCI_TDO_NAME_SIZE];
  boolean is_init;                 // tree, layout, kind and code are set
  int type;                        // kind of the type
  ub2 type_code;                   // OCI type code of that kind
  DVCI_COMPLEX_TYPE *complex_type;  // owned converted tree
};

// A collection's element descriptor (the application's OCITypeElem *).
struct OCITypeElem {
  int type;
  ub2 type_code;
  DVCI_CHILD_TYPE child;  // copy of the collection node's element record
};

// The hidden header in front of every instance.
typedef struct DVCI_OBJECT_INFO {
  int type;     // 4 object, 5 collection
  OCIType *tdo;
  void *object;  // the instance data: the first byte after this header
} DVCI_OBJECT_INFO;

// Named-type data of a bind or define handle (its object_info).
struct DVCIObjectInfo {
  OCIType *tdo;
  void **pgvpp;
  ub4 *pvszsp;
  void **indpp;
  ub4 *indszp;
};

// A collection value.  data: mem_size slots of offset + 2 bytes each, a
// 2-byte indicator (0 present, 65535 null) then the value.
struct OCIColl {
  OCIType *tdo;
  int type;      // element kind
  int offset;    // element slot size
  int mem_size;  // capacity, in elements
  int max;       // VARRAY bound of the type (0: no bound)
  int size;      // elements in use
  int index;     // not used
  ub1 *data;
};

static_assert(sizeof(OCIColl) == DVCI_COLL_SLOT_SIZE, "a collection slot holds one OCIColl");

#define DVCI_IND_PRESENT 0
#define DVCI_IND_NULL 65535

/* ---- kind tables ---- */

// OCI type code of a kind (283 above 20).
ub2 get_dvcitype_code(int kind);
// Slot size of a kind (0 outside 0..20).
int get_dvcitype_offset(int kind);
// Bind data type (SQLT) of a kind (0 outside 0..19).
ub2 get_dvcitype_dty(int kind);

/* ---- trees and descriptors (oci_type.cpp) ---- */

DVCI_COMPLEX_TYPE *complex_type_to_dvci(COMPLEX_TYPE *complex_type);
void release_ocitype_complex_type(DVCI_COMPLEX_TYPE *tree);
void release_ocitype(void *tdo);
void calc_ocitype_complex_mem(DVCI_COMPLEX_TYPE *tree, int *position);
OCIType *new_ocitype(const char *owner, const char *type_name);
sword init_ocitype(OCIEnv *env, OCIError *errhp, OCISvcCtx *svchp, OCIType *tdo);

/* ---- instances (oci_object.cpp) ---- */

DVCI_OBJECT_INFO *get_dvci_object_info(void *instance);
void *new_object_info(OCIEnv *env, OCIError *errhp, OCIType *tdo);
sword free_object_info(OCIEnv *env, OCIError *errhp, void *instance);
sword object_free_memory(OCIEnv *env, OCIError *errhp, void *instance);
sword release_object(OCIEnv *env, OCIError *errhp, void *instance);
sword clone_object(OCIEnv *env, OCIError *errhp, void *instance, void **out);
sword release_object_by_complextype(OCIEnv *env, OCIError *errhp, DVCI_COMPLEX_TYPE_OBJECT *node,
                                    void *instance);
// Non-zero: an object bind or define is incomplete (its error recorded).
sword CheckBindDefineObject(OCISvcCtx *svchp, OCIError *errhp, OCIStmt *stmtp);

/* ---- collections (oci_coll.cpp) ---- */

sword coll_append_elem(OCIEnv *env, OCIError *errhp, OCIColl *coll, void *value, ub2 *indicator);
sword coll_get_buffer(OCIEnv *env, OCIError *errhp, const OCIColl *coll, int index, int *present,
                      void **value, int *length, void **slot);
sword coll_free_memory(OCIEnv *env, OCIError *errhp, OCIColl *coll);

}  // extern "C"

namespace dvoci::object {

// Reads / writes a pointer kept in an unaligned slot.
inline void *load_ptr(const void *slot) noexcept
{
  void *p;
  memcpy(&p, slot, sizeof p);
  return p;
}

inline void store_ptr(void *slot, const void *p) noexcept { memcpy(slot, &p, sizeof p); }

// The object node of a descriptor, or NULL when it is not an initialised
// object type.
DVCI_COMPLEX_TYPE_OBJECT *object_node(const OCIType *tdo) noexcept;
// The collection node of a descriptor, or NULL.
DVCI_COMPLEX_TYPE_COLLECTION *collection_node(const OCIType *tdo) noexcept;

// release_value()
//   Releases the owned value in a slot of kind `kind` (strings, raws,
//   timestamp descriptors; instances when `instances`), leaving the
//   pointer in place.  By-value kinds need nothing.
//   Returns: 0; -1 for a kind that holds nothing the call can release.
int release_value(OCIEnv *env, OCIError *errhp, int kind, void *slot, bool instances) noexcept;

// copy_value()
//   Makes an owned copy of the pointer value of kind `kind` held at
//   src_slot into dst_slot (strings, raws, timestamp descriptors of the
//   source's own type; instances through clone_object).  A NULL source
//   or an empty string or raw gives a NULL copy and *is_null = true.
//   Returns: 0; -1 when the copy could not be made (dst_slot untouched).
int copy_value(OCIEnv *env, OCIError *errhp, int kind, const void *src_slot, void *dst_slot,
               bool *is_null) noexcept;

// element_value_ok()
//   For the kinds whose values are records of this library (strings,
//   raws, timestamp descriptors): true when p is a live record of the
//   kind.  Other kinds (instances are checked by their own lookup, values
//   are copied by address): true.  NULL: true (a null value).  Nothing at
//   p is read.
bool element_value_ok(int kind, const void *p) noexcept;

// type_by_name()
//   OCITypeByName's work on the library's texts: the descriptor of
//   schema.name (schema NULL or s_length 0: the session's), from the
//   environment's type cache or made and cached.
//   Returns: 0; -1 (21560, 22303, 602).
//   Lock: the environment's mutex around the cache (threaded).
sword type_by_name(OCIEnv &env, OCIError *errhp, OCISvcCtx &svc, const oratext *schema,
                   ub4 s_length, const oratext *name, ub4 t_length, OCIDuration duration,
                   OCIType **tdo);

// Records 21560 "argument N is null, invalid, or out of range" for
// argument `position` of an object, type or collection call; -1.
sword arg_error(OCIError *errhp, unsigned int position) noexcept;

// True for the kinds whose slot holds an owned pointer.
bool is_pointer_kind(int kind) noexcept;
// The number and integer kinds (an OCINumber in their slot).
bool is_number_kind(int kind) noexcept;
// True for the kinds held by value in their slot (nothing to release):
// number and integer kinds, DATE, FLOAT, DOUBLE.
bool is_value_kind(int kind) noexcept;
// VARCHAR2, CHAR and NVARCHAR2.
bool is_string_kind(int kind) noexcept;
// The three timestamp kinds.
bool is_timestamp_kind(int kind) noexcept;

// null_struct()
//   The null structure every instance is made with (zeroed: all present):
//   for an object type the instance's own OCIInd followed by one per
//   attribute, for a collection type one OCIInd.  *count receives the
//   number of indicators.  The structure lives and dies with the instance.
void *null_struct(void *instance, size_t *count) noexcept;

/* ---- live records ---- */

// What a pointer the application passes to an object, collection or type
// call really is.  Every instance, inline collection attribute, type
// descriptor and element descriptor the library hands out
// is entered while it lives, so that a call can refuse anything else (a
// freed instance, another handle, a foreign block) without reading memory
// the caller may not own.
enum class Live : ub1 {
  None,        // not a live record of the library
  Object,      // an object instance (the address after its header)
  Collection,  // a collection instance
  InlineColl,  // a collection attribute inside a live object instance
  Type,        // an OCIType
  TypeElem,    // an OCITypeElem
  Ref,         // an OCIRef (a type reference handed out by describe)
  Iter,        // an OCIIter
};

// node: for instances and inline collections the type node that lays them
// out (an object node, or the collection node); NULL otherwise.
struct LiveRecord {
  Live kind = Live::None;
  const DVCI_COMPLEX_TYPE *node = nullptr;
};

// live_add()
//   Enters p.  Returns: false when memory is short (nothing entered).
bool live_add(const void *p, Live kind, const DVCI_COMPLEX_TYPE *node = nullptr) noexcept;
// Removes p (nothing for a pointer that is not entered).
void live_remove(const void *p) noexcept;
// What p is; kind None for NULL or anything not entered.
LiveRecord live_find(const void *p) noexcept;
inline bool live_is(const void *p, Live kind) noexcept { return live_find(p).kind == kind; }

// retire_dvci()
//   Frees a block of dvci_malloc (NULL: nothing) once the calls that may
//   have reached it through a live record have left (oci_live.h): the
//   record at `via` (NULL: p is the record itself).
void retire_dvci(void *p, const void *via = nullptr) noexcept;

// release_ref()
//   The release function of a type reference on the environment's
//   ref_list: out of the live records, then freed.
void release_ref(void *ref);

// live_collection()
//   The collection node of a live collection (an instance or an inline
//   attribute), or NULL for anything else.
const DVCI_COMPLEX_TYPE_COLLECTION *live_collection(const OCIColl *coll) noexcept;

// The VARRAY bound of a collection node (0: a nested table, no bound).
int coll_bound(const DVCI_COMPLEX_TYPE_COLLECTION *node) noexcept;

// find_type()
//   The descriptor of owner.name in the environment's type cache (under
//   the environment's mutex in threaded environments), or NULL.
OCIType *find_type(OCIEnv *env, const char *owner, const char *name) noexcept;

// define_object()
//   OCIDefineObject's work: gives a SQLT_NTY define its type and the
//   address of its instance pointer (a NULL instance pointer receives a
//   new instance).
//   Returns: 0; -1 (602; nothing recorded for a define of another type).
//   Lock: caller holds the define's mtx.
sword define_object(OCIDefine &d, OCIError *errhp, const OCIType *type, void **pgvpp,
                    ub4 *pvszsp, void **indpp, ub4 *indszp);

}  // namespace dvoci::object

#endif
