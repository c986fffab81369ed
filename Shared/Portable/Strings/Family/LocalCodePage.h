#pragma once
// Text in the process's local 8-bit code page, for handing to the operating system.

#include <cstdint>

#include "Strings/Family/OwnedUString.h"

// The local code page of this platform is UTF-8, so the conversion is a byte copy. It is kept in
// this one place so that a platform with another code page changes only this function. The
// result has room for one more unit, so that a terminating zero can follow it without a copy.
inline AutoUString<Local8Bit> LocalFromUTF8(UStringRef<UTF8> const& text) {
  std::uint64_t const size = text.SizeInUnits();
  AutoUString<Local8Bit> local(Local8Bit(), size, zln_detail::SizeSum(size, 1));
  zln_detail::CopyUnits(local.Get(), reinterpret_cast<char const*>(text.begin()), size);
  return local;
}

// The UTF-8 text in the local code page, zero-terminated.
inline AutoNullTerminated<Local8Bit> MakeLocalString(UStringRef<UTF8> const& text) {
  AutoUString<Local8Bit> local = LocalFromUTF8(text);
  return AutoNullTerminated<Local8Bit>(local, false);
}
