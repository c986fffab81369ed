/*
 * Turns a settings file into two lists of key and value entries. ParseJSONFile reads the file
 * within the size bound, has the text parsed to a tree and fills the lists through the
 * JSONSerialize overloads, which despite their name read from the tree. Failures to read or parse
 * the file pass to the caller, whereas type faults inside a list only cut that list short.
 */
#include "Client/Daemon/CommandLine/SettingsFile/ClientSettingsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONValue.h"
#include "Processes/FileDescriptor.h"

namespace {

// The optional text of an entry's "value".
void ReadOptionalText(SharingPtr<JSONValue> const& node, NullOr<CopiedUString<UTF8>>& value) {
  if (!node || node->IsNull()) {
    value = NullOr<CopiedUString<UTF8>>();
    return;
  }
  // Made present before the conversion, so that a value which cannot be converted stays present
  // and empty instead of looking like null.
  value = NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>());
  CopiedUString<UTF8> text;
  JSONSerialize(node, text);
  *value = text;
}

std::string ReadBoundedFile(FileLocation const& location) {
  std::string const path(AsStringView(location.Path()));
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the file
  // type can be checked.
  FileDescriptor const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) throw FileIOError(location, errno);
  struct stat info {};
  // Asks the open descriptor, not the path, so the file measured is the one that is read.
  if (::fstat(fd.Get(), &info) != 0) throw FileIOError(location, errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxClientSettingsFileBytes)
    throw ClientSettingsFileRefused();
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t const got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileIOError(location, errno);
    }
    if (got == 0) break;
    // The file may have grown since it was measured.
    if (text.size() + static_cast<std::size_t>(got) > kMaxClientSettingsFileBytes) throw ClientSettingsFileRefused();
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

void JSONSerialize(SharingPtr<JSONValue> const& node, ClientSettingDataEntry& entry) {
  // Outside the try block on purpose: a bad key must reach the list reader and end its list.
  JSONSerializeInternal(node, UTF8Ref("key"), entry.key, true);
  try {
    JSONObject const& object = JSONNodeAs<JSONObject>(node);
    SharingPtr<JSONValue> const value = object.Find(UTF8Ref("value"));
    if (value) ReadOptionalText(value, entry.value);
  } catch (DebuggableException const&) {
    // A value of another kind stays as far as it was read: present and empty.
  }
}

void JSONSerialize(SharingPtr<JSONValue> const& node, ClientSettingDataEntries& entries) {
  try {
    JSONSerializeInternal(node, UTF8Ref("global_settings"), entries.globalSettings, true);
  } catch (DebuggableException const&) {
    // The entries read before the fault are kept.
  }
  // A separate try block, so that a fault in the global list does not cost the client list.
  try {
    JSONSerializeInternal(node, UTF8Ref("client_settings"), entries.clientSettings, true);
  } catch (DebuggableException const&) {
  }
}

ClientSettingDataEntries ParseClientSettingsText(std::string const& text) {
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
  ClientSettingDataEntries entries;
  JSONSerialize(root, entries);
  return entries;
}

void ParseJSONFile(FileLocation const& location, ClientSettingDataEntries& entries) {
  // The assignment happens only after reading and parsing have succeeded; on an exception the
  // caller's entries are unchanged.
  entries = ParseClientSettingsText(ReadBoundedFile(location));
}
