// The root window's lifetime, tree, geometry and modal requests.

#include "ControlBase/RootWindow.h"

#include <algorithm>

#include <windows.h>

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/Dialog.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/LayoutEngine.h"
#include "ControlBase/TextInputControl.h"
#include "ControlBase/WindowOSServices.h"
#include "Renderer/Renderer.h"
#include "System/GlobalHotKeyManager.h"

namespace Orv {

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* services)
    : renderer(renderer), services(services)
{
    // The hot key manager is built with this window's posting receiver; SetRootControl fills and
    // empties its key list with each tree.
    hotKeys = LGlobalHotKeyManager::Create(GetPostingReceiver());
}

// The constructor is protected, so outside subclasses this is how a window is built; it also makes
// the window its own queue's target.
RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer>& renderer,
                                       IWindowOSServices* services)
{
    RCPtr<LRootWindow> window(new LRootWindow(renderer, services));
    // The queue counts its hold on its own window as a back reference.
    window->SetTargetDistributor(window);
    return window;
}

LRootWindow::~LRootWindow()
{
    captureControl = nullptr;
    toolTipOwner = nullptr;
    hoverControl = nullptr;
    rememberedFocus = nullptr;
    focusControl = nullptr;
    hotKeys = nullptr;
    rootControl = nullptr;
    dirtyRegion.Clear();
}

ORVRESULT LRootWindow::DropBackReferences()
{
    // The local holder keeps the window alive through the steps below, whatever references they
    // release.
    const RCPtr<LRootWindow> self(this);
    DisconnectAllClients();
    // From here on EndModal returns E_FAIL, and the geometry, cursor and close calls do nothing.
    services = nullptr;
    // An empty name installs no tree: the capture ends, every input holder is cleared, the counted
    // root back reference is removed and the old tree is closed.
    SetRootControlByName(WideString());
    Detach();
    // The local holder is one reference more than the caller's.
    return GetBackReferenceCount() == 0 && GetRefCount() == 2 ? S_OK : E_FAIL;
}

ORVRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control)
{
    // Keeps the window alive while the old tree is closed and unbound from it, since that tree may
    // hold the last other reference.
    const RCPtr<LRootWindow> self(this);
    // The capture ends the usual way first: a drag its holder runs must end (and let go of its
    // drop target, possibly an ancestor) before the tree is let go, or the two keep each other.
    if (const RCPtr<LControl> holder = captureControl) {
        // The local copy keeps the holder alive through OnCaptureLost, even if that call clears
        // captureControl.
        holder->OnCaptureLost();
    }
    focusControl = nullptr;
    rememberedFocus = nullptr;
    hoverControl = nullptr;
    captureControl = nullptr;
    toolTipOwner = nullptr;
    if (const RCPtr<LControl> old = rootControl) {
        // rootLinkCounted pairs this removal with the AddBackReference further down, so a root
        // bound to another window never lowers this window's count.
        if (rootLinkCounted) {
            rootLinkCounted = false;
            RemoveBackReference();
        }
        old->Close();
        // A closed tree must not hold the window: the pair would keep each other alive.
        if (old->GetRootWindowRef().Get() == this) {
            old->SetRootWindow(RCPtr<LRootWindow>());
        }
        if (hotKeys) {
            // Hot keys loaded from the old tree's string table go with it.
            hotKeys->GetHotKeys().RemoveAll();
        }
    }
    // Null leaves the window with no tree and every input holder cleared; nothing is invalidated
    // or refitted.
    if (!control) {
        rootControl = nullptr;
        return S_OK;
    }
    rootControl = control;
    if (hotKeys && control->GetStringTable()) {
        // Only a control with a string table brings hot keys; they are read under the name "GHK".
        hotKeys->GetHotKeys().LoadFromStringTable(control->GetStringTable(), WideString(u"GHK"));
    }
    // A control already bound to a window keeps that binding, and the back reference further down
    // is counted only when that binding is this window.
    if (!control->GetRootWindowRef()) {
        control->SetRootWindow(self);
    }
    if (const RCPtr<LLayoutDescriptor>& layout = control->GetLayout()) {
        // The root control fills the client area; its docked flags stay.
        AxisPositionSpec xPosition;
        xPosition.reference = kPositionToClient;
        xPosition.docked = layout->xIsDocked;
        AxisPositionSpec yPosition = xPosition;
        yPosition.docked = layout->yIsDocked;
        AxisSizeSpec fill;
        fill.reference = kSizeToClient;
        fill.rel = 1.0f;
        control->SetLayoutPlacement(xPosition, fill, yPosition, fill);
    }
    // When the host already has the system focus the new root takes it at once; otherwise the host
    // is only asked for focus.
    if (!focusControl && services) {
        if (services->HasFocus()) {
            control->SetFocus(true);
        } else {
            services->SetFocus();
        }
    }
    if (control->GetRootWindowRef().Get() == this) {
        AddBackReference();
        rootLinkCounted = true;
    }
    InvalidateRect(RectL{0, 0, windowWidth, windowHeight});
    // The new tree's size limits hold from now on, not from the next resize.
    RefitClientRect();
    return S_OK;
}

ORVRESULT LRootWindow::SetRootControlByName(const WideString& name)
{
    if (name.IsEmpty()) {
        return SetRootControl(RCPtr<LControl>());
    }
    // Without a host, a factory or a control of that name the control stays null, so the current
    // tree is still removed and the result is 0.
    RCPtr<LControl> control;
    if (IControlHost* app = GetControlHost()) {
        if (const RCPtr<LControlFactory>& factory = app->GetControlFactory()) {
            control = factory->CreateControlByName(name, RCPtr<LRootWindow>(this));
        }
    }
    return SetRootControl(control);
}

RectL LRootWindow::GetWindowRect()
{
    // Each field keeps its cached value when there is no host or a host query fails; before any
    // refresh that is 0,0 and 1024x768.
    if (services) {
        RectL client{0, 0, windowWidth, windowHeight};
        if (services->GetClientRect(client) >= 0) {
            windowWidth = client.width;
            windowHeight = client.height;
        }
        PointL screen{windowX, windowY};
        if (services->ClientToScreen(screen, PointL{0, 0}) >= 0) {
            windowX = screen.x;
            windowY = screen.y;
        }
    }
    return RectL{windowX, windowY, windowWidth, windowHeight};
}

PointL LRootWindow::GetWindowSize()
{
    const RectL rect = GetWindowRect();
    return PointL{rect.width, rect.height};
}

PointL LRootWindow::GetClientSize() const
{
    // const_cast because reading the size refreshes the cached fields.
    return const_cast<LRootWindow*>(this)->GetWindowSize();
}

void LRootWindow::SetClientRect(const RectL& rect)
{
    if (!services) {
        return;
    }
    const RectL current = GetWindowRect();
    // An unchanged rectangle is neither sent to the host nor repainted.
    if (current.x == rect.x && current.y == rect.y && current.width == rect.width &&
        current.height == rect.height) {
        return;
    }
    services->SetClientRect(rect);
    if (const RCPtr<LControl> root = rootControl) {
        const RectD& box = root->GetRect();
        // After a real change the whole root control box is invalidated, in the root's own
        // coordinates.
        root->InvalidateRect(RectD{0, 0, box.width, box.height}, true);
    }
}

void LRootWindow::RefitClientRect()
{
    if (!services) {
        return;
    }
    const RectL current = GetWindowRect();
    if (current.width > 0 && current.height > 0) {
        services->SetClientRect(current);
    }
}

// Resolves the root's layout for the proposed size against the work area seen from the client
// origin and the pointer in client coordinates, then applies the layout's minimum and maximum and
// snaps to pixels. Example: proposed 300x200 with a minimum width of 400 gives 400x200 and returns
// 1.
int32_t LRootWindow::ConstrainClientSize(PointL& size)
{
    const PointL proposed = size;
    PointL result = proposed;
    const RCPtr<LControl> root = rootControl;
    IControlHost* app = GetControlHost();
    if (root && root->GetLayout() && app) {
        PointL clientOrigin{0, 0};
        if (services) {
            services->ClientToScreen(clientOrigin, PointL{0, 0});
        }
        const RectL work = app->GetWorkArea();
        // The negated client origin puts the screen's corner in client coordinates; the extent is
        // the work area's width and height.
        const RectD screen{-static_cast<double>(clientOrigin.x),
                           -static_cast<double>(clientOrigin.y), static_cast<double>(work.width),
                           static_cast<double>(work.height)};
        const PointL pointerScreen = app->GetCursorPos();
        PointL pointer = pointerScreen;
        if (services) {
            services->ScreenToClient(pointer, pointerScreen);
        }
        RectD placed;
        ResolveLayout(root->GetLayout().Get(), nullptr, screen,
                      PointD{static_cast<double>(proposed.x), static_cast<double>(proposed.y)},
                      PointD{static_cast<double>(pointer.x), static_cast<double>(pointer.y)},
                      placed);
        placed.SnapToPixels();
        PointD position{placed.x, placed.y};
        PointD extent{placed.width, placed.height};
        ApplyLayoutMinSize(*root, position, extent);
        ApplyLayoutMaxSize(*root, position, extent);
        placed = RectD{position.x, position.y, extent.x, extent.y};
        placed.SnapToPixels();
        result = PointL{static_cast<int32_t>(RoundHalfAway(placed.width)),
                        static_cast<int32_t>(RoundHalfAway(placed.height))};
    }
    // Without a root, layout or host the proposal passes through, still raised to 1: proposed 0x50
    // becomes 1x50 and the result is 1.
    result.x = std::max(result.x, 1);
    result.y = std::max(result.y, 1);
    size = result;
    return result.x != proposed.x || result.y != proposed.y ? 1 : 0;
}

void LRootWindow::OnClientSizeChanged(const PointL& size)
{
    if (const RCPtr<LControl> root = rootControl) {
        root->OnRelayout(size);
    }
}

// Active host: the host's own client cursor position. Inactive: the application's screen position
// converted to client coordinates. Without a host, or inactive without an application, 0,0.
PointL LRootWindow::GetCursorPosition()
{
    PointL point{0, 0};
    if (!services) {
        return point;
    }
    if (services->IsActive()) {
        services->GetCursorPosition(point);
        return point;
    }
    if (IControlHost* app = GetControlHost()) {
        services->ScreenToClient(point, app->GetCursorPos());
    }
    return point;
}

int32_t LRootWindow::GetMouseButtons()
{
    if (!services) {
        return 0;
    }
    if (services->IsActive()) {
        return services->GetMouseButtons();
    }
    IControlHost* app = GetControlHost();
    return app ? app->GetMouseButtons() : 0;
}

int32_t LRootWindow::GetModifierKeys()
{
    IControlHost* app = GetControlHost();
    if (!app) {
        return 0;
    }
    int32_t mask = 0;
    // Toggle state is ignored; with Ctrl and Alt down the mask is 1 | 0x40 = 0x41.
    const int32_t keys[] = {VK_CONTROL, VK_SHIFT, VK_MENU};
    const int32_t bits[] = {1, 8, 0x40};
    for (int index = 0; index < 3; ++index) {
        bool down = false;
        bool toggled = false;
        if (app->GetKeyState(keys[index], down, toggled) >= 0 && down) {
            mask |= bits[index];
        }
    }
    return mask;
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor)
{
    if (!services) {
        return nullptr;
    }
    // A null cursor means the application's arrow, which is itself null when there is no
    // application.
    return services->SetCursor(cursor ? cursor : LoadAppCursor(u"UI_CURSOR_ARROW"));
}

void LRootWindow::SetTextInputActive(bool active, const RCPtr<LControl>& control, void* data)
{
    if (!services) {
        return;
    }
    if (!active) {
        services->SetTextInputActive(false, data);
        return;
    }
    // A control that takes no typed text must not open the host's text input.
    const auto* textInput = dynamic_cast<const ITextInputControl*>(control.Get());
    if (textInput && textInput->AcceptsTextInput()) {
        services->SetTextInputActive(true, data);
    }
}

void LRootWindow::CycleFocusToNextWindow(const RCPtr<LKeyParam>& key)
{
    // Nothing happens while the host is inactive or modal, or without a key.
    if (!services || !services->IsActive() || services->IsModal() || !key) {
        return;
    }
    const RCPtr<LRootWindow> self(this);
    IControlHost* app = GetControlHost();
    const bool backwards = (key->key.code & KeyCode::kShiftBit) != 0;
    const int32_t count = app ? app->GetRootWindowCount() : 0;
    // A single window, or no application, keeps focus inside its own tree: focus is released, then
    // set on the root again, with false when Shift asks to go backwards.
    if (count <= 1) {
        if (const RCPtr<LControl> root = rootControl) {
            root->ReleaseFocus();
            root->SetFocus(!backwards);
        }
        return;
    }
    const int32_t at = app->IndexOfRootWindow(this);
    if (at < 0) {
        return;
    }
    // Neighbour in list order with wrap-around: of 3 windows, backwards from index 0 gives 2 and
    // forwards from 2 gives 0.
    int32_t next = at + (backwards ? -1 : 1);
    if (next < 0) {
        next = count - 1;
    } else if (next >= count) {
        next = 0;
    }
    const RCPtr<LRootWindow> found = app->GetRootWindow(next);
    IWindowOSServices* foundServices = found ? found->GetOSServices() : nullptr;
    if (foundServices && !foundServices->IsActive()) {
        foundServices->SetFocus();
    }
}

HCURSOR LoadAppCursor(const WideString& name)
{
    IControlHost* app = GetControlHost();
    return app ? app->GetCursor(name) : nullptr;
}

ORVRESULT LRootWindow::EndModal(int32_t result)
{
    if (!services) {
        return E_FAIL;
    }
    // Only the last request before the next ProcessNotifications counts: EndModal(1) then
    // EndModal(2) ends the run with 2.
    endModalResult = result;
    endModalPending = 1;
    return S_OK;
}

bool LRootWindow::ProcessNotifications(bool sendIdle)
{
    // The host may go, and drop the window, inside EndModal.
    const RCPtr<LRootWindow> self(this);
    const bool more = ProcessQueue(sendIdle);
    // The flag is cleared before the host is called, so a request made during the host's EndModal
    // waits for the next pass.
    if (endModalPending && services) {
        endModalPending = 0;
        services->EndModal(endModalResult);
    }
    return more;
}

void LRootWindow::RequestClose()
{
    if (!services) {
        return;
    }
    // A dialog asks its receivers first, and may stay open.
    if (const RCPtr<LDialog> dialog(dynamic_cast<LDialog*>(rootControl.Get())); dialog) {
        dialog->CloseDialog(LDialog::kSystemCloseResult);
        return;
    }
    // The same deferred request as EndModal(0), handled after the next queue pass.
    endModalResult = 0;
    endModalPending = 1;
}

}  // namespace Orv
