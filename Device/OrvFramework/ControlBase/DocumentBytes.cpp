/*
 * Reads a whole document into `document`, choosing by IsResourceName between a resource of type
 * "ORVXML" in the resource module and a file. Each reader answers Missing when its source cannot
 * be found, opened or locked. An allocation failure passes out of the readers and
 * ReadDocumentBytes reports it as OutOfMemory.
 */
#include "ControlBase/DocumentBytes.h"

#include <new>

#include "Utilities/Storage/OrvFile.h"
#include "Utilities/Storage/ResourceModule.h"

namespace Orv {

namespace {

const char16_t kDocumentResourceType[] = u"ORVXML";

DocumentRead ReadResource(const WideString& path, std::vector<uint8_t>& document)
{
    const HMODULE module = GetResourceModule();
    HRSRC found = FindResourceW(module, ResourceNameOf(path), kDocumentResourceType);
    if (found == nullptr) {
        return DocumentRead::Missing;
    }
    const DWORD size = SizeofResource(module, found);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    // A failed lookup or lock returns before assign, so `document` keeps what it held.
    if (bytes == nullptr) {
        return DocumentRead::Missing;
    }
    document.assign(bytes, bytes + size);
    return DocumentRead::Done;
}

DocumentRead ReadFile(const WideString& path, std::vector<uint8_t>& document)
{
    try {
        File file(path, WideString(), FileOpen::kRead);
        if (!file.IsOpen()) {
            return DocumentRead::Missing;
        }
        // Sized to the file's length first; reading stops at the first call returning 0 or less,
        // and the vector is trimmed to the bytes read, so a short read still gives Done.
        document.resize(static_cast<size_t>(file.GetLength()));
        size_t done = 0;
        while (done < document.size()) {
            const int32_t read =
                file.Read(document.data() + done, static_cast<int32_t>(document.size() - done), -1);
            if (read <= 0) {
                break;
            }
            done += static_cast<size_t>(read);
        }
        document.resize(done);
        return DocumentRead::Done;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return DocumentRead::Missing;
    }
}

}  // namespace

DocumentRead ReadDocumentBytes(const WideString& path, std::vector<uint8_t>& document)
{
    try {
        return IsResourceName(path) ? ReadResource(path, document) : ReadFile(path, document);
    } catch (const std::bad_alloc&) {
        return DocumentRead::OutOfMemory;
    }
}

}  // namespace Orv
