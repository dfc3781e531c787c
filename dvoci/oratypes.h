/* Portable scalar types of the OCI interface. */
#ifndef ORATYPES_H
#define ORATYPES_H
/* The name programs test to see whether these types are already known. */
#ifndef ORATYPES
#define ORATYPES
#endif

#include <stddef.h>
#include <stdint.h>
#include <limits.h>

#ifndef TRUE
/* FALSE is defined under the same test as TRUE, so a program that defined TRUE earlier gets
   neither macro from here. */
#define TRUE 1
#define FALSE 0
#endif

typedef unsigned char ub1;
typedef signed char sb1;
typedef unsigned short ub2;
typedef signed short sb2;
/* ub4 and sb4 take the width of int rather than a fixed width, while ub8 and sb8 come from
   stdint.h and are exactly 64 bits. */
typedef unsigned int ub4;
typedef signed int sb4;
typedef uint64_t ub8;
typedef int64_t sb8;
typedef uint64_t oraub8;
typedef int64_t orasb8;
typedef char eb1;
typedef short eb2;
typedef int eb4;
/* sword and sb4 are both plain int, so the calls that mix sword and sb4 lengths accept the same
   range of values. */
typedef int sword;
typedef int eword;
typedef unsigned int uword;
/* long is 64 bits on LP64 systems but 32 bits on Windows, so sbig_ora and ubig_ora change width by
   platform. */
typedef long sbig_ora;
typedef unsigned long ubig_ora;
/* text, OraText and oratext are the same unsigned char type and mix without casts; OraChar is
   plain char and needs a cast to be passed as OraText *. */
typedef unsigned char text;
typedef unsigned char OraText;
typedef unsigned char oratext;
typedef char OraChar;
typedef int boolean;
typedef void dvoid;
typedef void (*lgenfp_t)(void);
typedef ub2 utext;

/* Older spellings still found in OCI programs. */
typedef sb1 b1;
typedef sb2 b2;
typedef sb4 b4;
#ifndef CONST
#define CONST const
#endif

#define UB1MAXVAL ((ub1)0xFF)
#define UB2MAXVAL ((ub2)0xFFFF)
#define UB4MAXVAL ((ub4)0xFFFFFFFF)
#define SB1MAXVAL ((sb1)127)
#define SB1MINVAL ((sb1)-128)
#define SB2MAXVAL ((sb2)32767)
#define SB2MINVAL ((sb2)-32768)
#define SB4MAXVAL ((sb4)2147483647)
/* Written as -2147483647 - 1 because 2147483648 does not fit in int, and the plain literal would
   take a wider type. */
#define SB4MINVAL ((sb4)(-2147483647 - 1))
#define UB8MAXVAL ((ub8)UINT64_MAX)
#define SB8MAXVAL ((sb8)INT64_MAX)
#define SB8MINVAL ((sb8)INT64_MIN)
#define UB1MINVAL ((ub1)0)
#define UB2MINVAL ((ub2)0)
#define UB4MINVAL ((ub4)0)
#define UB8MINVAL ((ub8)0)

/* The least ranges every platform guarantees. */
#define MINUB1MAXVAL ((ub1)255)
#define MAXUB1MINVAL ((ub1)0)
#define MINSB1MAXVAL ((sb1)127)
/* These guaranteed minima stop at -127, one above SB1MINVAL, which is the least range C promises
   for any signed representation. */
#define MAXSB1MINVAL ((sb1)-127)
#define MINUB2MAXVAL ((ub2)65535)
#define MAXUB2MINVAL ((ub2)0)
#define MINSB2MAXVAL ((sb2)32767)
#define MAXSB2MINVAL ((sb2)-32767)
#define MINUB4MAXVAL ((ub4)4294967295U)
#define MAXUB4MINVAL ((ub4)0)
#define MINSB4MAXVAL ((sb4)2147483647)
#define MAXSB4MINVAL ((sb4)-2147483647)
#define MINUB8MAXVAL ((ub8)UINT64_MAX)
#define MAXUB8MINVAL ((ub8)0)
#define MINSB8MAXVAL ((sb8)INT64_MAX)
#define MAXSB8MINVAL ((sb8)-INT64_MAX)

#define UB1BITS 8
#define UB1MASK 0xff

#define EB1MAXVAL ((eb1)127)
#define EB1MINVAL ((eb1)0)
#define EB2MAXVAL ((eb2)32767)
#define EB2MINVAL ((eb2)0)
#define EB4MAXVAL ((eb4)2147483647)
#define EB4MINVAL ((eb4)0)

#define UWORDMAXVAL ((uword)UINT_MAX)
#define UWORDMINVAL ((uword)0)
#define SWORDMAXVAL ((sword)INT_MAX)
#define SWORDMINVAL ((sword)INT_MIN)
#define EWORDMAXVAL ((eword)INT_MAX)
#define EWORDMINVAL ((eword)0)
#define MINUWORDMAXVAL ((uword)65535)
#define MAXUWORDMINVAL ((uword)0)
#define MINSWORDMAXVAL ((sword)32767)
#define MAXSWORDMINVAL ((sword)-32767)
#define MINEWORDMAXVAL ((eword)32767)
#define MAXEWORDMINVAL ((eword)0)
/* Has type size_t and equals 8 times sizeof(long), for example 64 on LP64 and 32 on Windows. */
#define UBIGORABITS (UB1BITS * sizeof(ubig_ora))

#endif
