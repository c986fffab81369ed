#include "Client/Actions/Records/PendingRestarts.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Records/BootMark.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/MutexGuarded.h"
#include "Files/FileLocation.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Formats/XML/XMLTreeParser.h"
#include "Formats/XML/XMLWriter.h"
#include "Strings/StringOperations.h"
#include "Strings/TextReceivers.h"

namespace {

constexpr char kListFileName[] = "__PendingRestartList";
constexpr char kRootName[] = "PendingRestartList";
constexpr char kNameElement[] = "Name";
// Far beyond any list of restart names; a file this long is not one the agent wrote.
constexpr std::uint64_t kLargestListFile = std::uint64_t(16) << 20;
// The list holds no secret; other programs may read which restarts wait.
constexpr std::uint32_t kListFileMode = 0644;

struct PendingRestartList {
  bool loaded = false;
  std::vector<CopiedUString<UTF8>> names;
  FileLocation file;
};

MutexGuarded<PendingRestartList>& TheList() {
  static MutexGuarded<PendingRestartList> list;
  return list;
}

bool Listed(PendingRestartList const& list, UStringRef<UTF8> const& name) {
  for (CopiedUString<UTF8> const& entry : list.names) {
    if (EqualIgnoringCase(entry.Ref(), name)) return true;
  }
  return false;
}

std::vector<CopiedUString<UTF8>> ReadNames(FileLocation const& file) {
  std::vector<CopiedUString<UTF8>> names;
  std::string const text = ReadRegularFileIntoRawString(file, kLargestListFile);
  if (text.empty()) return names;
  // The root's own name is not checked; only its "Name" children count.
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(text));
  for (XMLElement const& child : root->Children()) {
    if (child.Name() == UTF8Ref(kNameElement)) names.emplace_back(child.GetValue());
  }
  return names;
}

void Load(PendingRestartList& list) {
  list.loaded = true;
  list.names.clear();
  try {
    list.file = FileLocation(StoragePath::GetGlobalLocation(), UTF8Ref(kListFileName));
    if (!MacintoshPlatform::IsAnyRestartPending()) {
      // The computer has rebooted since the names were recorded.
      ForceNonexistence(list.file);
      MacintoshPlatform::RemovePendingRestartRemnants();
      return;
    }
    list.names = ReadNames(list.file);
  } catch (...) {
    list.names.clear();
  }
}

MutexAccessor<PendingRestartList> LoadedList() {
  MutexAccessor<PendingRestartList> list = TheList().Acquire();
  if (!list->loaded) Load(*list);
  return list;
}

std::string ListDocument(std::vector<CopiedUString<UTF8>> const& names) {
  UStringBuilder<UTF8> text;
  XMLWriter writer(text, XMLWriter::XMLFormatStyle{0});
  writer.BeginDocument(XMLWriter::kWithEncoding).BeginElement(kRootName);
  for (CopiedUString<UTF8> const& name : names)
    writer.BeginElement(kNameElement).WriteString(name.Ref()).EndElement();
  writer.EndDocument(XMLWriter::kFinalLineFeed);
  return std::string(AsStringView(text.Ref()));
}

void WriteList(PendingRestartList const& list) {
  try {
    if (list.file.empty()) return;
    // A failure leaves the old file whole; the names stay in memory for this process.
    ReplaceFileContents(std::string(AsStringView(list.file.Path())), ListDocument(list.names), kListFileMode);
  } catch (...) {
  }
}

}  // namespace

bool IsAnyRestartPending() {
  LoadedList();
  return MacintoshPlatform::IsAnyRestartPending();
}

void SetGlobalRestartPending() {
  LoadedList();
  MacintoshPlatform::SetGlobalRestartPending();
}

bool GetGlobalRestartPending() { return MacintoshPlatform::GetGlobalRestartPending(); }

void SetRestartPending(UStringRef<UTF8> const& name) {
  MutexAccessor<PendingRestartList> list = LoadedList();
  bool const listed = Listed(*list, name);
  // A name kept from before the mark lost its force (the local zone changed) is asked for
  // again: the mark is set anew rather than the request dropped.
  if (listed && MacintoshPlatform::IsAnyRestartPending()) return;
  MacintoshPlatform::SetGlobalRestartPending();
  if (!listed) {
    list->names.emplace_back(name);
    WriteList(*list);
  }
  MacintoshPlatform::SetRestartPending(name);
}

bool IsRestartPending(UStringRef<UTF8> const& name) {
  MutexAccessor<PendingRestartList> list = LoadedList();
  return MacintoshPlatform::IsAnyRestartPending() && Listed(*list, name);
}

CopiedUString<UTF8> GetPendingRestartName(std::size_t index) {
  MutexAccessor<PendingRestartList> list = LoadedList();
  if (index >= list->names.size()) throw std::out_of_range("There is no pending restart at that index");
  return list->names[index];
}

void InitRestartPending() { LoadedList(); }

void ForgetPendingRestartList() {
  MutexAccessor<PendingRestartList> list = TheList().Acquire();
  *list = PendingRestartList();
}
