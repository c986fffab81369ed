#pragma once
// The agent's entries of the yield table and the system table.

struct InspectorSystemData;
class InspectorContext;

// Sleeps the context's yield step (10 ms) through its timing port; does nothing for a null
// context or one without a timing port.
void YieldTimeSliceLocal(InspectorContext const* context);
// Sleeps the context's trickle step through its timing port while the evaluation manager has
// switched trickling on and a program that wants the machine to itself runs; else nothing.
void TrickleLocal(InspectorContext const* context);
// The action-lock controller into the record; false for a null record.
bool GetInspectorSystemData(InspectorSystemData* data);
