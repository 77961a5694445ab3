// BHandler: a named message receiver with a chain of next handlers.
#include <Handler.h>

#include <Looper.h>

BHandler::BHandler(const char *name) { SetName(name); }

BHandler::~BHandler() {
    // A handler deleted while still attached takes itself off its looper's
    // list so the looper never dispatches to freed memory.
    if (fLooper != nullptr && fLooper != this)
        fLooper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage *message) {
    if (fNextHandler != nullptr && fNextHandler != this)
        fNextHandler->MessageReceived(message);
}

BLooper *BHandler::Looper() const { return fLooper; }

void BHandler::SetName(const char *name) {
    fHasName = name != nullptr;
    fName = name != nullptr ? name : "";
}

const char *BHandler::Name() const { return fHasName ? fName.c_str() : nullptr; }

void BHandler::SetNextHandler(BHandler *handler) { fNextHandler = handler; }

BHandler *BHandler::NextHandler() const { return fNextHandler; }

bool BHandler::LockLooper() { return fLooper != nullptr && fLooper->Lock(); }

void BHandler::UnlockLooper() {
    if (fLooper != nullptr)
        fLooper->Unlock();
}
