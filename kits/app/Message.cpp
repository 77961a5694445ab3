// BMessage: named, typed fields stored as byte copies of their values.
#include <Message.h>

#include <Handler.h>
#include <Looper.h>
#include <String.h>

#include <cstring>

BMessage::BMessage() : what(0) {}
BMessage::BMessage(uint32 w) : what(w) {}
// Copies the field bytes, so the copy stands apart from the original, but also the fReplyTo
// pointer. BLooper::PostMessage relies on this copy and then overwrites fReplyTo with its own
// argument.
BMessage::BMessage(const BMessage &other) = default;
BMessage &BMessage::operator=(const BMessage &other) = default;
BMessage::~BMessage() = default;

// Linear search in order of adding; a null name matches nothing. The result points into fFields,
// so adding or removing a field can leave it dangling.
BMessage::Field *BMessage::FieldNamed(const char *name) {
    if (name == nullptr)
        return nullptr;
    for (Field &f : fFields)
        if (f.name == name)
            return &f;
    return nullptr;
}

const BMessage::Field *BMessage::FieldNamed(const char *name) const {
    return const_cast<BMessage *>(this)->FieldNamed(name);
}

status_t BMessage::AddData(const char *name, type_code type, const void *data, ssize_t size) {
    // Null data is accepted with size 0, which stores an empty value.
    if (name == nullptr || (data == nullptr && size > 0) || size < 0)
        return B_BAD_VALUE;
    Field *f = FieldNamed(name);
    if (f == nullptr) {
        fFields.push_back(Field{name, type, {}});
        // Taken after push_back, which may move the whole vector. The new field has no values yet;
        // the append below gives it the first one, which the Replace methods count on when they
        // use values[0].
        f = &fFields.back();
    } else if (f->type != type) {
        return B_BAD_TYPE;
    }
    const uint8 *bytes = static_cast<const uint8 *>(data);
    f->values.emplace_back(bytes, bytes + size);
    return B_OK;
}

status_t BMessage::AddString(const char *name, const char *string) {
    if (string == nullptr)
        return B_BAD_VALUE;
    // The terminating zero is stored too, so FindString can hand out the stored bytes as a C
    // string: "abc" takes 4 bytes.
    return AddData(name, B_STRING_TYPE, string, ssize_t(std::strlen(string) + 1));
}

status_t BMessage::AddString(const char *name, const BString &string) { return AddString(name, string.String()); }

status_t BMessage::AddInt32(const char *name, int32 value) { return AddData(name, B_INT32_TYPE, &value, sizeof value); }

status_t BMessage::AddBool(const char *name, bool value) {
    uint8 b = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, &b, 1);
}

status_t BMessage::AddPointer(const char *name, const void *pointer) {
    // Stores the address itself, not what it points to. Copies of the message carry the same
    // address, so the caller must keep the object alive until the last receiver is done.
    return AddData(name, B_POINTER_TYPE, &pointer, sizeof pointer);
}

status_t BMessage::FindData(const char *name, type_code type, int32 index, const void **data, ssize_t *size) const {
    const Field *f = FieldNamed(name);
    if (f == nullptr)
        return B_NAME_NOT_FOUND;
    // B_ANY_TYPE skips the type test. The checks run in the order name, type, index, and nothing
    // is written until all have passed.
    if (type != B_ANY_TYPE && f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    const std::vector<uint8> &v = f->values[size_t(index)];
    if (data != nullptr)
        *data = v.data();
    if (size != nullptr)
        *size = ssize_t(v.size());
    return B_OK;
}

// Copies a fixed-size value out of a field, checking its stored size.
template <typename T>
static status_t find_value(const BMessage &m, const char *name, type_code type, int32 index, T *out) {
    const void *data = nullptr;
    ssize_t size = 0;
    status_t err = m.FindData(name, type, index, &data, &size);
    if (err != B_OK)
        return err;
    // AddData takes any size under any type code, so the type alone does not prove the length. A
    // 2-byte value added as B_INT32_TYPE ends here with B_BAD_TYPE instead of being read past its
    // end.
    if (size != ssize_t(sizeof(T)))
        return B_BAD_TYPE;
    if (out != nullptr)
        std::memcpy(out, data, sizeof(T));
    return B_OK;
}

status_t BMessage::FindString(const char *name, const char **string) const { return FindString(name, 0, string); }

status_t BMessage::FindString(const char *name, int32 index, const char **string) const {
    const void *data = nullptr;
    status_t err = FindData(name, B_STRING_TYPE, index, &data, nullptr);
    if (err == B_OK && string != nullptr)
        *string = static_cast<const char *>(data);
    return err;
}

status_t BMessage::FindString(const char *name, BString *string) const {
    const char *s = nullptr;
    status_t err = FindString(name, 0, &s);
    if (err == B_OK && string != nullptr)
        string->SetTo(s);
    return err;
}

status_t BMessage::FindInt32(const char *name, int32 *value) const {
    return find_value(*this, name, B_INT32_TYPE, 0, value);
}

status_t BMessage::FindInt32(const char *name, int32 index, int32 *value) const {
    return find_value(*this, name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindBool(const char *name, bool *value) const {
    // Read as the single byte AddBool stores, not as a bool; any nonzero byte counts as true.
    uint8 b = 0;
    status_t err = find_value(*this, name, B_BOOL_TYPE, 0, &b);
    if (err == B_OK && value != nullptr)
        *value = b != 0;
    return err;
}

status_t BMessage::FindPointer(const char *name, void **pointer) const {
    return find_value(*this, name, B_POINTER_TYPE, 0, pointer);
}

status_t BMessage::ReplaceString(const char *name, const char *string) {
    Field *f = FieldNamed(name);
    if (f == nullptr)
        return B_NAME_NOT_FOUND;
    if (f->type != B_STRING_TYPE)
        return B_BAD_TYPE;
    if (string == nullptr)
        return B_BAD_VALUE;
    // The new string may be longer or shorter than the old. Pointers that FindString gave out for
    // this value are no longer valid afterwards; values from index 1 on stay as they were.
    f->values[0].assign(string, string + std::strlen(string) + 1);
    return B_OK;
}

status_t BMessage::ReplaceInt32(const char *name, int32 value) {
    Field *f = FieldNamed(name);
    if (f == nullptr)
        return B_NAME_NOT_FOUND;
    if (f->type != B_INT32_TYPE)
        return B_BAD_TYPE;
    const uint8 *b = reinterpret_cast<const uint8 *>(&value);
    f->values[0].assign(b, b + sizeof value);
    return B_OK;
}

bool BMessage::HasString(const char *name, int32 index) const {
    // With both out pointers null, FindData is a pure test for name, type and index.
    return FindData(name, B_STRING_TYPE, index, nullptr, nullptr) == B_OK;
}

bool BMessage::HasInt32(const char *name, int32 index) const {
    return FindData(name, B_INT32_TYPE, index, nullptr, nullptr) == B_OK;
}

status_t BMessage::GetInfo(const char *name, type_code *type, int32 *count) const {
    const Field *f = FieldNamed(name);
    if (f == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = f->type;
    if (count != nullptr)
        *count = int32(f->values.size());
    return B_OK;
}

// Counts fields, not values: one string field holding three strings adds 1.
int32 BMessage::CountNames(type_code type) const {
    int32 n = 0;
    for (const Field &f : fFields)
        if (type == B_ANY_TYPE || f.type == type)
            n++;
    return n;
}

status_t BMessage::RemoveName(const char *name) {
    // Walks the fields itself because erase needs an iterator. AddData keeps names unique, so the
    // first match is the only one, and returning at once avoids using the iterator that erase
    // invalidated.
    for (auto it = fFields.begin(); it != fFields.end(); ++it)
        if (name != nullptr && it->name == name) {
            fFields.erase(it);
            return B_OK;
        }
    return B_NAME_NOT_FOUND;
}

status_t BMessage::MakeEmpty() {
    // Only the fields go; what and the reply target stay.
    fFields.clear();
    return B_OK;
}

bool BMessage::IsEmpty() const { return fFields.empty(); }

// The reply is copied into the queue, so the caller still owns it. A full queue shows up as
// B_WOULD_BLOCK from PostMessage.
status_t BMessage::SendReply(BMessage *reply) {
    if (reply == nullptr)
        return B_BAD_VALUE;
    // A message that was not posted with a reply handler has none here, and a handler detached
    // from its looper has no queue to post to.
    if (fReplyTo == nullptr || fReplyTo->Looper() == nullptr)
        return B_BAD_HANDLER;
    // No reply target is passed along, so calling SendReply on the delivered reply gives
    // B_BAD_HANDLER.
    return fReplyTo->Looper()->PostMessage(reply, fReplyTo);
}
