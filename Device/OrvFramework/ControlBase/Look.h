#pragma once
// The run-time form of a Look definition: a client part over the control's inner area, non-client
// parts docked to its edges, an optional label laid out in a text box and drawn in the colour of a
// text-foreground part, and an optional overlay image. A look lays its parts out for the control's
// size (SetSize), draws them on request and answers which colour it shows at a point.
//
// The control owns its looks (one per look-list slot), calls SetSize whenever its size changes,
// brackets each drawing call with the renderer state, and decides which looks are drawn with which
// weights. A look holds the visual parts it uses, so they stay cached while it lives.
//
// Geometry from a skin is unbounded; every sum and every float-to-int step here saturates at the
// 32-bit limits instead of wrapping. A Look without a client part uses the whole control as its
// client rectangle and draws nothing there.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "ControlBase/LookDescriptor.h"
#include "ControlBase/VisualPart.h"
#include "ObjectBase/OrvResult.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/StringT.h"
#include "Renderer/RenderState.h"
#include "Renderer/Text/FontText.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/Geometry.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace Orv {

class LRenderer;

class LLook : public virtual LRefCountedObject
{
public:
    // A new look of size 0 x 0 with the definition taken (SetDescriptor); it is laid out by the
    // control's first SetSize with a non-zero size.
    static RCPtr<LLook> Create(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);
    ~LLook() override;

    // Takes the definition and lays out again at the current size. 0.
    ORVRESULT SetDescriptor(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);
    // Lays the look out for a control of this size; nothing when the size is unchanged. True.
    bool SetSize(const PointT<LongCoord>& size);

    // The drawing slots. dirty is in the renderer's window coordinates; each step runs only where
    // dirty (limited to the look's region when that is not empty) meets what it draws, clipped
    // there. Slots 0 and 1 return 0; slot 2 returns 1 when the look has no text block, else 0.
    virtual int32_t DrawNonClientParts(const RCPtr<LRenderer>& renderer, const RectRegion& dirty);
    virtual int32_t DrawClientPart(const RCPtr<LRenderer>& renderer, const RectRegion& dirty);
    virtual int32_t DrawLabelText(const RCPtr<LRenderer>& renderer, const RectRegion& dirty,
                                  const PointT<double>& textOrigin);

    // The colour shown at a point in the control's local coordinates: the first non-client part
    // that is not transparent there, else the overlay, else the client part.
    PackedColor GetColorAtPoint(const PointT<LongCoord>& point) const;

    // The label text: true when it changed, and true when the look has no text block.
    bool SetText(const WideString& text);
    // The label font: the text block's answer, true when the look has no text block.
    bool SetFont(const ConstRCPtr<LFont>& font);
    // With a bitmap: an overlay part of it over the client area (drawn instead of the client part
    // when replacesClient), false. Without: removes an overlay (false), or true when there was
    // none (nothing changed).
    bool SetOverlayBitmap(const RCPtr<LBitmap>& bitmap, int32_t resizeType, bool replacesClient);

    // The part SetVisualPart replaces: the client part, or non-client part 0, 1, ...
    static constexpr int32_t kClientPartIndex = -1;
    // Where SetVisualPart puts the part: in the chosen part's place, or (client part only) as the
    // overlay drawn over the client part or instead of it.
    enum PartPlacement : int32_t
    {
        kInPlace = 0,
        kOverClient = 1,
        kInsteadOfClient = 2,
    };
    // Replaces one visual part until the next SetDescriptor; a non-client part keeps its docking
    // and is laid out again with the new part's size where the definition gives none. 0 after the
    // change, 1 when that part is already there. E_INVALIDARG for a part index the look does not
    // have (or whose slot the definition leaves empty), an unknown placement, an overlay placement
    // for a non-client part, or a null part in a part's place; a null overlay removes the overlay
    // (1 when there was none).
    ORVRESULT SetVisualPart(const ConstRCPtr<LVisualPart>& part, int32_t partIndex,
                            int32_t placement);
    // Handed to the renderer with the client part and the label; always none today.
    ConstRCPtr<LStencil> GetStencil() const { return stencil; }

    const RCPtr<LLookDescriptor>& GetDescriptor() const { return descriptor; }
    // The size the look is laid out for (the control's size); 0 x 0 when new.
    PointT<LongCoord> GetSize() const { return {width, height}; }
    // The client part's rectangle in the control's local coordinates.
    const RectT<LongCoord>& GetClientRect() const { return clientRect; }
    // The non-client parts' rectangles and parts, in descriptor order (a null part for a docked
    // part without part descriptor).
    int32_t GetNonClientPartCount() const { return static_cast<int32_t>(partRects.size()); }
    const RectT<LongCoord>& GetNonClientPartRect(int32_t index) const { return partRects[index]; }
    const ConstRCPtr<LVisualPart>& GetNonClientPart(int32_t index) const { return parts[index]; }
    const ConstRCPtr<LVisualPart>& GetClientPart() const { return clientPart; }
    const ConstRCPtr<LVisualPart>& GetOverlay() const { return overlay; }
    bool GetOverlayReplacesClient() const { return overlayReplacesClient; }
    const ConstRCPtr<LVisualPart>& GetTextForegroundPart() const { return textForegroundPart; }
    // The label's text block; null when the definition has no text properties.
    const RCPtr<LFontText>& GetTextBlock() const { return textBlock; }
    // Top-left of the text box in local coordinates.
    PointT<LongCoord> GetTextPosition() const { return {textX, textY}; }

    // The look's update region in local coordinates; empty means no restriction.
    const RectRegion& GetRegion() const { return region; }
    RectRegion& GetRegion() { return region; }
    void SetRegion(const RectRegion& newRegion) { region = newRegion; }

    // Looks alive in the process, for tests: leaks show as a number.
    static int32_t GetLiveCount();

protected:
    LLook();

private:
    void LayOutClientPart();
    void LayOutNonClientPart(size_t index);
    void LayOutTextBox();
    // The rectangles to draw in (local coordinates), from dirty and the look's region, less
    // those outside the renderer's clip.
    void CollectDrawRects(const RCPtr<LRenderer>& renderer, const RectRegion& dirty,
                          std::vector<RectT<double>>& out) const;

    RCPtr<LLookDescriptor> descriptor;
    ConstRCPtr<LVisualPart> textForegroundPart;
    int32_t width = 0;
    int32_t height = 0;
    RectT<LongCoord> clientRect{};
    std::vector<RectT<LongCoord>> partRects;
    std::vector<ConstRCPtr<LVisualPart>> parts;
    // Parts put in by SetVisualPart in place of the definition's (null: the definition's).
    std::vector<ConstRCPtr<LVisualPart>> replacedParts;
    ConstRCPtr<LVisualPart> clientPart;
    ConstRCPtr<LVisualPart> overlay;
    bool overlayReplacesClient = false;
    ConstRCPtr<LStencil> stencil;
    RCPtr<LFontText> textBlock;
    int32_t textX = 0;
    int32_t textY = 0;
    RectRegion region;
};

}  // namespace Orv
