/*
 * Answers the Windows default-language queries from the POSIX LANG variable, unless a test has
 * fixed a value. A locale name is split into language and country, the language is matched in one
 * table, and the country picks a sublanguage from a second table. Any language not in the table
 * gives English (United States). The user and system settings are kept apart but both fall back to
 * the same LANG reading, which is repeated on every call.
 */
#include "win32/Locale.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "Win32Test/Locale.h"

namespace {

// Maps a two-letter language code to its Windows primary language number; "nb" and "no" share one.
struct LanguageCode
{
    std::string_view language;  // ISO 639-1
    WORD primary;
};

// Applies only under the language whose primary number it holds: "CA" gives a different
// sublanguage under 0x09 than under 0x0C.
struct CountryCode
{
    WORD primary;
    std::string_view country;  // ISO 3166-1
    WORD sub;
};

constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

// Countries whose sublanguage is not the language's default one (SUBLANG_DEFAULT, 1).
constexpr CountryCode kCountries[] = {
    {0x04, "CN", 0x02}, {0x04, "HK", 0x03}, {0x04, "SG", 0x04}, {0x07, "CH", 0x02},
    {0x07, "AT", 0x03}, {0x07, "LU", 0x04}, {0x09, "GB", 0x02}, {0x09, "AU", 0x03},
    {0x09, "CA", 0x04}, {0x09, "NZ", 0x05}, {0x09, "IE", 0x06}, {0x09, "ZA", 0x07},
    {0x0A, "ES", 0x03}, {0x0A, "MX", 0x02}, {0x0A, "AR", 0x0B}, {0x0C, "BE", 0x02},
    {0x0C, "CA", 0x03}, {0x0C, "CH", 0x04}, {0x0C, "LU", 0x05}, {0x10, "CH", 0x02},
    {0x13, "BE", 0x02}, {0x16, "PT", 0x02}, {0x1D, "FI", 0x02},
};

constexpr LANGID kEnglishUnitedStates = 0x0409;

// "de_AT.UTF-8@euro": language "de", country "AT".
LANGID FromLocaleName(std::string_view name)
{
    // Example: "de_AT.UTF-8@euro" is cut at '.' to "de_AT", giving language "de" and country "AT";
    // "de" has primary 0x07, the row {0x07, "AT", 0x03} matches, so the result is MAKELANGID(0x07,
    // 0x03).
    const size_t end = name.find_first_of(".@");
    name = name.substr(0, end);
    const size_t separator = name.find('_');
    const std::string_view language = name.substr(0, separator);
    const std::string_view country =
        separator == std::string_view::npos ? std::string_view{} : name.substr(separator + 1);
    // The first language match ends the search: a country with no row, or none at all, takes
    // SUBLANG_DEFAULT.
    for (const LanguageCode& code : kLanguages) {
        if (code.language != language) {
            continue;
        }
        for (const CountryCode& place : kCountries) {
            if (place.primary == code.primary && place.country == country) {
                return MAKELANGID(code.primary, place.sub);
            }
        }
        return MAKELANGID(code.primary, SUBLANG_DEFAULT);
    }
    // Reached for names such as "C", "POSIX" or an empty LANG, which match no language.
    return kEnglishUnitedStates;
}

LANGID FromEnvironment()
{
    const char* lang = std::getenv("LANG");
    return lang == nullptr ? kEnglishUnitedStates : FromLocaleName(lang);
}

// Below 0: not set, read LANG; else the language a test set.
std::atomic<int> userLanguage{-1};
// Int rather than LANGID so that -1 can mean unset; every LANGID fits as a value of 0 or more.
std::atomic<int> systemLanguage{-1};

LANGID Answer(const std::atomic<int>& setting)
{
    const int set = setting.load();
    // An unset value is never cached, so a LANG change shows up in the next call.
    return set >= 0 ? static_cast<LANGID>(set) : FromEnvironment();
}

}  // namespace

LCID WINAPI GetUserDefaultLCID()
{
    // The sort part is always SORT_DEFAULT, whatever the language.
    return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT);
}

LANGID WINAPI GetUserDefaultLangID()
{
    return Answer(userLanguage);
}

LANGID WINAPI GetSystemDefaultLangID()
{
    return Answer(systemLanguage);
}

namespace Win32Test {

void SetUserDefaultLanguage(LANGID language)
{
    userLanguage = language;
}

void SetSystemDefaultLanguage(LANGID language)
{
    systemLanguage = language;
}

void ResetDefaultLanguages()
{
    // Both answers go back to reading LANG, as before any test setting.
    userLanguage = -1;
    systemLanguage = -1;
}

}  // namespace Win32Test
