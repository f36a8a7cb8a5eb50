// Fontconfig's metric aliases as the catalogue asks for them, and what a family that differs
// only in letter case falls back to on the machine's real fonts.

#include <gtest/gtest.h>

#include <string>

#include "MachineRootFolder.h"
#include "Renderer/FontRenderer/FontAlias.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "ScriptedGlyphProcessor.h"
#include "SystemFontApp.h"
#include "Utilities/Graphics/Font.h"

using namespace Orv;

namespace {

TEST(FontAliasTest, MetricAliasesOfOtherNamesOnly)
{
    struct Row
    {
        const char16_t* name;
        const char16_t* alias;
    };
    for (const Row& row :
         {Row{u"Arial", u"Liberation Sans"}, Row{u"arial", u"Liberation Sans"},
          Row{u"Times New Roman", u"Liberation Serif"}, Row{u"Courier New", u"Liberation Mono"},
          Row{u"Liberation Sans", u""}, Row{u"liberation sans", u""},
          Row{u"No Such Family Here", u""}, Row{u"", u""}}) {
        SCOPED_TRACE(std::string(WideString(row.name).ToNarrow().GetText()));
        EXPECT_EQ(std::u16string(FindMetricAlias(WideString(row.name)).GetText()), row.alias);
    }
}

TEST(FontAliasTest, ALetterCaseVariantOfARealFamilyTakesTheSystemFont)
{
    MachineRootFolder root;
    RCPtr<ScriptedGlyphProcessor> processor(new ScriptedGlyphProcessor);
    const ConstRCPtr<LFreetypeFontRenderer> renderer(new LFreetypeFontRenderer(
        RCPtr<LGlyphProcessor>(processor.Get()), RCPtr<LGlyphProcessor>(processor.Get())));
    {
        SystemFontApp app(u"DejaVu Sans");
        const int32_t id = LFontFileInfo::GetFileID(GetFont(u"liberation sans", 9.25f, 0));
        EXPECT_EQ(std::u16string(GetFontCatalog().GetData()[id / 4]->GetFamily().GetText()),
                  u"DejaVu Sans");
    }
    // The system font's own name goes through the alias too.
    SystemFontApp app(u"Arial");
    const int32_t id = LFontFileInfo::GetFileID(GetFont(u"liberation sans", 9.75f, 0));
    EXPECT_EQ(std::u16string(GetFontCatalog().GetData()[id / 4]->GetFamily().GetText()),
              u"Liberation Sans");
}

}  // namespace
