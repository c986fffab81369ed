#pragma once
// The failures of an action's downloads as taking the action meets them; each ends the action at
// its start with its own state.

#include "Core/Exceptions/Exceptions.h"

// A download could not be obtained or moved into place.
class DownloadJobFailed : public DebuggableException {};
// A download's bytes do not have the hash the action names.
class DownloadJobHashMismatch : public DebuggableException {};
// The action's download configuration cannot be used.
class DownloadConfigurationError : public DebuggableException {};
