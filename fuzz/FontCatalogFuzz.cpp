// Any bytes as a ".ttf" and as a ".ttc" file of the Fonts folder, through the font catalogue a
// FreeType font renderer builds; then every family it found (a few at most) sized and a fixed
// string rasterised in each style. Names must register without reading outside the file, and the
// glyphs handed over must have bitmaps that are whole; never a crash.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/Graphics/Font.h"
#include "Win32Test/FontsFolder.h"

namespace {

// Rasterises every glyph and reads each bitmap through.
class CheckingProcessor : public Orv::LGlyphProcessor
{
public:
    void BeginString(const Orv::ConstRCPtr<Orv::LFont>&, int32_t) override {}
    void EndString() override {}
    int32_t LookupGlyph(SGlyphRecord*) override { return kNotCached; }
    void ProcessGlyph(SGlyphRecord* record) override
    {
        const auto* bitmap = record->bitmap.Get();
        if (bitmap == nullptr) {
            return;
        }
        unsigned sum = 0;
        for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
            for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
                const unsigned char* pixel = bitmap->GetPixelAddress(x, y);
                if (pixel == nullptr) {
                    __builtin_trap();
                }
                sum += *pixel;
            }
        }
        checksum += sum;
    }
    void GetStringBounds(float& left, float& top, float& right, float& bottom) override
    {
        left = top = right = bottom = 0;
    }
    unsigned checksum = 0;
};

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

constexpr uint32_t kMaxFamiliesTried = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("orv_fuzz_fonts_" + std::to_string(getpid()));
        Win32Test::SetFontsFolder(made.string());
        return made;
    }();
    // The folder lives for one input only, so that no run leaves it behind.
    std::filesystem::create_directories(folder);
    WriteFile(folder / "fuzz.ttf", data, size);
    WriteFile(folder / "fuzz.ttc", data, size);
    struct RemoveFolder
    {
        ~RemoveFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeFolder;

    Orv::RCPtr<CheckingProcessor> processor(new CheckingProcessor);
    {
        const Orv::ConstRCPtr<Orv::LFreetypeFontRenderer> renderer(
            new Orv::LFreetypeFontRenderer(Orv::RCPtr<Orv::LGlyphProcessor>(processor.Get()),
                                           Orv::RCPtr<Orv::LGlyphProcessor>(processor.Get())));
        const Orv::FontCatalog& catalog = Orv::GetFontCatalog();
        for (uint32_t i = 0; i < catalog.GetCount() && i < kMaxFamiliesTried; ++i) {
            const Orv::WideString family = catalog.GetData()[i]->GetFamily();
            for (int32_t style = 0; style < 4; ++style) {
                const Orv::ConstRCPtr<Orv::LFont> font = Orv::GetFont(family, 12.0f, style);
                int32_t height = 0;
                int32_t ascent = 0;
                int32_t descent = 0;
                renderer->GetLineMetrics(font, height, ascent, descent);
                renderer->RasterizeText(Orv::WideString(u"Hg\u00E9W \U0001F600."), font, *processor,
                                        0, 0.0f, 15);
            }
            // The registry keeps every font; drop the fuzzed names again.
            for (int32_t style = 0; style < 4; ++style) {
                const int32_t index = Orv::FindFont(family, 12.0f, style);
                Orv::RCPtr<Orv::LFont> removed;
                if (index >= 0) {
                    Orv::GetFontRegistry().RemoveItem(static_cast<uint32_t>(index), removed);
                }
            }
        }
    }
    // The last renderer empties the catalogue.
    if (Orv::GetFontCatalog().GetCount() != 0) {
        __builtin_trap();
    }
    return 0;
}
