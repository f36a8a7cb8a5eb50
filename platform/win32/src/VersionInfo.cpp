// The program's version block and the reader of version blocks. A block is a tree of nodes:
// length, value length, type (1 text, 0 binary), key in UTF-16 with its NUL, padding to 4 bytes,
// the value, then the children each on a 4-byte boundary. Every length is checked against the
// node that holds it, so a block that does not hold together is never read outside itself.

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Registry/RegistryTypes.h>

#include "ProgramPath.h"
#include "Utf16.h"
#include "Win32Test/VersionInfo.h"
#include "win32/LastError.h"
#include "win32/Resources.h"
#include "win32/VersionInfo.h"

namespace {

constexpr size_t kHeader = 6;

struct VersionState
{
    std::mutex lock;
    std::optional<std::vector<BYTE>> testBlock;
    // How many bytes GetFileVersionInfoW wrote at each address: the reader never goes past them.
    std::map<const void*, size_t> copies;
};

VersionState& State()
{
    static auto* const state = new VersionState();  // outlives static destructors
    return *state;
}

// The program's block: the test's, else resource 1 of type 16.
std::optional<std::vector<BYTE>> ProgramBlock()
{
    VersionState& state = State();
    {
        std::lock_guard guard(state.lock);
        if (state.testBlock) {
            return state.testBlock;
        }
    }
    const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const auto* bytes =
        static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return std::vector<BYTE>(bytes, bytes + SizeofResource(nullptr, resource));
}

// The program's own file: the path GetModuleFileNameW gives, or its host path.
bool IsProgramFile(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        return false;
    }
    std::string path = Win32Internal::Utf16ToUtf8(Win32Internal::TerminatedView(fileName));
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string program = Win32Internal::ProgramPath();
    return !program.empty() && path == program;
}

// The block for a file, with the last error set when there is none.
std::optional<std::vector<BYTE>> BlockOf(LPCWSTR fileName)
{
    if (!IsProgramFile(fileName)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::optional<std::vector<BYTE>> block = ProgramBlock();
    if (!block || block->empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    return block;
}

WORD ReadWord(const BYTE* at)
{
    WORD value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

size_t Align4(size_t offset)
{
    return (offset + 3) & ~static_cast<size_t>(3);
}

struct Node
{
    size_t start = 0;
    size_t end = 0;  // start + its length
    std::u16string key;
    size_t value = 0;
    size_t valueBytes = 0;
    WORD valueLength = 0;  // as stored: characters for text, bytes for binary
    size_t children = 0;   // where the first child may start
};

// The node at `start`, whose length must end within `limit`.
std::optional<Node> ReadNode(const BYTE* block, size_t start, size_t limit)
{
    if (start > limit || limit - start < kHeader) {
        return std::nullopt;
    }
    Node node;
    node.start = start;
    const WORD length = ReadWord(block + start);
    node.valueLength = ReadWord(block + start + 2);
    const WORD type = ReadWord(block + start + 4);
    if (length < kHeader || length > limit - start || type > 1) {
        return std::nullopt;
    }
    node.end = start + length;
    size_t at = start + kHeader;
    for (;;) {
        if (node.end - at < 2) {
            return std::nullopt;  // the key has no NUL within the node
        }
        const WCHAR c = ReadWord(block + at);
        at += 2;
        if (c == 0) {
            break;
        }
        node.key += c;
    }
    node.value = std::min(Align4(at), node.end);
    node.valueBytes = type == 1 ? static_cast<size_t>(node.valueLength) * 2 : node.valueLength;
    if (node.valueBytes > node.end - node.value) {
        return std::nullopt;
    }
    node.children = Align4(node.value + node.valueBytes);
    return node;
}

bool SameKey(std::u16string_view a, std::u16string_view b)
{
    const auto lower = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

std::optional<Node> FindChild(const BYTE* block, const Node& parent, std::u16string_view key)
{
    size_t at = parent.children;
    while (at < parent.end) {
        const std::optional<Node> child = ReadNode(block, at, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (SameKey(child->key, key)) {
            return child;
        }
        at = Align4(child->end);
    }
    return std::nullopt;
}

// How far the block may be read: what GetFileVersionInfoW wrote there, else its own length.
size_t Limit(const BYTE* block)
{
    VersionState& state = State();
    std::lock_guard guard(state.lock);
    const auto copy = state.copies.find(block);
    if (copy == state.copies.end()) {
        return ReadWord(block);  // the caller's own block: its length is all there is to go by
    }
    // A copy too short to hold its own length is not read at all.
    return copy->second < sizeof(WORD) ? 0 : std::min<size_t>(copy->second, ReadWord(block));
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    const std::optional<std::vector<BYTE>> block = BlockOf(fileName);
    if (!block) {
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(block->size());
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::vector<BYTE>> block = BlockOf(fileName);
    if (!block) {
        return FALSE;
    }
    const size_t copied = std::min<size_t>(size, block->size());
    std::memcpy(data, block->data(), copied);
    VersionState& state = State();
    {
        std::lock_guard guard(state.lock);
        state.copies[data] = copied;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID data, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (data == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* block = static_cast<const BYTE*>(data);
    std::optional<Node> node = ReadNode(block, 0, Limit(block));
    std::u16string_view path = Win32Internal::TerminatedView(subBlock);
    while (node && !path.empty()) {
        if (path.front() == u'\\') {
            path.remove_prefix(1);
            continue;
        }
        const size_t cut = std::min(path.find(u'\\'), path.size());
        node = FindChild(block, *node, path.substr(0, cut));
        path.remove_prefix(cut);
    }
    if (!node) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<BYTE*>(block + node->value);
    *length = node->valueLength;
    return TRUE;
}

namespace Win32Test {

void SetVersionBlock(const std::vector<BYTE>& block)
{
    VersionState& state = State();
    std::lock_guard guard(state.lock);
    state.testBlock = block;
}

void ResetVersionBlock()
{
    VersionState& state = State();
    std::lock_guard guard(state.lock);
    state.testBlock.reset();
}

}  // namespace Win32Test
