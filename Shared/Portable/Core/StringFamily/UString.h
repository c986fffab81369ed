#pragma once
// The string family: views (UStringRef), bodies (UStringBody), the owning strings (AutoUString,
// CopiedUString), zero-terminated copies (AutoNullTerminated, MakeLocalString) and the
// conversions of text to std::string.

#include <string>

#include "Core/StringFamily/Encodings.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringBody.h"
#include "Core/StringFamily/UStringRef.h"

template <typename To, typename From>
struct EncodingCaster;

template <typename To, typename From>
struct StringConversion;

namespace zln_detail {
template <typename E>
struct StdStringCaster {
  // The units unchanged.
  static std::string Cast(UStringRef<E> const& text) {
    return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
  }
};
}  // namespace zln_detail

template <>
struct EncodingCaster<std::string, UStringRef<UTF8>> : zln_detail::StdStringCaster<UTF8> {};

template <>
struct EncodingCaster<std::string, UStringRef<Local8Bit>> : zln_detail::StdStringCaster<Local8Bit> {};

template <>
struct StringConversion<std::string, UStringRef<UTF8>> {
  // The text in the local code page.
  static std::string Apply(UStringRef<UTF8> const& text) {
    AutoUString<Local8Bit> const local = LocalFromUTF8(text);
    return std::string(local.begin(), local.SizeInUnits());
  }
};
