#pragma once
// The program's steps before and around the toolkit: the executable's location, the command-line
// and parent checks of the process entry, the standard descriptors and the hand-over to the
// application object.

#include <string>
#include <vector>

#include "Files/FileLocation.h"

namespace Main {

// Records the running executable ("/proc/self/exe") once; later calls keep the first.
void RecordLocationOfAppExecutable();
// The absolute location recorded; empty before it was recorded.
FileLocation LocationOfAppExecutable();
// The program's interface resources: the folder "Resources" beside the executable's folder (the
// executable recorded first when it was not yet).
FileLocation ProgramResources();

}  // namespace Main

// The entry's checks: false (the process ends with status 1) for fewer than three arguments or,
// unless "-harness" is among them, an agent id that is not a decimal number, a process list that
// cannot be read or a process of that id not named "ZLNAgent". An id that matches no process
// passes here; the application's own start-up refuses it.
bool ClientUICommandLineAccepted(std::vector<std::string> const& arguments);

// Points descriptors 0 and 1 at "/dev/null", and 2 when it is closed, so that nothing the
// libraries print reaches the agent and no socket lands on a standard descriptor.
bool DetachStandardDescriptors();
