/*
 * Answers the directory-service phrases about the computer, the user who manages it and the groups
 * of both. Each phrase on "client" calls Current, which has IdpComputerData refill one shared
 * record from the context and lay the overrides on top, and then picks its field. Users and groups
 * are handed out as copies, so phrases on them read their own data and do not touch the context
 * again. Text and TypeText decide in one place what a missing value looks like to content.
 */
#include "Inspectors/Portable/Client/IdentityProvider/IdentityProviderInspectors.h"

#include <utility>
#include <vector>

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/InspectorIDPContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* idp_user::TypeName() { return "idp user"; }
char const* idp_group::TypeName() { return "idp group"; }

// Returns the same object on every call, and the next call overwrites it. A caller that needs data
// beyond its own expression must copy it, as the user and group phrases do. The object is never
// deleted, so the reference itself stays valid until the process ends.
ZelnorADComputer const& IdpComputerData(InspectorIDPContext const& context) {
  // Made once, thread-safely; phrases evaluate on the main thread only, so it is refreshed
  // without a lock.
  static ZelnorADComputer* const working = new ZelnorADComputer();
  // The whole record is replaced, so overrides applied before never pile up.
  context.GetIDPComputerData(working);
  // Remembers whether either override was applied, since both can affect the computer's own
  // directory type at the end.
  bool overridden = false;
  std::string principal;
  // The getter's result tells whether an override exists. Without one, the name fetched from the
  // context stays.
  if (context.GetManagedByUserPrincipalNameOverride(principal)) {
    working->managedBy.userPrincipalName = std::move(principal);
    // Type 0 would make "idp user" fail with NoSuchObject and so hide the name just set. Type 3
    // reads as "Manual"; a type the directory supplied is kept.
    if (working->managedBy.directoryType == 0) working->managedBy.directoryType = 3;
    overridden = true;
  }
  std::vector<std::string> names;
  if (context.GetManagedByMemberOfOverride(names)) {
    // The names are added to the groups already fetched, not put in their place. Two fetched
    // groups and one override name make three, with the override last, and a name that is already
    // there appears twice.
    for (std::string& name : names) {
      ZelnorADGroup group;
      // Only the display name and the type are filled in, so phrases for the other texts of such a
      // group, its id for example, find them empty and fail with NoSuchObject.
      group.displayName = std::move(name);
      group.directoryType = 3;
      working->managedBy.groups.push_back(std::move(group));
    }
    overridden = true;
  }
  // With an override, a computer of type 0 becomes 3 and "idp directory type" answers "Manual";
  // type 2 stays "EntraID". Without an override, type 0 remains and the phrase fails.
  if (overridden && working->directoryType == 0) working->directoryType = 3;
  return *working;
}

// Type 0 means there is no directory, so the phrase has no answer. An unknown number is still an
// answer, only without a name, hence the empty text and no exception.
std::string DirectoryTypeText(std::uint32_t type) {
  switch (type) {
    case 0:
      throw NoSuchObject();
    case 1:
      return "ActiveDirectory";
    case 2:
      return "EntraID";
    case 3:
      return "Manual";
    default:
      return {};
  }
}

// The registrations below are constants no other file can name, so a linker may leave this object
// file out of a program that takes it from a static library. A call to this function gives it a
// reference to keep.
void LinkIdentityProviderInspectors() {}

namespace {

// The agent's "client" object, whatever class registers it: these phrases never read it.
struct ClientObject {
  static char const* TypeName() { return "client"; }
  template <typename F>
  static bool Read(void const*, F&& then) {
    return then();
  }
};

// Getters registered through this alias take no argument, because ClientObject::Read drops the
// object pointer and calls them with nothing.
template <typename R>
using ClientProperty = zln_detail::PlainProperty<zln_detail::NoIndex, ClientObject, R>;

// Refreshes the shared record on every call, so each "client" phrase sees the context's present
// data and overrides. It throws NoInspectorContext if the host lacks the interface.
ZelnorADComputer const& Current() { return IdpComputerData(CurrentInspectorContext<InspectorIDPContext>()); }

// An empty field means the directory supplied nothing, and content sees that as a missing object,
// not as an empty string.
inspector_string Text(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return inspector_string(UTF8Ref(text));
}

// Does not go through Text, which would turn the empty name of an unknown type into NoSuchObject.
inspector_string TypeText(std::uint32_t type) { return inspector_string(UTF8Ref(DirectoryTypeText(type))); }

Type<idp_user, NotFingerprintable> const userType;
Type<idp_group, NotFingerprintable> const groupType;

// The computer's own attributes. Each getter fetches the record afresh, so two phrases in one
// expression do not share a snapshot.
ClientProperty<inspector_string> const displayName(
    "idp display name", "idp display names", +[] { return Text(Current().displayName); }, nullptr);
ClientProperty<inspector_string> const distinguishedName(
    "idp distinguished name", "idp distinguished names", +[] { return Text(Current().distinguishedName); },
    nullptr);
ClientProperty<inspector_string> const commonName(
    "idp common name", "idp common names", +[] { return Text(Current().commonName); }, nullptr);
ClientProperty<inspector_string> const samAccountName(
    "idp sam account name", "idp sam account names", +[] { return Text(Current().samAccountName); }, nullptr);
ClientProperty<inspector_string> const id(
    "idp id", "idp ids", +[] { return Text(Current().id); }, nullptr);
ClientProperty<inspector_string> const directoryType(
    "idp directory type", "idp directory types", +[] { return TypeText(Current().directoryType); }, nullptr);
ClientProperty<idp_user> const user(
    "idp user", "idp users",
    +[] {
      // Refers into the shared record and is good only until the next refresh. The idp_user built
      // from it takes its argument by value, so the object handed out keeps its own copy, groups
      // included.
      ZelnorADUser const& managedBy = Current().managedBy;
      // Type 0 stands for no managing user. The test sees the overrides already applied, so a
      // principal name override alone is enough to make the user exist.
      if (managedBy.directoryType == 0) throw NoSuchObject();
      return idp_user(managedBy);
    },
    nullptr);

// Hands out a copy of a group list taken when the iteration starts.
class group_iterator {
 public:
  idp_group FirstOfClient() {
    // The copy is needed: another "client" phrase evaluated between two steps refreshes the shared
    // record and replaces the list this iteration would be walking.
    m_groups = Current().groups;
    return Next();
  }
  idp_group FirstOfUser(Of, idp_user const& user) {
    // These groups come from the user object's own copy, so they match its other attributes even
    // if the context's data has changed since.
    m_groups = user.User().groups;
    return Next();
  }
  // Both kinds of iteration go on through the same private Next. They need separate entry points
  // because the two registrations call with different arguments.
  idp_group NextOfClient() { return Next(); }
  idp_group NextOfUser(Of, idp_user const&) { return Next(); }

 private:
  idp_group Next() {
    // Ends the iteration; an empty group list ends it at the first step.
    if (m_next >= m_groups.size()) throw NoSuchObject();
    return idp_group(m_groups[m_next++]);
  }

  std::vector<ZelnorADGroup> m_groups;
  std::size_t m_next = 0;
};

// The same phrase name is registered twice, on the client and on the user, and the object it is
// applied to selects the list.
zln_detail::IteratedProperty<zln_detail::NoIndex, ClientObject, group_iterator, idp_group> const
    groupsOfClient("idp group", "idp groups", &group_iterator::FirstOfClient, &group_iterator::NextOfClient,
                   DependsOnlyOnParameters);
IteratedPropertyOfObject<group_iterator, idp_group, idp_user> const groupsOfUser("idp group", "idp groups",
                                                                                 &group_iterator::FirstOfUser,
                                                                                 &group_iterator::NextOfUser,
                                                                                 DependsOnlyOnParameters);

// The user's attributes.
template <std::string ZelnorADUser::*Field>
inspector_string UserText(idp_user const& user) {
  // The field is a template argument, so each instance is a plain function for one attribute. An
  // empty attribute fails with NoSuchObject through Text.
  return Text(user.User().*Field);
}

Property<idp_user, inspector_string> const userDisplayName("display name", "display names",
                                                           &UserText<&ZelnorADUser::displayName>, nullptr);
Property<idp_user, inspector_string> const userDistinguishedName("distinguished name", "distinguished names",
                                                                 &UserText<&ZelnorADUser::distinguishedName>,
                                                                 nullptr);
Property<idp_user, inspector_string> const userCommonName("common name", "common names",
                                                          &UserText<&ZelnorADUser::commonName>, nullptr);
Property<idp_user, inspector_string> const userSamAccountName("sam account name", "sam account names",
                                                              &UserText<&ZelnorADUser::samAccountName>,
                                                              nullptr);
Property<idp_user, inspector_string> const userPrincipalName("user principal name", "user principal names",
                                                             &UserText<&ZelnorADUser::userPrincipalName>,
                                                             nullptr);
Property<idp_user, inspector_string> const userId("id", "ids", &UserText<&ZelnorADUser::id>, nullptr);
// The type is a number, not a string, so it cannot go through UserText and gets its own getter.
Property<idp_user, inspector_string> const userDirectoryType(
    "directory type", "directory types",
    +[](idp_user const& user) { return TypeText(user.User().directoryType); }, nullptr);
Property<idp_user, inspector_string> const userDepartment("department", "departments",
                                                          &UserText<&ZelnorADUser::department>, nullptr);
Property<idp_user, inspector_string> const userOfficeLocation("office location", "office locations",
                                                              &UserText<&ZelnorADUser::officeLocation>,
                                                              nullptr);
Property<idp_user, inspector_string> const userCity("city", "cities", &UserText<&ZelnorADUser::city>,
                                                    nullptr);
Property<idp_user, inspector_string> const userState("state", "states", &UserText<&ZelnorADUser::state>,
                                                     nullptr);
Property<idp_user, inspector_string> const userCountry("country", "countries",
                                                       &UserText<&ZelnorADUser::country>, nullptr);

// The group's attributes.
template <std::string ZelnorADGroup::*Field>
inspector_string GroupText(idp_group const& group) {
  // Works as UserText does, for the strings of a group.
  return Text(group.Group().*Field);
}

Property<idp_group, inspector_string> const groupDisplayName("display name", "display names",
                                                             &GroupText<&ZelnorADGroup::displayName>,
                                                             nullptr);
Property<idp_group, inspector_string> const groupDistinguishedName(
    "distinguished name", "distinguished names", &GroupText<&ZelnorADGroup::distinguishedName>, nullptr);
Property<idp_group, inspector_string> const groupCommonName("common name", "common names",
                                                            &GroupText<&ZelnorADGroup::commonName>, nullptr);
Property<idp_group, inspector_string> const groupSamAccountName("sam account name", "sam account names",
                                                                &GroupText<&ZelnorADGroup::samAccountName>,
                                                                nullptr);
Property<idp_group, inspector_string> const groupId("id", "ids", &GroupText<&ZelnorADGroup::id>, nullptr);
// Groups added by the override answer "Manual" here, while a group of type 0 has no directory type
// and fails with NoSuchObject.
Property<idp_group, inspector_string> const groupDirectoryType(
    "directory type", "directory types",
    +[](idp_group const& group) { return TypeText(group.Group().directoryType); }, nullptr);

}  // namespace
