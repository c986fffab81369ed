#pragma once
// The interruptions by which the service loop calls the main thread away from a gather to a
// command or a stop. They are not failures of the gather: every error mapping passes them on
// unchanged. The service loop's own interruptions derive from this class.

#include "Core/Exceptions/Exceptions.h"

class DeferredAction : public DebuggableException, public NonDumpableException {};
