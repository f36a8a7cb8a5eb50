#pragma once
// The benchmarks' OpenGL context: the tests' surfaceless EGL context (Mesa's llvmpipe, a pbuffer,
// window-pixel projection), shared rather than written twice.
#include "GLTestContext.h"
