// Memory guard and log: zero-filled blocks, the failure messages, and
// messages longer than the log's buffer.
#include <gtest/gtest.h>

#include <string>

#include "nsf/log.h"
#include "nsf/memguard.h"
#include "support/log_capture.h"

using nsftest::LogCapture;

TEST(MemGuard, AllocReleaseAndFailures) {
    LogCapture log;
    // The counts are compared with this starting value rather than with zero, so blocks held
    // elsewhere in the process do not matter.
    const int32_t blocks = mem_blocks_in_use();
    unsigned char *block = static_cast<unsigned char *>(mem_alloc(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(block[i], 0);
    EXPECT_EQ(mem_blocks_in_use(), blocks + 1);
    mem_release(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    EXPECT_TRUE(log.all().empty());

    mem_release(&block);  // already null: logged, nothing freed
    EXPECT_TRUE(log.contains("free: attempted to free NULL pointer.\n"));

    // The size is signed: a negative one is refused like an exhausted heap, and the message prints
    // it as given.
    EXPECT_EQ(mem_alloc(-3), nullptr);
    EXPECT_TRUE(log.contains("malloc: out of memory.  block size: -3\n"));

    void *empty = mem_alloc(0);  // a real, releasable block
    EXPECT_NE(empty, nullptr);
    mem_free(&empty);

    // One more allocation may succeed and the next one fails. The -1 below switches the failure
    // off again, which has to happen before other code allocates.
    mem_fail_after(1);
    void *first = mem_alloc(16);
    void *second = mem_alloc(16);
    mem_fail_after(-1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(log.contains("malloc: out of memory.  block size: 16\n"));
    mem_free(&first);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
}

TEST(Log, FormatsIntoABoundedBufferAndIsSilentByDefault) {
    EXPECT_EQ(log_init(), 0);
    log_printf("dropped %d\n", 1);  // no sink: goes nowhere, must not crash
    LogCapture log;
    const std::string name(5000, 'x');
    log_printf("could not find file '%s'\n", name.c_str());
    // The full text would be 21 + 5000 + 2 = 5023 characters. One call still gives one entry, cut
    // to 511, so the closing quote and the newline are lost.
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].size(), 511u);
    EXPECT_EQ(log.all()[0].substr(0, 21), "could not find file '");
    log_shutdown();
}
