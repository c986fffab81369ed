#pragma once
// The interruptions by which the service loop calls the main thread away from what it is doing
// (a gather, an evaluation) to a command or a stop. They are not failures of that work: every
// error mapping passes them on unchanged. To the relevance engine they are interruptions, so
// that guards and filters pass them on rather than take them for a failed test. The control
// manager's ControlAction derives from this class.

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

class DeferredAction : public InspectorInterruption, public NonDumpableException {};
