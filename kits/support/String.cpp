// BString over std::string, with the platform's clamping of offsets.
#include <String.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// Bytes of a C text, stopping at its NUL or after maxLength bytes.
static size_t bounded_length(const char *s, int32 maxLength) {
    // memchr looks at no more than maxLength bytes, so the text needs no NUL within that range.
    // "hello" with 3 gives 3, "hi" with 10 gives 2, and a null text or a limit of 0 or less gives
    // 0.
    if (s == nullptr || maxLength <= 0)
        return 0;
    const void *nul = std::memchr(s, 0, size_t(maxLength));
    return nul != nullptr ? size_t(static_cast<const char *>(nul) - s) : size_t(maxLength);
}

// std::string must not be built from or given a null pointer; this turns null into the empty text
// for the methods that take C texts.
static const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

BString::BString() = default;
BString::BString(const char *string) : fText(or_empty(string)) {}
BString::BString(const char *string, int32 maxLength) : fText(or_empty(string), bounded_length(string, maxLength)) {}
BString::BString(const BString &other) = default;
BString::~BString() = default;

BString &BString::operator=(const BString &other) = default;
BString &BString::operator=(const char *string) { return SetTo(string); }
BString &BString::operator=(char c) {
    fText.assign(1, c);
    return *this;
}
BString &BString::SetTo(const char *string) {
    fText.assign(or_empty(string));
    return *this;
}
BString &BString::SetTo(const char *string, int32 maxLength) {
    fText.assign(or_empty(string), bounded_length(string, maxLength));
    return *this;
}
BString &BString::SetTo(const BString &other, int32 maxLength) {
    // The part is cut into a separate string first, so other may be this same object. A negative
    // maxLength counts as 0 and leaves the text empty.
    std::string copy = other.fText.substr(0, size_t(std::max<int32>(maxLength, 0)));
    fText.swap(copy);
    return *this;
}
BString &BString::Adopt(BString &from) {
    // Swapping takes over the text without copying its bytes; the old text, now in from, is then
    // dropped.
    fText.swap(from.fText);
    from.fText.clear();
    return *this;
}

BString &BString::operator+=(const BString &other) { return Append(other); }
BString &BString::operator+=(const char *string) { return Append(string); }
BString &BString::operator+=(char c) { return Append(c, 1); }
BString &BString::Append(const BString &other) {
    fText += other.fText;
    return *this;
}
BString &BString::Append(const char *string) {
    fText += or_empty(string);
    return *this;
}
BString &BString::Append(const char *string, int32 length) {
    fText.append(or_empty(string), bounded_length(string, length));
    return *this;
}
BString &BString::Append(char c, int32 count) {
    // A negative count turned into size_t would be huge and make append throw, so it adds nothing
    // instead.
    if (count > 0)
        fText.append(size_t(count), c);
    return *this;
}
BString &BString::Prepend(const char *string) {
    fText.insert(0, or_empty(string));
    return *this;
}
BString &BString::Insert(const char *string, int32 position) {
    // std::string::insert throws for a position past the end. On "abc", position 9 becomes 3 and
    // appends, while -1 becomes 0 and prepends.
    position = std::clamp<int32>(position, 0, Length());
    fText.insert(size_t(position), or_empty(string));
    return *this;
}

BString &BString::Remove(int32 from, int32 length) {
    // The part of the range before the text is cut off: Remove(-2, 5) on "abcdef" becomes
    // Remove(0, 3) and leaves "def".
    if (from < 0) {
        length += from;
        from = 0;
    }
    // erase throws when from is past the end but clips an overlong length itself, so only from is
    // checked against the text.
    if (length > 0 && from < Length())
        fText.erase(size_t(from), size_t(length));
    return *this;
}
BString &BString::Truncate(int32 newLength, bool) {
    if (newLength < 0)
        newLength = 0;
    // The text is only ever shortened; resize with a larger value would pad it with NUL bytes. The
    // second argument has no effect.
    if (newLength < Length())
        fText.resize(size_t(newLength));
    return *this;
}
BString &BString::RemoveFirst(const char *string) {
    int32 at = FindFirst(string);
    // FindFirst answers a negative code for a null text as well as for no match, so strlen runs
    // only on a real text.
    if (at >= 0)
        Remove(at, int32(std::strlen(string)));
    return *this;
}
BString &BString::RemoveAll(const char *string) {
    // An empty text would be found at offset 0 again and again with nothing erased, and the loop
    // below would not end.
    if (string == nullptr || *string == '\0')
        return *this;
    size_t n = std::strlen(string), at;
    // Each search starts from the beginning, so matches formed by a removal go too: taking "ab"
    // out of "aabb" leaves "ab", then nothing.
    while ((at = fText.find(string)) != std::string::npos)
        fText.erase(at, n);
    return *this;
}
BString &BString::ReplaceAll(char replaceThis, char withThis, int32 fromOffset) {
    for (size_t i = size_t(std::max<int32>(fromOffset, 0)); i < fText.size(); i++)
        if (fText[i] == replaceThis)
            fText[i] = withThis;
    return *this;
}
BString &BString::ToLower() {
    // tolower is defined for unsigned char values and EOF; the cast keeps bytes above 127 from
    // arriving as negative numbers.
    for (char &c : fText)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}
BString &BString::ToUpper() {
    for (char &c : fText)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

BString &BString::CopyInto(BString &into, int32 fromOffset, int32 length) const {
    // An offset equal to Length() is allowed and gives an empty result, as do the refused
    // arguments.
    if (fromOffset < 0 || fromOffset > Length() || length < 0) {
        into.fText.clear();
        return into;
    }
    // The part is complete before into changes, so into may be this object.
    std::string part = fText.substr(size_t(fromOffset), size_t(length));
    into.fText.swap(part);
    return into;
}
void BString::CopyInto(char *into, int32 fromOffset, int32 length) const {
    if (into == nullptr || fromOffset < 0 || fromOffset > Length() || length <= 0)
        return;
    // The count is cut to what remains after fromOffset. No NUL is written after the copied bytes,
    // so the caller must add one if it needs a C text.
    size_t n = std::min(size_t(length), fText.size() - size_t(fromOffset));
    std::memcpy(into, fText.data() + fromOffset, n);
}

int BString::Compare(const BString &other) const { return std::strcmp(String(), other.String()); }
int BString::Compare(const char *string) const { return std::strcmp(String(), or_empty(string)); }
int BString::Compare(const BString &other, int32 n) const { return Compare(other.String(), n); }
int BString::Compare(const char *string, int32 n) const {
    // With n of 0 or less no bytes are compared and the texts count as equal; a negative n cast to
    // size_t would lift the limit.
    return n <= 0 ? 0 : std::strncmp(String(), or_empty(string), size_t(n));
}
int BString::ICompare(const BString &other) const { return ICompare(other.String()); }
int BString::ICompare(const char *string) const { return strcasecmp(String(), or_empty(string)); }
int BString::ICompare(const BString &other, int32 n) const { return ICompare(other.String(), n); }
int BString::ICompare(const char *string, int32 n) const {
    return n <= 0 ? 0 : strncasecmp(String(), or_empty(string), size_t(n));
}

// Turns npos into the negative B_ERROR, so callers can test a result with >= 0. The searches that
// take a C text answer B_BAD_VALUE for null instead.
static int32 found(size_t at) { return at == std::string::npos ? B_ERROR : int32(at); }

int32 BString::FindFirst(const BString &string) const { return found(fText.find(string.fText)); }
int32 BString::FindFirst(const char *string) const {
    return string == nullptr ? B_BAD_VALUE : found(fText.find(string));
}
int32 BString::FindFirst(const char *string, int32 fromOffset) const {
    if (string == nullptr)
        return B_BAD_VALUE;
    return found(fText.find(string, size_t(std::max<int32>(fromOffset, 0))));
}
int32 BString::FindFirst(char c) const { return found(fText.find(c)); }
int32 BString::FindFirst(char c, int32 fromOffset) const {
    return found(fText.find(c, size_t(std::max<int32>(fromOffset, 0))));
}
int32 BString::FindLast(const BString &string) const { return found(fText.rfind(string.fText)); }
int32 BString::FindLast(const char *string) const {
    return string == nullptr ? B_BAD_VALUE : found(fText.rfind(string));
}
int32 BString::FindLast(char c) const { return found(fText.rfind(c)); }
int32 BString::FindLast(char c, int32 beforeOffset) const {
    // Without this test an offset of 0 would wrap to the largest size_t and search the whole text.
    if (beforeOffset <= 0)
        return B_ERROR;
    // A match must lie before beforeOffset: in "a/b/c", '/' before 3 is searched from offset 2
    // down and found at 1.
    return found(fText.rfind(c, size_t(beforeOffset - 1)));
}

static std::string lowered(const char *s) {
    std::string t(or_empty(s));
    for (char &c : t)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}
int32 BString::IFindFirst(const char *string) const {
    // Lowering replaces byte for byte and keeps the length, so an offset in the lowered copy also
    // holds in the original: "LO" in "Hello" gives 3.
    return string == nullptr ? B_BAD_VALUE : found(lowered(String()).find(lowered(string)));
}
int32 BString::IFindLast(const char *string) const {
    return string == nullptr ? B_BAD_VALUE : found(lowered(String()).rfind(lowered(string)));
}

// An index equal to Length() already gives NUL, so a loop can run until it reads one.
char BString::ByteAt(int32 index) const { return (index < 0 || index >= Length()) ? '\0' : fText[size_t(index)]; }

BString &BString::operator<<(const char *string) { return Append(string); }
BString &BString::operator<<(const BString &string) { return Append(string); }
BString &BString::operator<<(char c) { return Append(c, 1); }
// Numbers are appended as decimal digits: an int32 of 65 adds "65", where the char form adds a
// single byte.
BString &BString::operator<<(int32 value) {
    fText += std::to_string(value);
    return *this;
}
BString &BString::operator<<(uint32 value) {
    fText += std::to_string(value);
    return *this;
}
BString &BString::operator<<(int64 value) {
    fText += std::to_string(value);
    return *this;
}
