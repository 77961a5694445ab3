// fuzz_write_seeds DIR: writes the test-support sample songs into DIR as
// seed files for the fuzz targets.
#include <cstdio>
#include <string>

#include "support/nsf_builder.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (auto &[name, image] : nsftest::sample_songs()) {
        const std::string path = std::string(argv[1]) + "/" + name + ".nsf";
        if (!nsftest::write_file(path, image)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        written++;
    }
    std::printf("%d seed songs written to %s\n", written, argv[1]);
    return 0;
}
