#pragma once
#include "low/../high/High.h" // runs up, through its own folder and back out
