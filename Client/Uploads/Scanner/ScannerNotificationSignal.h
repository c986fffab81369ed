#pragma once
// The scanner manager's notification signal: thread safe, slots called in connection order on
// the emitting thread, each held by a scoped connection. Kept out of ScannerManager.h so that
// only the code that emits or connects pays for the signal library's headers.

#include <boost/signals2/signal.hpp>

#include "Client/Uploads/Scanner/ScannerManager.h"

class ScannerNotificationSignal {
 public:
  boost::signals2::signal<void(UStringRef<UTF8> const&, ScannerNotificationSource)> signal;
};
