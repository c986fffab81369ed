#pragma once
// Which unrecognised command lines a reader of a script may pass over: all of them, none of
// them, or those that begin (byte for byte, letter case significant) with one of a set of
// prefixes. The action download path reads scripts with ThrowOnUnknownCommands.

#include <set>
#include <string>

#include "Core/NullOr.h"
#include "Core/StringFamily/UStringRef.h"

class UnknownCommandBehavior {
 public:
  static UnknownCommandBehavior IgnoreUnknownCommands();
  static UnknownCommandBehavior ThrowOnUnknownCommands();
  static UnknownCommandBehavior IgnoreCommands(std::set<std::string> const& prefixes);

  // The remaining script from the start of the unrecognised line; its leading ASCII white space
  // is dropped first.
  bool CommandCanBeIgnored(UStringRef<UTF8> const& text) const;

 private:
  // Null: every line may be ignored.
  NullOr<std::set<std::string>> m_prefixes;
};
