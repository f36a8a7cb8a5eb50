/*
 * Holds one node of a skin's control tree for the factory. The constructor fixes class, name and
 * parent, the setters replace the shared skin, layout and create-parameter objects, and children
 * are appended in order. Clone makes a shallow copy whose child list points at the same child
 * descriptors.
 */
#include "ControlBase/ControlDescriptor.h"

#include "ObjectBase/Exception.h"

namespace Orv {

LControlDescriptor::LControlDescriptor(const WideString& className, const WideString& name,
                                       LControlDescriptor* parent)
    : className(className), name(name), parent(parent)
{
}

int32_t LControlDescriptor::AddSubControl(const RCPtr<LControlDescriptor>& child)
{
    const int32_t index = subControls.AddItem(child);
    // AddItem reports a failed append with a negative index, and that becomes an exception rather
    // than a returned error.
    if (index < 0) {
        ThrowBadAlloc();  // past the most elements an array may hold
    }
    return index;
}

ORVRESULT LControlDescriptor::SetSkin(const RCPtr<LSkinDescriptor>& newSkin)
{
    skin = newSkin;
    return S_OK;
}

ORVRESULT LControlDescriptor::SetLayout(const RCPtr<LLayoutDescriptor>& newLayout)
{
    layout = newLayout;
    return S_OK;
}

ORVRESULT LControlDescriptor::SetCreateParams(const RCPtr<LStringTable>& params)
{
    createParams = params;
    return S_OK;
}

RCPtr<LControlDescriptor> LControlDescriptor::Clone(const WideString& newName) const
{
    RCPtr<LControlDescriptor> clone(
        new LControlDescriptor(className, newName.IsEmpty() ? name : newName, parent));
    for (uint32_t i = 0; i < subControls.GetCount(); ++i) {
        clone->subControls.AddItem(subControls.GetAt(i));
    }
    clone->skin = skin;
    clone->layout = layout;
    clone->createParams = createParams;
    clone->createFunction = createFunction;
    return clone;
}

}  // namespace Orv
