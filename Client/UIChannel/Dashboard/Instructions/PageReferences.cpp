#include "Client/UIChannel/Dashboard/Instructions/PageReferences.h"

#include "Core/Ascii/Ascii.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

bool PlainNameByte(unsigned char c) {
  return Ascii::Alphanumeric().Contains(c) || c == ' ' || c == '-' || c == '.' || c == '_';
}

}  // namespace

bool IsPlainPageName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char const c : name)
    if (!PlainNameByte(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ParseHref(std::string_view reference) {
  try {
    AutoUString<UTF8> const decoded = PercentDecodeUTF8(UTF8Ref(reference));
    std::string_view const text = AsStringView(decoded.Ref());
    // A shorter text's whole is compared, and differs in length.
    if (Ascii::EqualIgnoringCase(ConstData(text.substr(0, kPageReferencePrefix.size())),
                                 ConstData(kPageReferencePrefix))) {
      std::string_view const name = text.substr(kPageReferencePrefix.size());
      if (IsPlainPageName(name)) return std::string(name);
    }
  } catch (...) {
  }
  return std::string(reference);
}

bool IsExtendedTab(std::string_view tab) {
  return tab != "Offers" && tab != "Progress" && tab != "Dashboard" && tab != "Technician";
}
