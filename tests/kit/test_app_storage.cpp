// The support, app and storage kits the add-on and the host build on: the
// looper's thread, queue, handler chain and quitting; string comparison,
// search and cutting; message fields; files and the settings folder.
#include <gtest/gtest.h>

#include <File.h>
#include <FindDirectory.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Path.h>
#include <String.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "support/nsf_builder.h"

namespace {

// Records what reaches it, in order, and on which thread.
class Recorder : public BHandler {
public:
    explicit Recorder(const char *name) : BHandler(name) {}
    // Keeps kMine and hands any other message to the base class, which passes it on to the next
    // handler. The fields are written before the promise is set, so a test that has waited on its
    // future can read them without a lock. Only one kMine may arrive per Recorder, as setting a
    // promise twice throws.
    void MessageReceived(BMessage *m) override {
        if (m->what == kMine) {
            seen.push_back(m->what);
            thread = std::this_thread::get_id();
            locked = Looper()->IsLocked();
            done.set_value();
        } else {
            BHandler::MessageReceived(m);
        }
    }
    static constexpr uint32 kMine = 1;
    std::vector<uint32> seen;
    std::thread::id thread;
    bool locked = false;
    std::promise<void> done;
};

// A looper deletes itself, so it reports its end through a flag that the test owns and that must
// outlive it.
class TestLooper : public BLooper {
public:
    TestLooper(std::atomic<bool> *deleted, bool agree) : deleted_(deleted), agree_(agree) {}
    ~TestLooper() override { deleted_->store(true); }
    // Receives what a handler did not take, and gives back the id of the thread it was dispatched
    // on.
    void MessageReceived(BMessage *m) override {
        if (m->what == kUnknown) {
            fallthrough.set_value(std::this_thread::get_id());
            return;
        }
        BLooper::MessageReceived(m);
    }
    // Notes that the question was put, then gives the answer fixed at construction: false keeps
    // the looper running, true lets it go.
    bool QuitRequested() override {
        asked.store(true);
        return agree_;
    }
    static constexpr uint32 kUnknown = 2;
    std::promise<std::thread::id> fallthrough;
    std::atomic<bool> asked{false};

private:
    std::atomic<bool> *deleted_;
    bool agree_;
};

// Polls every 5 ms, at most 400 times, so about 2 s. The final load catches a flag set during the
// last sleep.
bool wait_for(const std::atomic<bool> &flag) {
    for (int i = 0; i < 400 && !flag.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag.load();
}

}  // namespace

TEST(Looper, DispatchesOnItsThreadAndPassesUnknownMessagesDownTheChain) {
    std::atomic<bool> deleted{false};
    auto *looper = new TestLooper(&deleted, true);
    EXPECT_TRUE(looper->IsLocked());  // the constructor leaves it locked
    // The handler lives on the stack, so it has to be removed from the looper before this scope
    // ends.
    Recorder handler("recorder");
    looper->AddHandler(&handler);
    EXPECT_EQ(handler.Looper(), looper);
    EXPECT_EQ(handler.NextHandler(), looper);
    thread_id id = looper->Run();
    EXPECT_EQ(id, looper->Thread());
    EXPECT_FALSE(looper->IsLocked());

    BMessage mine(Recorder::kMine), unknown(TestLooper::kUnknown);
    auto fell = looper->fallthrough.get_future();
    auto done = handler.done.get_future();
    // The recorder is the target but does not know this code, so the message must travel on to the
    // looper to fulfil the fallthrough promise.
    ASSERT_EQ(looper->PostMessage(&unknown, &handler), B_OK);  // handler -> looper
    ASSERT_EQ(looper->PostMessage(&mine, &handler, nullptr), B_OK);
    ASSERT_EQ(fell.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_NE(fell.get(), std::this_thread::get_id());
    EXPECT_NE(handler.thread, std::this_thread::get_id());
    EXPECT_TRUE(handler.locked);

    // A handler of another looper is refused.
    BLooper *other = new BLooper("other");
    Recorder stranger("stranger");
    other->AddHandler(&stranger);
    EXPECT_EQ(looper->PostMessage(&mine, &stranger), B_MISMATCHED_VALUES);
    other->RemoveHandler(&stranger);
    other->Quit();  // never run: deleted at once

    // Run() gave up the constructor's lock, so it is taken again for RemoveHandler() and Quit().
    ASSERT_TRUE(looper->Lock());
    looper->RemoveHandler(&handler);
    looper->Quit();  // from outside: waits for the thread, deletes
    // Read without polling: Quit() from another thread returns only when the looper is gone.
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(handler.Looper(), nullptr);
}

TEST(Looper, QuitRequestedDecidesAndQuitFromInsideDeletesTheLooper) {
    std::atomic<bool> kept_deleted{false}, gone_deleted{false};
    auto *stubborn = new TestLooper(&kept_deleted, false);
    stubborn->Run();
    stubborn->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(wait_for(stubborn->asked));
    // The asked flag is set inside QuitRequested(), before the answer is acted on. The pause gives
    // a looper that ignored the refusal time to delete itself and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(kept_deleted.load());
    stubborn->Lock();
    // Quit() called directly does not depend on QuitRequested(): this looper still answers false,
    // yet it is deleted.
    stubborn->Quit();
    EXPECT_TRUE(kept_deleted.load());

    auto *willing = new TestLooper(&gone_deleted, true);
    willing->Run();
    // From here on the looper may vanish at any moment, so the test watches its own flag and
    // leaves the pointer alone.
    willing->PostMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(wait_for(gone_deleted));  // the looper's own thread deleted it
}

TEST(Looper, LockIsRecursivePerThread) {
    BLooper *looper = new BLooper("lock");
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->CountLocks(), 2);
    // IsLocked() answers for the calling thread, hence false here although the lock is held. The
    // timeout is in microseconds: 20 ms, sure to run out because the owner is waiting in join().
    std::thread([looper] {
        EXPECT_FALSE(looper->IsLocked());
        EXPECT_EQ(looper->LockWithTimeout(20000), B_TIMED_OUT);
    }).join();
    // Each Unlock() undoes one Lock(), so another thread can get in only after the second.
    looper->Unlock();
    looper->Unlock();
    std::thread([looper] {
        EXPECT_EQ(looper->LockWithTimeout(1000000), B_OK);
        looper->Unlock();
    }).join();
    looper->Lock();
    looper->Quit();
}

TEST(Kits, StringCompareFindCopyAndRemove) {
    BString address("NSF:///a?b/c.nsf?12");
    EXPECT_EQ(address.ICompare("nsf://", 6), 0);
    EXPECT_NE(address.Compare("nsf://", 6), 0);
    EXPECT_NE(BString("nsf:/").ICompare("nsf://", 6), 0);  // shorter text
    // The text has two question marks, at 8 and 16, and the search from the end must give the
    // later one.
    EXPECT_EQ(address.FindLast('?'), 16);
    EXPECT_EQ(address.FindLast('#'), B_ERROR);
    BString file;
    // Ten characters from offset 6 skip the scheme and stop just before the last question mark.
    address.CopyInto(file, 6, 10);
    EXPECT_STREQ(file.String(), "/a?b/c.nsf");
    BString cut(address);
    // The first call leaves 13 characters, so the second can take only the 3 from offset 10 on.
    cut.Remove(0, 6).Remove(10, 100);  // the second range runs past the end
    EXPECT_STREQ(cut.String(), "/a?b/c.nsf");
    // Offset 50 lies past the 10 characters left, so the first call changes nothing.
    cut.Remove(50, 2).Remove(-2, 3);
    EXPECT_STREQ(cut.String(), "a?b/c.nsf");  // only the overlap of [-2, 1) goes
    EXPECT_EQ(BString("abc", 2).Length(), 2);
    BString built("nsf://");
    built << "x" << '?' << int32(-7);
    EXPECT_STREQ(built.String(), "nsf://x?-7");
}

TEST(Kits, MessageFieldsAndCopies) {
    BMessage m(902);
    ASSERT_EQ(m.AddString("FileName", "nsf:///x.nsf?2"), B_OK);
    ASSERT_EQ(m.AddInt32("SongId", 7), B_OK);
    EXPECT_EQ(m.AddInt32("FileName", 1), B_BAD_TYPE);
    BMessage copy(m);
    // Changed after the copy was made: the copy must still hold 7, which shows that it has its own
    // data.
    m.ReplaceInt32("SongId", 9);
    const char *name = nullptr;
    int32 id = 0;
    EXPECT_EQ(copy.what, 902u);
    ASSERT_EQ(copy.FindString("FileName", &name), B_OK);
    EXPECT_STREQ(name, "nsf:///x.nsf?2");
    ASSERT_EQ(copy.FindInt32("SongId", &id), B_OK);
    EXPECT_EQ(id, 7);
    // Reset so that the last check can show that none of the three failed lookups wrote to it.
    id = -1;
    EXPECT_EQ(copy.FindInt32("FileName", &id), B_BAD_TYPE);
    EXPECT_EQ(copy.FindInt32("Missing", &id), B_NAME_NOT_FOUND);
    // Index 1 asks for a second value under a name that holds one, a different error from a
    // missing name.
    EXPECT_EQ(copy.FindInt32("SongId", 1, &id), B_BAD_INDEX);
    EXPECT_EQ(id, -1);
}

TEST(Kits, FileModesAndTheSettingsFolder) {
    std::string dir = nsftest::temp_dir() + "/kits";
    std::string path = dir + "/f";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    BPath settings;
    // The last argument asks for the folder to be created, and the files below are written into
    // it.
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true), B_OK);
    EXPECT_STREQ(settings.Path(), dir.c_str());
    // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME. The folder is not
    // asked to be created this time, so only the path is worked out.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &settings), B_OK);
    EXPECT_STREQ(settings.Path(), "/home/someone/.config");

    EXPECT_EQ(BFile(path.c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    {
        // Each BFile has its own block, so it is closed before the next one opens the same path.
        BFile f(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
        ASSERT_EQ(f.InitCheck(), B_OK);
        EXPECT_EQ(f.Write("abcdef", 6), 6);
    }
    {
        // Without B_ERASE_FILE the six bytes stay and writing starts at the front: XY replaces ab,
        // giving XYcdef.
        BFile f(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);  // not emptied
        EXPECT_EQ(f.Write("XY", 2), 2);
    }
    char buf[8] = {};
    {
        BFile f(path.c_str(), B_READ_ONLY);
        // Asks for 8 bytes where the file has 6; the count returned is what was read.
        EXPECT_EQ(f.Read(buf, 8), 6);
        EXPECT_EQ(std::string(buf, 6), "XYcdef");
        EXPECT_LT(f.Write("z", 1), 0);
    }
    {
        BFile f(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        // Starts at -1 so that the 0 expected from the erased file must come from GetSize().
        off_t size = -1;
        ASSERT_EQ(f.GetSize(&size), B_OK);
        EXPECT_EQ(size, 0);
    }
    EXPECT_NE(BFile(dir.c_str(), B_READ_ONLY).InitCheck(), B_OK);  // a folder
}
