#pragma once
#include "high/High.h" // runs up
