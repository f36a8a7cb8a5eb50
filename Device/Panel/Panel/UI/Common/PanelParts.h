#pragma once
// What the driver-properties panels do alike with their skin parts: find a named part, and tell
// which part a notification came from. UI thread only.

#include <string>

#include "ControlBase/Control.h"
#include "ObjectBase/Exception.h"

namespace Orv {

// A part the panel cannot do without, and the line its missing-part error names.
struct PanelPart
{
    const char16_t* name;
    int line;
};

// Whether the notification came from that part; a part never found matches nothing.
inline bool IsSender(const RCPtr<LNotificationDistributor>& sender, LControl* part)
{
    return part != nullptr && sender.Get() == static_cast<LNotificationDistributor*>(part);
}

// The named direct child of the panel when it is a T; otherwise the runtime error
// "Null Pointer : <owner> couldn't find <name>", thrown as from the caller's function and file
// (ORV_THIS_FILE there) at the part's line, that ends the caller's lookups.
template <class T>
RCPtr<T> RequirePanelPart(const LControl& panel, const PanelPart& part, const char* owner,
                          const char* function, const char* file)
{
    RCPtr<T> found(dynamic_cast<T*>(panel.FindChild(WideString(part.name)).Get()));
    if (!found) {
        const std::string name = WideString(part.name).ToNarrow().GetText();
        ThrowException(ExceptionKind::RuntimeError,
                       std::string("Null Pointer : ") + owner + " couldn't find " + name,
                       ThrowSite{function, file, part.line});
    }
    return found;
}

}  // namespace Orv
