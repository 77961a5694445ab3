// BMessage: a message as the platform's Application Kit has it: a what-code
// and any number of named fields, each holding one or more values of one
// type. Values are copied in; Find* results point into the message and stay
// valid until the message is changed or deleted.
//
// Messages travel between threads only as copies (BLooper::PostMessage
// copies), so a message object is never shared; it has no lock.
#ifndef CHIPLARK_KITS_MESSAGE_H
#define CHIPLARK_KITS_MESSAGE_H

#include <SupportDefs.h>

#include <string>
#include <vector>

class BHandler;
class BString;

// The message a looper answers with QuitRequested() and, on true, Quit().
enum : uint32 { B_QUIT_REQUESTED = B_FOURCC("_QRQ") };

enum : type_code {
    B_BOOL_TYPE = B_FOURCC("BOOL"),
    B_POINTER_TYPE = B_FOURCC("PNTR"),
};

class BMessage {
public:
    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage &other);
    BMessage &operator=(const BMessage &other);
    virtual ~BMessage();

    uint32 what;

    // Adding appends one value to the named field, creating it; a field
    // that exists with another type gives B_BAD_TYPE.
    status_t AddData(const char *name, type_code type, const void *data, ssize_t size);
    status_t AddString(const char *name, const char *string);
    status_t AddString(const char *name, const BString &string);
    status_t AddInt32(const char *name, int32 value);
    status_t AddBool(const char *name, bool value);
    status_t AddPointer(const char *name, const void *pointer);

    // Finding: B_NAME_NOT_FOUND without the field, B_BAD_TYPE for a field
    // of another type, B_BAD_INDEX past its last value. The out value is
    // left alone on failure.
    status_t FindData(const char *name, type_code type, int32 index, const void **data, ssize_t *size) const;
    status_t FindString(const char *name, const char **string) const;
    status_t FindString(const char *name, int32 index, const char **string) const;
    status_t FindString(const char *name, BString *string) const;
    status_t FindInt32(const char *name, int32 *value) const;
    status_t FindInt32(const char *name, int32 index, int32 *value) const;
    status_t FindBool(const char *name, bool *value) const;
    status_t FindPointer(const char *name, void **pointer) const;

    // Replacing changes the first value of an existing field.
    status_t ReplaceString(const char *name, const char *string);
    status_t ReplaceInt32(const char *name, int32 value);

    bool HasString(const char *name, int32 index = 0) const;
    bool HasInt32(const char *name, int32 index = 0) const;
    status_t GetInfo(const char *name, type_code *type, int32 *count) const;
    int32 CountNames(type_code type) const;
    status_t RemoveName(const char *name);
    status_t MakeEmpty();
    bool IsEmpty() const;

    // Posts a reply to the handler named as reply target when this message
    // was posted; B_BAD_HANDLER when there is none.
    status_t SendReply(BMessage *reply);

private:
    friend class BLooper;
    struct Field {
        std::string name;
        type_code type;
        std::vector<std::vector<uint8>> values;
    };
    Field *FieldNamed(const char *name);
    const Field *FieldNamed(const char *name) const;

    std::vector<Field> fFields;
    BHandler *fReplyTo = nullptr;  // set by the looper that delivers the message
};

#endif
