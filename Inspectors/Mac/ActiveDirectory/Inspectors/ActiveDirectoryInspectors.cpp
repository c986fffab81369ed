// "active directory" and the directory records the agent's cache keeps: every value is a copy
// of a cached record; no phrase asks the directory itself.

#include <string>
#include <vector>

#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "Inspectors/Mac/ActiveDirectory/Inspectors/ActiveDirectoryValues.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/SecurityIdentifierInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Platform/Sessions/SessionInfo.h"

namespace {

struct active_directory_server {
  static char const* TypeName() { return "active directory server"; }
};
struct active_directory_local_computer {
  ActiveDirectoryLocalComputer record;
  static char const* TypeName() { return "active directory local computer"; }
};
struct active_directory_group {
  ActiveDirectoryGroup record;
  static char const* TypeName() { return "active directory group"; }
};

// The host's directory cache; the query tool has none.
ActiveDirectoryInspectorContext const* Context() {
  auto const* const found =
      dynamic_cast<ActiveDirectoryInspectorContext const*>(Get_Generic_Inspector_Context());
  if (found == nullptr) throw NoInspectorContext();
  return found;
}

// The logged-on users' lookups. Without a session list nobody is logged on: no value, not an
// error.
bool LoggedOnUser(std::string const& name, ActiveDirectoryLocalUser& user) {
  try {
    return ActiveDirectoryServer::The().GetLoggedOnUser(Context(), name, user);
  } catch (MacintoshPlatform::MacUnableToGetSessionList const&) {
    throw NoSuchObject();
  }
}
void LoggedOnUsers(std::vector<ActiveDirectoryLocalUser>& users) {
  try {
    ActiveDirectoryServer::The().GetLoggedOnUsers(Context(), users);
  } catch (MacintoshPlatform::MacUnableToGetSessionList const&) {
    throw NoSuchObject();
  }
}

std::string Text(inspector_string const& text) { return std::string(text.Bytes().AsStringView()); }

inspector_string NonEmpty(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return inspector_string(UTF8Ref(text));
}

active_directory_server active_directory() { return {}; }

active_directory_local_computer local_computer_of(active_directory_server const&) {
  active_directory_local_computer computer;
  if (!ActiveDirectoryServer::The().GetLocalComputer(Context(), computer.record)) throw NoSuchObject();
  return computer;
}

active_directory_local_user local_user_of(inspector_string const& name, Of, active_directory_server const&) {
  active_directory_local_user user;
  if (!ActiveDirectoryServer::The().GetLocalUser(Context(), Text(name), user.record)) throw NoSuchObject();
  return user;
}

active_directory_local_user logged_on_user_of(inspector_string const& name, Of,
                                              active_directory_server const&) {
  active_directory_local_user user;
  if (!LoggedOnUser(Text(name), user.record)) throw NoSuchObject();
  return user;
}

active_directory_group FirstUserGroup(std::vector<ActiveDirectoryLocalUser> const& users,
                                      std::string const& text) {
  active_directory_group group;
  for (ActiveDirectoryLocalUser const& user : users)
    if (GetUserGroup(user, text, group.record)) return group;
  throw NoSuchObject();
}

active_directory_group local_group_of(inspector_string const& text, Of, active_directory_server const&) {
  std::vector<ActiveDirectoryLocalUser> users;
  ActiveDirectoryServer::The().GetLocalUsers(Context(), users);
  return FirstUserGroup(users, Text(text));
}

active_directory_group logged_on_group_of(inspector_string const& text, Of, active_directory_server const&) {
  std::vector<ActiveDirectoryLocalUser> users;
  LoggedOnUsers(users);
  return FirstUserGroup(users, Text(text));
}

inspector_string computer_dn(active_directory_local_computer const& c) {
  return NonEmpty(c.record.distinguishedName);
}
inspector_string computer_domain(active_directory_local_computer const& c) {
  return NonEmpty(c.record.domain);
}
inspector_string computer_error(active_directory_local_computer const& c) {
  return NonEmpty(c.record.errorMessage);
}
inspector_string computer_groups_error(active_directory_local_computer const& c) {
  return NonEmpty(c.record.groupsErrorMessage);
}
moment computer_sample_time(active_directory_local_computer const& c) {
  return AsMoment(c.record.lastSample);
}
active_directory_group computer_group(inspector_string const& text, Of,
                                      active_directory_local_computer const& c) {
  active_directory_group group;
  if (!GetComputerGroup(c.record, Text(text), group.record)) throw NoSuchObject();
  return group;
}

inspector_string user_name(active_directory_local_user const& u) {
  if (u.record.distinguishedName.empty()) throw NoSuchObject();
  return NonEmpty(u.record.name);
}
inspector_string user_dn(active_directory_local_user const& u) {
  return NonEmpty(u.record.distinguishedName);
}
inspector_string user_domain(active_directory_local_user const& u) { return NonEmpty(u.record.domain); }
inspector_string user_error(active_directory_local_user const& u) { return NonEmpty(u.record.errorMessage); }
inspector_string user_groups_error(active_directory_local_user const& u) {
  return NonEmpty(u.record.groupsErrorMessage);
}
moment user_sample_time(active_directory_local_user const& u) { return AsMoment(u.record.lastSample); }
active_directory_group user_group(inspector_string const& text, Of, active_directory_local_user const& u) {
  active_directory_group group;
  if (!GetUserGroup(u.record, Text(text), group.record)) throw NoSuchObject();
  return group;
}

inspector_string group_name(active_directory_group const& g) { return NonEmpty(g.record.name); }
inspector_string group_dn(active_directory_group const& g) { return NonEmpty(g.record.distinguishedName); }
inspector_string group_error(active_directory_group const& g) { return NonEmpty(g.record.errorMessage); }
moment group_sample_time(active_directory_group const& g) { return AsMoment(g.record.lastSample); }
security_identifier group_sid(active_directory_group const& g) {
  if (g.record.sid.empty()) throw NoSuchObject();
  try {
    security_identifier sid(UTF8Ref(g.record.sid));
    if (sid.Record().empty()) throw NoSuchObject();
    return sid;
  } catch (NoSuchObject const&) {
    throw;
  } catch (...) {
    throw NoSuchObject();
  }
}

// The state of the plural properties: a copied list and the next position. Next skips what does
// not qualify; only non-qualifying elements left ends the sequence with NoSuchObject.
template <typename Element, typename Value, bool (*Qualifies)(Element const&)>
class ListIterator {
 public:
  bool Done() const { return m_next >= m_list.size(); }
  Value Take() {
    while (m_next < m_list.size() && !Qualifies(m_list[m_next])) ++m_next;
    if (m_next >= m_list.size()) throw NoSuchObject();
    Value value;
    value.record = m_list[m_next++];
    return value;
  }

 protected:
  std::vector<Element> m_list;
  std::size_t m_next = 0;
};

bool HasDN(ActiveDirectoryGroup const& g) { return !g.distinguishedName.empty(); }
bool HasSidOrDN(ActiveDirectoryGroup const& g) { return !g.sid.empty() || !g.distinguishedName.empty(); }
bool UserHasDN(ActiveDirectoryLocalUser const& u) { return !u.distinguishedName.empty(); }

class ADLocalComputerGroupsIterator
    : public ListIterator<ActiveDirectoryGroup, active_directory_group, HasDN> {
 public:
  void Start(Of, active_directory_local_computer const& c) {
    m_list = c.record.groups;
    m_next = 0;
  }
  active_directory_group Step(Of, active_directory_local_computer const&) { return Take(); }
};

class ADLocalUserGroupsIterator
    : public ListIterator<ActiveDirectoryGroup, active_directory_group, HasSidOrDN> {
 public:
  void Start(Of, active_directory_local_user const& u) {
    m_list = u.record.groups;
    m_next = 0;
  }
  active_directory_group Step(Of, active_directory_local_user const&) { return Take(); }
};

class ADLocalUserIterator
    : public ListIterator<ActiveDirectoryLocalUser, active_directory_local_user, UserHasDN> {
 public:
  void Start(Of, active_directory_server const&) {
    m_list.clear();
    ActiveDirectoryServer::The().GetLocalUsers(Context(), m_list);
    m_next = 0;
  }
  active_directory_local_user Step(Of, active_directory_server const&) { return Take(); }
};

class ADLoggedOnUserIterator
    : public ListIterator<ActiveDirectoryLocalUser, active_directory_local_user, UserHasDN> {
 public:
  void Start(Of, active_directory_server const&) {
    m_list.clear();
    LoggedOnUsers(m_list);
    m_next = 0;
  }
  active_directory_local_user Step(Of, active_directory_server const&) { return Take(); }
};

Type<active_directory_server, NotFingerprintable> const serverType;
Type<active_directory_local_computer, NotFingerprintable> const computerType;
Type<active_directory_local_user, NotFingerprintable> const userType;
Type<active_directory_group, NotFingerprintable> const groupType;

GlobalProperty<active_directory_server> const server("active directory", "active directories",
                                                     active_directory, nullptr);
Property<active_directory_server, active_directory_local_computer> const localComputer("local computer",
                                                                                       "local computers",
                                                                                       local_computer_of,
                                                                                       nullptr);
Property<active_directory_local_computer, inspector_string> const computerDN("distinguished name",
                                                                             "distinguished names",
                                                                             computer_dn, nullptr);
Property<active_directory_local_computer, inspector_string> const computerDomain("dns domainname",
                                                                                 "dns domainnames",
                                                                                 computer_domain, nullptr);
Property<active_directory_local_computer, inspector_string> const computerError(
    "distinguished name error message", "distinguished name error messages", computer_error, nullptr);
Property<active_directory_local_computer, inspector_string> const computerGroupsError("groups error message",
                                                                                      "groups error messages",
                                                                                      computer_groups_error,
                                                                                      nullptr);
Property<active_directory_local_computer, moment> const computerSample("sample time", "sample times",
                                                                       computer_sample_time, nullptr);
PropertyByIndexOfObject<active_directory_group, inspector_string, active_directory_local_computer> const
    computerGroup("group", "groups", computer_group, nullptr);
IteratedPropertyOfObject<ADLocalComputerGroupsIterator, active_directory_group,
                         active_directory_local_computer> const
    computerGroups("group", "groups", &ADLocalComputerGroupsIterator::Start,
                   &ADLocalComputerGroupsIterator::Done, &ADLocalComputerGroupsIterator::Step,
                   &ADLocalComputerGroupsIterator::Step, nullptr);
PropertyByIndexOfObject<active_directory_local_user, inspector_string, active_directory_server> const
    localUser("local user", "local users", local_user_of, nullptr);
PropertyByIndexOfObject<active_directory_local_user, inspector_string, active_directory_server> const
    loggedOnUser("logged on user", "logged on users", logged_on_user_of, nullptr);
Property<active_directory_local_user, inspector_string> const userName("name", "names", user_name, nullptr);
Property<active_directory_local_user, inspector_string> const userDN("distinguished name",
                                                                     "distinguished names", user_dn, nullptr);
Property<active_directory_local_user, inspector_string> const userDomain("dns domainname", "dns domainnames",
                                                                         user_domain, nullptr);
IteratedPropertyOfObject<ADLocalUserIterator, active_directory_local_user, active_directory_server> const
    localUsers("local user", "local users", &ADLocalUserIterator::Start, &ADLocalUserIterator::Done,
               &ADLocalUserIterator::Step, &ADLocalUserIterator::Step, nullptr);
IteratedPropertyOfObject<ADLoggedOnUserIterator, active_directory_local_user, active_directory_server> const
    loggedOnUsers("logged on user", "logged on users", &ADLoggedOnUserIterator::Start,
                  &ADLoggedOnUserIterator::Done, &ADLoggedOnUserIterator::Step, &ADLoggedOnUserIterator::Step,
                  nullptr);
Property<active_directory_local_user, inspector_string> const userError("distinguished name error message",
                                                                        "distinguished name error messages",
                                                                        user_error, nullptr);
Property<active_directory_local_user, inspector_string> const userGroupsError("groups error message",
                                                                              "groups error messages",
                                                                              user_groups_error, nullptr);
Property<active_directory_local_user, moment> const userSample("sample time", "sample times",
                                                               user_sample_time, nullptr);
PropertyByIndexOfObject<active_directory_group, inspector_string, active_directory_local_user> const
    userGroup("group", "groups", user_group, nullptr);
IteratedPropertyOfObject<ADLocalUserGroupsIterator, active_directory_group, active_directory_local_user> const
    userGroups("group", "groups", &ADLocalUserGroupsIterator::Start, &ADLocalUserGroupsIterator::Done,
               &ADLocalUserGroupsIterator::Step, &ADLocalUserGroupsIterator::Step, nullptr);
PropertyByIndexOfObject<active_directory_group, inspector_string, active_directory_server> const localGroup(
    "local group", "local groups", local_group_of, nullptr);
PropertyByIndexOfObject<active_directory_group, inspector_string, active_directory_server> const
    loggedOnGroup("logged on group", "logged on groups", logged_on_group_of, nullptr);
Property<active_directory_group, inspector_string> const groupName("name", "names", group_name, nullptr);
Property<active_directory_group, inspector_string> const groupDN("distinguished name", "distinguished names",
                                                                 group_dn, nullptr);
Property<active_directory_group, inspector_string> const groupError("distinguished name error message",
                                                                    "distinguished name error messages",
                                                                    group_error, nullptr);
Property<active_directory_group, security_identifier> const groupSid("sid", "sids", group_sid, nullptr);
Property<active_directory_group, moment> const groupSample("sample time", "sample times", group_sample_time,
                                                           nullptr);

}  // namespace
