/*
 * Turns the site's metadata file into the one process-wide computer record, and parses it again
 * only when its SHA-256 digest differs from the one last taken up. Update drives this: stat,
 * bounded read, digest comparison, then Parse, which builds a fresh record from nested user and
 * group objects through the JSON helpers. The record and the digest are separate statics that
 * Update and ResetForTesting change without a lock, so calls must stay on one thread.
 */
#include "Client/Sites/Metadata/ComputerMetadata.h"

#include <sys/stat.h>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Files/FileStrings.h"
#include "Files/ReservedNames.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONValue.h"

namespace {

// Allocated once and never deleted, so no destructor runs on it at process exit.
OpenSSLHashValue& TakenUpDigest() {
  static OpenSSLHashValue* const digest = new OpenSSLHashValue();
  return *digest;
}

using Node = SharingPtr<JSONValue>;

std::string Text(Node const& node, char const* key) {
  CopiedUString<UTF8> value;
  JSONMember(node, UTF8Ref(key), value, true);
  return std::string(AsStringView(value.Ref()));
}

// The member, present and of the kind T, or the reader's errors naming the key.
template <typename T>
Node Member(Node const& node, char const* key, char const* kind) {
  Node const value = JSONNodeAs<JSONObject>(node).Find(UTF8Ref(key));
  if (!value) throw NoSuchJSONValue(UTF8Ref(key));
  // Callers rely on this check: ReadGroups casts the returned node to JSONArray with static_cast.
  if (dynamic_cast<T const*>(value.get()) == nullptr) throw JSONValueFieldTypeMismatch(UTF8Ref(kind), UTF8Ref(key));
  return value;
}

ZelnorADGroup ReadGroup(Node const& node) {
  ZelnorADGroup group;
  group.directoryType = ComputerMetadata::DirectoryTypeFromText(Text(node, "directoryType"));
  group.displayName = Text(node, "displayName");
  group.distinguishedName = Text(node, "distinguishedName");
  group.commonName = Text(node, "commonName");
  group.id = Text(node, "id");
  group.samAccountName = Text(node, "samAccountName");
  return group;
}

std::vector<ZelnorADGroup> ReadGroups(Node const& node) {
  Node const array = Member<JSONArray>(node, "memberOf", "array");
  std::vector<ZelnorADGroup> groups;
  for (Node const& element : static_cast<JSONArray const&>(*array).Elements()) {
    // Elements are checked one by one because Member vouches only for the array itself. A single
    // entry that is not an object fails the whole document, while an empty array simply gives no
    // groups.
    if (dynamic_cast<JSONObject const*>(element.get()) == nullptr)
      throw JSONValueFieldTypeMismatch(UTF8Ref("object"), UTF8Ref("memberOf"));
    groups.push_back(ReadGroup(element));
  }
  return groups;
}

ZelnorADUser ReadUser(Node const& node) {
  ZelnorADUser user;
  user.directoryType = ComputerMetadata::DirectoryTypeFromText(Text(node, "directoryType"));
  user.displayName = Text(node, "displayName");
  user.distinguishedName = Text(node, "distinguishedName");
  user.commonName = Text(node, "commonName");
  user.id = Text(node, "id");
  user.samAccountName = Text(node, "samAccountName");
  user.userPrincipalName = Text(node, "userPrincipalName");
  user.groups = ReadGroups(node);
  user.department = Text(node, "department");
  user.officeLocation = Text(node, "officeLocation");
  user.city = Text(node, "city");
  user.state = Text(node, "state");
  user.country = Text(node, "country");
  return user;
}

}  // namespace

ZelnorADComputer& ComputerMetadata::The() {
  static ZelnorADComputer* const record = new ZelnorADComputer();
  return *record;
}

std::uint32_t ComputerMetadata::DirectoryTypeFromText(std::string const& text) {
  if (text == "ActiveDirectory") return static_cast<std::uint32_t>(DirectoryType::ActiveDirectory);
  if (text == "EntraID") return static_cast<std::uint32_t>(DirectoryType::EntraID);
  if (text == "Manual") return static_cast<std::uint32_t>(DirectoryType::Manual);
  return static_cast<std::uint32_t>(DirectoryType::None);
}

ZelnorADComputer ComputerMetadata::Parse(std::string const& text) {
  Node const root = ParseJSONToTree(UTF8Ref(text));
  ZelnorADComputer computer;
  computer.directoryType = DirectoryTypeFromText(Text(root, "directoryType"));
  computer.displayName = Text(root, "displayName");
  computer.distinguishedName = Text(root, "distinguishedName");
  computer.commonName = Text(root, "commonName");
  computer.id = Text(root, "id");
  computer.samAccountName = Text(root, "samAccountName");
  // The manager is required: a document without a managedBy object throws here, as does one whose
  // manager lacks the memberOf array.
  computer.managedBy = ReadUser(Member<JSONObject>(root, "managedBy", "object"));
  computer.groups = ReadGroups(root);
  return computer;
}

bool ComputerMetadata::Update(FileLocation const& siteFolder) {
  FileLocation const file = siteFolder.Child(FileName(cRESERVED_FILENAME_SITE_METADATA));
  struct stat info {};
  // The temporary string lives until the call returns, so c_str() stays valid for it. Any stat
  // failure is handled as a missing file.
  if (::stat(std::string(AsStringView(file.Path())).c_str(), &info) != 0) {
    The() = ZelnorADComputer();
    return false;
  }
  // One read serves both the digest and the parse, so what is parsed is what was compared.
  std::string const content = ReadFileIntoRawString(file, kMaximumFileSize);
  OpenSSLHashValue const digest = HashData(ConstData(content), Sha256());
  if (digest == TakenUpDigest()) return false;
  // Stored before parsing, so content that makes Parse throw compares as already seen next time.
  // Parse returns a new record that is assigned only after it succeeds, so a throw leaves the old
  // record whole.
  TakenUpDigest() = digest;
  The() = Parse(content);
  return true;
}

// Both are reset together: with the old digest kept, Update would take the same content as
// unchanged and leave the record empty.
void ComputerMetadata::ResetForTesting() {
  The() = ZelnorADComputer();
  TakenUpDigest() = OpenSSLHashValue();
}
