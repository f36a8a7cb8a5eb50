// Where the text box's characters lie: the text origin, caret geometry, character rectangles and
// the character under a point. Widths come from the application's measurement renderer with the
// control's font; the text is kept on one line for caret placement.

#include <algorithm>
#include <cmath>

#include "ControlBase/Look.h"
#include "Controls/TextBox.h"
#include "Renderer/FontText.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Font.h"

namespace Orv {

namespace {

constexpr float kFloatLimit = 8388608.0f;  // 2^23: beyond it a float pixel is no longer exact

float ClampFloat(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<float>(std::clamp<double>(value, -kFloatLimit, kFloatLimit));
}

}  // namespace

double LTextBox::MeasureWidth(const WideString& text) const
{
    if (text.IsEmpty() || !GetFont()) {
        return 0;
    }
    const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
    return renderer ? renderer->MeasureText(text, GetFont()).width : 0;
}

int32_t LTextBox::FontLineHeight() const
{
    return GetFont() ? GetFont()->GetLineHeight() : 0;
}

RectD LTextBox::TextRect() const
{
    const RCPtr<LLook>& look = GetLook(-1);
    if (!look || !look->GetTextBlock()) {
        const RectD& box = GetRect();
        return RectD{0, 0, box.width, box.height};
    }
    const PointT<LongCoord> at = look->GetTextPosition();
    return RectD{static_cast<double>(at.x), static_cast<double>(at.y),
                 static_cast<double>(look->GetTextBlock()->GetBoxWidth()),
                 static_cast<double>(look->GetTextBlock()->GetBoxHeight())};
}

PointD LTextBox::TextOrigin()
{
    const RectD text = TextRect();
    PointD origin{text.x, text.y};
    const RCPtr<LLook>& look = GetLook(-1);
    if (look && look->GetTextBlock() && !GetText().IsEmpty() &&
        look->GetTextBlock()->GetLineCount() > 0) {
        const RectT<float> line = look->GetTextBlock()->GetLineRect(0);
        origin.x += line.x;
        origin.y += line.y;
    }
    return origin;
}

void LTextBox::UpdateCaretGeometry()
{
    const PointD origin = TextOrigin();
    caretX = ClampFloat(origin.x + MeasureWidth(GetText().Left(caret)) - 1);
    caretY = ClampFloat(origin.y);
    caretWidth = 1;
    caretHeight = static_cast<float>(FontLineHeight());
}

RectT<float> LTextBox::GetCharRect(int32_t index)
{
    if (index < 0 || index > Length()) {
        return RectT<float>{0, 0, 0, 0};
    }
    const PointD origin = TextOrigin();
    const double left = MeasureWidth(GetText().Left(index));
    const int32_t next = NextBoundary(index);
    const double right = next > index ? MeasureWidth(GetText().Left(next)) : left;
    return RectT<float>{ClampFloat(origin.x + left), ClampFloat(origin.y), ClampFloat(right - left),
                        static_cast<float>(FontLineHeight())};
}

RectT<float> LTextBox::GetRangeRect(int32_t first, int32_t last)
{
    const RectT<float> low = GetCharRect(std::min(first, last));
    const PointD origin = TextOrigin();
    const double right =
        origin.x + MeasureWidth(GetText().Left(std::clamp(std::max(first, last), 0, Length())));
    return RectT<float>{low.x, low.y, ClampFloat(right - low.x), low.height};
}

int32_t LTextBox::CharIndexFromPoint(const PointD& point)
{
    const RectD text = TextRect();
    const PointD& offset = GetScrollOffset();
    const double x = std::clamp(point.x, text.x, text.x + std::max(0.0, text.width)) + offset.x;
    // One line: a font that reports no line height still answers line 0 rather than dividing.
    const int32_t length = Length();
    if (length == 0) {
        return 0;
    }
    const PointD origin = TextOrigin();
    if (x < origin.x) {
        return 0;
    }
    // Halving search that measures only the left half of the range still open, so the whole
    // search measures about as many characters as the text holds (a prefix per probe would
    // measure the text over and over).
    const WideString& characters = GetText();
    int32_t low = 0;
    int32_t high = length;
    double left = origin.x;  // where character `low` begins
    while (NextBoundary(low) < high) {
        int32_t middle = SnapToBoundary(low + (high - low) / 2);
        if (middle <= low) {
            middle = NextBoundary(low);
        }
        const double width = MeasureWidth(characters.Mid(low, middle - low));
        if (x < left + width) {
            high = middle;
        } else {
            low = middle;
            left += width;
        }
    }
    // Widths measured in pieces differ from the whole by the glyphs' side bearings: the
    // character found is placed as the caret is, by the width of the text before it.
    double start = origin.x + MeasureWidth(characters.Left(low));
    if (x < start && low > 0) {
        low = PreviousBoundary(low);
        start = origin.x + MeasureWidth(characters.Left(low));
    }
    int32_t next = NextBoundary(low);
    double end = origin.x + MeasureWidth(characters.Left(next));
    // The pieces' error is a bearing or two: at most a step or so to the right.
    while (x >= end && next < length) {
        low = next;
        start = end;
        next = NextBoundary(low);
        end = origin.x + MeasureWidth(characters.Left(next));
    }
    if (x >= end) {
        return next;
    }
    return x >= (start + end) / 2 ? next : low;
}

}  // namespace Orv
