#pragma once
// Declared with the lower floor's code, defined on a floor above it: the include check passes it,
// the linker's view does not.
int PlantedAbove(int value);

namespace Orv {

class LPlanted
{
public:
    static int Made();
};

}  // namespace Orv
