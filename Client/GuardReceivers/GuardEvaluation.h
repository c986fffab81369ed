#pragma once
// Steps that the guard receivers share around their evaluator.

#include "Inspectors/Portable/Fingerprinter.h"

class RawInspectorEvaluator;

// Whether the inputs recorded in the fingerprint seem unchanged: an interruption passes to the
// caller, any other failure answers false (the guard is then simply evaluated again).
bool SeemsUnchangedOrFalse(RawInspectorEvaluator& evaluator, InspectionFingerprint const& fingerprint);

// Ends the expression text of a query guard. A failure marks the guard unhealthy and passes to
// the caller, which turns it into an error text.
void EndQueryText(RawInspectorEvaluator& evaluator, bool& healthy);
