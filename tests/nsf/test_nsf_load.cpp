// Loader: file and memory modes, every failure path, the derived fields and
// the fresh CPU context.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "nsf/memguard.h"
#include "nsf/nsf.h"
#include "support/log_capture.h"
#include "support/nsf_builder.h"

using namespace nsftest;

namespace {

// The count includes the "." and ".." entries and the descriptor opendir itself holds. These are
// the same on each call, so only differences between two calls mean something. It returns 0 if the
// directory cannot be opened.
int open_descriptors() {
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            count++;
        closedir(d);
    }
    return count;
}

// The signature followed by zeros. A total below five gives only the first bytes of the signature,
// since the copy is limited to the size of the vector.
std::vector<uint8_t> signature_only(size_t total) {
    std::vector<uint8_t> bytes(total, 0);
    const uint8_t sig[5] = {'N', 'E', 'S', 'M', 0x1A};
    std::memcpy(bytes.data(), sig, std::min<size_t>(total, 5));
    return bytes;
}

// One load by file name. The created name and the loaded name differ where the loader has to find
// the file by adding the extension.
struct FileCase {
    const char *what;
    std::string create;  // file written before the load (relative to the dir); empty: none
    std::vector<uint8_t> bytes;
    std::string load;  // name handed to nsf_load (relative to the dir)
    bool loads;
    // When empty, the log is not checked for that case.
    std::string message;  // expected log message, "%D" standing for the dir
};

// Each round searches from the start of the text again, so the directory itself must not contain
// "%D" or the loop would not end. With dir "/t", "%D/nosuch.nsf" becomes "/t/nosuch.nsf".
std::string expand(std::string text, const std::string &dir) {
    for (size_t at; (at = text.find("%D")) != std::string::npos;)
        text.replace(at, 2, dir);
    return text;
}

}  // namespace

TEST(NsfLoad, FileModeCases) {
    const std::string dir = temp_dir() + "/load";
    mkdir(dir.c_str(), 0700);
    // The dot in this directory's name is the point: the loader must look for a dot in the last
    // path component only, and so report "dir.d/nosuch" without an extension.
    mkdir((dir + "/dir.d").c_str(), 0700);
    const std::vector<uint8_t> good = simple_song(NsfHeader{}, {0xEA}, {});
    // Only the fourth signature byte differs from a good file, so the refusal can come from
    // nothing but the signature check.
    std::vector<uint8_t> bad_sig = good;
    bad_sig[3] = 'N';
    // The files stay in the directory from one case to the next, so a new case needs names of its
    // own; a file called "tune", for example, would spoil the retry case. From five bytes on the
    // signature passes, and a file shorter than the 128-byte header then fails at the data block,
    // hence the allocation message.
    const std::vector<FileCase> cases = {
        {"plain name", "a.nsf", good, "a.nsf", true, ""},
        {"retried with .nsf", "tune.nsf", good, "tune", true, ""},
        {"missing, no dot: .nsf appended", "", {}, "nosuch", false, "could not find file '%D/nosuch.nsf'\n"},
        {"missing, dot in a directory: not extended",
         "",
         {},
         "dir.d/nosuch",
         false,
         "could not find file '%D/dir.d/nosuch'\n"},
        {"wrong signature", "bad.nsf", bad_sig, "bad.nsf", false, "%D/bad.nsf is not an NSF format file\n"},
        {"wrong signature, opened by the second name", "badtoo.nsf", bad_sig, "badtoo", false,
         "%D/badtoo.nsf is not an NSF format file\n"},
        {"empty file", "empty.nsf", {}, "empty.nsf", false, "%D/empty.nsf is not an NSF format file\n"},
        {"four bytes", "four.nsf", {'N', 'E', 'S', 'M'}, "four.nsf", false, "%D/four.nsf is not an NSF format file\n"},
        {"signature alone, 5 bytes", "five.nsf", signature_only(5), "five.nsf", false,
         "error allocating memory for NSF data\n"},
        {"127 bytes", "short.nsf", signature_only(127), "short.nsf", false, "error allocating memory for NSF data\n"},
        {"header without data, 128 bytes", "hdr.nsf", signature_only(128), "hdr.nsf", true, ""},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.create.empty()) {
            ASSERT_TRUE(write_file(dir + "/" + c.create, c.bytes));
        }
        // Both baselines are taken after the file is written and before the load, so they cover
        // just the load and the release.
        const int32_t blocks = mem_blocks_in_use();
        const int fds = open_descriptors();
        LogCapture log;
        nsffile_t *nsf = nsf_load((dir + "/" + c.load).c_str(), nullptr, 0);
        EXPECT_EQ(nsf != nullptr, c.loads);
        if (nsf != nullptr) {
            // The header is not part of the image: the 128-byte file gives 128 - 128 = 0 and still
            // counts as loaded.
            EXPECT_EQ(nsf->image_length, static_cast<int32_t>(c.bytes.size()) - NSF_HEADER_SIZE);
        }
        if (!c.message.empty()) {
            EXPECT_TRUE(log.contains(expand(c.message, dir))) << (log.all().empty() ? "no message" : log.all()[0]);
        }
        // This runs for refused files too, where the pointer is null and there is nothing to
        // release.
        nsf_free(&nsf);
        EXPECT_EQ(mem_blocks_in_use(), blocks);
        EXPECT_EQ(open_descriptors(), fds);
    }
}

TEST(NsfLoad, FileTooLargeForTheDataBlockIsRefused) {
    // A sparse 3 GB file: its data length does not fit a 32-bit block size.
    const std::string path = temp_dir() + "/huge.nsf";
    // The file starts with a valid signature so that the load gets as far as sizing the data
    // block. Extending it with truncate leaves a hole, which reads as zeros.
    ASSERT_TRUE(write_file(path, signature_only(128)));
    // 3 << 30 is 3221225472 bytes; less the header that is 3221225344, above the int32_t maximum
    // of 2147483647.
    ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
    const int32_t blocks = mem_blocks_in_use();
    LogCapture log;
    EXPECT_EQ(nsf_load(path.c_str(), nullptr, 0), nullptr);
    EXPECT_TRUE(log.contains("error allocating memory for NSF data\n"));
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    unlink(path.c_str());
}

TEST(NsfLoad, MemoryModeCases) {
    // At 200 bytes the image is long enough for a header, so the changed fifth byte is the only
    // reason to refuse it.
    std::vector<uint8_t> bad_sig = signature_only(200);
    bad_sig[4] = 0;
    // Three cases share this buffer and differ only in the length they pass: 4 and -7 are refused
    // although the signature is there in memory, and 40 passes the signature check but is shorter
    // than a header.
    const std::vector<uint8_t> tiny = signature_only(40);
    struct Case {
        const char *what;
        const void *source;
        int32_t length;
        bool loads;
        const char *message;  // null: the log stays quiet
    };
    const Case cases[] = {
        {"no name and no source", nullptr, 0, false, nullptr},
        {"wrong signature: no message in memory mode", bad_sig.data(), 200, false, nullptr},
        {"length below five", tiny.data(), 4, false, nullptr},
        {"negative length", tiny.data(), -7, false, nullptr},
        {"40 bytes with the signature", tiny.data(), 40, false, "error allocating memory for NSF data\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t blocks = mem_blocks_in_use();
        LogCapture log;
        nsffile_t *nsf = nsf_load(nullptr, c.source, c.length);
        EXPECT_EQ(nsf != nullptr, c.loads);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message));
        } else {
            // The streamed entry is read only when the check fails, and then the log has at least
            // one entry, so the index is valid.
            EXPECT_TRUE(log.all().empty()) << log.all()[0];
        }
        nsf_free(&nsf);
        EXPECT_EQ(mem_blocks_in_use(), blocks);
    }
}

TEST(NsfLoad, SourceWinsOverTheFileName) {
    const std::vector<uint8_t> image = simple_song(NsfHeader{}, {0xEA, 0xEA}, {});
    // The named file does not exist, so the load can succeed only if the name is ignored when a
    // source is given.
    nsffile_t *nsf = nsf_load("/no/such/file", image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    ASSERT_EQ(nsf->image_length, static_cast<int32_t>(image.size()) - NSF_HEADER_SIZE);
    EXPECT_EQ(std::memcmp(nsf->rom_image, image.data() + NSF_HEADER_SIZE, nsf->image_length), 0);
    nsf_free(&nsf);
}

TEST(NsfLoad, HeaderFieldsAndDerivedValues) {
    NsfHeader h;
    h.song_total = 12;
    h.first_song = 7;
    h.load_address = 0x8123;
    h.init_address = 0x8456;
    h.play_address = 0x8789;
    h.title = std::string(32, 'T');  // fills the field: no terminator
    h.author = "someone";
    h.expansion_chip = 8;
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    std::vector<uint8_t> image = build_nsf(h, data);
    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    // The record begins with the file header byte for byte. Fields the loader derives must
    // therefore come after the first NSF_HEADER_SIZE bytes.
    EXPECT_EQ(std::memcmp(nsf, image.data(), NSF_HEADER_SIZE), 0);
    EXPECT_EQ(nsf->load_address, 0x8123);
    EXPECT_EQ(nsf->init_address, 0x8456);
    EXPECT_EQ(nsf->play_address, 0x8789);
    // The title uses all 32 bytes, so the length is bounded with strnlen; an unbounded string read
    // would run on into the fields behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(nsf->title_text),
                          strnlen(reinterpret_cast<const char *>(nsf->title_text), 32)),
              std::string(32, 'T'));
    EXPECT_EQ(nsf->author_text[0], 's');
    // The current song starts as the header's first song, 7, not as 1 or the total of 12.
    EXPECT_EQ(nsf->active_song, 7);
    EXPECT_EQ(nsf->expansion_chip, 8);
    // Loading leaves the sound side empty; nsf_playtrack creates the sound unit.
    EXPECT_EQ(nsf->sound_unit, nullptr);
    EXPECT_EQ(nsf->render, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(nsf->rom_image, nsf->rom_image + nsf->image_length), data);

    // The fresh CPU context: RAM in page 0 (2 KB, mirrored by the core), the
    // three 4 KB blocks in pages 5-7, the shared lists, all else zero.
    const cpustate_t *ctx = nsf->cpu_ctx;
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->pages[0], nsf->ram_block);
    EXPECT_EQ(ctx->page_bytes[0], 2048u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ctx->pages[5 + i], nsf->page_block[i]);
    // Pages 8 to 15, where the song will appear, are also still null: the load does not map the
    // song data.
    for (int p : {1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15})
        EXPECT_EQ(ctx->pages[p], nullptr) << "page " << p;
    EXPECT_EQ(ctx->readers, nsf_readhandler);
    EXPECT_EQ(ctx->writers, nsf_writehandler);
    // The OR of all these values is zero only if each of them is zero.
    EXPECT_EQ(ctx->pc | ctx->a | ctx->p | ctx->x | ctx->y | ctx->s | ctx->pending_ints, 0u);
    EXPECT_EQ(ctx->dma_stall, 0);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(nsf->ram_block[i], 0);
    nsf_free(&nsf);
}

TEST(NsfLoad, PlayRateAndBankFlag) {
    struct Case {
        uint8_t region;
        uint16_t ntsc, pal;
        int32_t rate;
    };
    // The rate is 1000000 divided by the period in microseconds: 16639 gives 60, 10000 gives 100
    // and 65535 gives 15. Bit 0 of the region picks the PAL period, so region 2 uses the NTSC one
    // and region 3 the PAL one. A zero period falls back to 60 or 50, even if the other period is
    // set.
    const Case rates[] = {
        {0, 16639, 19997, 60}, {0, 16666, 0, 60},  {0, 0, 1000, 60},       {0, 10000, 0, 100},    {1, 16639, 19997, 50},
        {1, 16639, 0, 50},     {1, 0, 10000, 100}, {2, 10000, 19997, 100}, {3, 10000, 20000, 50}, {0, 65535, 0, 15},
    };
    for (const Case &c : rates) {
        NsfHeader h;
        h.region_flags = c.region;
        h.ntsc_period = c.ntsc;
        h.pal_period = c.pal;
        std::vector<uint8_t> image = build_nsf(h, {0x60});
        nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
        ASSERT_NE(nsf, nullptr);
        EXPECT_EQ(nsf->play_rate, c.rate) << "region " << int(c.region) << " ntsc " << c.ntsc << " pal " << c.pal;
        nsf_free(&nsf);
    }
    // The last set has its only non-zero byte at the end, so a check that stopped before the
    // eighth byte would miss it.
    const std::array<uint8_t, 8> banks[] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 9}};
    const uint8_t expected[] = {0, 1, 1};
    for (int i = 0; i < 3; i++) {
        NsfHeader h;
        h.initial_banks = banks[i];
        std::vector<uint8_t> image = build_nsf(h, {0x60});
        nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
        ASSERT_NE(nsf, nullptr);
        EXPECT_EQ(nsf->uses_banks, expected[i]) << "bank set " << i;
        nsf_free(&nsf);
    }
}

TEST(NsfLoad, EveryAllocationFailureLeavesNothingBehind) {
    // Walk the failure point through every allocation of a load, in both
    // modes (the file mode through the retried name), until a load succeeds.
    const std::string path = temp_dir() + "/oom.nsf";
    const std::vector<uint8_t> image = simple_song(NsfHeader{}, {0xEA}, {});
    ASSERT_TRUE(write_file(path, image));
    // Without the extension this name does not exist, so the loader has to build the second name,
    // which costs an allocation of its own.
    const std::string retried = temp_dir() + "/oom";
    for (int mode = 0; mode < 2; mode++) {
        int failures = 0;
        // Each round lets one more allocation succeed than the round before, so the number of
        // failed rounds equals the number of allocations in a load. In memory mode 0 to 6 allowed
        // fail and 7 succeeds, which makes 7 failures.
        for (int32_t allowed = 0;; allowed++) {
            const int32_t blocks = mem_blocks_in_use();
            const int fds = open_descriptors();
            mem_fail_after(allowed);
            nsffile_t *nsf = mode == 0 ? nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()))
                                       : nsf_load(retried.c_str(), nullptr, 0);
            // Switched off before anything is checked, so that only the load itself runs with the
            // limit.
            mem_fail_after(-1);
            // Checked on failure and success alike: a load that runs out of memory after opening
            // the file must still close it.
            EXPECT_EQ(open_descriptors(), fds);
            if (nsf != nullptr) {
                nsf_free(&nsf);
                EXPECT_EQ(mem_blocks_in_use(), blocks);
                break;
            }
            failures++;
            EXPECT_EQ(mem_blocks_in_use(), blocks) << "mode " << mode << " allowed " << allowed;
            // Ends the test if no load ever succeeds, since the loop has no other limit.
            ASSERT_LT(allowed, 20);
        }
        // Record, data, context, RAM and three blocks; the file mode's
        // retried name is one more.
        EXPECT_EQ(failures, mode == 0 ? 7 : 8);
    }
}

TEST(NsfLoad, ShutdownReleasesOnlyTheCpuContext) {
    const std::vector<uint8_t> image = simple_song(NsfHeader{}, {0xEA}, {});
    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    // Taken with the record loaded, so the later counts are below it: 5 blocks go with the
    // context, its RAM and the three page blocks, and the record and song data make 7.
    const int32_t blocks = mem_blocks_in_use();
    nes_shutdown(nsf);
    EXPECT_EQ(nsf->cpu_ctx, nullptr);
    EXPECT_EQ(nsf->ram_block, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks - 5);
    EXPECT_NE(nsf->rom_image, nullptr);
    // The first call cleared the pointers, so a second one must release nothing twice; the final
    // count would show it.
    nes_shutdown(nsf);  // nothing left to release
    nsf_free(&nsf);
    EXPECT_EQ(mem_blocks_in_use(), blocks - 7);
}
