#include "Inspectors/Mac/Users/UserInspectors.h"

#include <array>
#include <optional>
#include <unordered_map>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Mac/Users/ActiveDirectoryUsers.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"
#include "Inspectors/Portable/Network/SecurityIdentifierInspectors.h"
#include "Platform/CFValues.h"
#include "Strings/ByteStrings.h"

char const* user::TypeName() { return "user"; }
char const* user_attribute::TypeName() { return "user attribute"; }

namespace {

// The attributes a user value carries; the shell stays out, as the directory's user object has
// none.
constexpr std::array<std::string_view, 7> kUserAttributes = {
    kODAttributeTypeRecordName, kODAttributeTypeUniqueID, kODAttributeTypeNFSHomeDirectory,
    kODAttributeTypePrimaryGroupID, kODAttributeTypeFullName, kODAttributeTypeComment,
    kODAttributeTypeSMBSID};

std::string Bytes(CopiedUString<UTF8> const& text) { return MakeString(ConstData(text.Ref())); }

// The text values of a user's attributes, as a look-up of the record by name gives them.
user::Attributes AttributesOf(LocalODRecord const& record) {
  user::Attributes attributes;
  for (std::string_view const attribute : kUserAttributes) {
    std::vector<std::string> texts;
    for (LocalODRecord::Value const& value : record.ValuesOf(attribute))
      if (value.isText) texts.push_back(value.bytes);
    if (!texts.empty()) attributes.emplace(std::string(attribute), std::move(texts));
  }
  return attributes;
}

// Every user whose record has a name, in the database's order, from one reading of it; of two
// records of one name both stand for the first, as a look-up by name would find it.
std::vector<std::shared_ptr<user::Attributes const>> AllUsers() {
  AutoCFArray const all =
      GetODResults(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, kODAttributeTypeRecordName, kODMatchAny, {},
                   {std::string(kODAttributeTypeAllAttributes)});
  std::vector<std::shared_ptr<user::Attributes const>> users;
  users.reserve(all->Elements().size());
  std::unordered_map<std::string_view, std::shared_ptr<user::Attributes const>> firstOfName;
  firstOfName.reserve(all->Elements().size());
  for (CFTypeRef const element : all->Elements()) {
    auto const& record = *static_cast<LocalODRecord const*>(CFCast<ODRecordRef>(element));
    std::vector<LocalODRecord::Value> const& names = record.ValuesOf(kODAttributeTypeRecordName);
    if (names.empty() || !names.front().isText || names.front().bytes.empty()) continue;
    auto [found, isNew] = firstOfName.try_emplace(names.front().bytes);
    if (isNew) found->second = std::make_shared<user::Attributes const>(AttributesOf(record));
    users.push_back(found->second);
  }
  return users;
}

std::int64_t Numeral(std::string const& text) { return ReadAsciiSignedDecimalNumeral64(ConstData(text)); }

}  // namespace

user::Attributes UserAttributesOf(ODObjectMap const& map) {
  user::Attributes attributes;
  for (auto const& [name, values] : map) {
    std::vector<std::string>& copies = attributes[Bytes(name)];
    for (CopiedUString<UTF8> const& value : values) copies.push_back(Bytes(value));
  }
  return attributes;
}

user::user(std::string_view name) : m_name(name) {
  std::string const copy(name);
  m_attributes = std::make_shared<Attributes const>(UserAttributesOf(
      GetODObjectOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, UTF8Ref(copy))));
  auto const names = m_attributes->find(kODAttributeTypeRecordName);
  if (names == m_attributes->end() || names->second.empty() || names->second.front() != m_name)
    throw NoSuchObject();
}

user::user(Attributes attributes) : user(std::make_shared<Attributes const>(std::move(attributes))) {}

user::user(std::shared_ptr<Attributes const> attributes) : m_attributes(std::move(attributes)) {
  auto const names = m_attributes->find(kODAttributeTypeRecordName);
  if (names != m_attributes->end() && !names->second.empty()) m_name = names->second.front();
}

std::string const& user::FirstValue(std::string_view attribute) const {
  auto const found = m_attributes->find(attribute);
  if (found == m_attributes->end() || found->second.empty()) throw NoSuchObject();
  return found->second.front();
}

std::int64_t user::ID() const { return Numeral(FirstValue(kODAttributeTypeUniqueID)); }
std::int64_t user::PrimaryGroupID() const { return Numeral(FirstValue(kODAttributeTypePrimaryGroupID)); }

user_iterator::user_iterator() : m_users(AllUsers()) {}

user user_iterator::First() {
  m_position = 0;
  return Next();
}

user user_iterator::Next() {
  if (m_position >= m_users.size()) throw NoSuchObject();
  return user(m_users[m_position++]);
}

namespace {

inspector_string UserTextOf(std::string const& text) { return inspector_string(UTF8Ref(text)); }

// The engine makes the iterator state before the first step; the directory is read at that step.
class UserIteration {
 public:
  user First() {
    m_users.emplace();
    return m_users->First();
  }
  user Next() { return m_users->Next(); }

 private:
  std::optional<user_iterator> m_users;
};

class AttributeIteration {
 public:
  user_attribute FirstWithInput(Of, user const& owner) {
    m_attributes = owner.Values();
    m_position = m_attributes.begin();
    return NextWithInput(Of(), owner);
  }
  user_attribute NextWithInput(Of, user const&) {
    if (m_position == m_attributes.end()) throw NoSuchObject();
    auto const& [name, values] = *m_position++;
    return user_attribute(name, values.empty() ? std::string() : values.front());
  }

 private:
  user::Attributes m_attributes;
  user::Attributes::const_iterator m_position;
};

user named_user(inspector_string const& name) { return user(name.Bytes().AsStringView()); }

inspector_string user_name(user const& value) { return UserTextOf(value.Name()); }

active_directory_local_user named_ad_user(user const& value) { return ActiveDirectoryUserOf(value); }

folder user_home_dir_folder(user const& value) {
  return MacintoshPlatform::posix_folder_of_world(UTF8Ref(value.HomeDirPath()));
}

inspector_string user_home_dir(user const& value) { return UserTextOf(value.HomeDirPath()); }
integer user_id(user const& value) { return integer(value.ID()); }
integer user_primary_group_id(user const& value) { return integer(value.PrimaryGroupID()); }
inspector_string user_full_name(user const& value) { return UserTextOf(value.FirstValue(kODAttributeTypeFullName)); }
inspector_string user_comment(user const& value) { return UserTextOf(value.FirstValue(kODAttributeTypeComment)); }

security_identifier user_to_sid(user const& value) {
  std::string const& text = value.FirstValue(kODAttributeTypeSMBSID);
  if (text.empty()) throw NoSuchObject();
  security_identifier sid{UTF8Ref(text)};
  if (sid.Record().empty()) throw NoSuchObject();
  return sid;
}

user sid_to_user(security_identifier const& sid) {
  inspector_string const text = SecurityIdentifierAsString(sid);
  std::string_view const wanted = text.Bytes().AsStringView();
  for (std::shared_ptr<user::Attributes const>& attributes : AllUsers()) {
    auto const found = attributes->find(kODAttributeTypeSMBSID);
    if (found == attributes->end() || found->second.empty()) continue;
    if (found->second.front() == wanted) return user(std::move(attributes));
  }
  throw NoSuchObject();
}

user_attribute named_attribute(inspector_string const& name, Of, user const& value) {
  std::string_view const wanted = name.Bytes().AsStringView();
  for (std::string_view const attribute : kUserAttributes)
    if (attribute == wanted) return user_attribute(std::string(attribute), value.FirstValue(attribute));
  throw NoSuchObject();
}

inspector_string key_of_attribute(user_attribute const& value) { return UserTextOf(value.Key()); }
inspector_string value_of_attribute(user_attribute const& value) { return UserTextOf(value.Value()); }
inspector_string attribute_as_string(user_attribute const& value) {
  return UserTextOf(value.Key() + ": " + value.Value());
}

Type<user, NotFingerprintable> const userType;
Type<user_attribute, NotFingerprintable> const userAttributeType;
IteratedPropertyOfWorld<UserIteration, user> const users("user", "users", &UserIteration::First,
                                                         &UserIteration::Next, nullptr);
IteratedPropertyOfWorld<UserIteration, user> const localUsers("local user", "local users", &UserIteration::First,
                                                              &UserIteration::Next, nullptr);
NamedGlobalProperty<user> const userByName("user", "users", named_user, nullptr);
NamedGlobalProperty<user> const localUserByName("local user", "local users", named_user, nullptr);
Property<user, inspector_string> const userName("name", "names", user_name, nullptr);
Property<user, active_directory_local_user> const adUser("active directory user", "active directory users",
                                                         named_ad_user, nullptr);
Property<user, folder> const homeFolder("home directory folder", "home directory folders", user_home_dir_folder,
                                        nullptr);
Property<user, inspector_string> const homeDirectory("home directory", "home directories", user_home_dir, nullptr);
Property<user, integer> const userId("id", "ids", user_id, nullptr);
Property<user, integer> const userUserId("user id", "user ids", user_id, nullptr);
Property<user, integer> const primaryGroupId("primary group id", "primary group ids", user_primary_group_id,
                                             nullptr);
Property<user, inspector_string> const fullName("full name", "full names", user_full_name, nullptr);
Property<user, inspector_string> const comment("comment", "comments", user_comment, nullptr);
Property<user, security_identifier> const userSid("sid", "sids", user_to_sid, nullptr);
Property<security_identifier, user> const sidUser("user", "users", sid_to_user, nullptr);
IteratedPropertyOfObject<AttributeIteration, user_attribute, user> const attributes(
    "attribute", "attributes", &AttributeIteration::FirstWithInput, &AttributeIteration::NextWithInput, nullptr);
PropertyByIndexOfObject<user_attribute, inspector_string, user> const attributeByName("attribute", "attributes",
                                                                                      named_attribute, nullptr);
Property<user_attribute, inspector_string> const attributeKey("key", "keys", key_of_attribute, nullptr);
Property<user_attribute, inspector_string> const attributeValue("value", "values", value_of_attribute, nullptr);
Cast<user_attribute, inspector_string> const attributeAsString("string", attribute_as_string,
                                                               DependsOnlyOnParameters);

}  // namespace
