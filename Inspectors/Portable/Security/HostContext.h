#pragma once
// The interface of the evaluating thread's context that a value family of this library asks its
// host for. The family library sits below the agent's interrupter port, so it reaches the
// context through the engine alone; a host without the interface makes the phrase fail with
// NoInspectorContext.

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

template <class Interface>
Interface const& HostContextInterface() {
  // The interfaces are sibling bases of the context, hence the cross-cast.
  auto const* const found = dynamic_cast<Interface const*>(Get_Generic_Inspector_Context());
  if (!found) throw NoInspectorContext();
  return *found;
}
