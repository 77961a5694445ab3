// BHandler: an object that receives messages. A handler belongs to at most
// one looper (BLooper::AddHandler), whose thread calls its MessageReceived.
// A message a handler does not know goes on to its next handler; a handler
// added to a looper has that looper as next handler, so unknown messages end
// at the looper, and a looper with no next handler drops them.
#ifndef CHIPLARK_KITS_HANDLER_H
#define CHIPLARK_KITS_HANDLER_H

#include <SupportDefs.h>

#include <string>

class BLooper;
class BMessage;

class BHandler {
public:
    explicit BHandler(const char *name = nullptr);
    virtual ~BHandler();

    // Called on the looper's thread with the looper locked. The default
    // hands the message to NextHandler(), or drops it when there is none.
    // Overrides call the inherited version for messages they do not know.
    virtual void MessageReceived(BMessage *message);

    BLooper *Looper() const;
    void SetName(const char *name);
    const char *Name() const;
    void SetNextHandler(BHandler *handler);
    BHandler *NextHandler() const;

    // Lock and unlock the handler's looper; false when it has none.
    bool LockLooper();
    void UnlockLooper();

private:
    friend class BLooper;
    std::string fName;
    bool fHasName = false;
    BLooper *fLooper = nullptr;
    BHandler *fNextHandler = nullptr;
};

#endif
