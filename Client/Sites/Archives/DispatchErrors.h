#pragma once
// Turns the exception that ended a gather step into the gather's transfer status.

#include "Network/HTTP/TransportStatus.h"

class DispatchErrors {
 public:
  // Called inside a catch handler: file and format errors give code 15 ("Unable to delete, move,
  // or set attributes of file during site synchronization."), anything else code 3 ("Undefined
  // error condition."); a DeferredAction is rethrown unchanged.
  static TransportStatus Gather();
};
