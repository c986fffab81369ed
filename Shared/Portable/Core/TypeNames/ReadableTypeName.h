#pragma once
// The name of a type as a person writes it in C++ ("FileNotFoundError",
// "MacintoshPlatform::CannotCreateSpecialFolder"), for the texts of errors and reports. The
// compiler's own spelling ("17FileNotFoundError") means nothing to the people who read them.
//
// This is a target of its own below the core: the secure random numbers throw the core's
// header-only exception classes without linking the core, and those classes name themselves
// through this.

#include <typeinfo>

// Demangled once per type and kept for the life of the process, so the text stays valid for
// whoever holds it (an exception's `what`). Safe from any thread. Never throws: when the name
// cannot be demangled or memory runs out, the compiler's spelling is returned instead.
char const* ReadableTypeName(std::type_info const& type) noexcept;
