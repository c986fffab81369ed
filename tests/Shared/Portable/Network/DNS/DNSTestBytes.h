#pragma once
// Byte strings for the DNS tests, written as text with escapes: "\x03" "abc" "\x00"s.

#include <string>
#include <string_view>

#include "Core/Bytes.h"

namespace dnstest {

using namespace std::string_literals;

inline ConstData Of(std::string const& bytes) { return ConstData(std::string_view(bytes)); }
inline std::string Str(ConstData bytes) { return std::string(bytes.AsChars(), bytes.size()); }
// Twelve zero bytes: the room of a header, so that names after it sit where they would in a message.
inline std::string const kHeaderRoom(12, '\0');

}  // namespace dnstest
