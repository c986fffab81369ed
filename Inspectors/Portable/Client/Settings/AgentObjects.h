#pragma once
// How the phrases of this folder read the agent objects they hang off. The "client" and "site"
// types belong to their own inspector families; these readers name them by their registered
// type names, so the phrases here bind to whichever family registers them.
//
// A client phrase here reads nothing of the client object: every one asks the agent's settings
// instead. A site value is the address of its site-map entry, held as the value's first bytes.

#include <cstring>

#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"

namespace agent_objects {

struct ClientObject {
  static char const* TypeName() { return "client"; }
  template <typename F>
  static bool Read(void const*, F&& then) {
    return then();
  }
};

struct SiteObject {
  static char const* TypeName() { return "site"; }
  template <typename F>
  static bool Read(void const* object, F&& then) {
    SiteMap const* entry = nullptr;
    std::memcpy(&entry, object, sizeof entry);
    if (!entry) return false;
    return then(*entry);
  }
};

}  // namespace agent_objects
