#include "Application.h"  // runs down
