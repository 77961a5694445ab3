// SupportDefs: the platform's basic integer types, status codes and type
// codes. status_t results are B_OK (0) on success and negative on failure.
#ifndef CHIPLARK_KITS_SUPPORTDEFS_H
#define CHIPLARK_KITS_SUPPORTDEFS_H

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int32 thread_id;
typedef uint32 type_code;
typedef int64 bigtime_t;   // microseconds
typedef int64 off_t_be;

#include <Errors.h>

// Data type codes: four characters, the first in the most significant byte.
enum : type_code {
    B_ANY_TYPE = 'ANYT',
    B_STRING_TYPE = 'CSTR',
    B_INT32_TYPE = 'LONG',
    B_MIME_STRING_TYPE = 'MIMS',
};

#endif
