#pragma once
// "user" and "user attribute": the accounts of the local directory node (the password and group
// databases under the system root), never the accounts a network directory adds, and "logged on
// user": one login of the session list. The application inspectors walk the same users to reach
// their home folders.
//
// Names are compared byte for byte: a name that differs from a record's only in letter case
// names no user, even when the directory's look-up hands that record back.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/StringFamily/UStringRef.h"
#include "Platform/Sessions/DirectoryServices.h"
#include "Platform/Sessions/SessionInfo.h"

class user {
 public:
  // Attribute name -> its values, in ascending order of the names.
  using Attributes = std::map<std::string, std::vector<std::string>, std::less<>>;

  // The local user of that name. NoSuchObject when there is none or the record's name is not
  // exactly the one asked for; ADGetRecordListFailed when the directory cannot be read.
  explicit user(std::string_view name);
  // A user with those attributes; its name is the first RecordName value, or empty.
  explicit user(Attributes attributes);
  explicit user(std::shared_ptr<Attributes const> attributes);

  std::string const& Name() const { return m_name; }
  Attributes const& Values() const { return *m_attributes; }

  // The first value of the attribute; NoSuchObject when the user has none.
  std::string const& FirstValue(std::string_view attribute) const;
  // The first home directory value, unchanged.
  std::string const& HomeDirPath() const { return FirstValue(kODAttributeTypeNFSHomeDirectory); }
  // NotANumeral or NumeralTooLarge when the value is not a signed decimal that fits.
  std::int64_t ID() const;
  std::int64_t PrimaryGroupID() const;

  // "user".
  static char const* TypeName();

 private:
  // Shared between the copies the evaluation makes: a value never changes.
  std::shared_ptr<Attributes const> m_attributes;
  std::string m_name;
};

user::Attributes UserAttributesOf(ODObjectMap const& map);

// Every local user, fetched once when the iterator is made, in the directory's order.
class user_iterator {
 public:
  user_iterator();

  user First();
  user Next();

 private:
  std::vector<std::shared_ptr<user::Attributes const>> m_users;
  std::size_t m_position = 0;
};

class user_attribute {
 public:
  user_attribute(std::string key, std::string value) : m_key(std::move(key)), m_value(std::move(value)) {}

  std::string const& Key() const { return m_key; }
  std::string const& Value() const { return m_value; }

  // "user attribute".
  static char const* TypeName();

 private:
  std::string m_key;
  std::string m_value;
};

// One login of the session list, copied.
class logged_on_user {
 public:
  explicit logged_on_user(SessionInfo const& session);

  std::int64_t SessionID() const { return m_id; }
  std::int64_t UserID() const { return m_userID; }
  std::string const& UserName() const { return m_userName; }
  bool OnConsole() const { return m_onConsole; }
  bool LoginDone() const { return m_loginDone; }

  // "logged on user".
  static char const* TypeName();

 private:
  std::int64_t m_id;
  std::int64_t m_userID;
  std::string m_userName;
  bool m_onConsole;
  bool m_loginDone;
};
