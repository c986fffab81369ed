#include "Client/Actions/Scripts/UnknownCommandBehavior.h"

#include <string_view>

#include "Strings/StringOperations.h"

UnknownCommandBehavior UnknownCommandBehavior::IgnoreUnknownCommands() { return UnknownCommandBehavior(); }

UnknownCommandBehavior UnknownCommandBehavior::ThrowOnUnknownCommands() {
  return IgnoreCommands(std::set<std::string>());
}

UnknownCommandBehavior UnknownCommandBehavior::IgnoreCommands(std::set<std::string> const& prefixes) {
  UnknownCommandBehavior behavior;
  behavior.m_prefixes = prefixes;
  return behavior;
}

bool UnknownCommandBehavior::CommandCanBeIgnored(UStringRef<UTF8> const& text) const {
  if (m_prefixes.IsNull()) return true;
  std::string_view const line = AsStringView(TrimLeadingAsciiWhitespace(text));
  for (std::string const& prefix : *m_prefixes) {
    if (line.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}
