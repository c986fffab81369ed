#pragma once
// Steps that the guard receivers share around their evaluator.

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorInterrupterPort;
class RawInspectorEvaluator;

// The text that opens the next guard of an expression, so that the guards g1, g2 become
// (g1)and(g2): "(" for the first after a reset, which also restarts the port's too-soon timer
// (when there is a port) and marks the expression started, "and(" for every further one.
ConstData OpenGuard(bool& started, InspectorInterrupterPort* port);

// Whether the inputs recorded in the fingerprint seem unchanged: an interruption passes to the
// caller, any other failure answers false (the guard is then simply evaluated again).
bool SeemsUnchangedOrFalse(RawInspectorEvaluator& evaluator, InspectionFingerprint const& fingerprint);
