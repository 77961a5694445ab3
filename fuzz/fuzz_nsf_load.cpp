// fuzz_nsf_load: arbitrary bytes handed to the loader as an NSF file in
// memory; whatever loads is released again. Finds reads past the input,
// bad header handling and leaks on the loader's paths.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "nsf/nsf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX))
        return 0;
    nsffile_t *nsf = nsf_load(nullptr, data, static_cast<int32_t>(size));
    nsf_free(&nsf);
    return 0;
}
