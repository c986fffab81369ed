/*
 * Gives the inspector language a list type for many-component versions, with its properties,
 * comparisons and casts. Text enters through TextToManyVersion into a fixed array and leaves
 * through ManyVersionToText, while the comparisons forward to those for component views. The
 * registrations are static objects, so they take effect during static initialisation.
 */
#include "Inspectors/Portable/Versions/SiteVersionListInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

// Components past the 128th are dropped: a list never holds more.
SiteVersionList::SiteVersionList(ConstManyVersionRef components) {
  std::size_t i = 0;
  for (std::uint32_t const component : components) {
    if (i == m_components.kSize) break;
    // A shorter view leaves the remaining components at their initial zero.
    m_components[i++] = component;
  }
}

char const* SiteVersionList::TypeName() { return "site version list"; }

bool operator==(SiteVersionList const& a, SiteVersionList const& b) { return a.Components() == b.Components(); }
bool operator<=(SiteVersionList const& a, SiteVersionList const& b) { return a.Components() <= b.Components(); }
// Valid because the order is total: of two lists, one is always <= the other.
bool operator<(SiteVersionList const& a, SiteVersionList const& b) { return !(b <= a); }
// Not the same as >=: "3" comes after "2,5" but does not contain it, since its second component is
// 0.
bool Contains(SiteVersionList const& a, SiteVersionList const& b) { return Dominates(a.Components(), b.Components()); }

inspector_string SiteVersionListToString(SiteVersionList const& list) {
  // Cannot overflow, as a list has at most 128 components. Reading the text back gives an equal
  // list.
  ManyVersionText const text = ManyVersionToText(list.Components());
  return string_of(text.begin(), static_cast<unsigned int>(text.size()));
}

SiteVersionList StringToSiteVersionList(inspector_string const& text) {
  return SiteVersionList(TextToManyVersion(text.Bytes()));
}

integer SiteVersionListComponent(unsigned long long index, SiteVersionList const& list) {
  // The array access below does no range check. The index counts from zero, so component 0 of
  // "2,5" is 2.
  if (index >= list.Components().kSize) return integer(0);
  return integer_of(list.Components()[index]);
}

namespace {

SiteVersionList SiteVersionListOfWorld(inspector_string const& text) { return StringToSiteVersionList(text); }

// Registered in this order; unregistered in reverse at exit.
Type<SiteVersionList, NotFingerprintable> const siteVersionListType;
// Creates a list from text without an object to ask; it gives the same result as the cast from
// string below, as both end in StringToSiteVersionList.
PropertyByIndexOfWorld<SiteVersionList, inspector_string> const siteVersionListOfText(
    "site version list", "site version lists", SiteVersionListOfWorld, DependsOnlyOnParameters);
NumberedProperty<SiteVersionList, integer> const component("component", "components", SiteVersionListComponent,
                                                          DependsOnlyOnParameters);
ComparableInspectorRegistration<SiteVersionList> const siteVersionListComparable(DependsOnlyOnParameters);
RelationContains<SiteVersionList, SiteVersionList> const siteVersionListContains(DependsOnlyOnParameters);
Cast<SiteVersionList, inspector_string> const siteVersionListAsString("string", SiteVersionListToString,
                                                                      DependsOnlyOnParameters);
Cast<inspector_string, SiteVersionList> const stringAsSiteVersionList("site version list", StringToSiteVersionList,
                                                                      DependsOnlyOnParameters);

}  // namespace
