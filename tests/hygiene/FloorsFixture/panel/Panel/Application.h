#pragma once
#include "UI/View.h"  // runs down
