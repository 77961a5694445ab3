// BMimeType: type validation and descriptions kept in the object.
#include <MimeType.h>

#include <cstring>

// Checks and holds one MIME type string together with two optional descriptions. SetTo wipes the
// whole object before it tests the new text, so a refused type leaves no old type or description
// behind. fInit gates the rest: Type answers null and the description calls answer B_NO_INIT until
// a SetTo succeeds. Both pairs of description calls share two static helpers, which keep a flag
// beside each text.
BMimeType::BMimeType() = default;
BMimeType::BMimeType(const char *type) { SetTo(type); }
BMimeType::~BMimeType() = default;

bool BMimeType::IsValid(const char *type) {
    if (type == nullptr)
        return false;
    size_t len = std::strlen(type);
    // A length of 255 passes and 256 does not, so the text and its NUL fit B_MIME_TYPE_LENGTH
    // bytes.
    if (len == 0 || len >= size_t(B_MIME_TYPE_LENGTH))
        return false;
    int slashes = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        if (c == '/') {
            // The slash needs text on both sides: "/png" and "image/" fail here, and so does the
            // second slash of "a/b/c".
            if (i == 0 || i == len - 1 || ++slashes > 1)
                return false;
        } else if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"[]?=", c) != nullptr) {
            return false;
        }
    }
    return true;
}

status_t BMimeType::SetTo(const char *type) {
    Unset();
    if (!IsValid(type))
        return fInit = B_BAD_VALUE;
    fType = type;
    return fInit = B_OK;
}

void BMimeType::Unset() {
    fType.clear();
    fShort.clear();
    fLong.clear();
    fHasShort = fHasLong = false;
    fInit = B_NO_INIT;
}

status_t BMimeType::InitCheck() const { return fInit; }
const char *BMimeType::Type() const { return fInit == B_OK ? fType.c_str() : nullptr; }
bool BMimeType::IsValid() const { return fInit == B_OK; }

// Stores a description that fits a B_MIME_TYPE_LENGTH buffer.
static status_t set_description(status_t init, const char *text, std::string &into, bool &has) {
    if (init != B_OK)
        return B_NO_INIT;
    // A refused text leaves the earlier description as it was. An empty text is accepted and
    // counts as set, which is why a flag and not emptiness marks a missing one.
    if (text == nullptr || std::strlen(text) >= size_t(B_MIME_TYPE_LENGTH))
        return B_BAD_VALUE;
    into = text;
    has = true;
    return B_OK;
}

static status_t get_description(status_t init, const std::string &from, bool has, char *out) {
    if (init != B_OK)
        return B_NO_INIT;
    if (out == nullptr)
        return B_BAD_VALUE;
    if (!has)
        return B_ENTRY_NOT_FOUND;
    std::memcpy(out, from.c_str(), from.size() + 1);  // fits: checked when set
    return B_OK;
}

status_t BMimeType::SetShortDescription(const char *d) { return set_description(fInit, d, fShort, fHasShort); }
status_t BMimeType::GetShortDescription(char *d) const { return get_description(fInit, fShort, fHasShort, d); }
status_t BMimeType::SetLongDescription(const char *d) { return set_description(fInit, d, fLong, fHasLong); }
status_t BMimeType::GetLongDescription(char *d) const { return get_description(fInit, fLong, fHasLong, d); }
