#pragma once
// How an inspector reaches the agent's state: the context current on the evaluating thread,
// seen as the one interface the inspector needs. A host that offers no such interface (the
// query tool lacks most of the agent's) makes the inspector fail with NoInspectorContext, which
// the engine reports as "No inspector context.", never a crash.

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

template <class Interface>
Interface const& CurrentInspectorContext() {
  // The interfaces are sibling bases of the context, hence the cross-cast.
  auto const* const found = dynamic_cast<Interface const*>(Get_Generic_Inspector_Context());
  if (!found) throw NoInspectorContext();
  return *found;
}
