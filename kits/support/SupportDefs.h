// SupportDefs: the platform's basic integer types, status codes and type
// codes. status_t results are B_OK (0) on success and negative on failure.
#ifndef CHIPLARK_KITS_SUPPORTDEFS_H
#define CHIPLARK_KITS_SUPPORTDEFS_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>  // ssize_t, off_t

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
typedef int64 bigtime_t;  // microseconds
#define B_INFINITE_TIMEOUT INT64_MAX

#include <Errors.h>

// A four-character code held as a 32-bit value, first character in the
// most significant byte (what 'ABCD' means on the platform's compiler).
constexpr uint32 B_FOURCC(const char (&c)[5]) {
    return (uint32(uint8(c[0])) << 24) | (uint32(uint8(c[1])) << 16) | (uint32(uint8(c[2])) << 8) | uint32(uint8(c[3]));
}

// Data type codes.
enum : type_code {
    B_ANY_TYPE = B_FOURCC("ANYT"),
    B_STRING_TYPE = B_FOURCC("CSTR"),
    B_INT32_TYPE = B_FOURCC("LONG"),
    B_MIME_STRING_TYPE = B_FOURCC("MIMS"),
};

#endif
