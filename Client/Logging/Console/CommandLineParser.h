#pragma once
// The process arguments as UTF-8 text, the program path first.

#include <vector>

#include "Core/StringFamily/UString.h"

class CommandLineParser {
 public:
  // The arguments are in the local 8-bit code page.
  CommandLineParser(int argc, char const* const* argv);

  void SetAppName(UStringRef<UTF8> const& name) { m_appName = name; }
  UStringRef<UTF8> GetAppName() const { return m_appName.Ref(); }
  std::vector<CopiedUString<UTF8>> const& GetArgs() const { return m_args; }

 private:
  void FillArgs(int argc, char const* const* argv);

  CopiedUString<UTF8> m_appName;
  std::vector<CopiedUString<UTF8>> m_args;
};
