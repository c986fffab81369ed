// The settings file of the "-setSettings" verb. A text either fails in the JSON parser or reads
// as two lists without any JSON type or member failure escaping; each entry came from an object
// of the text, so the lists are bounded by its size, and reading it twice gives the same lists.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Daemon/CommandLine/SettingsFile/ClientSettingsFile.h"
#include "Formats/JSON/JSONParser.h"
#include "fuzz/FuzzInput.h"

namespace {

bool SameEntries(std::vector<ClientSettingDataEntry> const& a, std::vector<ClientSettingDataEntry> const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsStringView(a[i].key.Ref()) != AsStringView(b[i].key.Ref())) return false;
    if (a[i].value.IsNull() != b[i].value.IsNull()) return false;
    if (!a[i].value.IsNull() && AsStringView(a[i].value->Ref()) != AsStringView(b[i].value->Ref())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > kMaxClientSettingsFileBytes) return 0;
  std::string const text(reinterpret_cast<char const*>(data), size);
  try {
    ClientSettingDataEntries const entries = ParseClientSettingsText(text);
    // The smallest entry, {"key":""}, takes ten bytes.
    fuzz::Check((entries.globalSettings.size() + entries.clientSettings.size()) * 10 <= size,
                "more entries than the text can hold");
    ClientSettingDataEntries const again = ParseClientSettingsText(text);
    fuzz::Check(SameEntries(entries.globalSettings, again.globalSettings) &&
                    SameEntries(entries.clientSettings, again.clientSettings),
                "a second read differs");
  } catch (InvalidJSON const&) {
  } catch (NoJSONValue const&) {
  }
  return 0;
}
