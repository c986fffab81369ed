#pragma once
// The "preference" of an application domain and the "bundle" of a packaged folder. A
// preference names its domain only: every lookup reads the domain's files afresh through the
// preferences search list (the user's own, then those of any user under the system root). A
// bundle is a folder holding "Contents/Info.plist"; its package type and creator are the eight
// bytes of "Contents/PkgInfo", or 0 without them.

#include "Inspectors/Portable/FileSystem/PropertyListInspectors.h"

class Preferences {
 public:
  Preferences() = default;
  // The reference must be a string.
  explicit Preferences(SharedCFReference domain) : m_domain(std::move(domain)) {}
  CFStringRef Domain() const { return static_cast<CFStringRef>(m_domain.get()); }
  // "preference".
  static char const* TypeName();

 private:
  SharedCFReference m_domain;
};

class Bundle {
 public:
  Bundle() = default;
  // The reference must be a bundle.
  explicit Bundle(SharedCFReference bundle) : m_bundle(std::move(bundle)) {}
  CFBundleRef Get() const { return static_cast<CFBundleRef>(m_bundle.get()); }
  // "bundle".
  static char const* TypeName();

 private:
  SharedCFReference m_bundle;
};

// The running program's bundle when its "CFBundleIdentifier" is the text; NoSuchObject for any
// other identifier, which no other bundle is known by.
Bundle bundle_named(inspector_string const& identifier);
