// Golden audio: 30 s of every example tune (every song) and of every file of
// the outside corpus (its start song), rendered at 44100 and 22050 Hz with
// each output filter, plus one 8-bit render, must hash to the values
// recorded in the table below. The table was recorded from the core before
// any speed work on it, so a change to any sample of any render fails here.
//
// Each row renders in a child process: the sound unit keeps some state for
// the life of the process (the noise shift register, the filter's previous
// sample), so a row must not depend on the rows that ran before it. A row
// whose file is missing fails, except rows of the corpus folder, which are
// skipped when that folder is absent (it lies outside the source tree).
//
// A failing row prints its table line with the hash it got, ready to paste.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nsf/nsf.h"

namespace {

enum Folder : uint8_t { EXAMPLES, CORPUS };

struct GoldenRow {
    Folder folder;
    const char *file;
    int32_t song;    // counting from 1
    int32_t rate;    // Hz
    int32_t bits;    // 16 or 8
    int32_t filter;  // 0 none, 1 low pass, 2 weighted
    uint64_t hash;   // FNV-1a 64 over the PCM bytes (16-bit little-endian)
};

constexpr double render_seconds = 30.0;

// The recorded hashes, one row per render: folder, file, song, rate, bits,
// filter, hash.
constexpr GoldenRow golden_table[] = {
    {EXAMPLES, "demo.nsf", 1, 44100, 16, 0, 0x861a178b97214e8cull},
    {EXAMPLES, "demo.nsf", 1, 44100, 16, 1, 0x6343ab7901599f2dull},
    {EXAMPLES, "demo.nsf", 1, 44100, 16, 2, 0xe9074a5a15a7a495ull},
    {EXAMPLES, "demo.nsf", 1, 22050, 16, 0, 0x220a6ebb01934a13ull},
    {EXAMPLES, "demo.nsf", 1, 22050, 16, 1, 0x0540c7d014d2b7a3ull},
    {EXAMPLES, "demo.nsf", 1, 22050, 16, 2, 0x277bdd6254ad9c81ull},
    {EXAMPLES, "demo.nsf", 1, 44100, 8, 1, 0xdfb9fe8dd724fe7full},
    {EXAMPLES, "demo.nsf", 2, 44100, 16, 0, 0xf60fee7f581a08a2ull},
    {EXAMPLES, "demo.nsf", 2, 44100, 16, 1, 0xf47e43c15df355f2ull},
    {EXAMPLES, "demo.nsf", 2, 44100, 16, 2, 0x06145e8d7911d983ull},
    {EXAMPLES, "demo.nsf", 2, 22050, 16, 0, 0xa3dbc15877732133ull},
    {EXAMPLES, "demo.nsf", 2, 22050, 16, 1, 0x2441409e9ea6ea7dull},
    {EXAMPLES, "demo.nsf", 2, 22050, 16, 2, 0x9bf5f320abc1b9aaull},
    {EXAMPLES, "demo.nsf", 2, 44100, 8, 1, 0x7c4ec4e7c7e2991cull},
    {EXAMPLES, "mmc5.nsf", 1, 44100, 16, 0, 0xec079b070fd596fcull},
    {EXAMPLES, "mmc5.nsf", 1, 44100, 16, 1, 0xea4e0e0f4051513full},
    {EXAMPLES, "mmc5.nsf", 1, 44100, 16, 2, 0x80f8cfc7c39eec7dull},
    {EXAMPLES, "mmc5.nsf", 1, 22050, 16, 0, 0x6c53f981e3c51809ull},
    {EXAMPLES, "mmc5.nsf", 1, 22050, 16, 1, 0xb944556fb5cb7936ull},
    {EXAMPLES, "mmc5.nsf", 1, 22050, 16, 2, 0xf153ec810ed14c0aull},
    {EXAMPLES, "mmc5.nsf", 1, 44100, 8, 1, 0x4489eb264a5bb78dull},
    {EXAMPLES, "vrc6.nsf", 1, 44100, 16, 0, 0x89c2578ce031d491ull},
    {EXAMPLES, "vrc6.nsf", 1, 44100, 16, 1, 0x103c0c0cf175b9a3ull},
    {EXAMPLES, "vrc6.nsf", 1, 44100, 16, 2, 0x5c6129fbb5938497ull},
    {EXAMPLES, "vrc6.nsf", 1, 22050, 16, 0, 0xcbe6d022497d6cbeull},
    {EXAMPLES, "vrc6.nsf", 1, 22050, 16, 1, 0x84bad4877f426b70ull},
    {EXAMPLES, "vrc6.nsf", 1, 22050, 16, 2, 0xff53d9b7440a8c85ull},
    {EXAMPLES, "vrc6.nsf", 1, 44100, 8, 1, 0x88860f74c5c359edull},
    {EXAMPLES, "vrc7.nsf", 1, 44100, 16, 0, 0xfc6cde758977d86aull},
    {EXAMPLES, "vrc7.nsf", 1, 44100, 16, 1, 0xbd6d765715352d7eull},
    {EXAMPLES, "vrc7.nsf", 1, 44100, 16, 2, 0x02f67ad54905ef21ull},
    {EXAMPLES, "vrc7.nsf", 1, 22050, 16, 0, 0x97c8e9697b35560full},
    {EXAMPLES, "vrc7.nsf", 1, 22050, 16, 1, 0xd70e264fbfff48b4ull},
    {EXAMPLES, "vrc7.nsf", 1, 22050, 16, 2, 0x1c1cae8c1b9fc6ceull},
    {EXAMPLES, "vrc7.nsf", 1, 44100, 8, 1, 0x290929d24c66363eull},
    {EXAMPLES, "endings.nsf", 1, 44100, 16, 0, 0x12f53c9d2b515b48ull},
    {EXAMPLES, "endings.nsf", 1, 44100, 16, 1, 0x1115280325fac1e0ull},
    {EXAMPLES, "endings.nsf", 1, 44100, 16, 2, 0x154f0f9ce00f41e9ull},
    {EXAMPLES, "endings.nsf", 1, 22050, 16, 0, 0x5442a003d4b57b31ull},
    {EXAMPLES, "endings.nsf", 1, 22050, 16, 1, 0x38d398f7620f49aeull},
    {EXAMPLES, "endings.nsf", 1, 22050, 16, 2, 0x79234bddab295ad1ull},
    {EXAMPLES, "endings.nsf", 1, 44100, 8, 1, 0x864962d57d217210ull},
    {EXAMPLES, "endings.nsf", 2, 44100, 16, 0, 0x92f9c2b5861705faull},
    {EXAMPLES, "endings.nsf", 2, 44100, 16, 1, 0xb167c8e00c81f079ull},
    {EXAMPLES, "endings.nsf", 2, 44100, 16, 2, 0xe9190ca65ba35160ull},
    {EXAMPLES, "endings.nsf", 2, 22050, 16, 0, 0x5c90dcdf913dc910ull},
    {EXAMPLES, "endings.nsf", 2, 22050, 16, 1, 0xb16d97cba8f52d5cull},
    {EXAMPLES, "endings.nsf", 2, 22050, 16, 2, 0xa97d1581506aaf0eull},
    {EXAMPLES, "endings.nsf", 2, 44100, 8, 1, 0xce3ad939d9da4f31ull},
    {EXAMPLES, "endings.nsf", 3, 44100, 16, 0, 0xdd8afa7bda839f90ull},
    {EXAMPLES, "endings.nsf", 3, 44100, 16, 1, 0x63d1500b2a4c9b68ull},
    {EXAMPLES, "endings.nsf", 3, 44100, 16, 2, 0xfec485b0d7c6c56aull},
    {EXAMPLES, "endings.nsf", 3, 22050, 16, 0, 0x6a66d12122a9e9ffull},
    {EXAMPLES, "endings.nsf", 3, 22050, 16, 1, 0x690e4a2e71e9b853ull},
    {EXAMPLES, "endings.nsf", 3, 22050, 16, 2, 0xeeb26a521d791cdbull},
    {EXAMPLES, "endings.nsf", 3, 44100, 8, 1, 0xe3846551caa954bcull},
    {CORPUS, "db_apu.nsf", 1, 44100, 16, 0, 0x1918a623a9a2f1faull},
    {CORPUS, "db_apu.nsf", 1, 44100, 16, 1, 0x1842df69b4be5505ull},
    {CORPUS, "db_apu.nsf", 1, 44100, 16, 2, 0xb784dde57a2ad73eull},
    {CORPUS, "db_apu.nsf", 1, 22050, 16, 0, 0xaece851200486bb9ull},
    {CORPUS, "db_apu.nsf", 1, 22050, 16, 1, 0x3a41a102e198ebe7ull},
    {CORPUS, "db_apu.nsf", 1, 22050, 16, 2, 0xf5fabb6b82979b13ull},
    {CORPUS, "db_apu.nsf", 1, 44100, 8, 1, 0x74447fe0b2f162e5ull},
    {CORPUS, "db_fds.nsf", 1, 44100, 16, 0, 0x589aaaccd23f2987ull},
    {CORPUS, "db_fds.nsf", 1, 44100, 16, 1, 0x8806fa899671abc8ull},
    {CORPUS, "db_fds.nsf", 1, 44100, 16, 2, 0x8624de945785db14ull},
    {CORPUS, "db_fds.nsf", 1, 22050, 16, 0, 0x475663c416187b04ull},
    {CORPUS, "db_fds.nsf", 1, 22050, 16, 1, 0x0eb377b5793a37edull},
    {CORPUS, "db_fds.nsf", 1, 22050, 16, 2, 0x923c582acfcf85b3ull},
    {CORPUS, "db_fds.nsf", 1, 44100, 8, 1, 0xecdf5ed54cf59eb4ull},
    {CORPUS, "db_mmc5.nsf", 1, 44100, 16, 0, 0xbeb23a38d10293ccull},
    {CORPUS, "db_mmc5.nsf", 1, 44100, 16, 1, 0x128b84fdc3a1d1eaull},
    {CORPUS, "db_mmc5.nsf", 1, 44100, 16, 2, 0x094fb91fb586cc66ull},
    {CORPUS, "db_mmc5.nsf", 1, 22050, 16, 0, 0x7556c288590ef7cfull},
    {CORPUS, "db_mmc5.nsf", 1, 22050, 16, 1, 0xedee747c3bf47889ull},
    {CORPUS, "db_mmc5.nsf", 1, 22050, 16, 2, 0x38608acf9fa19eceull},
    {CORPUS, "db_mmc5.nsf", 1, 44100, 8, 1, 0x8a009a3ba5ea4118ull},
    {CORPUS, "db_vrc6.nsf", 1, 44100, 16, 0, 0xf1c0cc9ff294df8cull},
    {CORPUS, "db_vrc6.nsf", 1, 44100, 16, 1, 0x838a7f0e624d837dull},
    {CORPUS, "db_vrc6.nsf", 1, 44100, 16, 2, 0xbefb6396bc7e2473ull},
    {CORPUS, "db_vrc6.nsf", 1, 22050, 16, 0, 0x64affad0ecdfe62cull},
    {CORPUS, "db_vrc6.nsf", 1, 22050, 16, 1, 0xea027f2d92f00238ull},
    {CORPUS, "db_vrc6.nsf", 1, 22050, 16, 2, 0x39d86088d85902a1ull},
    {CORPUS, "db_vrc6.nsf", 1, 44100, 8, 1, 0x05c869748efbf18full},
    {CORPUS, "db_vrc7.nsf", 1, 44100, 16, 0, 0x7a683ccc79d62082ull},
    {CORPUS, "db_vrc7.nsf", 1, 44100, 16, 1, 0x8e6655c5b3164097ull},
    {CORPUS, "db_vrc7.nsf", 1, 44100, 16, 2, 0x6e59ee5abf00b54aull},
    {CORPUS, "db_vrc7.nsf", 1, 22050, 16, 0, 0xfbe8ec03b9e8b29aull},
    {CORPUS, "db_vrc7.nsf", 1, 22050, 16, 1, 0x888007258e02fca1ull},
    {CORPUS, "db_vrc7.nsf", 1, 22050, 16, 2, 0x83db2dc50f15c9fcull},
    {CORPUS, "db_vrc7.nsf", 1, 44100, 8, 1, 0xcf13b9c93bff6177ull},
    {CORPUS, "patch_vrc7.nsf", 1, 44100, 16, 0, 0x256f370ae6867c45ull},
    {CORPUS, "patch_vrc7.nsf", 1, 44100, 16, 1, 0x436971c317ecbc57ull},
    {CORPUS, "patch_vrc7.nsf", 1, 44100, 16, 2, 0xa7e9030e50248678ull},
    {CORPUS, "patch_vrc7.nsf", 1, 22050, 16, 0, 0xb19c2ca0d1c6e22aull},
    {CORPUS, "patch_vrc7.nsf", 1, 22050, 16, 1, 0x3f62a0cdaa40ccaaull},
    {CORPUS, "patch_vrc7.nsf", 1, 22050, 16, 2, 0x016e9c928f64182bull},
    {CORPUS, "patch_vrc7.nsf", 1, 44100, 8, 1, 0x82ef71b3ed75c9d1ull},
    {CORPUS, "tri_silence.nsf", 1, 44100, 16, 0, 0x9e8f9545289f1b38ull},
    {CORPUS, "tri_silence.nsf", 1, 44100, 16, 1, 0xac299304e56c66a1ull},
    {CORPUS, "tri_silence.nsf", 1, 44100, 16, 2, 0x84043a2f9ee20ed3ull},
    {CORPUS, "tri_silence.nsf", 1, 22050, 16, 0, 0x1fdc6dd7395afadeull},
    {CORPUS, "tri_silence.nsf", 1, 22050, 16, 1, 0x965a8a3035ec4be4ull},
    {CORPUS, "tri_silence.nsf", 1, 22050, 16, 2, 0xf0383468fbed2fa8ull},
    {CORPUS, "tri_silence.nsf", 1, 44100, 8, 1, 0xcc8effca7716fa2cull},
};

std::string folder_path(Folder f) { return f == CORPUS ? CHIPLARK_CORPUS_DIR : CHIPLARK_EXAMPLES_DIR; }

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

inline uint64_t fnv_byte(uint64_t h, uint8_t b) { return (h ^ b) * fnv_prime; }

// Renders one row the way a player does (load, start the track, switch every
// channel group on, set the filter, then nsf_frame and one frame of render
// per play call) and hashes the samples. 0 when the tune does not start.
uint64_t render_hash(const std::vector<uint8_t> &image, const GoldenRow &row) {
    nsf_init();
    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    if (nsf == nullptr)
        return 0;
    if (!nsf_playtrack(nsf, row.song, row.rate, row.bits))
        return 0;
    for (int32_t g = 0; g < 6; g++)
        nsf_setchan(nsf, g, 1);
    nsf_setfilter(nsf, row.filter);
    const int32_t samples = row.rate / nsf->play_rate;
    const int32_t frames = static_cast<int32_t>(render_seconds * nsf->play_rate);
    std::vector<int16_t> pcm16(static_cast<size_t>(samples));
    std::vector<uint8_t> pcm8(static_cast<size_t>(samples));
    uint64_t h = fnv_offset;
    for (int32_t f = 0; f < frames; f++) {
        nsf_frame(nsf);
        if (row.bits == 8) {
            nsf->render(pcm8.data(), samples);
            for (uint8_t b : pcm8)
                h = fnv_byte(h, b);
        } else {
            nsf->render(pcm16.data(), samples);
            for (int16_t s : pcm16) {
                const uint16_t u = static_cast<uint16_t>(s);
                h = fnv_byte(fnv_byte(h, static_cast<uint8_t>(u & 0xFF)), static_cast<uint8_t>(u >> 8));
            }
        }
    }
    nsf_free(&nsf);
    return h;
}

// render_hash in a fresh child process, so that no state left by an earlier
// render in this process reaches the row. False when the child failed.
bool render_hash_isolated(const std::vector<uint8_t> &image, const GoldenRow &row, uint64_t &hash) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const uint64_t h = render_hash(image, row);
        const bool ok = write(fds[1], &h, sizeof h) == static_cast<ssize_t>(sizeof h);
        close(fds[1]);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    uint64_t h = 0;
    const bool got = read(fds[0], &h, sizeof h) == static_cast<ssize_t>(sizeof h);
    close(fds[0]);
    int status = 0;
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    hash = h;
    return got && exited;
}

std::string table_line(const GoldenRow &row, uint64_t hash) {
    char line[160];
    std::snprintf(line, sizeof line, "{%s, \"%s\", %d, %d, %d, %d, 0x%016" PRIx64 "ull},",
                  row.folder == CORPUS ? "CORPUS" : "EXAMPLES", row.file, row.song, row.rate, row.bits, row.filter,
                  hash);
    return line;
}

class GoldenAudio : public testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenAudio, RenderHashesAsRecorded) {
    const GoldenRow &row = GetParam();
    const std::string folder = folder_path(row.folder);
    if (row.folder == CORPUS && !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no corpus folder " << folder;
    const std::vector<uint8_t> image = read_file(folder + "/" + row.file);
    ASSERT_GE(image.size(), static_cast<size_t>(NSF_HEADER_SIZE)) << "cannot read " << folder << "/" << row.file;
    uint64_t hash = 0;
    ASSERT_TRUE(render_hash_isolated(image, row, hash)) << "the render process failed";
    ASSERT_NE(hash, 0u) << "the tune did not start";
    EXPECT_EQ(hash, row.hash) << "rendered: " << table_line(row, hash);
}

std::string row_name(const testing::TestParamInfo<GoldenRow> &info) {
    const GoldenRow &r = info.param;
    std::string name;
    for (const char *c = r.file; *c != '\0' && *c != '.'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + "_song" + std::to_string(r.song) + "_" + std::to_string(r.rate) + "Hz_" + std::to_string(r.bits) +
           "bit_filter" + std::to_string(r.filter);
}

INSTANTIATE_TEST_SUITE_P(Renders, GoldenAudio, testing::ValuesIn(golden_table), row_name);

}  // namespace
