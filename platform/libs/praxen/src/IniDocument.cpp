/*
 * Holds a settings file as a list of sections in file order, each with its keys and values in
 * insertion order. The constructor creates the root section, named "", at index 0. A node path
 * "a/b/k" names key "k" in section "a/b": LocateNode splits it at the last slash, and FindValue
 * and SetValue search that section one entry at a time. SetValue replaces an existing key in place
 * and otherwise appends it, creating a missing section at the end, so the order already read is
 * kept. The name checks refuse the characters that the file syntax uses for headers, keys,
 * comments and items.
 */
#include "IniDocument.h"

#include <algorithm>
#include <utility>

namespace Praxen {

bool IsValidName(std::string_view name)
{
    // A name starting with '@', ';' or '#' would read back as an item or a comment, so it is
    // refused, as are leading and trailing spaces.
    if (name.empty() || name.front() == '@' || name.front() == ';' || name.front() == '#' ||
        name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '=' || c == '[' ||
               c == ']';
    });
}

bool IsValidNodePath(std::string_view path, bool allowRoot)
{
    if (path.empty()) {
        return allowRoot;
    }
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        // At the last name, slash is npos and npos - start still reaches the end of the path;
        // "a//b" yields an empty name and fails.
        const std::string_view name = path.substr(start, slash - start);
        if (!IsValidName(name)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

NodeLocation LocateNode(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {std::string_view(), path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

IniDocument::IniDocument() : sections(1) {}

const std::string* IniDocument::FindValue(std::string_view node) const
{
    const NodeLocation location = LocateNode(node);
    const IniSection* section = FindSection(location.section);
    if (section == nullptr) {
        return nullptr;
    }
    for (const IniEntry& entry : section->entries) {
        if (entry.key == location.key) {
            return &entry.value;
        }
    }
    return nullptr;
}

bool IniDocument::NodeExists(std::string_view node) const
{
    // The empty node is the root, which always exists; "a/b" exists either as a section or as key
    // "b" of section "a".
    return node.empty() || FindSection(node) != nullptr || FindValue(node) != nullptr;
}

void IniDocument::SetValue(std::string_view node, std::string value)
{
    const NodeLocation location = LocateNode(node);
    IniSection& section = ObtainSection(location.section);
    for (IniEntry& entry : section.entries) {
        if (entry.key == location.key) {
            entry.value = std::move(value);
            return;
        }
    }
    section.entries.push_back({std::string(location.key), std::move(value)});
}

const IniSection* IniDocument::FindSection(std::string_view name) const
{
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [name](const IniSection& s) { return s.name == name; });
    return found != sections.end() ? &*found : nullptr;
}

IniSection* IniDocument::FindSection(std::string_view name)
{
    return const_cast<IniSection*>(std::as_const(*this).FindSection(name));
}

IniSection& IniDocument::ObtainSection(std::string_view name)
{
    if (IniSection* section = FindSection(name)) {
        return *section;
    }
    return AppendSection(name);
}

IniSection& IniDocument::AppendSection(std::string_view name)
{
    sections.push_back({std::string(name), {}, {}});
    return sections.back();
}

}  // namespace Praxen
