// BString: the platform's text string. It holds a NUL-terminated text
// (text given as const char* ends at its first NUL); lengths and offsets
// are byte counts. Offsets outside the text are clamped, never overrun.
#ifndef CHIPLARK_KITS_STRING_H
#define CHIPLARK_KITS_STRING_H

#include <SupportDefs.h>

#include <string>

class BString {
public:
    BString();
    BString(const char *string);
    BString(const char *string, int32 maxLength);
    BString(const BString &other);
    ~BString();

    const char *String() const { return fText.c_str(); }
    int32 Length() const { return int32(fText.size()); }
    int32 CountChars() const { return Length(); }

    BString &operator=(const BString &other);
    BString &operator=(const char *string);
    BString &operator=(char c);
    BString &SetTo(const char *string);
    BString &SetTo(const char *string, int32 maxLength);
    BString &SetTo(const BString &other, int32 maxLength);
    BString &Adopt(BString &from);

    BString &operator+=(const BString &other);
    BString &operator+=(const char *string);
    BString &operator+=(char c);
    BString &Append(const BString &other);
    BString &Append(const char *string);
    BString &Append(const char *string, int32 length);
    BString &Append(char c, int32 count);
    BString &Prepend(const char *string);
    BString &Insert(const char *string, int32 position);

    // Removes length bytes from offset on (clamped to the text).
    BString &Remove(int32 from, int32 length);
    BString &Truncate(int32 newLength, bool lazy = true);
    BString &RemoveFirst(const char *string);
    BString &RemoveAll(const char *string);
    BString &ReplaceAll(char replaceThis, char withThis, int32 fromOffset = 0);
    BString &ToLower();
    BString &ToUpper();

    // Copies length bytes from offset on into into (the rest of the text
    // when length runs past its end).
    BString &CopyInto(BString &into, int32 fromOffset, int32 length) const;
    void CopyInto(char *into, int32 fromOffset, int32 length) const;

    // Comparisons: <0, 0 or >0 as strcmp; the ICompare forms ignore ASCII
    // case, and the forms with n compare at most n bytes. A null text
    // compares as the empty text.
    int Compare(const BString &other) const;
    int Compare(const char *string) const;
    int Compare(const BString &other, int32 n) const;
    int Compare(const char *string, int32 n) const;
    int ICompare(const BString &other) const;
    int ICompare(const char *string) const;
    int ICompare(const BString &other, int32 n) const;
    int ICompare(const char *string, int32 n) const;

    bool operator==(const BString &other) const { return fText == other.fText; }
    bool operator!=(const BString &other) const { return fText != other.fText; }
    bool operator<(const BString &other) const { return fText < other.fText; }
    bool operator==(const char *string) const { return Compare(string) == 0; }
    bool operator!=(const char *string) const { return Compare(string) != 0; }

    // Searching: the offset of the match, or B_ERROR (-1) when there is none.
    int32 FindFirst(const BString &string) const;
    int32 FindFirst(const char *string) const;
    int32 FindFirst(const char *string, int32 fromOffset) const;
    int32 FindFirst(char c) const;
    int32 FindFirst(char c, int32 fromOffset) const;
    int32 FindLast(const BString &string) const;
    int32 FindLast(const char *string) const;
    int32 FindLast(char c) const;
    int32 FindLast(char c, int32 beforeOffset) const;
    int32 IFindFirst(const char *string) const;
    int32 IFindLast(const char *string) const;

    char ByteAt(int32 index) const;
    char operator[](int32 index) const { return ByteAt(index); }

    // Appends formatted text; the result is never cut short.
    BString &operator<<(const char *string);
    BString &operator<<(const BString &string);
    BString &operator<<(char c);
    BString &operator<<(int32 value);
    BString &operator<<(uint32 value);
    BString &operator<<(int64 value);

private:
    std::string fText;
};

#endif
