// Which look a control shows, what colour it shows where, and the update regions that let a
// control repaint only part of a look.

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/VisualPart.h"

namespace Orv {

// Returns the index of the first look whose weight is above zero, or -1 when none is; zero,
// negative and NaN weights all fail the test.
int32_t LControl::FirstVisibleLookIndex() const
{
    for (uint32_t index = 0; index < lookWeights.GetCount(); ++index) {
        if (lookWeights.GetAt(index) > 0.0f) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

// A reference: the hit test asks for the look of every control it passes, and a counted copy
// each time was most of its cost.
const RCPtr<LLook>& LControl::GetLook(int32_t index) const
{
    // An index in range returns that slot as it is, even when it holds no look; only an
    // out-of-range index such as -1 falls back, first to the first non-null look with a positive
    // weight, then to the first non-null look at all. Example: looks [null, A, B] with weights [0,
    // 0, 1] give GetLook(-1) = B but GetLook(0) = null.
    const uint32_t count = looks.GetCount();
    if (index >= 0 && static_cast<uint32_t>(index) < count) {
        return looks.GetData()[index];
    }
    // Bounded by both arrays, since there may be fewer weights than looks.
    for (uint32_t at = 0; at < count && at < lookWeights.GetCount(); ++at) {
        if (lookWeights.GetAt(at) > 0.0f && looks.GetData()[at]) {
            return looks.GetData()[at];
        }
    }
    for (uint32_t at = 0; at < count; ++at) {
        if (looks.GetData()[at]) {
            return looks.GetData()[at];
        }
    }
    // A static empty pointer, so the returned reference stays valid after the call.
    static const RCPtr<LLook> none;
    return none;
}

RectD LControl::GetClientRect(int32_t lookIndex) const
{
    if (const RCPtr<LLook>& look = GetLook(lookIndex)) {
        return look->GetClientRect().ToDouble();
    }
    // Without a look the client area is the whole control, placed at its own origin.
    return RectD{0, 0, rect.width, rect.height};
}

bool LControl::IsTransparentAt(int32_t x, int32_t y)
{
    for (uint32_t index = 0; index < lookWeights.GetCount(); ++index) {
        if (!(lookWeights.GetAt(index) > 0.0f)) {
            continue;
        }
        // The top byte of the colour is tested; any nonzero value there, at any look with a
        // positive weight, makes the point opaque.
        if ((GetLookColorAt(PointL{x, y}, static_cast<int32_t>(index)) >> 24) != 0) {
            return false;
        }
    }
    return true;
}

uint32_t LControl::GetLookColorAt(const PointL& point, int32_t lookIndex)
{
    if (const RCPtr<LLook> look = GetLook(lookIndex)) {
        return look->GetColorAtPoint(point);
    }
    // Returned when GetLook yields no look; its top byte is zero, so IsTransparentAt treats such a
    // point as transparent.
    return 0x00FFFFFF;
}

void LControl::ClearLookRegions()
{
    for (uint32_t index = 0; index < looks.GetCount(); ++index) {
        if (const RCPtr<LLook>& look = looks.GetData()[index]) {
            look->GetRegion().Clear();
        }
    }
}

void LControl::ClearLookRegion(int32_t lookIndex)
{
    // Goes through GetLook, so -1 or another out-of-range index clears the fallback look.
    // ClearLookRegions, by contrast, clears every non-null look.
    if (const RCPtr<LLook> look = GetLook(lookIndex)) {
        look->GetRegion().Clear();
    }
}

ORVRESULT LControl::SetLookRegionToComplement(int32_t destinationLook, int32_t sourceLook)
{
    // Unlike GetLook there is no fallback here: both indices must name a non-null look, else
    // E_INVALIDARG.
    const int32_t count = static_cast<int32_t>(looks.GetCount());
    if (destinationLook < 0 || destinationLook >= count || sourceLook < 0 || sourceLook >= count ||
        !looks.GetData()[destinationLook] || !looks.GetData()[sourceLook]) {
        return E_INVALIDARG;
    }
    LLook& destination = *looks.GetData()[destinationLook];
    // A copy first: the source may be the destination itself.
    const RectRegion source = looks.GetData()[sourceLook]->GetRegion();
    RectRegion& region = destination.GetRegion();
    // The destination becomes the control's full rectangle minus the source region. When source
    // and destination are the same look, this Clear would otherwise have emptied the region to
    // subtract.
    region.Clear();
    region.AddRectRounded(RectD{0, 0, rect.width, rect.height});
    region.SubtractRegion(source);
    region.Normalize();
    // Repaints the whole control; the second argument is true when there is no layout or the
    // layout clips to its parent.
    InvalidateRect(RectD{0, 0, rect.width, rect.height}, !layout || layout->clipToParent);
    return S_OK;
}

ORVRESULT LControl::SetLookVisualPart(const ConstRCPtr<LVisualPart>& part, int32_t partIndex,
                                      int32_t placement, int32_t lookIndex)
{
    // A bad index gives E_FAIL here, not E_INVALIDARG as in SetLookRegionToComplement.
    if (lookIndex < 0 || static_cast<uint32_t>(lookIndex) >= looks.GetCount() ||
        !looks.GetData()[lookIndex]) {
        return E_FAIL;
    }
    const ORVRESULT result = looks.GetData()[lookIndex]->SetVisualPart(part, partIndex, placement);
    // Repaints only when the part was set and the look is showing, that is, has a weight above
    // zero. The bound check is needed because there may be fewer weights than looks.
    if (result == S_OK && static_cast<uint32_t>(lookIndex) < lookWeights.GetCount() &&
        lookWeights.GetAt(static_cast<uint32_t>(lookIndex)) > 0.0f) {
        InvalidateRect(RectD{0, 0, rect.width, rect.height}, !layout || layout->clipToParent);
    }
    return result;
}

ORVRESULT LControl::SetLookImage(const RCPtr<LBitmap>& image, int32_t lookIndex)
{
    if (lookIndex < 0 || static_cast<uint32_t>(lookIndex) >= looks.GetCount() ||
        !looks.GetData()[lookIndex]) {
        return E_FAIL;
    }
    // Checked after the index, so a bad index with a null image still gives E_FAIL.
    if (!image) {
        return E_INVALIDARG;
    }
    // An image keeps its own size: an icon stretched over a button's face would be unreadable.
    looks.GetData()[lookIndex]->SetOverlayBitmap(image, LVisualPart::kCenter, false);
    if (static_cast<uint32_t>(lookIndex) < lookWeights.GetCount() &&
        lookWeights.GetAt(static_cast<uint32_t>(lookIndex)) > 0.0f) {
        InvalidateRect(RectD{0, 0, rect.width, rect.height}, !layout || layout->clipToParent);
    }
    return S_OK;
}

}  // namespace Orv
