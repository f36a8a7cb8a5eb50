// The registry's file format: the text regedit writes ("Windows Registry Editor Version 5.00"),
// in UTF-16LE with a byte-order mark. The reader also takes UTF-8. Files come from outside: the
// reader checks everything and answers a clear error naming the line, never crashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Registry/RegistryTypes.h"

namespace Platform::Registry {

// One key of a file: its full path with the hive's long name ("HKEY_LOCAL_MACHINE\SOFTWARE\X")
// and its values in file order.
struct RegFileKey
{
    std::u16string path;
    std::vector<std::pair<std::u16string, Value>> values;  // name "" = the default value
};

struct RegFileError
{
    size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string message;
    // Refused for its size alone: what it holds may be sound, so it is neither judged broken nor
    // replaced.
    bool tooLarge = false;

    std::string Describe() const;  // "line 12: ..."
};

// The most bytes of a file the reader takes, in the writer's encoding (UTF-16LE). A UTF-8 file
// is taken up to half of it, so that the same text written back always reads again.
size_t MaxRegFileBytes();

// Keys in file order. On error nothing is returned but the error.
std::optional<std::vector<RegFileKey>> ReadRegFile(const std::vector<uint8_t>& bytes,
                                                   RegFileError* error);

// Takes a file's keys and values as the reader meets them, so a store builds itself without a
// vector of every key first. A path stays valid until the read returns; a read that fails may have
// given some keys and values already, which the receiver then throws away.
class RegFileSink
{
public:
    virtual void TakeKey(std::u16string_view path) = 0;  // "HKEY_LOCAL_MACHINE\SOFTWARE\X"
    // Of the last key given. The name and the bytes stay valid until the call returns: a store
    // copies them where it keeps them, without a block of their own for each.
    virtual void TakeValue(std::u16string_view name, uint32_t type,
                           std::span<const uint8_t> data) = 0;

protected:
    ~RegFileSink() = default;
};

// A file's bytes in order, a piece at a time, so that a reader holds only a window of the file:
// a large file read whole would cost a buffer of its size, fresh memory the kernel must map and
// clear before the read can fill it.
class RegFileSource
{
public:
    // The file's size when known before reading (a file's stat): checks of the file as a whole
    // then come before any of its lines.
    virtual std::optional<size_t> Size() const = 0;
    // Up to `bytes` of the file's next bytes into `into`: how many were given, 0 at the end of
    // the file, -1 when it cannot be read.
    virtual ptrdiff_t Read(char* into, size_t bytes) = 0;

protected:
    ~RegFileSource() = default;
};

// The same read and checks as above; false on error. From a source, a read that fails may have
// stopped because the source could not be read: the source knows.
bool ReadRegFile(const std::vector<uint8_t>& bytes, RegFileSink& sink, RegFileError* error);
bool ReadRegFile(RegFileSource& source, RegFileSink& sink, RegFileError* error);
std::optional<std::vector<RegFileKey>> ReadRegFile(RegFileSource& source, RegFileError* error);

// The file's bytes: UTF-16LE with a byte-order mark, CRLF line ends. More bytes than
// MaxRegFileBytes() are no file the reader takes: a store does not write them.
std::vector<uint8_t> WriteRegFile(const std::vector<RegFileKey>& keys);

// One value to write, where it is kept.
struct RegFileValueView
{
    std::u16string_view name;
    uint32_t type = kRegNone;
    std::span<const uint8_t> data;
};

// One key to write, its values where they are kept: a store writes itself without a copy.
struct RegFileKeyView
{
    std::u16string path;
    std::span<const RegFileValueView> values;
};
std::vector<uint8_t> WriteRegFile(const std::vector<RegFileKeyView>& keys);

// The same bytes made key by key, as a store walks its keys, straight into the file's bytes: no
// list of the keys, no text apart from the bytes. The bytes given are cleared first and their
// room kept, so a store that writes again and again reuses it.
class RegFileTextWriter
{
public:
    explicit RegFileTextWriter(std::vector<uint8_t>& bytes);
    RegFileTextWriter(const RegFileTextWriter&) = delete;
    RegFileTextWriter& operator=(const RegFileTextWriter&) = delete;

    void Key(std::u16string_view path);         // "HKEY_LOCAL_MACHINE\SOFTWARE\X"
    void Value(const RegFileValueView& value);  // of the last key
    // After the last key: the bytes then hold the whole file.
    void End();

private:
    void Put(char16_t unit);
    void Put(std::u16string_view units);
    void PutQuoted(std::u16string_view text);
    void PutStringData(std::span<const uint8_t> data);
    void PutHex(const RegFileValueView& value);
    void LineEnd();
    uint8_t* Room(size_t units);

    std::vector<uint8_t>& bytes_;
    size_t size_ = 0;       // bytes written; bytes_ is larger until End
    size_t lineStart_ = 0;  // where the line being written starts, in bytes
    bool inKey_ = false;
};

}  // namespace Platform::Registry
