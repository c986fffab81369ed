#include "Inspectors/Portable/Client/Settings/ComputerGroupInspectors.h"

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Settings/AgentObjects.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorSiteContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

char const* computer_group::TypeName() { return "site group"; }
char const* manual_group::TypeName() { return "manual group"; }
char const* serverbased_group::TypeName() { return "server based group"; }

namespace {

constexpr std::string_view kClientSection = "Client";

std::string_view View(inspector_string const& text) { return text.Bytes().AsStringView(); }
inspector_string ComputerGroupText(std::string_view text) { return inspector_string(UTF8Ref(text)); }

MacintoshPlatform::SettingIterator ClientSettings() {
  return GetSettingStore().IteratorForSection(UTF8Ref(kClientSection));
}

// The group's name as the stored setting name encodes it. A name the decoder refuses fails the
// phrase with the decoder's error.
std::string DecodedName(MacintoshPlatform::Setting const& stored) {
  AutoUString<UTF8> const decoded = PercentDecodeToUTF8WithEncoding(
      stored.name.Ref(), GetVKFNamedTextEncoding(), CharacterSet::StopOnInvalidCharacter);
  return std::string(AsStringView(decoded.Ref()));
}

template <typename Group>
bool Passes(MacintoshPlatform::Setting const& stored) {
  return !(Group::kSkipsDeleted && stored.deleted);
}

template <typename Group>
Group Make(MacintoshPlatform::Setting const& stored) {
  return Group(DecodedName(stored), std::string(AsStringView(stored.value.Ref())));
}

// The first setting of section "Client" whose decoded name is `fullName`, byte for byte.
template <typename Group>
MacintoshPlatform::SettingIterator FindByDecodedName(std::string_view fullName) {
  MacintoshPlatform::SettingIterator position = ClientSettings();
  for (; !position.Done(); ++position) {
    if (!Passes<Group>(*position)) continue;
    if (DecodedName(*position) == fullName) return position;
  }
  throw NoSuchObject();
}

template <typename Group>
Group NamedGroup(inspector_string const& index) {
  std::string_view const name = View(index);
  if (name.empty()) throw NoSuchObject();
  std::string const fullName =
      name.starts_with(Group::kPrefix) ? std::string(name) : std::string(Group::kPrefix) + std::string(name);
  return Make<Group>(*FindByDecodedName<Group>(fullName));
}

template <typename Group>
setting GetSetting(Group const& group) {
  return setting(*FindByDecodedName<Group>(group.Name()));
}

template <typename Group>
bool IsMember(InspectorResult<boolean> result, Group const& group) {
  if (group.Value().empty()) return false;
  result.Construct(group.Value() == "True");
  return true;
}

template <typename Group>
inspector_string ComputerGroupAsString(Group const& group) {
  if (!std::string_view(group.Name()).starts_with(Group::kPrefix)) throw NoSuchObject();
  return ComputerGroupText(std::string_view(group.Name()).substr(Group::kPrefix.size()));
}

// The group settings of section "Client" in the store's order, chosen by their stored names.
template <typename Group>
class group_iterator {
 public:
  void Start() { m_position = ClientSettings(); }
  Group Next() {
    for (; !m_position.Done(); ++m_position) {
      if (!Passes<Group>(*m_position)) continue;
      if (!AsStringView(m_position->name.Ref()).starts_with(Group::kPrefix)) continue;
      Group found = Make<Group>(*m_position);
      ++m_position;
      return found;
    }
    throw NoSuchObject();
  }

 private:
  MacintoshPlatform::SettingIterator m_position;
};

computer_group Computer_group_of_site(unsigned long long id, SiteMap const& site) {
  InspectorGroupData data;
  if (!CurrentInspectorContext<InspectorSiteContext>().GetGroupFromId(id, AsStringView(site.url.UText()),
                                                                      &data))
    throw NoSuchObject();
  return computer_group(data);
}

boolean Member_of(computer_group const& group) { return boolean(group.Member()); }
integer Id_of(computer_group const& group) { return integer_of(group.Id()); }

using agent_objects::ClientObject;
using agent_objects::SiteObject;
using zln_detail::IndexOf;
using zln_detail::IteratedProperty;
using zln_detail::NoIndex;
using zln_detail::NumberIndex;
using zln_detail::PlainProperty;

// Registers the phrases of one kind of setting-based group.
template <typename Group>
struct GroupRegistrations {
  explicit GroupRegistrations(char const* singular, char const* plural)
      : named(singular, plural, NamedGroup<Group>, nullptr),
        all(singular, plural, &group_iterator<Group>::Start, nullptr, &group_iterator<Group>::Next,
            &group_iterator<Group>::Next, nullptr),
        settingOf("setting", "settings", GetSetting<Group>, nullptr),
        member("member", "members", IsMember<Group>, nullptr),
        asString("string", ComputerGroupAsString<Group>, DependsOnlyOnParameters) {}

  PlainProperty<IndexOf<inspector_string>, ClientObject, Group, inspector_string const&> const named;
  IteratedProperty<NoIndex, ClientObject, group_iterator<Group>, Group> const all;
  Property<Group, setting> const settingOf;
  Property<Group, boolean> const member;
  Cast<Group, inspector_string> const asString;
};

Type<computer_group, NotFingerprintable> const siteGroupType;
Type<manual_group, NotFingerprintable> const manualGroupType;
Type<serverbased_group, NotFingerprintable> const serverBasedGroupType;

PlainProperty<NumberIndex, SiteObject, computer_group, unsigned long long, SiteMap const&> const groupOfSite(
    "group", "groups", Computer_group_of_site, DependsOnlyOnParameters);
Property<computer_group, boolean> const siteGroupMember("member", "members", Member_of,
                                                        DependsOnlyOnParameters);
Property<computer_group, integer> const siteGroupId("id", "ids", Id_of, DependsOnlyOnParameters);

GroupRegistrations<manual_group> const manualGroups("manual group", "manual groups");
GroupRegistrations<serverbased_group> const serverBasedGroups("server based group", "server based groups");

}  // namespace
