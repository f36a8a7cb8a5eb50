/*
 * Holds a look: a descriptor's docked non-client parts, a client part, an optional overlay and a
 * text block, all placed within a width and height and drawn against a dirty region. SetDescriptor
 * rebuilds every part from a descriptor and then has SetSize place the client rectangle, each
 * non-client rectangle and the text box again. Each draw method first turns the dirty region into
 * local rectangles with CollectDrawRects, then draws each frame only where StepArea finds a
 * visible cut of a rectangle, under a scoped CAutoClip. Parts set through SetVisualPart last only
 * until the next SetDescriptor. A process-wide counter tracks how many looks are alive.
 */
#include "ControlBase/Look.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "ControlBase/Control.h"
#include "Renderer/Renderer.h"

namespace Orv {

namespace {

// Raised by each constructor, lowered by each destructor and read by GetLiveCount; relaxed
// operations, as the count orders no other memory.
std::atomic<int32_t> liveLooks{0};

// Saturates rather than wraps: 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Edges arrive in 64 bits, so right 2000000000 minus left -2000000000 saturates to the int32
// maximum instead of wrapping; each field is clamped on its own, so a clamped origin plus a
// clamped width need not reach the right edge.
RectT<LongCoord> MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return {ClampToInt32(left), ClampToInt32(top), ClampToInt32(right - left),
            ClampToInt32(bottom - top)};
}

PointT<float> ToFloat(int64_t x, int64_t y)
{
    return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

LLook::LLook()
{
    liveLooks.fetch_add(1, std::memory_order_relaxed);
}

LLook::~LLook()
{
    liveLooks.fetch_sub(1, std::memory_order_relaxed);
}

int32_t LLook::GetLiveCount()
{
    return liveLooks.load(std::memory_order_relaxed);
}

RCPtr<LLook> LLook::Create(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
{
    RCPtr<LLook> look(new LLook());
    look->SetDescriptor(descriptor, wordWrap);
    return look;
}

// Drops every part, rectangle and replacement of the previous descriptor before reading the new
// one, so a part set through SetVisualPart does not survive a change of descriptor. A null
// descriptor leaves no text block and no slots. Returns 0 on every path.
ORVRESULT LLook::SetDescriptor(const RCPtr<LLookDescriptor>& newDescriptor, bool wordWrap)
{
    descriptor = newDescriptor;
    textForegroundPart = nullptr;
    clientPart = nullptr;
    partRects.clear();
    parts.clear();
    replacedParts.clear();
    if (!descriptor) {
        textBlock = nullptr;
    } else {
        if (descriptor->textForegroundPart) {
            textForegroundPart = descriptor->textForegroundPart->GetVisualPart();
        }
        if (descriptor->hasTextProperties) {
            if (!textBlock) {
                textBlock = RCPtr<LFontText>(new LFontText(WideString(), ConstRCPtr<LFont>()));
            }
            // Wrap and alignment are written only where they differ, and the text block is
            // invalidated only then, so reapplying an equal descriptor keeps its measured lines.
            bool changed = false;
            if (textBlock->GetWrap() != wordWrap) {
                textBlock->SetWrap(wordWrap);
                changed = true;
            }
            if (textBlock->GetHorizontalAlignment() != descriptor->text.textHAlign) {
                textBlock->SetHorizontalAlignment(descriptor->text.textHAlign);
                changed = true;
            }
            if (textBlock->GetVerticalAlignment() != descriptor->text.textVAlign) {
                textBlock->SetVerticalAlignment(descriptor->text.textVAlign);
                changed = true;
            }
            if (changed) {
                textBlock->Invalidate();
            }
        } else {
            textBlock = nullptr;
        }
        if (descriptor->clientPart) {
            clientPart = GetVisualPart(*descriptor->clientPart);
        }
        // Unplaced until the next layout: a look of size 0 x 0 keeps them so.
        const size_t count = descriptor->nonClientParts.GetCount();
        partRects.resize(count, RectT<LongCoord>{});
        parts.resize(count);
        replacedParts.resize(count);
    }
    // SetSize returns at once for an unchanged size, so the stored size is zeroed first to force a
    // full placement at the old size; for an old size of 0 x 0 that call returns early as well.
    const PointT<LongCoord> remembered{width, height};
    width = 0;
    height = 0;
    SetSize(remembered);
    return 0;
}

// Returns true on every path; an equal size returns before anything is recomputed.
bool LLook::SetSize(const PointT<LongCoord>& size)
{
    if (size.x == width && size.y == height) {
        return true;
    }
    width = size.x;
    height = size.y;
    LayOutClientPart();
    for (size_t index = 0; index < partRects.size(); ++index) {
        LayOutNonClientPart(index);
    }
    LayOutTextBox();
    stencil = nullptr;
    return true;
}

// Negative sizes count as 0. With width 100, offsetLeft 10 and offsetRight -10 the client starts
// at x 10 and spans 100 - 10 - 10 = 80; clamping the width into 0..w - x keeps the client inside
// the look and every int32 cast in range.
void LLook::LayOutClientPart()
{
    const int64_t w = std::max<int64_t>(width, 0);
    const int64_t h = std::max<int64_t>(height, 0);
    if (!descriptor || !descriptor->clientPart) {
        clientRect = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        return;
    }
    const DockedPlacement& placement = descriptor->clientPart->placement;
    const int64_t x = std::clamp<int64_t>(placement.offsetLeft, 0, w);
    const int64_t y = std::clamp<int64_t>(placement.offsetTop, 0, h);
    const int64_t clientWidth = std::clamp<int64_t>(w + placement.offsetRight - x, 0, w - x);
    const int64_t clientHeight = std::clamp<int64_t>(h + placement.offsetBottom - y, 0, h - y);
    clientRect = {static_cast<int32_t>(x), static_cast<int32_t>(y),
                  static_cast<int32_t>(clientWidth), static_cast<int32_t>(clientHeight)};
}

// Each edge not flagged in offsetMask is derived from the opposite edge and the part's size, taken
// from the placement or else from the part itself. With width 100, part width 20 and only a right
// offset of -5: right 95, left 75. With neither horizontal offset the part is centred: left (100 -
// 20) / 2 = 40, right 60.
void LLook::LayOutNonClientPart(size_t index)
{
    const RCPtr<LDockedPart>& docked = descriptor->nonClientParts.GetData()[index];
    if (!docked) {
        partRects[index] = {};
        parts[index] = nullptr;
        return;
    }
    // A part set by SetVisualPart wins over the descriptor's until the next SetDescriptor clears
    // replacedParts.
    parts[index] = replacedParts[index] ? replacedParts[index] : GetVisualPart(*docked);
    const DockedPlacement& placement = docked->placement;
    const int32_t mask = placement.offsetMask;
    const int64_t partWidth =
        placement.hasWidth ? placement.width : (parts[index] ? parts[index]->GetWidth() : 0);
    const int64_t partHeight =
        placement.hasHeight ? placement.height : (parts[index] ? parts[index]->GetHeight() : 0);
    const bool hasLeft = (mask & kOffsetLeftGiven) != 0;
    const bool hasTop = (mask & kOffsetTopGiven) != 0;
    const bool hasRight = (mask & kOffsetRightGiven) != 0;
    const bool hasBottom = (mask & kOffsetBottomGiven) != 0;
    // In 64 bits: offsets and sizes from a skin are any int32, and their sums must not wrap.
    int64_t left = hasLeft ? placement.offsetLeft : 0;
    int64_t top = hasTop ? placement.offsetTop : 0;
    int64_t right = hasRight ? int64_t{width} + placement.offsetRight : width;
    int64_t bottom = hasBottom ? int64_t{height} + placement.offsetBottom : height;
    if (!hasLeft) {
        left = right - partWidth;
    }
    if (!hasTop) {
        top = bottom - partHeight;
    }
    if (!hasRight) {
        right = left + partWidth;
    }
    if (!hasBottom) {
        bottom = top + partHeight;
    }
    if (!hasLeft && !hasRight) {
        left = (int64_t{width} - partWidth) / 2;
        right = left + partWidth;
    }
    if (!hasTop && !hasBottom) {
        top = (int64_t{height} - partHeight) / 2;
        bottom = top + partHeight;
    }
    partRects[index] = MakeRect(left, top, right, bottom);
}

// The edges follow the same single-precision formulas as the layout engine's TextBoxOf, so a size
// grown there to fit the text yields the same box here. The text block is resized and invalidated
// only when its whole-pixel size changes; textX and textY keep the truncated left and top edges.
void LLook::LayOutTextBox()
{
    if (!textBlock || !descriptor) {
        return;
    }
    const TextProperties& text = descriptor->text;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float left = static_cast<float>(text.textLeftAbs) + text.textLeftRel * w;
    const float right = static_cast<float>(text.textRightAbs) + text.textRightRel * w;
    const float top = static_cast<float>(text.textTopAbs) + text.textTopRel * h;
    const float bottom = static_cast<float>(text.textBottomAbs) + text.textBottomRel * h;
    // Rounded and truncated with saturation: a skin's values may lie far outside any window.
    const PointT<LongCoord> box = PointT<float>{right - left, bottom - top}.ToLong();
    if (box.x != textBlock->GetBoxWidth() || box.y != textBlock->GetBoxHeight()) {
        textBlock->SetBoxSize(box.x, box.y);
        textBlock->Invalidate();
    }
    textX = TruncateToLong(left);
    textY = TruncateToLong(top);
}

// Each dirty rectangle is shifted back by the render state's offset into the look's local
// coordinates. When the look has a region, the dirty region is first cut to that region moved by
// the offset rounded to whole pixels. Without a render state the offset is 0 and no rectangle is
// dropped.
void LLook::CollectDrawRects(const RCPtr<LRenderer>& renderer, const RectRegion& dirty,
                             std::vector<RectT<double>>& out) const
{
    out.clear();
    const RenderState* state = renderer ? renderer->GetCurrentState() : nullptr;
    const PointT<double> offset = state ? state->GetOffset() : PointT<double>{};
    const RectRegion* source = &dirty;
    RectRegion limited;
    if (!region.IsEmpty()) {
        limited = region;
        const PointT<LongCoord> shift = offset.ToLong();
        limited.Offset(shift.x, shift.y);
        limited.Intersect(dirty);
        limited.Normalize();
        source = &limited;
    }
    // Every caller draws only where a rectangle meets the clip: one outside it is dropped here,
    // so that a paint with many dirty rectangles costs each control the few it meets.
    for (const RectNode* node = source->GetFirst(); node != nullptr; node = node->next) {
        // Width and height are formed in double from the node's edges, so a span beyond the int32
        // range cannot wrap.
        const RectT<double> local{
            static_cast<double>(node->left) - offset.x, static_cast<double>(node->top) - offset.y,
            static_cast<double>(node->right) - static_cast<double>(node->left),
            static_cast<double>(node->bottom) - static_cast<double>(node->top)};
        RectT<double> visible;
        // Only the test is used: the whole local rectangle is kept, not its clipped part.
        if (state != nullptr && !RectT<double>::Intersect(visible, local, state->GetClipRect())) {
            continue;
        }
        out.push_back(local);
    }
}

namespace {

// Where a drawing step must run: the part of the dirty rectangle inside the step's frame, when
// that is an area and lies within the renderer's clip.
bool StepArea(const RCPtr<LRenderer>& renderer, const RectT<double>& dirtyRect,
              const RectT<double>& frame, RectT<double>& area)
{
    // The area is the frame's cut of the dirty rectangle; the clip test below only rejects it and
    // never shrinks it.
    if (!RectT<double>::Intersect(area, dirtyRect, frame)) {
        return false;
    }
    const RenderState* state = renderer->GetCurrentState();
    if (state == nullptr) {
        return true;
    }
    RectT<double> visible;
    return RectT<double>::Intersect(visible, area, state->GetClipRect());
}

// The clip lasts for this step's scope; a second part draws over the first at the same frame size.
void DrawPartStep(const RCPtr<LRenderer>& renderer, const RectT<double>& frame,
                  const RectT<double>& area, const ConstRCPtr<LStencil>& stencil,
                  const LVisualPart* first, const LVisualPart* second)
{
    CAutoClip clip(renderer, frame, area, stencil);
    const PointT<float> size{static_cast<float>(frame.width), static_cast<float>(frame.height)};
    if (first != nullptr) {
        first->Draw(renderer, size);
    }
    if (second != nullptr) {
        second->Draw(renderer, size);
    }
}

}  // namespace

// Slots draw in index order, so a later slot paints over an earlier one where they overlap; empty
// slots are skipped. No stencil applies here, unlike the client part. Returns 0 on every path.
int32_t LLook::DrawNonClientParts(const RCPtr<LRenderer>& renderer, const RectRegion& dirty)
{
    std::vector<RectT<double>> rects;
    CollectDrawRects(renderer, dirty, rects);
    for (size_t index = 0; index < parts.size(); ++index) {
        if (!parts[index]) {
            continue;
        }
        const RectT<double> frame = partRects[index].ToDouble();
        for (const RectT<double>& dirtyRect : rects) {
            RectT<double> area;
            if (StepArea(renderer, dirtyRect, frame, area)) {
                DrawPartStep(renderer, frame, area, ConstRCPtr<LStencil>(), parts[index].Get(),
                             nullptr);
            }
        }
    }
    return 0;
}

int32_t LLook::DrawClientPart(const RCPtr<LRenderer>& renderer, const RectRegion& dirty)
{
    // An overlay placed instead of the client hides the client part; one placed over it draws
    // after the client part, in the same client rectangle and under the look's stencil.
    const LVisualPart* client = (overlay && overlayReplacesClient) ? nullptr : clientPart.Get();
    if (client == nullptr && !overlay) {
        return 0;
    }
    std::vector<RectT<double>> rects;
    CollectDrawRects(renderer, dirty, rects);
    const RectT<double> frame = clientRect.ToDouble();
    for (const RectT<double>& dirtyRect : rects) {
        RectT<double> area;
        if (StepArea(renderer, dirtyRect, frame, area)) {
            DrawPartStep(renderer, frame, area, stencil, client, overlay.Get());
        }
    }
    return 0;
}

// Returns 1 when the look has no text block and 0 otherwise, whether or not anything was drawn.
int32_t LLook::DrawLabelText(const RCPtr<LRenderer>& renderer, const RectRegion& dirty,
                             const PointT<double>& textOrigin)
{
    if (!textBlock) {
        return 1;
    }
    std::vector<RectT<double>> rects;
    CollectDrawRects(renderer, dirty, rects);
    const RectT<double> textBox =
        RectT<LongCoord>{textX, textY, textBlock->GetBoxWidth(), textBlock->GetBoxHeight()}
            .ToDouble();
    const RectT<double> whole = RectT<LongCoord>{0, 0, width, height}.ToDouble();
    for (const RectT<double>& dirtyRect : rects) {
        RectT<double> area;
        if (!StepArea(renderer, dirtyRect, textBox, area)) {
            continue;
        }
        // The look-wide clip with its stencil stays active while the text box clip below nests
        // inside it, so each line is cut by both.
        CAutoClip lookClip(renderer, whole, area, stencil);
        // Only a colour part gives the label a colour; an image cannot (gradients were made
        // their start colour when the part was built).
        if (!textForegroundPart || textForegroundPart->IsMissingImage()) {
            continue;
        }
        if (!textForegroundPart->IsColorFill()) {
            if (textForegroundPart->GetBitmap()) {
                textForegroundPart->SayOnceUnusableAsTextColor();
            }
            continue;
        }
        // The colour fill is sampled once, at point 0, 0, and that colour is used for every line.
        const ColorT color =
            ColorT::FromPackedARGB(textForegroundPart->GetColorAtPoint(PointT<LongCoord>{0, 0}));
        CAutoClip boxClip(renderer, textBox, textBox, ConstRCPtr<LStencil>());
        const int32_t count = textBlock->GetLineCount();
        for (int32_t line = 0; line < count; ++line) {
            const RectT<float> lineRect = textBlock->GetLineRect(line);
            // Each line's origin is its line rectangle less textOrigin, rounded to whole pixels.
            const PointT<LongCoord> origin =
                PointT<double>{static_cast<double>(lineRect.x) - textOrigin.x,
                               static_cast<double>(lineRect.y) - textOrigin.y}
                    .ToLong();
            renderer->DrawText(textBlock->GetLines().GetAt(static_cast<uint32_t>(line)),
                               textBlock->GetFont(), origin, color);
        }
    }
    return 0;
}

// Searches non-client parts in slot order, then the overlay, then the client part: the first
// colour with any opacity wins, and the client part's colour is returned even when fully
// transparent. The point is made relative to each part's rectangle in 64 bits, so a far point
// cannot wrap.
PackedColor LLook::GetColorAtPoint(const PointT<LongCoord>& point) const
{
    auto colorIn = [&point](const LVisualPart& part, const RectT<LongCoord>& rect) {
        return part.GetColorAtPoint(ToFloat(int64_t{point.x} - rect.x, int64_t{point.y} - rect.y),
                                    ToFloat(rect.width, rect.height));
    };
    for (size_t index = 0; index < parts.size(); ++index) {
        if (!parts[index]) {
            continue;
        }
        const PackedColor color = colorIn(*parts[index], partRects[index]);
        if (IsOpaqueAtAll(color)) {
            return color;
        }
    }
    if (overlay) {
        const PackedColor color = colorIn(*overlay, clientRect);
        if (IsOpaqueAtAll(color)) {
            return color;
        }
    }
    if (clientPart) {
        return colorIn(*clientPart, clientRect);
    }
    return kTransparentColor;
}

// Without a text block there is nothing to change and true is returned.
bool LLook::SetText(const WideString& text)
{
    return textBlock ? textBlock->SetText(text) : true;
}

bool LLook::SetFont(const ConstRCPtr<LFont>& font)
{
    return textBlock ? textBlock->SetFont(font) : true;
}

// Returns false when the overlay was set or removed, and true only when there was no bitmap and no
// overlay to remove. A bitmap always builds a new part, even one already shown.
bool LLook::SetOverlayBitmap(const RCPtr<LBitmap>& bitmap, int32_t resizeType, bool replacesClient)
{
    if (bitmap) {
        overlay = LControl::CreateLookVisualPart(WideString(), bitmap, resizeType,
                                                 ConstRCPtr<LColorizer>(), 1.0f, RCPtr<LBitmap>());
        overlayReplacesClient = replacesClient;
        return false;
    }
    if (overlay) {
        overlay = nullptr;
        return false;
    }
    return true;
}

// Returns 0 when a part changed, 1 when nothing changed and E_INVALIDARG for a bad combination.
// Over-client and instead-of-client placements act on the overlay and accept only the client
// index; a null part removes the overlay. In place a part is required, replacing the client part
// or a non-client slot.
ORVRESULT LLook::SetVisualPart(const ConstRCPtr<LVisualPart>& part, int32_t partIndex,
                               int32_t placement)
{
    if (placement == kOverClient || placement == kInsteadOfClient) {
        if (partIndex != kClientPartIndex) {
            return E_INVALIDARG;
        }
        const bool replacesClient = placement == kInsteadOfClient;
        if (!part) {
            if (!overlay) {
                return 1;
            }
            overlay = nullptr;
            return 0;
        }
        if (overlay == part && overlayReplacesClient == replacesClient) {
            return 1;
        }
        overlay = part;
        overlayReplacesClient = replacesClient;
        return 0;
    }
    if (placement != kInPlace || !part) {
        return E_INVALIDARG;
    }
    if (partIndex == kClientPartIndex) {
        if (clientPart == part) {
            return 1;
        }
        clientPart = part;
        return 0;
    }
    // A slot the definition leaves empty has no docking to place a part by.
    if (partIndex < 0 || static_cast<size_t>(partIndex) >= parts.size() ||
        !descriptor->nonClientParts.GetData()[partIndex]) {
        return E_INVALIDARG;
    }
    const size_t index = static_cast<size_t>(partIndex);
    if (parts[index] == part) {
        return 1;
    }
    // Kept as a replacement, so the slot is placed at once with the new part's size and keeps it
    // through later layouts until the descriptor changes.
    replacedParts[index] = part;
    LayOutNonClientPart(index);
    return 0;
}

}  // namespace Orv
