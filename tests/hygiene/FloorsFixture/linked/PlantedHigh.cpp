/*
 * Defines, on the upper floor, both symbols that the lower floor's code calls.
 */
#include "Planted.h"

int PlantedAbove(int value)
{
    return value + 1;
}

int Orv::LPlanted::Made()
{
    return 2;
}
