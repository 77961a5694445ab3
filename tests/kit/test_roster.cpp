// BRoster::Launch: the opener gets each argument as one argument-vector
// entry, and no shell ever sees it.
#include <Roster.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

// Launches with touch as the opener, so each argument leaves a file of that name as evidence.
// Launch() may return before the file exists, so WaitForFile() looks up to 200 times, 10 ms apart,
// and gives up after about two seconds.
static bool WaitForFile(const std::string &path) {
    for (int i = 0; i < 200; i++) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Roster, LaunchPassesArgumentsLiterallyAndEachTime) {
    std::string dir = "/tmp/chiplark_roster_" + std::to_string(getpid());
    std::string pwned = "chiplark-pwned-" + std::to_string(getpid());
    std::string first = dir + "-a;touch " + pwned;
    std::string second = dir + "-b $(id)";
    BRoster::SetOpenerForTesting("touch");  // makes a file named by its argument
    char *one[1] = {const_cast<char *>(first.c_str())};
    char *two[1] = {const_cast<char *>(second.c_str())};
    EXPECT_EQ(be_roster->Launch("text/html", 1, one), B_OK);
    EXPECT_EQ(be_roster->Launch("text/html", 1, two), B_OK);
    EXPECT_TRUE(WaitForFile(first)) << "the whole argument is one file name";
    EXPECT_TRUE(WaitForFile(second));
    // A shell would have split the first argument at the semicolon and created this file in the
    // current directory. The check comes after both waits, when the openers have done their work.
    EXPECT_NE(access(pwned.c_str(), F_OK), 0) << "nothing was run by a shell";
    std::remove(first.c_str());
    std::remove(second.c_str());

    BRoster::SetOpenerForTesting("/nonexistent/opener");
    // An opener that cannot be started is reported by Launch() itself.
    EXPECT_EQ(be_roster->Launch("text/html", 1, one), B_ERROR);
    BRoster::SetOpenerForTesting(nullptr);
    EXPECT_EQ(be_roster->Launch(nullptr, 1, one), B_BAD_VALUE);
    EXPECT_EQ(be_roster->Launch("text/html", 0, one), B_BAD_VALUE);
}
