// Renaming a child: names are the keys of sibling references, so the siblings laid out after it
// follow the new name.

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"

namespace Orv {

ORVRESULT LControl::ChildControlList::RenameChild(const RCPtr<LControl>& child,
                                                  const WideString& newName)
{
    int32_t at = -1;
    for (uint32_t index = 0; index < children.GetCount(); ++index) {
        if (children.GetData()[index].Get() == child.Get() && child) {
            at = static_cast<int32_t>(index);
            break;
        }
    }
    if (at < 0) {
        return E_INVALIDARG;
    }
    if (child->name == newName) {
        return 1;
    }
    if (FindByName(newName) != nullptr) {
        return E_FAIL;
    }
    const WideString oldName = child->name;
    byName.emplace(std::u16string_view(newName.GetText(), static_cast<size_t>(newName.GetLength())),
                   child.Get());
    const auto old = byName.find(
        std::u16string_view(oldName.GetText(), static_cast<size_t>(oldName.GetLength())));
    if (old != byName.end()) {
        byName.erase(old);
    }
    child->name = newName;
    // Only later siblings may name it: earlier ones are laid out before it.
    for (uint32_t index = static_cast<uint32_t>(at) + 1; index < children.GetCount(); ++index) {
        if (const RCPtr<LLayoutDescriptor>& layout = children.GetData()[index]->layout) {
            layout->RenameReference(oldName, newName);
        }
    }
    return S_OK;
}

ORVRESULT LControl::SetName(const WideString& newName)
{
    if (parent) {
        return parent->children.RenameChild(RCPtr<LControl>(this), newName);
    }
    name = newName;
    return S_OK;
}

}  // namespace Orv
