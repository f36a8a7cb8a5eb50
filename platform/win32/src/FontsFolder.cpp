#include "FontsFolder.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <Registry/RegistryTypes.h>

#include "HostFolders.h"
#include "Win32Test/FontsFolder.h"
#include "win32/FileApi.h"
#include "win32/HostPath.h"
#include "win32/ResultCodes.h"

namespace {

using Win32Internal::IsFolder;
using Win32Internal::MakeFolders;

constexpr char kFontsFolder[] = "C:\\Windows\\Fonts";

struct FontsFolderState
{
    std::mutex lock;
    std::optional<std::string> testFolder;
    std::set<std::string> filled;  // host folders this process has filled
};

FontsFolderState& State()
{
    static auto* state = new FontsFolderState;
    return *state;
}

// The font files the program reads: ".ttf" and ".ttc" in any letter case.
bool IsTrueTypeFile(const std::string& file)
{
    if (file.size() < 4) {
        return false;
    }
    std::string extension = file.substr(file.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c | 0x20); });
    return extension == ".ttf" || extension == ".ttc";
}

std::optional<std::string> LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(target, static_cast<size_t>(length));
}

// A link named after the file; a name that another file's link took gets "-2", "-3" ... before
// its extension. A link this or an earlier process made for the same file is kept.
void LinkFontFile(const std::string& folder, const std::string& file)
{
    const size_t slash = file.rfind('/');
    const std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string extension = name.substr(name.size() - 4);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string candidate =
            folder + "/" + (attempt == 1 ? name : stem + "-" + std::to_string(attempt) + extension);
        if (symlink(file.c_str(), candidate.c_str()) == 0) {
            return;
        }
        if (errno != EEXIST) {
            return;
        }
        if (LinkTarget(candidate) == file) {
            return;
        }
    }
}

void FillFromFontconfig(const std::string& folder)
{
    if (FcInit() != FcTrue) {
        return;
    }
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::set<std::string> files;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            IsTrueTypeFile(reinterpret_cast<const char*>(file))) {
            files.insert(reinterpret_cast<const char*>(file));
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // Sorted, so that the names two files compete for go the same way in every run.
    for (const std::string& file : files) {
        LinkFontFile(folder, file);
    }
}

HRESULT Answer(const std::string& text, LPWSTR path)
{
    std::u16string wide;
    if (!Platform::Registry::Utf8ToUtf16(text, &wide) || wide.size() >= MAX_PATH) {
        return E_FAIL;
    }
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = u'\0';
    return S_OK;
}

}  // namespace

namespace Win32Detail {

HRESULT FontsFolderPath(LPWSTR path)
{
    path[0] = u'\0';
    FontsFolderState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.testFolder) {
        return IsFolder(*state.testFolder) ? Answer(*state.testFolder, path) : E_FAIL;
    }
    const std::optional<std::string> hostPath = Platform::Win32::ToHostPath(kFontsFolder);
    const bool existed = hostPath && IsFolder(*hostPath);
    if (!hostPath || !MakeFolders(*hostPath)) {
        return E_FAIL;
    }
    // A folder made again (a machine root removed and set up anew) is filled again.
    if (state.filled.insert(*hostPath).second || !existed) {
        FillFromFontconfig(*hostPath);
    }
    return Answer(kFontsFolder, path);
}

}  // namespace Win32Detail

namespace Win32Test {

void SetFontsFolder(const std::string& hostFolder)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().testFolder = hostFolder;
}

void ResetFontsFolder()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().testFolder.reset();
}

}  // namespace Win32Test
