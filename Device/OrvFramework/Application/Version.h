#pragma once
// Version: the version resource of a module, read once at construction, and three of its texts
// ("CompanyName", "ProductName", "ProductVersion") in the translation that suits the user: the
// user's language, else the system's, else English, else the first one the block lists.
//
// Callers build one whenever they need a name and throw it away; nothing is cached. A module
// whose file, block or translation list cannot be read raises a runtime error carrying the
// "EXCEPTION_ID" text with the error number (900 no translation, 901 block not read, 902 no
// version information, 903 no file name).

#include <cstddef>
#include <cstdint>
#include <memory>

#include <windows.h>

#include "ObjectBase/Exception.h"
#include "ObjectBase/StringT.h"

namespace Orv {

class Version
{
public:
    explicit Version(HMODULE module);
    // A block already read (its bytes are copied): the translation is chosen as for a module.
    Version(const void* block, size_t size);
    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    WideString GetCompanyName() const { return Query(u"CompanyName"); }
    WideString GetProductName() const { return Query(u"ProductName"); }
    WideString GetProductVersion() const { return Query(u"ProductVersion"); }
    // The text of that key in the chosen translation; empty when the block has none.
    WideString Query(const char16_t* key) const;

    uint16_t GetLanguage() const { return language; }
    uint16_t GetCodePage() const { return codePage; }

    // The text an error of that number carries: the current application's "EXCEPTION_ID" entry,
    // or the built-in English one without an application.
    static WideString ErrorText(int32_t error);

private:
    void ChooseTranslation(const ThrowSite& site);

    std::unique_ptr<uint8_t[]> block;
    size_t blockSize = 0;
    uint16_t language = 0;
    uint16_t codePage = 0;
};

}  // namespace Orv
