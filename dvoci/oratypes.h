/* Portable scalar types of the OCI interface. */
#ifndef ORATYPES_H
#define ORATYPES_H

#include <stddef.h>
#include <stdint.h>

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef unsigned char ub1;
typedef signed char sb1;
typedef unsigned short ub2;
typedef signed short sb2;
typedef unsigned int ub4;
typedef signed int sb4;
typedef uint64_t ub8;
typedef int64_t sb8;
typedef uint64_t oraub8;
typedef int64_t orasb8;
typedef char eb1;
typedef short eb2;
typedef int eb4;
typedef int sword;
typedef int eword;
typedef unsigned int uword;
typedef long sbig_ora;
typedef unsigned long ubig_ora;
typedef unsigned char text;
typedef unsigned char OraText;
typedef unsigned char oratext;
typedef char OraChar;
typedef int boolean;
typedef void dvoid;
typedef void (*lgenfp_t)(void);
typedef ub2 utext;

#define UB1MAXVAL ((ub1)0xFF)
#define UB2MAXVAL ((ub2)0xFFFF)
#define UB4MAXVAL ((ub4)0xFFFFFFFF)
#define SB1MAXVAL ((sb1)127)
#define SB1MINVAL ((sb1)-128)
#define SB2MAXVAL ((sb2)32767)
#define SB2MINVAL ((sb2)-32768)
#define SB4MAXVAL ((sb4)2147483647)
#define SB4MINVAL ((sb4)(-2147483647 - 1))
#define UB8MAXVAL ((ub8)UINT64_MAX)
#define SB8MAXVAL ((sb8)INT64_MAX)
#define SB8MINVAL ((sb8)INT64_MIN)

#endif
