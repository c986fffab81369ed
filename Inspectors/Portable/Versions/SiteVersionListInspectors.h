#pragma once
// "site version list": a site's many-component version as content sees it, 128 unsigned
// components with the ones past the written text 0. Lists compare component by component, so
// "2,5" comes before "3"; one list "contains" another when none of its components is smaller.

#include <cstdint>

#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class inspector_string;
class integer;

class SiteVersionList {
 public:
  SiteVersionList() = default;
  explicit SiteVersionList(ConstManyVersionRef components);

  ManyVersion const& Components() const { return m_components; }

  // "site version list".
  static char const* TypeName();

 private:
  ManyVersion m_components;
};

bool operator==(SiteVersionList const& a, SiteVersionList const& b);
bool operator<(SiteVersionList const& a, SiteVersionList const& b);
bool operator<=(SiteVersionList const& a, SiteVersionList const& b);
// Every component of `a` is at least the same component of `b`.
bool Contains(SiteVersionList const& a, SiteVersionList const& b);

// The components without the trailing zeros, joined by ","; empty for a list of zeros.
inspector_string SiteVersionListToString(SiteVersionList const& list);
// Decimal numerals separated by "," with white space anywhere between them; what follows the
// first other character is ignored, and numerals past the 128th too.
SiteVersionList StringToSiteVersionList(inspector_string const& text);
// NoSuchObject for a negative index (the registration turns it away first), 0 past the 128th.
integer SiteVersionListComponent(unsigned long long index, SiteVersionList const& list);
