// BInvoker: message ownership and delivery to a target.
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

BInvoker::BInvoker() : fMessage(nullptr), fHandler(nullptr), fLooper(nullptr) {}

// The invoker owns message from here on; handler and looper are only pointed to. During
// construction the SetTarget call runs this class's version, even when a subclass overrides it.
BInvoker::BInvoker(BMessage *message, const BHandler *handler, const BLooper *looper)
    : fMessage(message), fHandler(nullptr), fLooper(nullptr) {
    SetTarget(handler, looper);
}

BInvoker::~BInvoker() { delete fMessage; }

status_t BInvoker::SetMessage(BMessage *message) {
    // Setting the message already held must not delete it, or fMessage would point to freed
    // memory.
    if (message != fMessage)
        delete fMessage;
    fMessage = message;
    return B_OK;
}

uint32 BInvoker::Command() const { return fMessage != nullptr ? fMessage->what : 0; }

status_t BInvoker::SetTarget(const BHandler *handler, const BLooper *looper) {
    fHandler = const_cast<BHandler *>(handler);
    fLooper = const_cast<BLooper *>(looper);
    return B_OK;
}

BHandler *BInvoker::Target(BLooper **looper) const {
    if (looper != nullptr) {
        // A set handler's present looper outranks the stored one, even when that handler has none
        // and the result is null.
        BLooper *l = fLooper;
        if (fHandler != nullptr)
            l = fHandler->Looper();
        *looper = l;
    }
    return fHandler;
}

status_t BInvoker::Invoke(BMessage *message) {
    // A message passed in serves this call only and stays the caller's, since PostMessage queues a
    // copy.
    BMessage *m = message != nullptr ? message : fMessage;
    if (m == nullptr)
        return B_BAD_VALUE;
    if (fHandler != nullptr) {
        BLooper *looper = fHandler->Looper();
        if (looper == nullptr)
            looper = dynamic_cast<BLooper *>(fHandler);  // a looper is its own handler
        if (looper == nullptr)
            return B_BAD_HANDLER;
        return looper->PostMessage(m, fHandler);
    }
    // Reached only without a handler; the looper then picks its preferred handler at dispatch.
    if (fLooper != nullptr)
        return fLooper->PostMessage(m);
    return B_BAD_HANDLER;
}
