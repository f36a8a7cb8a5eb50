#pragma once
#include "UI/Common/MainPart.h"  // runs down
