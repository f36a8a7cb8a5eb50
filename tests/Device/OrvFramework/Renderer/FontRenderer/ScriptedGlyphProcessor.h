#pragma once
// A glyph processor that records what a font renderer hands it, answers lookups as the test
// scripts (not cached by default) and reports the bounds the test sets.

#include <functional>
#include <vector>

#include "Renderer/FontRenderer/GlyphProcessor.h"

class ScriptedGlyphProcessor : public Orv::LGlyphProcessor
{
public:
    using Record = Orv::LGlyphProcessor::SGlyphRecord;

    void BeginString(const Orv::ConstRCPtr<Orv::LFont>& font, int32_t flags) override
    {
        ++begun;
        lastFlags = flags;
        lastFont = font;
        open = true;
    }
    void EndString() override
    {
        ++ended;
        open = false;
    }
    int32_t LookupGlyph(Record* record) override
    {
        looked.push_back(record->character);
        return lookup ? lookup(record) : kNotCached;
    }
    void ProcessGlyph(Record* record) override
    {
        processedOutsideString = processedOutsideString || !open;
        processed.push_back(*record);
    }
    void GetStringBounds(float& left, float& top, float& right, float& bottom) override
    {
        left = bounds[0];
        top = bounds[1];
        right = bounds[2];
        bottom = bounds[3];
    }

    void Clear()
    {
        begun = ended = 0;
        looked.clear();
        processed.clear();
    }

    std::function<int32_t(Record*)> lookup;
    float bounds[4] = {0, 0, 0, 0};
    int begun = 0;
    int ended = 0;
    int32_t lastFlags = -1;
    Orv::ConstRCPtr<Orv::LFont> lastFont;
    bool open = false;
    bool processedOutsideString = false;
    std::vector<int32_t> looked;    // characters, in lookup order
    std::vector<Record> processed;  // copies, bitmaps held
};
