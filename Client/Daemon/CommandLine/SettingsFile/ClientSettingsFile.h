#pragma once
// The settings file of "-setSettings": one JSON object whose optional arrays "global_settings"
// and "client_settings" hold entries {"key": text, "value": text or null}. The file is outside
// input: it must be a regular file of at most kMaxClientSettingsFileBytes, which bounds the tree
// and the lists made of it (the parser bounds the depth).
//
// Reading is lenient past the parse: a list that is missing, of the wrong type or holds a bad
// entry keeps the entries read before the fault, and reading goes on with the next list.

#include <cstddef>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/NullOr.h"
#include "Core/SharingPtr.h"
#include "Core/StringFamily/UString.h"

class FileLocation;
class JSONValue;

inline constexpr std::size_t kMaxClientSettingsFileBytes = 4 * 1024 * 1024;

// The file is not a regular file, or is larger than the bound.
class ClientSettingsFileRefused : public DebuggableException {};

struct ClientSettingDataEntry {
  // The setting's or option's name, used unchanged.
  CopiedUString<UTF8> key;
  // Null: no value (a client setting is cleared, a global option set to the empty text).
  NullOr<CopiedUString<UTF8>> value;
};

struct ClientSettingDataEntries {
  // In file order.
  std::vector<ClientSettingDataEntry> globalSettings;
  std::vector<ClientSettingDataEntry> clientSettings;
};

// One entry: "key" a required string (its failures pass out); "value" missing or null gives no
// value, a string its text, any other value an empty text (failures reading it are dropped).
void JSONSerialize(SharingPtr<JSONValue> const& node, ClientSettingDataEntry& entry);
// Both lists from the top-level value; never throws a JSON type or member failure.
void JSONSerialize(SharingPtr<JSONValue> const& node, ClientSettingDataEntries& entries);

// Parses the text and reads the lists; throws only the parser's failures.
ClientSettingDataEntries ParseClientSettingsText(std::string const& text);
// Reads the file (ClientSettingsFileRefused, the file errors) and parses it as above.
void ParseJSONFile(FileLocation const& location, ClientSettingDataEntries& entries);
