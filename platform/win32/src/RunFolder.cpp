/*
 * Picks the per-user folder for this layer's run files and maps object names to file names inside
 * it. RunFolder tries an explicit root, then the session runtime folder, then a per-uid folder
 * under /tmp, and creates the one it picks. RunFileName escapes a name byte by byte. When the
 * result would be too long, it uses a hash of the unescaped name instead.
 */
#include "RunFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Win32Internal {

namespace {

bool MakeFolder(const std::string& path)
{
    // An existing entry is accepted here, so the stat below checks that it really is a folder.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status
    {
    };
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

// 64-bit FNV-1a over the raw bytes, used only to shorten file names.
uint64_t Fnv1a(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

constexpr size_t kMaxFileName = 200;

}  // namespace

std::string RunFolder()
{
    std::string folder;
    if (const char* root = std::getenv("QUORVEL_ROOT"); IsSet(root)) {
        folder = std::string(root) + "/run";
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsSet(runtime)) {
        folder = std::string(runtime) + "/quorvel";
    } else {
        folder = "/tmp/quorvel-" + std::to_string(getuid());
    }
    return MakeFolder(folder) ? folder : std::string();
}

std::string RunFileName(std::string_view folder, std::string_view name, std::string_view suffix,
                        size_t maxPath)
{
    std::string file;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '{' || c == '}';
        if (plain) {
            file += c;
        } else {
            char escaped[4];
            // A space becomes "%20"; three characters and the NUL fit in escaped.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            file += escaped;
        }
    }
    file += suffix;
    // Room is left in a file name for the suffixes that go with it (".gate").
    if (folder.size() + 1 + file.size() + 1 > maxPath || file.size() > kMaxFileName) {
        char hashed[24];
        std::snprintf(hashed, sizeof hashed, "h-%016llx",
                      static_cast<unsigned long long>(Fnv1a(name)));
        // "h-" and 16 hex digits (18 bytes, fitting hashed), then the suffix.
        file = std::string(hashed) + std::string(suffix);
    }
    return file;
}

}  // namespace Win32Internal
