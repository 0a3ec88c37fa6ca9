#pragma once

// Part of the platform layer: the Windows API for the files that call it, without its min and
// max macros, which would break std::min and std::max. Nothing elsewhere.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
