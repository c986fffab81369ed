#include "Platform/Sessions/DirectoryServices.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Files/FileErrors.h"
#include "Files/SystemRoot.h"
#include "Network/URL/URLEncoding.h"
#include "Platform/CFValues.h"
#include "Platform/Sessions/BoundedFile.h"
#include "Platform/Sessions/PlatformLock.h"
#include "Strings/ByteStrings.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

// A password database of half a million users is under 64 MiB; a larger file is not one, and
// reading it whole on every look-up would cost the agent more than it can afford.
constexpr std::size_t kDatabaseLimit = 64 * 1024 * 1024;

// The directory session: where the local node's databases are.
class LocalODSession : public ODSessionObject {
 public:
  LocalODSession()
      : m_passwords(SystemRoot::ResolveMachine("/etc/passwd")), m_groups(SystemRoot::ResolveMachine("/etc/group")) {}
  std::string const& Passwords() const { return m_passwords; }
  std::string const& Groups() const { return m_groups; }

 private:
  std::string const m_passwords;
  std::string const m_groups;
};

AutoODSession gSession;  // released at process exit

AutoCFError MakeError(std::string const& description) {
  AutoCFString text = MakeCFString(description, kCFStringEncodingUTF8);
  return AutoCFError(new CFErrorObject(text.release()));
}

[[noreturn]] void Fail(std::string const& description) {
  throw ADGetRecordListFailed(MakeError(description));
}

// The process-wide session, made when missing, retained for the caller.
AutoODSession Session() {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  if (gSession.get() == nullptr) gSession = AutoODSession(new LocalODSession());
  return Duplicate(gSession.get());
}

LocalODSession const& Local(AutoODSession const& session) {
  return *static_cast<LocalODSession const*>(session.get());
}

std::vector<std::string_view> NodeNames() { return {kODLocalNodeName}; }

// The node a look-up names; the local node is the only one there is.
void OpenNode(ODNodeType nodeType, std::string_view const* nodeName) {
  if (nodeName != nullptr) {
    if (!CheckODNode(*nodeName)) Fail("there is no directory node \"" + std::string(*nodeName) + "\"");
    if (*nodeName != kODLocalNodeName)
      Fail("the directory node \"" + std::string(*nodeName) + "\" cannot be opened");
    return;
  }
  if (nodeType != kODNodeTypeLocalNodes && nodeType != kODNodeTypeAuthentication)
    Fail("this system has no directory nodes of that type, only the local node");
}

std::string ReadDatabase(std::string const& path) {
  std::string content;
  int const error = ReadBoundedFile(AT_FDCWD, path.c_str(), kDatabaseLimit, BeyondLimit::Refuse, content);
  if (error == EFBIG) Fail("\"" + path + "\" is too large to be a user or group database");
  if (error == EINVAL) Fail("\"" + path + "\" is not a file");
  if (error != 0)
    Fail("cannot read \"" + path + "\": " + MakeString(ConstData(ErrorNumberText(error).Ref())));
  return content;
}

// The lines whose first field is one of the names: a look-up by name need not parse every
// record of a large database.
std::string LinesNamed(std::string const& text, std::vector<std::string> const& names) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view const line(text.data() + at, end - at);
    std::string_view const first = line.substr(0, line.find(':'));
    if (first.size() < line.size() && std::find(names.begin(), names.end(), first) != names.end()) {
      kept.append(line);
      kept.push_back('\n');
    }
    at = end + 1;
  }
  return kept;
}

// The records of the type; only those of the names when `names` is given.
std::vector<LocalODRecord::Attributes> RecordsOfType(AutoODSession const& session, std::string_view recordType,
                                                     std::vector<std::string> const* names) {
  auto const text = [&](std::string const& path) {
    std::string content = ReadDatabase(path);
    return names ? LinesNamed(content, *names) : content;
  };
  if (recordType == kODRecordTypeUsers) return ReadPasswordDatabase(ConstData(text(Local(session).Passwords())));
  if (recordType == kODRecordTypeGroups) return ReadGroupDatabase(ConstData(text(Local(session).Groups())));
  return {};  // the local databases hold no computers or other records
}

LocalODRecord::Value MakeValue(ConstData bytes) {
  return LocalODRecord::Value{IsUTF8(UStringRef<Binary8Bit>(bytes.begin(), bytes.end())), MakeString(bytes)};
}

void Add(LocalODRecord::Attributes& record, std::string_view attribute, ConstData bytes) {
  if (!bytes.empty()) record[std::string(attribute)].push_back(MakeValue(bytes));
}

// The fields of a database line, or nothing for a line that is not a record.
std::vector<ConstData> Fields(ConstData line, std::size_t count) {
  if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') return {};
  std::vector<ConstData> fields = line.Split(":"_cd, false, true);
  if (fields.size() < count || fields[0].empty()) return {};
  return fields;
}

// One record per line that is one: its name from the first field, the rest as `fill` reads it.
template <typename Fill>
std::vector<LocalODRecord::Attributes> ReadDatabaseLines(ConstData text, std::size_t fieldCount, Fill fill) {
  std::vector<LocalODRecord::Attributes> records;
  for (ConstData const line : text.Split("\n"_cd)) {
    std::vector<ConstData> const fields = Fields(line, fieldCount);
    if (fields.empty()) continue;
    LocalODRecord::Attributes record;
    Add(record, kODAttributeTypeRecordName, fields[0]);
    fill(fields, record);
    records.push_back(std::move(record));
  }
  return records;
}

bool Matches(LocalODRecord::Attributes const& record, std::string_view attribute, ODMatchType matchType,
             std::vector<std::string> const& queryValues) {
  if (matchType == kODMatchAny) return true;
  auto const found = record.find(attribute);
  if (found == record.end()) return false;
  for (LocalODRecord::Value const& value : found->second) {
    for (std::string const& query : queryValues) {
      std::string_view const v = value.bytes;
      bool const hit = (matchType == kODMatchEqualTo && v == query) ||
                       (matchType == kODMatchBeginsWith && v.starts_with(query)) ||
                       (matchType == kODMatchContains && v.find(query) != std::string_view::npos) ||
                       (matchType == kODMatchEndsWith && v.ends_with(query));
      if (hit) return true;
    }
  }
  return false;
}

LocalODRecord::Attributes Returned(LocalODRecord::Attributes record,
                                   std::vector<std::string> const& attributes) {
  if (std::find(attributes.begin(), attributes.end(), kODAttributeTypeAllAttributes) != attributes.end())
    return record;
  LocalODRecord::Attributes kept;
  for (auto& [name, values] : record) {
    if (name == kODAttributeTypeRecordName ||
        std::find(attributes.begin(), attributes.end(), name) != attributes.end())
      kept.emplace(name, std::move(values));
  }
  return kept;
}

LocalODRecord const* AsRecord(AutoODRecord& record) {
  return static_cast<LocalODRecord const*>(record.get());
}

CopiedUString<UTF8> Text(std::string_view text) { return CopiedUString<UTF8>(UTF8Ref(text)); }

void AddObjectAttributes(ODObjectMap& map, AutoODRecord& record) {
  for (std::string_view const attribute :
       {kODAttributeTypeRecordName, kODAttributeTypeUniqueID, kODAttributeTypeNFSHomeDirectory,
        kODAttributeTypePrimaryGroupID, kODAttributeTypeFullName, kODAttributeTypeComment,
        kODAttributeTypeSMBSID})
    GetAttributeForMap(map, record, attribute);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ADGetRecordListFailed::ADGetRecordListFailed(AutoCFError error) : m_error(error.release()) {}

ADGetRecordListFailed::ADGetRecordListFailed(ADGetRecordListFailed const& other)
    : DebuggableException(other), m_error(other.m_error), m_text(other.m_text) {
  CFRetain(m_error);
}

ADGetRecordListFailed& ADGetRecordListFailed::operator=(ADGetRecordListFailed const& other) {
  if (this != &other) {
    CFRetain(other.m_error);
    CFRelease(m_error);
    m_error = other.m_error;
    m_text = other.m_text;
  }
  return *this;
}

ADGetRecordListFailed::~ADGetRecordListFailed() { CFRelease(m_error); }

char const* ADGetRecordListFailed::what() const noexcept {
  try {
    if (!m_text) {
      std::string description = "no description";
      if (m_error != nullptr && m_error->Description() != nullptr)
        description = m_error->Description()->Text();
      auto const text = std::make_shared<std::string>(std::string(TypeName()) +
                                                      " directory call failed with error: " + description);
      const_cast<ADGetRecordListFailed*>(this)->m_text = text;
    }
    return m_text->c_str();
  } catch (...) {
    return TypeName();
  }
}

UStringRef<UTF8> ADGetRecordListFailed::uwhat() const { return UTF8Ref(what()); }

std::vector<LocalODRecord::Value> const& LocalODRecord::ValuesOf(std::string_view attribute) const {
  static std::vector<Value> const none;
  auto const found = m_attributes.find(attribute);
  return found == m_attributes.end() ? none : found->second;
}

std::vector<LocalODRecord::Attributes> ReadPasswordDatabase(ConstData text) {
  // name:password:uid:gid:comment:home:shell
  return ReadDatabaseLines(text, 7,
                           [](std::vector<ConstData> const& fields, LocalODRecord::Attributes& record) {
                             Add(record, kODAttributeTypeUniqueID, fields[2]);
                             Add(record, kODAttributeTypePrimaryGroupID, fields[3]);
                             std::uint64_t const comma = fields[4].PositionOf(',');
                             Add(record, kODAttributeTypeFullName, fields[4].First(comma));
                             if (comma < fields[4].size()) {
                               ConstData const rest = fields[4].From(comma + 1);
                               // "Full Name,,," leaves nothing worth a comment.
                               if (rest.AsStringView().find_first_not_of(',') != std::string_view::npos)
                                 Add(record, kODAttributeTypeComment, rest);
                             }
                             Add(record, kODAttributeTypeNFSHomeDirectory, fields[5]);
                             Add(record, kODAttributeTypeUserShell, fields[6]);
                           });
}

std::vector<LocalODRecord::Attributes> ReadGroupDatabase(ConstData text) {
  // name:password:gid:member,member,...
  return ReadDatabaseLines(text, 4,
                           [](std::vector<ConstData> const& fields, LocalODRecord::Attributes& record) {
                             Add(record, kODAttributeTypePrimaryGroupID, fields[2]);
                             for (ConstData const member : fields[3].Split(","_cd))
                               Add(record, kODAttributeTypeGroupMembership, member);
                           });
}

bool CheckODNode(std::string_view prefix) {
  try {
    AutoODSession const session = Session();
    // The node names are asked for anew on every call, as a node may come and go.
    for (std::string_view const name : NodeNames())
      if (name.starts_with(prefix)) return true;
  } catch (std::exception const&) {
  }
  return false;
}

AutoCFArray GetODResults(ODNodeType nodeType, std::string_view const* nodeName, std::string_view recordType,
                         std::string_view attribute, ODMatchType matchType,
                         std::vector<std::string> const& queryValues,
                         std::vector<std::string> const& attributesToReturn) {
  AutoODSession const session = Session();
  OpenNode(nodeType, nodeName);
  std::vector<CFTypeRef> found;
  try {
    bool const byName = matchType == kODMatchEqualTo && attribute == kODAttributeTypeRecordName;
    for (LocalODRecord::Attributes& record : RecordsOfType(session, recordType, byName ? &queryValues : nullptr)) {
      if (!Matches(record, attribute, matchType, queryValues)) continue;
      found.push_back(
          new LocalODRecord(std::string(recordType), Returned(std::move(record), attributesToReturn)));
    }
    return AutoCFArray(new CFArrayObject(found));
  } catch (...) {
    for (CFTypeRef record : found) CFRelease(record);
    throw;
  }
}

AutoODRecord GetODNodeRecord(ODNodeType nodeType, std::string_view const* nodeName,
                             std::string_view recordType, UStringRef<UTF8> const& recordName) {
  AutoCFArray const results =
      GetODResults(nodeType, nodeName, recordType, kODAttributeTypeRecordName, kODMatchEqualTo,
                   {MakeString(ConstData(recordName))}, {std::string(kODAttributeTypeAllAttributes)});
  if (results->Elements().empty()) return AutoODRecord();
  return Duplicate(CFCast<ODRecordRef>(results->Elements().front()));
}

std::vector<CopiedUString<UTF8>> GetAttributesFromODRecord(AutoODRecord& record, std::string_view attribute) {
  std::vector<CopiedUString<UTF8>> texts;
  if (record.get() == nullptr) return texts;
  for (LocalODRecord::Value const& value : AsRecord(record)->ValuesOf(attribute))
    if (value.isText) texts.push_back(Text(value.bytes));
  return texts;
}

std::vector<CopiedUString<UTF8>> GetSIDAttributesFromODRecord(AutoODRecord& record,
                                                              std::string_view attribute) {
  std::vector<CopiedUString<UTF8>> texts;
  if (record.get() == nullptr) return texts;
  for (LocalODRecord::Value const& value : AsRecord(record)->ValuesOf(attribute)) {
    if (value.isText) continue;
    auto const* bytes = reinterpret_cast<unsigned char const*>(value.bytes.data());
    texts.emplace_back(
        PercentEncodeUTF8(UStringRef<UTF8>(bytes, bytes + value.bytes.size()), URLEncoder::Unreserved()));
  }
  return texts;
}

void GetAttributeForMap(ODObjectMap& map, AutoODRecord& record, std::string_view attribute) {
  std::vector<CopiedUString<UTF8>> values = GetAttributesFromODRecord(record, attribute);
  if (!values.empty()) map.emplace(Text(attribute), std::move(values));
}

void ODUpdateMap(ODObjectMap& map, UStringRef<UTF8> const& userName, std::string_view attribute) {
  AutoODRecord record = GetODNodeRecord(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, userName);
  if (record.get() != nullptr) GetAttributeForMap(map, record, attribute);
}

ODObjectMap GetODObjectOfType(ODNodeType nodeType, std::string_view const* nodeName,
                              std::string_view recordType, UStringRef<UTF8> const& recordName) {
  ODObjectMap map;
  AutoODRecord record = GetODNodeRecord(nodeType, nodeName, recordType, recordName);
  if (record.get() != nullptr) AddObjectAttributes(map, record);
  return map;
}

ODObjectList GetODObjectListOfType(ODNodeType nodeType, std::string_view const* nodeName,
                                   std::string_view recordType, std::string_view attribute) {
  // One reading of the database serves every record: the object of a name is that of the first
  // record with the name, as a look-up by name would find it.
  AutoCFArray const all = GetODResults(nodeType, nodeName, recordType, attribute, kODMatchAny,
                                       {std::string(kODAttributeTypeAllAttributes)},
                                       {std::string(kODAttributeTypeAllAttributes)});
  std::map<std::string, ODRecordRef, std::less<>> firstOfName;
  for (CFTypeRef element : all->Elements()) {
    auto const* record = static_cast<LocalODRecord const*>(CFCast<ODRecordRef>(element));
    std::vector<LocalODRecord::Value> const& names = record->ValuesOf(kODAttributeTypeRecordName);
    if (!names.empty()) firstOfName.emplace(names.front().bytes, record);
  }
  ODObjectList list;
  for (CFTypeRef element : all->Elements()) {
    auto const* record = static_cast<LocalODRecord const*>(CFCast<ODRecordRef>(element));
    std::vector<LocalODRecord::Value> const& values = record->ValuesOf(attribute);
    if (values.empty() || !values.front().isText || values.front().bytes.empty()) continue;
    auto const named = firstOfName.find(values.front().bytes);
    ODObjectMap map;
    if (named != firstOfName.end()) {
      AutoODRecord owner = Duplicate(named->second);
      AddObjectAttributes(map, owner);
    }
    list.push_back(std::move(map));
  }
  return list;
}

bool GetODRecordSingleValue(ODObjectMap const& map, std::string_view attribute, UStringRef<UTF8>& value) {
  auto const found = map.find(Text(attribute));
  if (found == map.end() || found->second.empty()) {
    value = UStringRef<UTF8>();
    return false;
  }
  value = found->second.front().Ref();
  return true;
}
