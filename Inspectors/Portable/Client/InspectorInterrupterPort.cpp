#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"

InspectorInterrupterPort::InspectorInterrupterPort(Stopwatch::Clock clock) : m_tooSoon(clock) {}

InspectorInterrupterPort::~InspectorInterrupterPort() = default;

void InspectorInterrupterPort::StartTooSoonTimer() {
  m_tooSoon.Reset();
  m_tooSoon.Start();
}

InspectorInterrupterPort* InspectorInterrupterPort::Of(InspectorContext* context) {
  // The port is a sibling base of the context, hence the cross-cast.
  return dynamic_cast<InspectorInterrupterPort*>(context);
}
