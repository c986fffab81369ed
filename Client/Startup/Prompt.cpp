#include "Client/Startup/Prompt.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "Core/StringFamily/LocalCodePage.h"
#include "Strings/LocalEncoding.h"

AutoUString<UTF8> Prompt(UStringRef<UTF8> const& prompt, UStringRef<UTF8> const& defaultAnswer) {
  AutoNullTerminated<Local8Bit> const local = MakeLocalString(prompt);
  std::fputs(local.Get(), stderr);
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) {
    // A later question may find input again (a terminal after end of input, for one).
    std::cin.clear();
    throw PromptFailed(UTF8Ref("Standard input ended before an answer was given"));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return CopiedUString<UTF8>(defaultAnswer).Release();
  return MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(line.data(), line.data() + line.size()));
}
