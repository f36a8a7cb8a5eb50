// Icon and cursor groups of the program's resources. A group is a directory (reserved, type 1
// icon or 2 cursor, count, then an entry of 14 bytes per image naming the image resource by
// number); each image is a PNG, after the hot spot for a cursor. Everything read is checked
// against the resource's size, and a group whose images do not decode is refused whole.
//
// Handles are small numbers, as the system cursors are, so that they pass through the 32-bit
// class cursor slot unharmed.

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ProgramIcons.h"
#include "Utf16.h"
#include "WindowModel.h"
#include "win32/LastError.h"
#include "win32/Messages.h"

using namespace Win32Detail;

namespace {

// Handles are this value plus an index into Icons::loaded.
constexpr uintptr_t kFirstHandle = 0x20000;
constexpr WORD kIconType = 1;
constexpr WORD kCursorType = 2;
constexpr size_t kDirectoryHeader = 6;
// Each directory entry is 14 bytes, and the image's resource number is the word at offset 12.
constexpr size_t kDirectoryEntry = 14;
constexpr int kMaxSide = 256;

// One decoded group: its images, largest first, and for a cursor the hot spot read from its
// images.
struct Loaded
{
    POINT hotSpot{0, 0};
    std::vector<Win32Test::IconImage> images;
};

struct Icons
{
    std::mutex lock;
    std::vector<Loaded> loaded;  // handle kFirstHandle + index
    // Keyed by kind and folded name, so each group is read once per kind, and a repeated load gets
    // the same handle.
    std::map<std::pair<WORD, std::u16string>, uintptr_t> byGroup;
};

Icons& TheIcons()
{
    static auto* const icons = new Icons();  // handles stay valid to the end
    return *icons;
}

// Little-endian: the bytes 0x34 0x12 give 0x1234.
WORD ReadWord(const BYTE* at)
{
    return static_cast<WORD>(at[0] | (at[1] << 8));
}

struct Resource
{
    const BYTE* bytes = nullptr;
    DWORD size = 0;
};

std::optional<Resource> FindInProgram(LPCWSTR name, LPCWSTR type)
{
    const HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) {
        return std::nullopt;
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return Resource{bytes, SizeofResource(nullptr, found)};
}

struct PngReader
{
    const BYTE* bytes;
    size_t size;
    size_t at = 0;
};

// A read past the end fails instead of coming back short. `at` never exceeds `size`, so the
// subtraction cannot wrap.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->size - reader->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->bytes + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Straight (not premultiplied) ARGB, rows top down; nothing for what is not a PNG of an icon's
// size.
std::optional<Win32Test::IconImage> DecodePng(const BYTE* bytes, size_t size)
{
    static const BYTE signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the 8-byte signature and the IHDR width and height, which are read at offsets
    // 16 and 20.
    if (size < 24 || std::memcmp(bytes, signature, sizeof signature) != 0) {
        return std::nullopt;
    }
    // A big-endian 32-bit value, as PNG stores the image's sides.
    const auto side = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
               (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    // Checked before decoding, so a lying header never gets a large surface made.
    if (side(16) == 0 || side(16) > kMaxSide || side(20) == 0 || side(20) > kMaxSide) {
        return std::nullopt;
    }
    PngReader reader{bytes, size};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&ReadPng, &reader);
    std::optional<Win32Test::IconImage> image;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Checked again after decoding, because the surface's own size and format are what the
        // copy loop relies on.
        if (data != nullptr && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
            (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
            image = Win32Test::IconImage{width, height, {}};
            image->argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) {
                // Rows are `stride` bytes apart, which can be more than width * 4.
                const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
                for (int x = 0; x < width; ++x) {
                    uint32_t pixel = row[x];
                    // RGB24 has no alpha channel, so its pixels count as opaque.
                    uint32_t alpha = format == CAIRO_FORMAT_ARGB32 ? pixel >> 24 : 0xFF;
                    // Undoes cairo's premultiplied alpha, with rounding and a cap at 255. With
                    // alpha 128, channel 64 gives (64 * 255 + 64) / 128 = 128. Zero alpha gives 0.
                    const auto unpremultiply = [alpha](uint32_t channel) {
                        return alpha == 0
                                   ? 0
                                   : std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha);
                    };
                    pixel = (alpha << 24) | (unpremultiply((pixel >> 16) & 0xFF) << 16) |
                            (unpremultiply((pixel >> 8) & 0xFF) << 8) | unpremultiply(pixel & 0xFF);
                    image->argb.push_back(pixel);
                }
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

// Reads a whole group or nothing. The group and image resource types both depend on `kind`. Any
// broken header, missing image, short cursor image or undecodable PNG refuses the group and leaves
// an error.
std::optional<Loaded> ReadGroup(LPCWSTR name, WORD kind)
{
    const LPCWSTR groupType = MAKEINTRESOURCEW(kind == kIconType ? 14 : 12);
    const LPCWSTR imageType = MAKEINTRESOURCEW(kind == kIconType ? 3 : 1);
    const std::optional<Resource> group = FindInProgram(name, groupType);
    if (!group) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    // Set before the checks, so every refusal below leaves ERROR_RESOURCE_DATA_NOT_FOUND.
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    if (group->size < kDirectoryHeader || ReadWord(group->bytes) != 0 ||
        ReadWord(group->bytes + 2) != kind) {
        return std::nullopt;
    }
    const WORD count = ReadWord(group->bytes + 4);
    // Counts by division so the product cannot overflow: a 34-byte group holds (34 - 6) / 14 = 2
    // entries, so a count of 3 is refused.
    if (count == 0 || (group->size - kDirectoryHeader) / kDirectoryEntry < count) {
        return std::nullopt;
    }
    Loaded loaded;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group->bytes + kDirectoryHeader + i * kDirectoryEntry;
        const WORD id = ReadWord(entry + 12);
        const std::optional<Resource> image = FindInProgram(MAKEINTRESOURCEW(id), imageType);
        SetLastError(
            ERROR_RESOURCE_DATA_NOT_FOUND);  // a group that names a missing image is broken
        if (!image) {
            return std::nullopt;
        }
        const BYTE* png = image->bytes;
        size_t size = image->size;
        if (kind == kCursorType) {
            if (size < 4) {
                return std::nullopt;
            }
            // A cursor image starts with two words, x then y, before its PNG. Each image
            // overwrites the hot spot, so the last image's hot spot is kept.
            loaded.hotSpot = POINT{ReadWord(png), ReadWord(png + 2)};
            png += 4;
            size -= 4;
        }
        std::optional<Win32Test::IconImage> decoded = DecodePng(png, size);
        if (!decoded) {
            return std::nullopt;
        }
        loaded.images.push_back(std::move(*decoded));
    }
    // Largest area first, so 48x48 (2304) comes before 32x32 (1024); the stable sort keeps
    // directory order among equal areas.
    std::stable_sort(loaded.images.begin(), loaded.images.end(),
                     [](const Win32Test::IconImage& a, const Win32Test::IconImage& b) {
                         return a.width * a.height > b.width * b.height;
                     });
    SetLastError(ERROR_SUCCESS);
    return loaded;
}

// An integer name becomes "#" followed by the number as a single UTF-16 unit, not its digits. A
// string name has its ASCII letters upper-cased, so lookups ignore case.
std::u16string Key(LPCWSTR name)
{
    if (IS_INTRESOURCE(name)) {
        return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(name)));
    }
    std::u16string key(Win32Internal::TerminatedView(name));
    for (char16_t& c : key) {
        c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    }
    return key;
}

// A group already loaded returns its cached handle. A failed read is not cached, so a later call
// reads again.
HICON Load(LPCWSTR name, WORD kind)
{
    if (name == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Icons& icons = TheIcons();
    std::lock_guard guard(icons.lock);
    const auto key = std::make_pair(kind, Key(name));
    if (const auto known = icons.byGroup.find(key); known != icons.byGroup.end()) {
        return reinterpret_cast<HICON>(known->second);
    }
    std::optional<Loaded> loaded = ReadGroup(name, kind);
    if (!loaded) {
        return nullptr;
    }
    // The handle is the index the group is about to take; `loaded` only grows, so no handle is
    // reused.
    const uintptr_t handle = kFirstHandle + icons.loaded.size();
    icons.loaded.push_back(std::move(*loaded));
    icons.byGroup.emplace(key, handle);
    return reinterpret_cast<HICON>(handle);
}

// Any value outside the range of handles made here gives nullptr.
const Loaded* LoadedOf(Icons& icons, HICON icon)
{
    const auto value = reinterpret_cast<uintptr_t>(icon);
    if (value < kFirstHandle || value - kFirstHandle >= icons.loaded.size()) {
        return nullptr;
    }
    return &icons.loaded[value - kFirstHandle];
}

}  // namespace

namespace Win32Internal {

HCURSOR LoadProgramCursor(LPCWSTR name)
{
    return Load(name, kCursorType);
}

// Returns a copy taken under the lock; an unknown handle gives no images.
std::vector<Win32Test::IconImage> IconImagesOf(HICON icon)
{
    Icons& icons = TheIcons();
    std::lock_guard guard(icons.lock);
    const Loaded* loaded = LoadedOf(icons, icon);
    return loaded != nullptr ? loaded->images : std::vector<Win32Test::IconImage>{};
}

}  // namespace Win32Internal

// With no instance, only IDI_APPLICATION is known, and its own value is returned as the handle. No
// resource is read for it.
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (instance == nullptr) {
        if (name == IDI_APPLICATION) {
            return reinterpret_cast<HICON>(reinterpret_cast<ULONG_PTR>(IDI_APPLICATION));
        }
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Only the program's own module has resources here.
    if (reinterpret_cast<HMODULE>(instance) != GetProgramModuleHandle()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return Load(name, kIconType);
}

namespace Win32Test {

// Only ICON_SMALL and ICON_BIG index the window's icons. Any larger `which`, or an unknown window,
// gives null.
HICON GetWindowIcon(HWND window, WPARAM which)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr && which <= ICON_BIG ? object->icons[which] : nullptr;
}

std::vector<IconImage> GetIconImages(HICON icon)
{
    return Win32Internal::IconImagesOf(icon);
}

// An unknown cursor gives a hot spot of (0, 0).
POINT GetCursorHotSpot(HCURSOR cursor)
{
    Icons& icons = TheIcons();
    std::lock_guard guard(icons.lock);
    const Loaded* loaded = LoadedOf(icons, cursor);
    return loaded != nullptr ? loaded->hotSpot : POINT{0, 0};
}

}  // namespace Win32Test
