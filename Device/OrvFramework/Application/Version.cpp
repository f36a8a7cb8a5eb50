#include "Application/Version.h"

#include <cstring>
#include <new>
#include <string>

#include "Application/FrameworkApp.h"
#include "ControlBase/StringTable.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Utf.h"

namespace Orv {

namespace {

constexpr DWORD kFileNameCharacters = 520;
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kEnglish = 9;

// Only "%d" is a number in the entry: the rest of the text stays as it is, so an entry with
// other conversions cannot make the formatting read arguments that are not there.
WideString FormatNumber(const WideString& format, int32_t number)
{
    const std::u16string text(format.GetText(), format.GetLength());
    const size_t at = text.find(u"%d");
    if (at == std::u16string::npos) {
        return format;
    }
    std::u16string digits;
    for (char digit : std::to_string(number)) {
        digits.push_back(static_cast<char16_t>(digit));
    }
    const std::u16string result = text.substr(0, at) + digits + text.substr(at + 2);
    return WideString(result.c_str());
}

[[noreturn]] void Fail(int32_t error, const ThrowSite& site)
{
    ThrowException(ExceptionKind::RuntimeError, NarrowString(Version::ErrorText(error)).GetText(),
                   site);
}

void AppendHex4(std::u16string& out, uint16_t value)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xF]);
    }
}

}  // namespace

WideString Version::ErrorText(int32_t error)
{
    if (LFrameworkApp* application = GetFrameworkApp()) {
        if (const RCPtr<LStringTable>& strings = application->GetFrameworkStringTable()) {
            WideString entry;
            if (!strings->GetString(u"EXCEPTION_ID", entry)) {
                return WideString();
            }
            return FormatNumber(entry, error);
        }
    }
    return FormatNumber(WideString(u"The application encountered problems during startup and "
                                   u"will now close.  (Error code = %d)"),
                        error);
}

Version::Version(HMODULE module)
{
    WCHAR path[kFileNameCharacters] = {};
    const DWORD length = GetModuleFileNameW(module, path, kFileNameCharacters);
    if (length == 0) {
        Fail(903, ORV_THROW_SITE);
    }
    // The version functions find the file by name, starting in the program's folder.
    const WCHAR* name = path;
    for (DWORD index = 0; index < length && path[index] != 0; ++index) {
        if (path[index] == u'\\') {
            name = path + index + 1;
        }
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(name, &ignored);
    if (size == 0 && name != path) {
        // The search for the bare name starts in the program's folder, where the whole path
        // points; a layer that resolves only whole paths finds the file this way.
        name = path;
        size = GetFileVersionInfoSizeW(name, &ignored);
    }
    if (size == 0) {
        Fail(902, ORV_THROW_SITE);
    }
    block.reset(new (std::nothrow) uint8_t[size]);
    if (!block) {
        ThrowBadAlloc();
    }
    blockSize = size;
    if (!GetFileVersionInfoW(name, 0, size, block.get())) {
        Fail(901, ORV_THROW_SITE);
    }
    // The failure is the constructor's, as the caller sees it.
    ChooseTranslation(ORV_THROW_SITE);
}

Version::Version(const void* bytes, size_t size)
{
    block.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!block) {
        ThrowBadAlloc();
    }
    if (size != 0) {
        std::memcpy(block.get(), bytes, size);
    }
    blockSize = size;
    // The failure is the constructor's, as the caller sees it.
    ChooseTranslation(ORV_THROW_SITE);
}

void Version::ChooseTranslation(const ThrowSite& site)
{
    // The version functions trust the block's own length: the block must hold a whole header
    // and all it says it holds before they are asked anything.
    const size_t claimed =
        blockSize >= 2 ? static_cast<size_t>(block[0] | (block[1] << 8)) : size_t{0};
    if (claimed < 6 || claimed > blockSize) {
        Fail(900, site);
    }
    void* found = nullptr;
    UINT bytes = 0;
    // A list without a single whole entry is no list: there is no entry 0 to fall back on.
    if (blockSize == 0 ||
        !VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &found, &bytes) ||
        found == nullptr || bytes < 4) {
        Fail(900, site);
    }
    const size_t count = bytes / 4;
    const auto entry = [found](size_t index, uint16_t& entryLanguage, uint16_t& entryCodePage) {
        const auto* words = static_cast<const uint8_t*>(found) + index * 4;
        entryLanguage = static_cast<uint16_t>(words[0] | (words[1] << 8));
        entryCodePage = static_cast<uint16_t>(words[2] | (words[3] << 8));
    };
    const uint16_t wanted[] = {
        static_cast<uint16_t>(GetUserDefaultLangID() & kPrimaryLanguageMask),
        static_cast<uint16_t>(GetSystemDefaultLangID() & kPrimaryLanguageMask), kEnglish};
    for (uint16_t primary : wanted) {
        for (size_t index = 0; index < count; ++index) {
            uint16_t entryLanguage = 0;
            uint16_t entryCodePage = 0;
            entry(index, entryLanguage, entryCodePage);
            if ((entryLanguage & kPrimaryLanguageMask) == primary) {
                language = entryLanguage;
                codePage = entryCodePage;
                return;
            }
        }
    }
    entry(0, language, codePage);
}

WideString Version::Query(const char16_t* key) const
{
    if (!block || blockSize == 0) {
        return WideString();
    }
    std::u16string path = u"\\StringFileInfo\\";
    AppendHex4(path, language);
    AppendHex4(path, codePage);
    path += u"\\";
    path += key;
    void* found = nullptr;
    UINT characters = 0;
    if (!VerQueryValueW(block.get(), path.c_str(), &found, &characters) || found == nullptr) {
        return WideString();
    }
    const auto* text = static_cast<const char16_t*>(found);
    std::u16string value;
    for (UINT index = 0; index < characters && text[index] != 0; ++index) {
        value.push_back(text[index]);
    }
    return WideString(value.c_str());
}

}  // namespace Orv
