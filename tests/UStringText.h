#pragma once
// A UTF-8 reference as a std::string, to compare it with literals and print it when a test fails.

#include <string>

#include "Core/StringFamily/UString.h"

namespace zln_test {

inline std::string Text(UStringRef<UTF8> const& ref) { return std::string(AsStringView(ref)); }

}  // namespace zln_test
