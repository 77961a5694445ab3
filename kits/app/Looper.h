// BLooper: a thread with a message queue. PostMessage copies a message into
// the queue (from any thread); the looper's thread takes the messages in
// order, locks the looper, calls DispatchMessage(message, target) and
// unlocks. A looper is a handler too: it is its own first handler and the
// default target.
//
// Life cycle, as on the platform:
//  - The constructor leaves the looper locked by the constructing thread, so
//    a subclass can finish building under the lock. Run() releases that lock
//    and starts the thread; it returns the thread's id.
//  - Quit() ends the thread and deletes the looper. The caller must hold the
//    lock. From another thread, Quit() lets the messages already queued be
//    dispatched, then waits for the thread to end and deletes the looper
//    before it returns. From the looper's own thread (inside a dispatch),
//    Quit() returns, the current dispatch finishes, and then the thread
//    deletes the looper and ends; nothing further is dispatched. A looper
//    that was never run is deleted at once.
//  - B_QUIT_REQUESTED addressed to the looper calls QuitRequested(); when
//    that answers true, Quit() follows.
//
// Lock() is recursive per thread; IsLocked() tells whether the calling
// thread holds it. Handlers are attached with AddHandler and receive their
// messages on this thread.
#ifndef CHIPLARK_KITS_LOOPER_H
#define CHIPLARK_KITS_LOOPER_H

#include <Handler.h>
#include <Message.h>
#include <SupportDefs.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

enum : int32 { B_LOW_PRIORITY = 5, B_NORMAL_PRIORITY = 10, B_DISPLAY_PRIORITY = 15 };
enum : int32 { B_LOOPER_PORT_DEFAULT_CAPACITY = 200 };

class BLooper : public BHandler {
public:
    explicit BLooper(const char *name = nullptr, int32 priority = B_NORMAL_PRIORITY,
                     int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
    ~BLooper() override;

    // Posting: the message is copied; the caller keeps its own. A null
    // target means the preferred handler (the looper itself unless set).
    // B_MISMATCHED_VALUES when the target belongs to another looper,
    // B_WOULD_BLOCK when the queue holds portCapacity messages.
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage *message);
    status_t PostMessage(uint32 command, BHandler *handler, BHandler *replyTo = nullptr);
    status_t PostMessage(BMessage *message, BHandler *handler, BHandler *replyTo = nullptr);

    // Called on the looper's thread, locked, once per message. The default
    // answers B_QUIT_REQUESTED to the looper itself (QuitRequested, then
    // Quit) and hands everything else to target->MessageReceived.
    virtual void DispatchMessage(BMessage *message, BHandler *target);
    void MessageReceived(BMessage *message) override;
    // Whether the looper agrees to quit; the default answers true.
    virtual bool QuitRequested();

    virtual thread_id Run();
    virtual void Quit();

    bool Lock();
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();
    bool IsLocked() const;
    int32 CountLocks() const;

    void AddHandler(BHandler *handler);
    bool RemoveHandler(BHandler *handler);
    int32 CountHandlers() const;
    BHandler *HandlerAt(int32 index) const;
    BHandler *PreferredHandler() const;
    void SetPreferredHandler(BHandler *handler);

    // The message being dispatched, null outside a dispatch.
    BMessage *CurrentMessage() const;
    // The looper thread's id; B_ERROR before Run.
    thread_id Thread() const;
    // True on the looper's own thread.
    bool IsLooperThread() const;

private:
    struct Envelope {
        BMessage *message;
        BHandler *target;  // null: the preferred handler at dispatch time
    };
    void Loop();
    int32 ReleaseAllLocks();

    // The recursive lock: owner thread and depth, guarded by fLockMutex.
    mutable std::mutex fLockMutex;
    std::condition_variable fLockFree;
    std::thread::id fOwner;
    int32 fLockCount = 0;

    std::mutex fQueueMutex;
    std::condition_variable fQueueReady;
    std::deque<Envelope> fQueue;
    int32 fCapacity;
    bool fQuitPosted = false;  // an outside Quit() asked the loop to end

    std::vector<BHandler *> fHandlers;
    BHandler *fPreferred = nullptr;
    BMessage *fCurrent = nullptr;
    std::thread fThread;
    std::thread::id fThreadSysId;
    thread_id fThreadId = B_ERROR;
    bool fTerminating = false;  // Quit() called on the looper's thread
};

#endif
