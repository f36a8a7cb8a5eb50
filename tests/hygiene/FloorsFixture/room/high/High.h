#pragma once
#include "low/Low.h" // runs down
#include "Beside.h"
#include <vector>
