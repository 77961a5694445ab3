// StorageDefs: open modes and name limits of the Storage Kit.
// The modes are bit flags combined with |: one access mode plus options.
#ifndef CHIPLARK_KITS_STORAGEDEFS_H
#define CHIPLARK_KITS_STORAGEDEFS_H

#include <SupportDefs.h>

enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_ACCESS_MODE_MASK = 0x0003,
    B_CREATE_FILE = 0x0200,     // create the file when it is missing
    B_ERASE_FILE = 0x0400,      // empty an existing file
    B_FAIL_IF_EXISTS = 0x0800,  // with B_CREATE_FILE: the file must be new
    B_OPEN_AT_END = 0x1000,     // every write appends
};

enum : int32 { B_FILE_NAME_LENGTH = 256, B_PATH_NAME_LENGTH = 1024, B_MIME_TYPE_LENGTH = 256 };

#endif
