#pragma once
// Look-ups of users, groups and computers in the directory services, for the inspectors.
//
// On this platform the directory has one node, the local one ("/Local/Default"), over the
// password and group databases ("/etc/passwd" and "/etc/group" under the system root). No other
// node exists: a node name other than the local one fails like a node that is not there.
// Users carry the attributes RecordName, UniqueID, PrimaryGroupID, NFSHomeDirectory, UserShell,
// FullName (the comment field up to its first ",") and Comment (the rest of that field); groups
// carry RecordName, PrimaryGroupID and GroupMembership (one value per member). A value whose
// bytes are not UTF-8 is kept as data, as a directory keeps binary attributes.
//
// The process-wide directory session is made on first use and shared with the session list's
// lock; records and results are immutable once made, so they may be used on any thread.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Platform/CFOwners.h"
#include "Strings/StringOperations.h"

enum ODNodeType {
  kODNodeTypeLocalNodes,
  // The node searched to authenticate a user: here the local node too.
  kODNodeTypeAuthentication,
  kODNodeTypeContacts,
  kODNodeTypeNetwork,
};

enum ODMatchType {
  kODMatchAny,  // every record of the type
  kODMatchEqualTo,
  kODMatchBeginsWith,
  kODMatchContains,
  kODMatchEndsWith,
};

inline constexpr std::string_view kODLocalNodeName = "/Local/Default";

inline constexpr std::string_view kODRecordTypeUsers = "Users";
inline constexpr std::string_view kODRecordTypeGroups = "Groups";
inline constexpr std::string_view kODRecordTypeComputers = "Computers";

inline constexpr std::string_view kODAttributeTypeRecordName = "RecordName";
inline constexpr std::string_view kODAttributeTypeUniqueID = "UniqueID";
inline constexpr std::string_view kODAttributeTypePrimaryGroupID = "PrimaryGroupID";
inline constexpr std::string_view kODAttributeTypeNFSHomeDirectory = "NFSHomeDirectory";
inline constexpr std::string_view kODAttributeTypeUserShell = "UserShell";
inline constexpr std::string_view kODAttributeTypeFullName = "FullName";
inline constexpr std::string_view kODAttributeTypeComment = "Comment";
inline constexpr std::string_view kODAttributeTypeSMBSID = "SMBSID";
inline constexpr std::string_view kODAttributeTypeGroupMembership = "GroupMembership";
// As an attribute to return: every attribute.
inline constexpr std::string_view kODAttributeTypeAllAttributes = "AllAttributes";

// A directory call failed. Its text, made on first use, is the class name, " directory call
// failed with error: " and the error's description.
class ADGetRecordListFailed : public DebuggableException {
 public:
  // Takes the error over; it may be null.
  explicit ADGetRecordListFailed(AutoCFError error);
  ADGetRecordListFailed(ADGetRecordListFailed const& other);
  ADGetRecordListFailed& operator=(ADGetRecordListFailed const& other);
  ~ADGetRecordListFailed() override;

  CFErrorRef Error() const { return m_error; }
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;

 private:
  CFErrorRef m_error = nullptr;
  // Shared between copies and made once, so that reading the text of a caught copy is cheap.
  std::shared_ptr<std::string> m_text;
};

// One record of the directory.
class LocalODRecord : public ODRecordObject {
 public:
  struct Value {
    bool isText = true;  // false: bytes that are not UTF-8
    std::string bytes;
  };
  using Attributes = std::map<std::string, std::vector<Value>, std::less<>>;

  LocalODRecord(std::string recordType, Attributes attributes)
      : m_recordType(std::move(recordType)), m_attributes(std::move(attributes)) {}
  std::string const& RecordType() const { return m_recordType; }
  Attributes const& Values() const { return m_attributes; }
  // The values of the attribute; empty when the record has none.
  std::vector<Value> const& ValuesOf(std::string_view attribute) const;

 private:
  std::string const m_recordType;
  Attributes const m_attributes;
};

// The records of the password and group databases' texts; lines that are not records (comments,
// the compatibility entries that begin with "+" or "-", lines with too few fields) are skipped.
std::vector<LocalODRecord::Attributes> ReadPasswordDatabase(ConstData text);
std::vector<LocalODRecord::Attributes> ReadGroupDatabase(ConstData text);

using ODObjectMap = std::map<CopiedUString<UTF8>, std::vector<CopiedUString<UTF8>>>;
using ODObjectList = std::list<ODObjectMap>;

// Whether a node's name begins with the prefix; false when the directory cannot be reached.
bool CheckODNode(std::string_view prefix);
// The records of the type whose attribute matches one of the query values, each holding the
// attributes to return (all of them for kODAttributeTypeAllAttributes) and its RecordName, as an
// array of LocalODRecord. Throws ADGetRecordListFailed.
AutoCFArray GetODResults(ODNodeType nodeType, std::string_view const* nodeName, std::string_view recordType,
                         std::string_view attribute, ODMatchType matchType,
                         std::vector<std::string> const& queryValues,
                         std::vector<std::string> const& attributesToReturn);
// The record of that type and name, or an empty owner. Throws ADGetRecordListFailed.
AutoODRecord GetODNodeRecord(ODNodeType nodeType, std::string_view const* nodeName,
                             std::string_view recordType, UStringRef<UTF8> const& recordName);
// The attribute's text values; empty when the record is empty or has none.
std::vector<CopiedUString<UTF8>> GetAttributesFromODRecord(AutoODRecord& record, std::string_view attribute);
// The attribute's binary values, each percent-encoded with the unreserved bytes, so that an
// identifier stored as bytes becomes printable text.
std::vector<CopiedUString<UTF8>> GetSIDAttributesFromODRecord(AutoODRecord& record,
                                                              std::string_view attribute);
// Adds the attribute's text values under its name, unless it has none or the map has it already.
void GetAttributeForMap(ODObjectMap& map, AutoODRecord& record, std::string_view attribute);
// Adds one attribute of a local user.
void ODUpdateMap(ODObjectMap& map, UStringRef<UTF8> const& userName, std::string_view attribute);
// The record's name, id, home, primary group, full name, comment and security identifier;
// an empty map when there is no such record.
ODObjectMap GetODObjectOfType(ODNodeType nodeType, std::string_view const* nodeName,
                              std::string_view recordType, UStringRef<UTF8> const& recordName);
// GetODObjectOfType of every record of the type that has a non-empty first value of the
// attribute (its name).
ODObjectList GetODObjectListOfType(ODNodeType nodeType, std::string_view const* nodeName,
                                   std::string_view recordType, std::string_view attribute);
// The first value of the attribute when the map holds a non-empty list for it.
bool GetODRecordSingleValue(ODObjectMap const& map, std::string_view attribute, UStringRef<UTF8>& value);
