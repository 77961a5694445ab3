// BInvoker: a message and a target. Invoke() posts a copy of the message to
// the target handler through the handler's looper, or to the target looper
// itself when only a looper was given. The invoker owns its message:
// SetMessage() deletes the previous one, and the destructor the last one.
#ifndef CHIPLARK_KITS_INVOKER_H
#define CHIPLARK_KITS_INVOKER_H

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage *message, const BHandler *handler, const BLooper *looper = NULL);
    virtual ~BInvoker();

    virtual status_t SetMessage(BMessage *message);
    BMessage *Message() const { return fMessage; }
    uint32 Command() const;

    virtual status_t SetTarget(const BHandler *handler, const BLooper *looper = NULL);
    BHandler *Target(BLooper **looper = NULL) const;
    bool IsTargetLocal() const { return true; }

    // Sends a copy of message (or of the invoker's own message when null).
    // B_BAD_VALUE without a message, B_BAD_HANDLER without a target.
    virtual status_t Invoke(BMessage *message = NULL);

private:
    BMessage *fMessage;
    BHandler *fHandler;
    BLooper *fLooper;
};

#endif
