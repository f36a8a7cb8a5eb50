#pragma once
#include "low/Low.h" // sideways: same floor
