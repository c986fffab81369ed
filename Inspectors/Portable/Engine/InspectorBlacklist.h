#pragma once
// The inspector blacklist: properties and casts forbidden on this machine by the setting
// _ZLNClient_Inspector_Blacklist, ";"-separated inspector names. Names are built by
// MakeInspectorBlacklistName and compared byte for byte with the lower-cased entries.

#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "Core/Bytes.h"

// Receives every forbidden inspector name that a validation with a log finds.
class InspectorBlacklistLog {
 public:
  InspectorBlacklistLog() = default;
  virtual ~InspectorBlacklistLog();
  InspectorBlacklistLog(InspectorBlacklistLog const&) = delete;
  InspectorBlacklistLog& operator=(InspectorBlacklistLog const&) = delete;

  virtual void LogBlacklistedInspector(ConstData name) = 0;
};

// The name of a property phrase: "phrase <index type> of <object type>", each part only when
// its type name is not empty (the world type's name is empty).
std::string MakeInspectorBlacklistName(ConstData phrase, ConstData indexTypeName, ConstData objectTypeName);
// The name of a cast: "<operand type> as phrase".
std::string MakeInspectorBlacklistName(ConstData typeName, ConstData phrase);

class InspectorBlacklist {
 public:
  // Any text parses: pieces between ";" are trimmed of ASCII white space, lower-cased (A-Z
  // only) and kept when not empty.
  explicit InspectorBlacklist(ConstData text);

  bool IsEmpty() const { return m_names.empty(); }
  std::size_t Count() const { return m_names.size(); }
  bool Contains(ConstData name) const;
  // Whether the name of the property phrase (of the cast) is listed; an empty list answers
  // without building the name.
  bool IsBlacklisted(ConstData phrase, ConstData indexTypeName, ConstData objectTypeName) const;
  bool IsBlacklisted(ConstData typeName, ConstData phrase) const;

 private:
  std::set<std::string, std::less<>> m_names;
};
