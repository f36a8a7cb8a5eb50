/*
 * Printf-style formatting for UTF-8 (char) and UTF-16 (char16_t) formats. FormatText walks the
 * format and parses each % directive into a Directive. It reads the matching argument from its own
 * copy of the va_list, builds an ASCII body with IntegerBody or FloatBody, and pads it with
 * AppendNumber or AppendText. Floating values are rounded on decimal digit strings: std::to_chars
 * first writes enough digits to give the double's exact expansion, then the string is cut and
 * rounded half away from zero. String and character arguments of the other width are converted
 * through Widen or Narrow.
 */
#include "ObjectBase/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ObjectBase/Utf.h"
#include "ObjectBase/WideChar.h"

namespace Orv::Detail {
namespace {

// Decimals that represent any double exactly (the smallest subnormal has 1074).
constexpr int kExactFixedDecimals = 1100;
// Significant digits that represent any double exactly (at most 767).
constexpr int kExactSignificantDigits = 800;

// Adds one unit in the last place of a decimal digit string; true when it carried out of the
// first digit (the string then reads all zeros).
bool IncrementDigits(std::string& digits)
{
    // Walks from the last digit, with the index tested before it is decremented so that the
    // unsigned count stops at zero. "199" becomes "200" and returns false; "99" becomes "00" and
    // returns true.
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

// A rounded value d0.d1d2... × 10^exponent.
struct Scientific
{
    std::string digits;  // precision + 1 significant digits
    int exponent = 0;
};

// Rounds on the exact expansion, so the result never depends on a second binary rounding. Example:
// 9.96 at precision 1 keeps "99", and the next digit '6' makes it carry out to "00". The first
// digit then becomes '1' and the exponent goes from 0 to 1, giving 1.0e+01. Zero comes back as
// precision + 1 zeros with exponent 0.
Scientific RoundScientific(double magnitude, int precision)
{
    Scientific result;
    if (magnitude == 0.0) {
        result.digits.assign(static_cast<std::size_t>(precision) + 1, '0');
        return result;
    }
    // Per-thread storage keeps this large buffer off the stack, and formatting on different
    // threads does not share it.
    static thread_local char buffer[kExactSignificantDigits + 32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                            std::chars_format::scientific, kExactSignificantDigits);
    (void)error;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    std::string all;
    // The text reads "d.ddd…e±xx", since 800 significant digits always produce a point. The first
    // digit is joined to the ones after the point.
    all += text[0];
    all.append(text.substr(2, e - 2));
    int exponent = 0;
    // Skips a '+' because std::from_chars accepts a leading '-' but no '+'.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    const std::size_t keep = static_cast<std::size_t>(precision) + 1;
    // The expansion has 801 digits, so padding with zeros happens only at precisions of 800 or
    // more.
    if (keep >= all.size()) {
        all.resize(keep, '0');
        result.digits = all;
    } else {
        result.digits = all.substr(0, keep);
        if (all[keep] >= '5' && IncrementDigits(result.digits)) {
            result.digits[0] = '1';
            ++exponent;
        }
    }
    result.exponent = exponent;
    return result;
}

// Example: digits "123" with exponent -5 give "1.23e-05". The point appears when there are digits
// after the first one or the # flag is set. The exponent always has at least two digits.
std::string ScientificText(const Scientific& value, bool alternate, char e)
{
    std::string out(1, value.digits[0]);
    if (value.digits.size() > 1 || alternate) {
        out += '.';
        out.append(value.digits, 1);
    }
    out += e;
    out += value.exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(value.exponent);
    if (magnitude < 10) {
        out += '0';
    }
    out += std::to_string(magnitude);
    return out;
}

// Only zeros between the point and an exponent are removed, and the point goes too when nothing
// follows it. "1.500e+03" becomes "1.5e+03", "2.000" becomes "2", and text without a point is
// unchanged.
void StripTrailingZeros(std::string& text)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
        return;
    }
    const std::size_t e = text.find_first_of("eE");
    const std::size_t fractionEnd = e == std::string::npos ? text.size() : e;
    std::size_t last = fractionEnd;
    while (last > point + 1 && text[last - 1] == '0') {
        --last;
    }
    if (last == point + 1) {
        last = point;
    }
    text.erase(last, fractionEnd - last);
}

// One parsed % directive. A width of 0 means no width, and a precision of -1 means none was given.
struct Directive
{
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    enum class Size
    {
        Default,
        Char,
        Short,
        Long,
        LongLong,
        Size,
        Max,
        Ptrdiff,
        Int32,
        Int64,
        LongDouble,
        Wide
    } size = Size::Default;
};

template <class Char>
void AppendAscii(std::basic_string<Char>& out, std::string_view text)
{
    for (char c : text) {
        // Bodies and prefixes are ASCII, so each byte widens to the code unit of the same value.
        out += static_cast<Char>(static_cast<unsigned char>(c));
    }
}

template <class Char>
void Pad(std::basic_string<Char>& out, std::size_t count, Char with)
{
    out.append(count, with);
}

// Sign or prefix, zero padding, body, as width and flags ask.
template <class Char>
void AppendNumber(std::basic_string<Char>& out, const Directive& directive, std::string_view prefix,
                  std::string_view body, bool zeroPadAllowed)
{
    // Example: width 6, prefix "-" and body "42" need 3 fill characters. They give "   -42", or
    // "-00042" with the 0 flag, or "-42   " when left-aligned. Zero fill goes after the sign so
    // that the sign stays in front.
    const std::size_t length = prefix.size() + body.size();
    const std::size_t fill =
        directive.width > 0 && static_cast<std::size_t>(directive.width) > length
            ? static_cast<std::size_t>(directive.width) - length
            : 0;
    if (directive.left) {
        AppendAscii(out, prefix);
        AppendAscii(out, body);
        Pad(out, fill, Char(' '));
    } else if (directive.zero && zeroPadAllowed) {
        AppendAscii(out, prefix);
        Pad(out, fill, Char('0'));
        AppendAscii(out, body);
    } else {
        Pad(out, fill, Char(' '));
        AppendAscii(out, prefix);
        AppendAscii(out, body);
    }
}

template <class Char>
void AppendText(std::basic_string<Char>& out, const Directive& directive,
                std::basic_string_view<Char> text)
{
    // Precision caps the text at that many code units of the format's width before the width pads
    // it with spaces.
    if (directive.precision >= 0 && text.size() > static_cast<std::size_t>(directive.precision)) {
        text = text.substr(0, static_cast<std::size_t>(directive.precision));
    }
    const std::size_t fill =
        directive.width > 0 && static_cast<std::size_t>(directive.width) > text.size()
            ? static_cast<std::size_t>(directive.width) - text.size()
            : 0;
    if (!directive.left) {
        Pad(out, fill, Char(' '));
    }
    out.append(text);
    if (directive.left) {
        Pad(out, fill, Char(' '));
    }
}

// A UTF-8 byte never yields more than one UTF-16 unit, so a buffer of the byte count is enough. It
// is then cut to what the converter wrote.
std::u16string Widen(const char* text)
{
    const std::size_t length = std::strlen(text);
    std::u16string wide(length, u'\0');
    const char* source = text;
    char16_t* target = wide.data();
    ConvertUtf8ToUtf16(&source, text + length, &target, wide.data() + wide.size(), true);
    wide.resize(static_cast<std::size_t>(target - wide.data()));
    return wide;
}

std::string Narrow(const char16_t* text)
{
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    // One UTF-16 unit becomes at most 3 UTF-8 bytes, and a surrogate pair's two units become 4, so
    // 3 × length is enough.
    std::string narrow(3 * length, '\0');
    const char16_t* source = text;
    char* target = narrow.data();
    ConvertUtf16ToUtf8(&source, text + length, &target, narrow.data() + narrow.size(), true);
    narrow.resize(static_cast<std::size_t>(target - narrow.data()));
    return narrow;
}

// Text of the other width, converted to this one.
template <class Char>
std::basic_string<Char> FromNarrow(const char* text);
// FromNarrow and FromWide copy text of the format's own width and convert text of the other width.
template <>
std::basic_string<char> FromNarrow<char>(const char* text)
{
    return text;
}
template <>
std::basic_string<char16_t> FromNarrow<char16_t>(const char* text)
{
    return Widen(text);
}
template <class Char>
std::basic_string<Char> FromWide(const char16_t* text);
template <>
std::basic_string<char> FromWide<char>(const char16_t* text)
{
    return Narrow(text);
}
template <>
std::basic_string<char16_t> FromWide<char16_t>(const char16_t* text)
{
    return text;
}

// Builds only the digits of a non-negative magnitude, because the caller adds the sign. The
// default precision is 6.
std::string FloatBody(double magnitude, char conversion, const Directive& directive)
{
    const bool upper = conversion >= 'A' && conversion <= 'Z';
    if (std::isinf(magnitude)) {
        return upper ? "INF" : "inf";
    }
    if (std::isnan(magnitude)) {
        return upper ? "NAN" : "nan";
    }
    const int precision = directive.precision < 0 ? 6 : directive.precision;
    switch (conversion) {
        case 'f':
        case 'F': {
            std::string text = FormatFixedDigits(magnitude, precision);
            if (precision == 0 && directive.alternate) {
                text += '.';
            }
            return text;
        }
        case 'e':
        case 'E':
            return ScientificText(RoundScientific(magnitude, precision), directive.alternate,
                                  upper ? 'E' : 'e');
        case 'g':
        case 'G': {
            // %g: precision 0 counts as 1 significant digit. The exponent is taken after rounding,
            // so 999999.5 at 6 digits rounds to 1.00000e+06 and prints "1e+06". With 0.0001234,
            // the exponent is -4, so the fixed form uses 6-1+4 = 9 decimals and prints "0.0001234"
            // once trailing zeros are stripped.
            const int significant = precision == 0 ? 1 : precision;
            const int exponent = RoundScientific(magnitude, significant - 1).exponent;
            std::string text;
            if (exponent < significant && exponent >= -4) {
                text = FormatFixedDigits(magnitude, significant - 1 - exponent);
            } else {
                text = ScientificText(RoundScientific(magnitude, significant - 1),
                                      directive.alternate, upper ? 'E' : 'e');
            }
            if (!directive.alternate) {
                StripTrailingZeros(text);
            }
            return text;
        }
        // 'a' and 'A': std::to_chars writes hex without "0x", so the prefix is added here. The
        // precision is capped at 13, the hex digits of a double's 52-bit fraction. Upper case also
        // turns "0x" and "p" into "0X" and "P".
        default: {
            char buffer[64];
            const auto result =
                directive.precision < 0
                    ? std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                    std::chars_format::hex)
                    : std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                    std::chars_format::hex, std::min(directive.precision, 13));
            std::string text = "0x";
            text.append(buffer, result.ptr);
            if (upper) {
                std::transform(text.begin(), text.end(), text.begin(), &ToUpperAscii);
            }
            return text;
        }
    }
}

// The buffer covers the 64 digits of a 64-bit value in base 2. Precision is the minimum digit
// count: 42 at precision 5 gives "00042". A zero at precision 0 gives no digits at all.
std::string IntegerBody(uint64_t magnitude, int base, bool upper, int precision)
{
    char buffer[72];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    (void)error;
    std::string digits(buffer, end);
    if (upper) {
        std::transform(digits.begin(), digits.end(), digits.begin(), &ToUpperAscii);
    }
    if (precision == 0 && magnitude == 0) {
        digits.clear();
    }
    if (precision > 0 && digits.size() < static_cast<std::size_t>(precision)) {
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    }
    return digits;
}

// Char and short arguments arrive promoted to int through the varargs, so they are read as int and
// cast down to their own range. Int32 falls to the default int.
int64_t SignedArgument(Directive::Size size, va_list& arguments)
{
    switch (size) {
        case Directive::Size::Char:
            return static_cast<signed char>(va_arg(arguments, int));
        case Directive::Size::Short:
            return static_cast<short>(va_arg(arguments, int));
        case Directive::Size::Long:
            return va_arg(arguments, long);
        case Directive::Size::LongLong:
        case Directive::Size::Int64:
            return va_arg(arguments, long long);
        case Directive::Size::Size:
        case Directive::Size::Ptrdiff:
            return va_arg(arguments, std::ptrdiff_t);
        case Directive::Size::Max:
            return va_arg(arguments, intmax_t);
        default:
            return va_arg(arguments, int);
    }
}

uint64_t UnsignedArgument(Directive::Size size, va_list& arguments)
{
    switch (size) {
        case Directive::Size::Char:
            return static_cast<unsigned char>(va_arg(arguments, unsigned int));
        case Directive::Size::Short:
            return static_cast<unsigned short>(va_arg(arguments, unsigned int));
        case Directive::Size::Long:
            return va_arg(arguments, unsigned long);
        case Directive::Size::LongLong:
        case Directive::Size::Int64:
            return va_arg(arguments, unsigned long long);
        case Directive::Size::Size:
        case Directive::Size::Ptrdiff:
            return va_arg(arguments, std::size_t);
        case Directive::Size::Max:
            return va_arg(arguments, uintmax_t);
        default:
            return va_arg(arguments, unsigned int);
    }
}

// Which width a text or character argument has: h says narrow and l or w wide whatever the
// format's width; otherwise the lower-case conversion takes the format's own width and the
// upper-case one (%S, %C) the other.
template <class Char>
bool IsWideArgument(Char conversion, Directive::Size size)
{
    if (size == Directive::Size::Short) {
        return false;
    }
    if (size == Directive::Size::Long || size == Directive::Size::Wide) {
        return true;
    }
    // Example: in a UTF-16 format, %s takes a char16_t pointer and %S a char pointer. In a UTF-8
    // format it is the other way round.
    const bool formatIsWide = sizeof(Char) == 2;
    return (conversion == 'S' || conversion == 'C') ? !formatIsWide : formatIsWide;
}

template <class Char>
bool IsDigit(Char c)
{
    return c >= '0' && c <= '9';
}

// Reads decimal digits and leaves p on the first non-digit. The value is clamped at 0x7FFFFFFF so
// that a very long digit run cannot overflow int.
template <class Char>
int ReadCount(const Char*& p)
{
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = std::min<int64_t>(value * 10 + (*p - '0'), 0x7FFFFFFF);
    }
    return static_cast<int>(value);
}

}  // namespace

// Takes the exact fixed expansion (1100 decimals, with 400 more bytes for the integer part, which
// has at most 309 digits), then rounds the digit string at `precision` decimals. A negative
// precision counts as 0. Example: 9.96 at 1 decimal gives "99" with a next digit of '6'. That
// carries out to "00", a leading '1' makes "100", and splitting before the last decimal gives
// "10.0". 2.675 is stored just below itself, so it gives "2.67".
std::string FormatFixedDigits(double magnitude, int precision)
{
    static thread_local char buffer[400 + kExactFixedDecimals];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                            std::chars_format::fixed, kExactFixedDecimals);
    (void)error;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    const std::size_t integerLength = digits.size();
    const std::string_view fraction = text.substr(point + 1);
    const std::size_t decimals = static_cast<std::size_t>(std::max(precision, 0));
    if (decimals >= fraction.size()) {
        digits.append(fraction);
        digits.append(decimals - fraction.size(), '0');
    } else {
        digits.append(fraction.substr(0, decimals));
        if (fraction[decimals] >= '5' && IncrementDigits(digits)) {
            digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t split = digits.size() - decimals;
    (void)integerLength;
    if (decimals == 0) {
        return digits;
    }
    return digits.substr(0, split) + "." + digits.substr(split);
}

// The caller's list is left untouched: arguments are read from a copy that is ended before
// returning. Literal characters are copied as they stand, and "%%" gives one '%'.
template <class Char>
std::basic_string<Char> FormatText(const Char* format, va_list arguments)
{
    std::basic_string<Char> out;
    if (format == nullptr) {
        return out;
    }
    va_list args;
    va_copy(args, arguments);
    const Char* p = format;
    while (*p != 0) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // Start of the directive, kept so that an unknown or unfinished directive can be copied
        // out verbatim.
        const Char* start = p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        Directive directive;
        for (;; ++p) {
            if (*p == '-') {
                directive.left = true;
            } else if (*p == '+') {
                directive.plus = true;
            } else if (*p == ' ') {
                directive.blank = true;
            } else if (*p == '#') {
                directive.alternate = true;
            } else if (*p == '0') {
                directive.zero = true;
            } else {
                break;
            }
        }
        if (*p == '*') {
            ++p;
            // A negative width from the argument list means left-aligned at its magnitude.
            // INT32_MIN is clamped because negating it overflows.
            directive.width = va_arg(args, int);
            if (directive.width < 0) {
                directive.left = true;
                directive.width = directive.width == INT32_MIN ? 0x7FFFFFFF : -directive.width;
            }
        } else {
            directive.width = ReadCount(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                directive.precision = va_arg(args, int);
                // A negative precision from the argument list counts as no precision.
                if (directive.precision < 0) {
                    directive.precision = -1;
                }
            } else {
                directive.precision = ReadCount(p);
            }
        }
        using Size = Directive::Size;
        // The two- and three-character sizes ("hh", "ll", "I64", "I32") are tested before the
        // single 'h', 'l' and 'I', which would otherwise claim their first character.
        if (p[0] == 'h' && p[1] == 'h') {
            directive.size = Size::Char, p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            directive.size = Size::LongLong, p += 2;
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            directive.size = Size::Int64, p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            directive.size = Size::Int32, p += 3;
        } else if (*p == 'I' || *p == 'z') {
            directive.size = Size::Size, ++p;
        } else if (*p == 'h') {
            directive.size = Size::Short, ++p;
        } else if (*p == 'l') {
            directive.size = Size::Long, ++p;
        } else if (*p == 'L' || *p == 'q') {
            directive.size = *p == 'L' ? Size::LongDouble : Size::LongLong, ++p;
        } else if (*p == 'j') {
            directive.size = Size::Max, ++p;
        } else if (*p == 't') {
            directive.size = Size::Ptrdiff, ++p;
        } else if (*p == 'w') {
            directive.size = Size::Wide, ++p;
        }

        const Char conversion = *p;
        // When the format ends inside a directive, the partial directive is copied out and
        // formatting stops.
        if (conversion == 0) {
            out.append(start, p);
            break;
        }
        ++p;
        switch (conversion) {
            case 'd':
            case 'i': {
                const int64_t value = SignedArgument(directive.size, args);
                // The negation is done in unsigned arithmetic, so the most negative 64-bit value
                // still gets its magnitude, 2^63.
                const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                                     : static_cast<uint64_t>(value);
                const char* sign = value < 0         ? "-"
                                   : directive.plus  ? "+"
                                   : directive.blank ? " "
                                                     : "";
                AppendNumber(out, directive, sign,
                             IntegerBody(magnitude, 10, false, directive.precision),
                             directive.precision < 0);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                const uint64_t value = UnsignedArgument(directive.size, args);
                const int base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
                std::string body = IntegerBody(value, base, conversion == 'X', directive.precision);
                std::string prefix;
                // With #, octal makes sure of one leading 0; this also turns the empty body of a
                // zero at precision 0 into "0". The hex prefix is added only to non-zero values.
                if (directive.alternate && conversion == 'o' && (body.empty() || body[0] != '0')) {
                    body.insert(body.begin(), '0');
                } else if (directive.alternate && base == 16 && value != 0) {
                    prefix = conversion == 'X' ? "0X" : "0x";
                }
                AppendNumber(out, directive, prefix, body, directive.precision < 0);
                break;
            }
            case 'p': {
                const auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                // Pointers print as upper-case hex with at least 2 × sizeof(void*) digits and no
                // "0x". The width pads with spaces only.
                AppendNumber(out, directive, "", IntegerBody(value, 16, true, 2 * sizeof(void*)),
                             false);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                // A long double is narrowed to double. std::signbit makes -0.0 print as "-0". Zero
                // padding applies only to finite values, so "inf" and "nan" are padded with
                // spaces.
                const double value = directive.size == Size::LongDouble
                                         ? static_cast<double>(va_arg(args, long double))
                                         : va_arg(args, double);
                const bool negative = std::signbit(value);
                const char* sign = negative          ? "-"
                                   : directive.plus  ? "+"
                                   : directive.blank ? " "
                                                     : "";
                AppendNumber(out, directive, sign,
                             FloatBody(std::fabs(value), static_cast<char>(conversion), directive),
                             std::isfinite(value));
                break;
            }
            case 'c':
            case 'C': {
                // A character argument arrives promoted to int, and it is converted as a single
                // code unit.
                const int value = va_arg(args, int);
                const bool wideArgument = IsWideArgument<Char>(conversion, directive.size);
                std::basic_string<Char> text;
                if (wideArgument) {
                    const char16_t unit[2] = {static_cast<char16_t>(value), 0};
                    text = FromWide<Char>(unit);
                } else {
                    const char byte[2] = {static_cast<char>(value), 0};
                    text = sizeof(Char) == 1
                               ? std::basic_string<Char>(1, static_cast<Char>(byte[0]))
                               : FromNarrow<Char>(byte);
                }
                // A NUL character would convert to empty text, so it is set back to one NUL unit
                // and the output gets exactly one.
                if (value == 0) {
                    text.assign(1, Char(0));
                }
                AppendText<Char>(out, directive, text);
                break;
            }
            case 's':
            case 'S': {
                const bool wideArgument = IsWideArgument<Char>(conversion, directive.size);
                std::basic_string<Char> text;
                if (wideArgument) {
                    const auto* value = va_arg(args, const char16_t*);
                    // A null pointer prints as "(null)" in either width.
                    text = value != nullptr ? FromWide<Char>(value) : FromNarrow<Char>("(null)");
                } else {
                    const auto* value = va_arg(args, const char*);
                    text = FromNarrow<Char>(value != nullptr ? value : "(null)");
                }
                AppendText<Char>(out, directive, text);
                break;
            }
            case 'n':
                (void)va_arg(args, void*);
                break;
            default:
                // An unknown conversion is copied out verbatim and consumes no argument.
                out.append(start, p);
                break;
        }
    }
    va_end(args);
    return out;
}

// FormatText exists only for these two widths, matching WideString and NarrowString.
template std::basic_string<char> FormatText<char>(const char*, va_list);
template std::basic_string<char16_t> FormatText<char16_t>(const char16_t*, va_list);

}  // namespace Orv::Detail
