// BMimeType: a MIME type string with its short and long descriptions. The
// platform keeps descriptions in its type database; this kit keeps them in
// the object, which is all an add-on declaring its types needs.
#ifndef CHIPLARK_KITS_MIMETYPE_H
#define CHIPLARK_KITS_MIMETYPE_H

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>

class BMimeType {
public:
    BMimeType();
    explicit BMimeType(const char *type);
    ~BMimeType();

    // A valid type is "supertype/subtype" (or a bare supertype) of at most
    // B_MIME_TYPE_LENGTH - 1 printable bytes without spaces or separators
    // other than the one '/'. B_BAD_VALUE otherwise.
    status_t SetTo(const char *type);
    status_t SetType(const char *type) { return SetTo(type); }
    void Unset();
    status_t InitCheck() const;
    const char *Type() const;
    bool IsValid() const;
    static bool IsValid(const char *type);

    // Descriptions of less than B_MIME_TYPE_LENGTH bytes. Get* copy into a
    // buffer of B_MIME_TYPE_LENGTH bytes; B_ENTRY_NOT_FOUND when unset.
    status_t SetShortDescription(const char *description);
    status_t GetShortDescription(char *description) const;
    status_t SetLongDescription(const char *description);
    status_t GetLongDescription(char *description) const;

private:
    std::string fType;
    std::string fShort, fLong;
    bool fHasShort = false, fHasLong = false;
    status_t fInit = B_NO_INIT;
};

#endif
