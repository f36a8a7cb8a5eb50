/*
 * Keeps each open settings file's path, document, last-seen disk stamp and exact text in a map
 * keyed by handle and guarded by a mutex. Open converts the path and loads the file before it
 * takes the lock, then assigns the next free handle. Read, Write and Change reload the file first
 * whenever its stamp on disk differs from the one recorded, so changes made by another writer are
 * seen. Store replaces the file atomically and only then updates the recorded document, stamp and
 * text; Change compares against that text to skip a write whose bytes would not differ.
 */
#include "OpenFiles.h"

#include <algorithm>

#include "DrivePath.h"
#include "IniReader.h"
#include "IniWriter.h"
#include "Praxen.h"

namespace Praxen {

OpenFiles& OpenFiles::Instance()
{
    static OpenFiles instance;
    return instance;
}

int OpenFiles::Open(const char* path, const char* version, const char* product, int* handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    if (path == nullptr || *path == '\0' || handle == nullptr) {
        return PRAXEN_E_INVALID_ARGUMENT;
    }
    File file{path, version != nullptr ? version : "", product != nullptr ? product : "", {}, {},
              {}};
    // Backslashes become slashes before the drive check, so "C:\Data\a.ini" maps the same as
    // "C:/Data/a.ini".
    std::replace(file.path.begin(), file.path.end(), '\\', '/');
    const std::optional<std::string> host = HostPathOf(file.path);
    if (!host) {
        // A drive path with QUORVEL_ROOT unset or empty cannot be placed, and this counts as an
        // input/output failure.
        return PRAXEN_E_IO;
    }
    file.path = *host;
    const int result = Load(file);
    if (result < 0) {
        return result;
    }
    const std::lock_guard guard(lock);
    do {
        // Handles run from 1 to INT32_MAX and then wrap to 1, skipping any still open; 0 is never
        // given out, which matches the zero written on failure.
        lastHandle = lastHandle == INT32_MAX ? 1 : lastHandle + 1;
    } while (files.contains(lastHandle));
    files.emplace(lastHandle, std::move(file));
    *handle = lastHandle;
    return PRAXEN_OK;
}

int OpenFiles::Close(int handle, bool writeFirst)
{
    const std::lock_guard guard(lock);
    File* file = Find(handle);
    if (file == nullptr) {
        return PRAXEN_E_BAD_HANDLE;
    }
    // The entry is erased even when the final write fails; the failure is reported, but the handle
    // is gone.
    const int result = writeFirst ? Store(*file, file->document) : PRAXEN_OK;
    files.erase(handle);
    return result;
}

int OpenFiles::Write(int handle)
{
    const std::lock_guard guard(lock);
    File* file = Find(handle);
    if (file == nullptr) {
        return PRAXEN_E_BAD_HANDLE;
    }
    const int result = Refresh(*file);
    return result < 0 ? result : Store(*file, file->document);
}

int OpenFiles::Read(int handle, const std::function<int(const IniDocument&)>& reader)
{
    const std::lock_guard guard(lock);
    File* file = Find(handle);
    if (file == nullptr) {
        return PRAXEN_E_BAD_HANDLE;
    }
    const int result = Refresh(*file);
    return result < 0 ? result : reader(file->document);
}

int OpenFiles::Change(int handle, const std::function<int(IniDocument&)>& changer)
{
    const std::lock_guard guard(lock);
    File* file = Find(handle);
    if (file == nullptr) {
        return PRAXEN_E_BAD_HANDLE;
    }
    int result = Refresh(*file);
    if (result < 0) {
        return result;
    }
    // The changer works on a copy, so a negative result or a failed store leaves file->document as
    // it was.
    IniDocument changed = file->document;
    result = changer(changed);
    if (result < 0) {
        return result;
    }
    std::string text = FormatIni(changed, file->version, file->product);
    if (text == file->text) {
        // A program sets the same values at every start; each write would cost a flush to disk.
        file->document = std::move(changed);
        return result;
    }
    const int stored = Store(*file, changed, std::move(text));
    return stored < 0 ? stored : result;
}

OpenFiles::File* OpenFiles::Find(int handle)
{
    const auto found = files.find(handle);
    return found != files.end() ? &found->second : nullptr;
}

int OpenFiles::Load(File& file)
{
    FileError error = FileError::Io;
    std::optional<FileContent> content = ReadWholeFile(file.path, error);
    if (!content) {
        // An oversized file is reported as malformed, like a parse error; any other read failure
        // is reported as input/output.
        return error == FileError::TooLarge ? PRAXEN_E_MALFORMED_FILE : PRAXEN_E_IO;
    }
    IniDocument document;
    if (ParseIni(content->text, document)) {
        return PRAXEN_E_MALFORMED_FILE;
    }
    file.document = std::move(document);
    file.stamp = content->stamp;
    file.text = std::move(content->text);
    return PRAXEN_OK;
}

int OpenFiles::Refresh(File& file)
{
    return StampOf(file.path) == file.stamp ? PRAXEN_OK : Load(file);
}

int OpenFiles::Store(File& file, const IniDocument& document)
{
    return Store(file, document, FormatIni(document, file.version, file.product));
}

int OpenFiles::Store(File& file, const IniDocument& document, std::string text)
{
    const std::optional<FileStamp> stamp = ReplaceFileAtomically(file.path, text);
    if (!stamp) {
        return PRAXEN_E_IO;
    }
    file.document = document;
    file.stamp = *stamp;
    file.text = std::move(text);
    return PRAXEN_OK;
}

}  // namespace Praxen
