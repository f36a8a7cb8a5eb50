/*
 * Calls both upper-floor definitions, so the linker sees a dependency that runs upward.
 */
#include "Planted.h"

int UsesWhatIsAbove(int value)
{
    return PlantedAbove(value) + Orv::LPlanted::Made();
}
