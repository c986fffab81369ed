// The agent's preferences file as outside input: whatever it holds, the settings store reads
// it or starts empty (keeping the unreadable value aside), and what it then writes reads back
// as the same settings. The bounded numeric read of every client setting stays within its
// bounds.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "fuzz/FuzzInput.h"

namespace {

using MacintoshPlatform::CFPreferenceSettingStore;

// One system root for the whole run, removed at exit.
class Root {
 public:
  Root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "SettingsFileFuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::Fail("no temporary folder");
    m_path = pattern;
    SystemRoot::Reset(m_path);
    std::filesystem::create_directories(m_path + "/Library/Preferences");
  }
  ~Root() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string File() const { return m_path + "/Library/Preferences/com.example.fuzz.plist"; }

 private:
  std::string m_path;
};

std::unique_ptr<CFPreferenceSettingStore> Open() {
  return std::make_unique<CFPreferenceSettingStore>(MakeCFString(UTF8Ref("Settings")).get(),
                                                    MakeCFString(UTF8Ref("com.example.fuzz")).get(),
                                                    PreferencesAnyUser(), PreferencesAnyHost(), true);
}

bool Same(CFPreferenceSettingStore::Sections const& a, CFPreferenceSettingStore::Sections const& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first || left->second.size() != right->second.size()) return false;
    for (auto l = left->second.begin(), r = right->second.begin(); l != left->second.end(); ++l, ++r) {
      if (l->first != r->first || l->second.value != r->second.value ||
          l->second.deleted != r->second.deleted ||
          l->second.date.Microseconds() != r->second.date.Microseconds())
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static Root const root;
  {
    std::ofstream out(root.File(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(data), std::streamsize(size));
  }
  ::chmod(root.File().c_str(), 0600);
  CFPreferenceSettingStore::Sections first;
  {
    auto store = Open();
    first = store->AllSections();
    MacintoshPlatform::ZLNSubsectionSettings client(*store, UTF8Ref("Client"));
    auto const found = first.find("Client");
    if (found != first.end()) {
      for (auto const& [name, setting] : found->second) {
        std::uint32_t value = 0;
        MacintoshPlatform::GetSettingValueNumeric(name, value, 1, 500, 10, client);
        fuzz::Check(value >= 1 && value <= 500, "a bounded read left its bounds");
      }
    }
    first = store->AllSections();
    // The destructor writes the whole store; a text that is no UTF-8 cannot be written.
    if (!store->Flush() && store->Changed()) return 0;
  }
  auto const again = Open();
  fuzz::Check(Same(first, again->AllSections()), "the settings read back differently after a write");
  return 0;
}
