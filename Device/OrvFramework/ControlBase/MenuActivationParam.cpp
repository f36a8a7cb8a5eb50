/*
 * Defines the activation parameter's constructor and destructor out of line, where the menu
 * descriptor type is complete.
 */
#include "ControlBase/MenuActivationParam.h"

#include "ControlBase/MenuDescriptor.h"

namespace Orv {

LMenuActivationParam::LMenuActivationParam(const RCPtr<LMenuDescriptor>& menu, int32_t index)
    : menu(menu), index(index)
{
}

LMenuActivationParam::~LMenuActivationParam() = default;

}  // namespace Orv
