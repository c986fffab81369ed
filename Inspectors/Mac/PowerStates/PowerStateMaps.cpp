#include "Inspectors/Mac/PowerStates/PowerStateMaps.h"

using namespace PowerStates;

std::uint32_t SystemPowerStateFromPowerType(std::int32_t type) {
  switch (type) {
    case 1:
    case 104:
      return kLoggedOff;
    case 2:
    case 201:
      return kOn;
    case 3:
      return kOff;
    case 4:
      return kInvalid;
    case 5:
      return kStandby;
    case 101:
    case 103:
      return kActive;
    case 102:
      return kIdle;
    default:
      return kUnmapped;
  }
}

std::uint32_t GetSystemPowerIntervalState(std::int32_t closing, std::int32_t& carried) {
  std::uint32_t state = kUnmapped;
  switch (closing) {
    case 2:
      carried = 104;
      return kOff;
    case 3:
    case 5:
      return SystemPowerStateFromPowerType(carried);
    case 4:
      carried = 104;
      return kInvalid;
    case 7:
      return kStandby;
    case 101:
      state = carried == 1 ? kActive : kIdle;
      carried = 101;
      return state;
    case 102:
      state = carried == 1 ? kIdle : kActive;
      carried = 102;
      return state;
    case 103:
      carried = 101;
      return kLoggedOff;
    case 104:
      state = SystemPowerStateFromPowerType(carried);
      carried = 104;
      return state;
    case 201:
      return carried == 2 ? kLoggedOff : SystemPowerStateFromPowerType(carried);
    case 202:
      if (carried == 2) carried = 101;
      return kOn;
    default:
      return kUnmapped;
  }
}

std::uint32_t MonitorPowerStateFromPowerType(std::int32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 4:
      return kOn;
    case 3:
      return kOff;
    default:
      return kUnmapped;
  }
}

std::uint32_t GetMonitorPowerIntervalState(std::int32_t closing, std::int32_t& carried) {
  std::uint32_t state = kUnmapped;
  switch (closing) {
    case 1:
    case 2:
      state = MonitorPowerStateFromPowerType(carried);
      carried = 2;
      return state;
    case 3:
      state = MonitorPowerStateFromPowerType(carried);
      carried = 3;
      return state;
    case 4:
      carried = 2;
      return kInvalid;
    default:
      return kUnmapped;
  }
}
