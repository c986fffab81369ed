/*
 * Shows the libraries' text and bytes as std::string_view without copying, so a view lasts only as
 * long as what it was taken from.
 */
#pragma once
// Text helpers shared by the older path's sources.

#include <string>
#include <string_view>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Network/Address/IPAddressText.h"

namespace legacy_detail {

inline std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}
inline std::string_view View(ConstData bytes) {
  return std::string_view(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}
// Copied into a string, so the result does not depend on the converted text.
inline std::string AddressText(IPAddressUnified const& address) {
  return std::string(View(ConstData(IPAddressToText(address))));
}

}  // namespace legacy_detail
