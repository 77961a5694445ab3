// BLooper: a message queue served by one thread, with a recursive lock.
#include <Looper.h>

#include <algorithm>
#include <atomic>
#include <chrono>

// Thread ids handed out by Run(); never reused within a process.
static std::atomic<int32> next_thread_id{1};

BLooper::BLooper(const char *name, int32 /*priority*/, int32 portCapacity)
    : BHandler(name), fCapacity(portCapacity > 0 ? portCapacity : B_LOOPER_PORT_DEFAULT_CAPACITY) {
    BHandler::fLooper = this;
    fHandlers.push_back(this);
    Lock();
}

BLooper::~BLooper() {
    for (const Envelope &e : fQueue)
        delete e.message;
    fQueue.clear();
    for (BHandler *h : fHandlers)
        if (h != this) {
            h->fLooper = nullptr;
            h->fNextHandler = nullptr;
        }
    fHandlers.clear();
    // Run, then Quit, has either joined or detached the thread already; a
    // looper deleted directly while running is a caller's fault, and
    // detaching keeps the process alive rather than aborting in ~thread.
    if (fThread.joinable())
        fThread.detach();
    BHandler::fLooper = nullptr;
}

status_t BLooper::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message, nullptr, nullptr);
}

status_t BLooper::PostMessage(BMessage *message) { return PostMessage(message, nullptr, nullptr); }

status_t BLooper::PostMessage(uint32 command, BHandler *handler, BHandler *replyTo) {
    BMessage message(command);
    return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage *message, BHandler *handler, BHandler *replyTo) {
    if (message == nullptr)
        return B_BAD_VALUE;
    if (handler != nullptr && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    BMessage *copy = new BMessage(*message);
    copy->fReplyTo = replyTo;
    {
        std::lock_guard<std::mutex> lk(fQueueMutex);
        if (int32(fQueue.size()) >= fCapacity) {
            delete copy;
            return B_WOULD_BLOCK;
        }
        fQueue.push_back(Envelope{copy, handler});
        // Signal while the queue is still locked: the message may make the
        // looper quit and delete itself, condition variable included, as
        // soon as the lock is released.
        fQueueReady.notify_one();
    }
    return B_OK;
}

void BLooper::DispatchMessage(BMessage *message, BHandler *target) {
    if (message->what == B_QUIT_REQUESTED && target == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    target->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage *message) { BHandler::MessageReceived(message); }

bool BLooper::QuitRequested() { return true; }

thread_id BLooper::Run() {
    if (fThreadId != B_ERROR)
        return B_ERROR;  // already running
    std::lock_guard<std::mutex> lk(fQueueMutex);
    fThreadId = next_thread_id.fetch_add(1);
    // Hand over the lock the constructor took: the thread takes the lock
    // per message from now on.
    if (IsLocked())
        Unlock();
    fThread = std::thread([this] { Loop(); });
    fThreadSysId = fThread.get_id();
    return fThreadId;
}

void BLooper::Loop() {
    for (;;) {
        Envelope e{nullptr, nullptr};
        {
            std::unique_lock<std::mutex> lk(fQueueMutex);
            fQueueReady.wait(lk, [this] { return !fQueue.empty() || fQuitPosted; });
            if (fQueue.empty())
                return;  // an outside Quit(): that thread joins and deletes
            e = fQueue.front();
            fQueue.pop_front();
        }
        Lock();
        BHandler *target = e.target != nullptr ? e.target : PreferredHandler();
        // The target may have been removed (or deleted) since the post.
        if (std::find(fHandlers.begin(), fHandlers.end(), target) == fHandlers.end())
            target = nullptr;
        fCurrent = e.message;
        if (target != nullptr)
            DispatchMessage(e.message, target);
        fCurrent = nullptr;
        delete e.message;
        if (fTerminating) {
            bool outside_quit;
            {
                std::lock_guard<std::mutex> lk(fQueueMutex);
                outside_quit = fQuitPosted;
            }
            if (outside_quit) {
                Unlock();
                return;
            }
            ReleaseAllLocks();
            fThread.detach();
            delete this;
            return;
        }
        Unlock();
    }
}

void BLooper::Quit() {
    if (!IsLocked())
        Lock();  // the platform insists on the lock; take it rather than fail
    if (fThreadId == B_ERROR) {
        ReleaseAllLocks();
        delete this;
        return;
    }
    if (IsLooperThread()) {
        fTerminating = true;  // the loop deletes the looper after this dispatch
        return;
    }
    {
        std::lock_guard<std::mutex> lk(fQueueMutex);
        fQuitPosted = true;
    }
    fQueueReady.notify_one();
    ReleaseAllLocks();
    if (fThread.joinable())
        fThread.join();
    delete this;
}

bool BLooper::Lock() { return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK; }

status_t BLooper::LockWithTimeout(bigtime_t timeout) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(fLockMutex);
    if (fLockCount > 0 && fOwner == me) {
        fLockCount++;
        return B_OK;
    }
    if (timeout == B_INFINITE_TIMEOUT) {
        fLockFree.wait(lk, [this] { return fLockCount == 0; });
    } else if (!fLockFree.wait_for(lk, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)),
                                   [this] { return fLockCount == 0; })) {
        return B_TIMED_OUT;
    }
    fOwner = me;
    fLockCount = 1;
    return B_OK;
}

void BLooper::Unlock() {
    std::unique_lock<std::mutex> lk(fLockMutex);
    if (fLockCount == 0 || fOwner != std::this_thread::get_id())
        return;  // not ours to release
    if (--fLockCount == 0) {
        fOwner = std::thread::id();
        // Signalled under the lock: the next owner may quit and delete the
        // looper as soon as it has the lock.
        fLockFree.notify_one();
    }
}

int32 BLooper::ReleaseAllLocks() {
    std::unique_lock<std::mutex> lk(fLockMutex);
    if (fLockCount == 0 || fOwner != std::this_thread::get_id())
        return 0;
    int32 held = fLockCount;
    fLockCount = 0;
    fOwner = std::thread::id();
    fLockFree.notify_one();
    return held;
}

bool BLooper::IsLocked() const {
    std::lock_guard<std::mutex> lk(fLockMutex);
    return fLockCount > 0 && fOwner == std::this_thread::get_id();
}

int32 BLooper::CountLocks() const {
    std::lock_guard<std::mutex> lk(fLockMutex);
    return fLockCount;
}

void BLooper::AddHandler(BHandler *handler) {
    if (handler == nullptr || handler->fLooper != nullptr)
        return;
    handler->fLooper = this;
    fHandlers.push_back(handler);
    handler->SetNextHandler(this);
}

bool BLooper::RemoveHandler(BHandler *handler) {
    if (handler == nullptr || handler == this || handler->fLooper != this)
        return false;
    fHandlers.erase(std::remove(fHandlers.begin(), fHandlers.end(), handler), fHandlers.end());
    handler->fLooper = nullptr;
    handler->SetNextHandler(nullptr);
    if (fPreferred == handler)
        fPreferred = nullptr;
    return true;
}

int32 BLooper::CountHandlers() const { return int32(fHandlers.size()); }

BHandler *BLooper::HandlerAt(int32 index) const {
    if (index < 0 || size_t(index) >= fHandlers.size())
        return nullptr;
    return fHandlers[size_t(index)];
}

BHandler *BLooper::PreferredHandler() const { return fPreferred != nullptr ? fPreferred : const_cast<BLooper *>(this); }

void BLooper::SetPreferredHandler(BHandler *handler) {
    fPreferred = (handler != nullptr && handler->Looper() == this) ? handler : nullptr;
}

BMessage *BLooper::CurrentMessage() const { return fCurrent; }

thread_id BLooper::Thread() const { return fThreadId; }

bool BLooper::IsLooperThread() const {
    std::lock_guard<std::mutex> lk(const_cast<BLooper *>(this)->fQueueMutex);
    return fThreadId != B_ERROR && std::this_thread::get_id() == fThreadSysId;
}
