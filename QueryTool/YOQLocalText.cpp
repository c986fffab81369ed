#include "QueryTool/YOQLocalText.h"

#include <langinfo.h>

#include "Strings/CharacterSet.h"

namespace YOQLocalText {

std::string EncodingName() {
  char const* const name = ::nl_langinfo(CODESET);
  if (name == nullptr || *name == 0) return "UTF-8";
  return name;
}

bool ToUTF8(std::string const& local, AutoUString<UTF8>& output) {
  try {
    CharacterSet set(EncodingName(), CharacterSet::StopOnInvalidCharacter, true);
    UStringRef<Local8Bit> const text(local.data(), local.data() + local.size());
    return set.ConvertToUTF8(text, output).IsSuccess();
  } catch (...) {
    return false;
  }
}

bool FromUTF8(UStringRef<UTF8> const& text, std::string& output) {
  try {
    CharacterSet set(EncodingName(), CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<Local8Bit> local;
    if (!set.ConvertFromUTF8(text, local).IsSuccess()) return false;
    output.assign(local.begin(), local.SizeInUnits());
    return true;
  } catch (...) {
    return false;
  }
}

std::string FromUTF8OrAsIs(UStringRef<UTF8> const& text) {
  std::string local;
  if (!FromUTF8(text, local)) local = std::string(AsStringView(text));
  return local;
}

}  // namespace YOQLocalText
