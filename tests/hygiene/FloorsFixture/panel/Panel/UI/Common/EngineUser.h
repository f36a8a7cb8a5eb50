#pragma once
#include "Application.h"  // a panel reaching the application for its engine
