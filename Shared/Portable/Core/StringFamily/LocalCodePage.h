#pragma once
// Text in the process's local 8-bit code page, for handing to the operating system.
//
// The local code page of this platform is UTF-8. This file is the one place that relies on it:
// the conversions between UTF-8 and local text are byte copies here, and the platform layer
// (MacintoshPlatform::ToLocal8Bit, ToUTF8, IANAEncodingName in Strings/LocalEncoding.h) is built
// on these functions and this name. A platform with another code page changes only this file.
// It stays header-only and free of ICU, so that the family and the core can use it.

#include <cstdint>

#include "Core/StringFamily/OwnedUString.h"

// The IANA name of the local code page.
inline constexpr char kLocalCodePageName[] = "UTF-8";

// The UTF-8 text in the local code page. The result has room for one more unit, so that a
// terminating zero can follow it without a copy.
inline AutoUString<Local8Bit> LocalFromUTF8(UStringRef<UTF8> const& text) {
  std::uint64_t const size = text.SizeInUnits();
  AutoUString<Local8Bit> local(Local8Bit(), size, zln_detail::SizeSum(size, 1));
  zln_detail::CopyUnits(local.Get(), reinterpret_cast<char const*>(text.begin()), size);
  return local;
}

// The local text in UTF-8, without validation: local bytes that are not UTF-8 stay as they are.
inline AutoUString<UTF8> UTF8FromLocal(UStringRef<Local8Bit> const& text) {
  std::uint64_t const size = text.SizeInUnits();
  AutoUString<UTF8> utf8(UTF8(), size, size);
  zln_detail::CopyUnits(utf8.Get(), reinterpret_cast<unsigned char const*>(text.begin()), size);
  return utf8;
}

// The UTF-8 text in the local code page, zero-terminated.
inline AutoNullTerminated<Local8Bit> MakeLocalString(UStringRef<UTF8> const& text) {
  AutoUString<Local8Bit> local = LocalFromUTF8(text);
  return AutoNullTerminated<Local8Bit>(local, false);
}
