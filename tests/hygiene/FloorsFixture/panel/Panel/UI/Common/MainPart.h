#pragma once
#include "UI/View.h"  // the cycle: the view includes this part, and this part the view
