#pragma once
// The file sets of the settings: every "Client" setting whose key begins with a prefix
// ("_ZLNClient_ArchiveManager_FileSet-", "_ZLNClient_ArchiveManager_KeepFileSet-"), as the set
// name (the key after the prefix) and its value, in the store's order. File-set names become
// parts of archive names and index lines, so a name breaking the rules below is ignored whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Exceptions/Exceptions.h"

class DataReceiver;

class BadArchiveIndex : public DebuggableException {};

struct SettingItem {
  SettingItem(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
  std::string name;
  std::string value;
};

inline constexpr char kFileSetPrefix[] = "_ZLNClient_ArchiveManager_FileSet-";
inline constexpr char kKeepFileSetPrefix[] = "_ZLNClient_ArchiveManager_KeepFileSet-";

// Appends the settings whose keys begin with the prefix, ignoring case; deleted ones are
// skipped, and an empty prefix takes nothing.
void FillSettingArray(std::string_view prefix, std::vector<SettingItem>& items);

class ArchiveSettingsList {
 public:
  explicit ArchiveSettingsList(std::string_view prefix) { FillSettingArray(prefix, m_items); }
  std::uint32_t GetArchiveCount() const { return std::uint32_t(m_items.size()); }
  // Throws BadArchiveIndex at or past the count.
  SettingItem const& GetSettingItem(std::uint32_t index) const;

 private:
  std::vector<SettingItem> m_items;
};

// The name when it has 1 to 100 bytes, does not begin with "_", holds none of / \ : * ? " > <
// and no ".."; otherwise the empty text.
std::string ConditionFileSetName(std::string_view name);

// For each item whose name passes ConditionFileSetName and whose name and value both convert
// to the content-file encoding: the prefix, the name, ": ", the value and CR LF.
void WriteArchiveStettingListToReceiver(ArchiveSettingsList const& list, std::string_view prefix, DataReceiver& receiver);

// The UTF-8 text converted to the content-file encoding (the code page the deployment chose);
// none when a character of it has no form there.
std::optional<std::string> ToContentEncoding(std::string_view text);
