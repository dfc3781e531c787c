/* libdvci: the object runtime calls: pinning, marking, copying and the
 * properties of object instances, the object cache and durations.
 * The type lookup, pin, new and free calls are declared in orl.h; oci.h
 * brings this header too. */
#ifndef ORI_ORACLE
#define ORI_ORACLE

#include "orl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of an instance (OCIObjectGetProperty). */
typedef ub1 OCIObjectPropId;
/* Passed as the propertyId of OCIObjectGetProperty. What is written to property depends on which
   id is asked for, so size the buffer for that id. */
#define OCI_OBJECTPROP_LIFETIME 1
#define OCI_OBJECTPROP_SCHEMA 2
#define OCI_OBJECTPROP_TABLE 3

/* The values start at 1, so a zero-filled OCIObjectLifetime holds none of them. */
typedef enum OCIObjectLifetime {
  OCI_OBJECT_PERSISTENT = 1,
  OCI_OBJECT_TRANSIENT = 2,
  OCI_OBJECT_VALUE = 3
} OCIObjectLifetime;

/* Marks of an instance. */
typedef uword OCIObjectMarkStatus;
/* Each mark is its own bit, so one status can hold several. For example, 0x0005 is NEW together
   with UPDATED; test one mark with status & OCI_OBJECT_UPDATED. */
#define OCI_OBJECT_NEW 0x0001
#define OCI_OBJECT_DELETED 0x0002
#define OCI_OBJECT_UPDATED 0x0004

/* The only value defined for the option argument of OCICacheRefresh. */
typedef enum OCIRefreshOpt { OCI_REFRESH_LOADED = 1 } OCIRefreshOpt;

/* OCI_MARK_NONE has the same value, 1, as OCI_MARK_DEFAULT, so the two cannot both be case labels
   in one switch. */
typedef enum OCIMarkOpt {
  OCI_MARK_DEFAULT = 1,
  OCI_MARK_NONE = OCI_MARK_DEFAULT,
  OCI_MARK_UPDATE = 2
} OCIMarkOpt;

/* OCIObjectCopy option: leave references out of the copy. */
#define OCI_OBJECTCOPY_NOREF 0x01

/* Instances. */
sword OCIObjectUnpin(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectPinCountReset(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectPinTable(OCIEnv *env, OCIError *err, const OCISvcCtx *svc,
                        const oratext *schema_name, ub4 s_n_length, const oratext *object_name,
                        ub4 o_n_length, const OCIRef *scope_obj_ref, OCIDuration pin_duration,
                        void **object);
/* cor_array has its own count, cor_array_size, apart from array_size, which goes with ref_array
   and obj_array. */
sword OCIObjectArrayPin(OCIEnv *env, OCIError *err, OCIRef **ref_array, ub4 array_size,
                        OCIComplexObject **cor_array, ub4 cor_array_size, OCIPinOpt pin_option,
                        OCIDuration pin_duration, OCILockOpt lock, void **obj_array, ub4 *pos);
sword OCIObjectLock(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectLockNoWait(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectMarkUpdate(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectUnmark(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectUnmarkByRef(OCIEnv *env, OCIError *err, OCIRef *ref);
/* Takes the instance itself; OCIObjectMarkDeleteByRef below does the same through a reference, the
   same pairing as Unmark and UnmarkByRef above. */
sword OCIObjectMarkDelete(OCIEnv *env, OCIError *err, void *instance);
sword OCIObjectMarkDeleteByRef(OCIEnv *env, OCIError *err, OCIRef *object_ref);
sword OCIObjectFlush(OCIEnv *env, OCIError *err, void *object);
sword OCIObjectRefresh(OCIEnv *env, OCIError *err, void *object);
/* option is a ub1 of flag bits such as OCI_OBJECTCOPY_NOREF (0x01); source and target each come
   with their own null structure pointer. */
sword OCIObjectCopy(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, void *source,
                    void *null_source, void *target, void *null_target, OCIType *tdo,
                    OCIDuration duration, ub1 option);
sword OCIObjectGetTypeRef(OCIEnv *env, OCIError *err, void *instance, OCIRef *type_ref);
sword OCIObjectGetObjectRef(OCIEnv *env, OCIError *err, void *object, OCIRef *object_ref);
sword OCIObjectMakeObjectRef(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, void *table,
                             void **values, ub4 array_len, OCIRef *object_ref);
sword OCIObjectGetPrimaryKeyTypeRef(OCIEnv *env, OCIError *err, const OCISvcCtx *svc,
                                    void *table, OCIRef *type_ref);
sword OCIObjectGetInd(OCIEnv *env, OCIError *err, void *instance, void **null_struct);
sword OCIObjectExists(OCIEnv *env, OCIError *err, void *ins, boolean *exist);
/* property is untyped, and what is written there depends on propertyId; size is passed as a
   pointer rather than a value. */
sword OCIObjectGetProperty(OCIEnv *envh, OCIError *errh, const void *obj,
                           OCIObjectPropId propertyId, void *property, ub4 *size);
sword OCIObjectIsLocked(OCIEnv *env, OCIError *err, void *ins, boolean *lock);
sword OCIObjectIsDirty(OCIEnv *env, OCIError *err, void *ins, boolean *dirty);

/* Type lookups by reference and several at once. */
sword OCITypeByRef(OCIEnv *env, OCIError *err, const OCIRef *type_ref, OCIDuration pin_duration,
                   OCITypeGetOpt get_option, OCIType **tdo);
/* Takes parallel arrays of array_len entries: schema, type and version names, each with its own
   length array. tdo points to room for array_len descriptor pointers. */
sword OCITypeArrayByName(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, ub4 array_len,
                         const oratext *schema_name[], ub4 s_length[],
                         const oratext *type_name[], ub4 t_length[],
                         const oratext *version_name[], ub4 v_length[],
                         OCIDuration pin_duration, OCITypeGetOpt get_option, OCIType **tdo);
sword OCITypeArrayByRef(OCIEnv *env, OCIError *err, ub4 array_len, const OCIRef **type_ref,
                        OCIDuration pin_duration, OCITypeGetOpt get_option, OCIType **tdo);

/* The object cache. */
sword OCICacheFlush(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, void *context,
                    OCIRef *(*get)(void *context, ub1 *last), OCIRef **ref);
/* Unlike OCICacheFlush above, its get callback takes only the context and has no ub1 *last flag. */
sword OCICacheRefresh(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, OCIRefreshOpt option,
                      void *context, OCIRef *(*get)(void *context), OCIRef **ref);
sword OCICacheUnpin(OCIEnv *env, OCIError *err, const OCISvcCtx *svc);
sword OCICacheFree(OCIEnv *env, OCIError *err, const OCISvcCtx *svc);
sword OCICacheUnmark(OCIEnv *env, OCIError *err, const OCISvcCtx *svc);

/* User durations. */
sword OCIDurationBegin(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, OCIDuration parent,
                       OCIDuration *dur);
/* duration is a value such as the one OCIDurationBegin stored through its dur argument. */
sword OCIDurationEnd(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, OCIDuration duration);

#ifdef __cplusplus
}
#endif
#endif
