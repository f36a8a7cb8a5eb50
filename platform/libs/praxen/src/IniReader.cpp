/*
 * Parses settings text line by line into an IniDocument and stops at the first refused line,
 * giving its 1-based number and the reason. ParseIni builds into a fresh document and moves it
 * into the caller's only on success, so a failure leaves the caller's document as it was. Parser
 * keeps the current section, which receives entries and "@n" items, and two NameSets that refuse a
 * repeated section or a repeated key within one section. Values are unescaped from "\\", "\n" and
 * "\r"; any other backslash sequence refuses the line.
 */
#include "IniReader.h"

#include <charconv>

#include "NameSet.h"
#include "Praxen.h"

namespace Praxen {
namespace {

bool IsBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone trailing backslash, as in "a\", has nothing to escape and refuses the value.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The number of an item key "@<n>" (decimal, no sign, no leading zero), or nullopt.
std::optional<size_t> ItemNumber(std::string_view key)
{
    // "@" alone and "@01" fail here; "@+1", "@-1" and a number too large for size_t fail in
    // from_chars below.
    if (key.size() < 2 || key.front() != '@' || (key[1] == '0' && key.size() > 2)) {
        return std::nullopt;
    }
    size_t number = 0;
    const char* end = key.data() + key.size();
    const auto [stop, error] = std::from_chars(key.data() + 1, end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

class Parser
{
public:
    explicit Parser(IniDocument& document)
        : document(document), section(&document.ObtainSection(""))
    {
        sectionNames.Insert("");
    }

    // The reason the line is refused, or an empty text when it is taken.
    std::string_view ParseLine(std::string_view line)
    {
        // Drops the carriage return of a CRLF ending, so files with Windows line ends parse the
        // same way.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (IsBlank(line) || line.front() == ';' || line.front() == '#') {
            return {};
        }
        if (line.front() == '[') {
            return ParseHeader(line);
        }
        return ParseEntry(line);
    }

private:
    std::string_view ParseHeader(std::string_view line)
    {
        if (line.back() != ']') {
            return "section header without closing ']'";
        }
        // The text between the brackets: "[a/b]" names "a/b"; "[]" gives "", which is refused
        // because the root cannot have a header.
        const std::string_view name = line.substr(1, line.size() - 2);
        if (!IsValidNodePath(name, false)) {
            return "invalid section name";
        }
        if (!sectionNames.Insert(name)) {
            return "section appears twice";
        }
        section = &document.AppendSection(name);
        keysOfSection.Clear();
        return {};
    }

    std::string_view ParseEntry(std::string_view line)
    {
        // Splits at the first '=', so a value may contain '=' but a key may not: "a=b=c" sets key
        // "a" to "b=c".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return "line is neither a section, a key nor a comment";
        }
        const std::string_view key = line.substr(0, equals);
        std::optional<std::string> value = Unescape(line.substr(equals + 1));
        if (!value) {
            return "invalid escape in value";
        }
        if (key.front() == '@') {
            // Items must be numbered 0, 1, 2 and so on, in order: with two items held, only "@2"
            // is taken; an invalid number gives nullopt, which never equals a size.
            if (ItemNumber(key) != section->items.size()) {
                return "array items out of order";
            }
            section->items.push_back(std::move(*value));
            return {};
        }
        if (!IsValidName(key)) {
            return "invalid key name";
        }
        if (!keysOfSection.Insert(key)) {
            return "key appears twice in its section";
        }
        section->entries.push_back({std::string(key), std::move(*value)});
        return {};
    }

    IniDocument& document;
    // Set again after each AppendSection, whose push_back may move the sections already held.
    IniSection* section;
    // Names met so far, viewing the text: a file of many keys or sections is checked for twins
    // in a few comparisons a name, whatever the names.
    NameSet sectionNames;
    NameSet keysOfSection;
};

}  // namespace

std::optional<IniParseError> ParseIni(std::string_view text, IniDocument& document)
{
    if (static_cast<int64_t>(text.size()) > kPraxenMaxFileBytes) {
        return IniParseError{0, "file too large"};
    }
    if (text.find('\0') != std::string_view::npos) {
        return IniParseError{0, "file holds a NUL byte"};
    }
    IniDocument parsed;
    Parser parser(parsed);
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        const std::string_view reason = parser.ParseLine(line);
        if (!reason.empty()) {
            return IniParseError{lineNumber, std::string(reason)};
        }
        // A last line without '\n' ends the loop, and a trailing '\n' adds no empty line.
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    document = std::move(parsed);
    return std::nullopt;
}

}  // namespace Praxen
