// Whether the hot paths use the processor's vector instructions.
//
// The line reader's scan and the HTML escaping look at 16 bytes at a time
// with SSE2 where the compiler offers it. Defining BOARDBOOK_PORTABLE (the
// CMake option of that name) makes them take their portable code instead,
// so that it is built and tested on any machine; CI builds it so.
#pragma once

#if defined(__SSE2__) && !defined(BOARDBOOK_PORTABLE)
#define BOARDBOOK_SSE2 1
#include <emmintrin.h>
#else
#define BOARDBOOK_SSE2 0
#endif
