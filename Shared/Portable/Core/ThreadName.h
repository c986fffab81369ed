#pragma once
// The name of the calling thread, kept for diagnostics only: the name given, followed by the
// thread's identity in pointer form, as in "Logging (0x7f3a2c000700)".

#include "Core/StringFamily/UStringRef.h"

// The name is in the local 8-bit encoding.
void SetThreadName(char const* name);
// The calling thread's name; a thread that was never named gets its identity alone.
UStringRef<UTF8> GetThreadName();
