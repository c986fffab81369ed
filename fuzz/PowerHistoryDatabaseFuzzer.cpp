// "PowerHistory.db" as the disk may hand it back after a crash or tampering: the input is the
// database file. Loading either fails with an exception or reads every row, repairs bad display
// counts and appends the event that marks this start.

#include <deque>

#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  FileLocation const location = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  PowerHistorySQLiteLogger logger;
  Instant const now(1'800'000'000'000'000);
  std::deque<PowerEvent> system;
  std::deque<MonitorPowerEvent> monitors;
  try {
    logger.Initialize(location);
    logger.ReadSystemEvents(now, TimeInterval(), system);
    fuzz::Check(!system.empty() && system.back().instant == now, "a load without its start event");
    logger.ReadMonitorEvents(now, TimeInterval(), 1u, monitors);
    fuzz::Check(!monitors.empty() && monitors.back().count == NullOr<unsigned>(1u), "a load without its start event");
    logger.CleanSystemEvents(now, true);
    logger.CleanMonitorEvents(now, true);
    logger.DisableLogging();
  } catch (...) {
  }
  // A journal the library left must not meet the next input.
  ForceDatabaseNonexistence(location);
  return 0;
}
