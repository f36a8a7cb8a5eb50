#pragma once
// A real context plus what the glyph renderer reads of a font: the metrics come from the tests'
// fixed measurer (ascent -16), so the baseline of a text position lies 16 pixels below it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../FixedWidthMeasurer.h"
#include "GLFixture.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "ScriptedGlyphSource.h"

namespace GlyphTest {

using CachedFont = Orv::LGLGlyphRenderer::LCachedFont;

class GlyphFixture : public GLTest::GLFixture
{
protected:
    static constexpr int32_t kAscent = -16;

    void SetUp() override
    {
        GLTest::GLFixture::SetUp();
        measurer->ascent = kAscent;
    }

    // A font of its own per test name and size, so fonts measured elsewhere never interfere.
    static Orv::ConstRCPtr<Orv::LFont> Font(float size)
    {
        return Orv::GetFont(u"Scripted Glyph Face", size, 0);
    }

    // The atlas's pixels of a cell's bitmap, row by row.
    static std::vector<unsigned char> AtlasBytes(const CachedFont& font, int32_t x, int32_t y,
                                                 int32_t width, int32_t height)
    {
        std::vector<unsigned char> bytes;
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = 0; column < width; ++column) {
                const unsigned char* at = font.GetAtlas()->GetPixelAddress(x + column, y + row);
                bytes.push_back(at == nullptr ? 0xFF : *at);
            }
        }
        return bytes;
    }

    static std::vector<unsigned char> GlyphBytes(const ScriptedGlyph& glyph, int32_t width,
                                                 int32_t height)
    {
        std::vector<unsigned char> bytes;
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = 0; column < width; ++column) {
                bytes.push_back(Coverage(glyph, column, row));
            }
        }
        return bytes;
    }

    // Level 0 of a texture as alpha bytes.
    static std::vector<unsigned char> TextureAlpha(const Orv::LGLTexture& texture)
    {
        const auto width = static_cast<int32_t>(texture.GetTextureWidth());
        const auto height = static_cast<int32_t>(texture.GetTextureHeight());
        std::vector<unsigned char> bytes(static_cast<size_t>(width) * height);
        glBindTexture(GL_TEXTURE_2D, texture.GetName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    Orv::RCPtr<RendererTest::FixedWidthMeasurer> measurer{new RendererTest::FixedWidthMeasurer};
    RendererTest::MeasurerScope measurerScope{measurer};
};

}  // namespace GlyphTest
