/*
 * Pauses a running evaluation through the timing port its context may also implement, and hands
 * the action-lock controller to the system inspectors' record.
 */
#include "Client/InspectorContexts/InspectorYieldFunctions.h"

#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Contexts/InspectorSystemContext.h"

void YieldTimeSliceLocal(InspectorContext const* context) {
  auto const* const port = dynamic_cast<TimingInspectorInterrupterPort const*>(context);
  // The cast yields null for a null context too, so one test covers both cases.
  if (!port) return;
  port->Sleep(port->YieldSleep());
}

void TrickleLocal(InspectorContext const* context) {
  auto const* const port = dynamic_cast<TimingInspectorInterrupterPort const*>(context);
  // The process table is asked last, only once the port has trickling on.
  if (!port || !port->Trickle() || !ProcessTable::TheProcessTable().Trickle()) return;
  port->Sleep(port->TrickleSleep());
}

bool GetInspectorSystemData(InspectorSystemData* data) {
  if (!data) return false;
  data->actionLockController = MacintoshPlatform::OptionsManager::GetActionLockController();
  return true;
}
