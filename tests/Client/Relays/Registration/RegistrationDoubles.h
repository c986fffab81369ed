#pragma once
// Doubles of the registration manager's clocks and clock setter, and a fixture that makes a
// manager over them beside a control manager, in a storage folder of its own with the client
// log kept in memory and the debug log in a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Core/Calendar.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace registration_doubles {

// A wall clock and a monotonic count that the test moves, each on its own.
class FakeClocks : public RegistrationClocks {
 public:
  Instant LocalNow() const override { return local; }
  std::int64_t MonotonicMilliseconds() const override { return monotonic; }
  Instant local = Instant(1'780'000'000'000'000);
  std::int64_t monotonic = 5'000'000;
};

// Records every setting of the machine's clock instead of making it.
class FakeClockSetter : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t secondsSince1970) override {
    sets.push_back(secondsSince1970);
    return !refuse;
  }
  std::vector<std::int64_t> sets;
  bool refuse = false;
};

// The instant of a UTC reading.
inline Instant Utc(std::uint8_t day, Month month, std::uint32_t year, std::uint8_t hour, std::uint8_t minute,
                   std::uint8_t second) {
  return Instant(TimeObject(DateRecord{day, month, year}, TimeOfDay{hour, minute, second}, TimeZone(0)));
}

inline constexpr TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

class RegistrationFixture : public control_doubles::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    MacintoshPlatform::OptionsManager::ResetForTesting();
  }
  void TearDown() override {
    m_manager.reset();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    ControlFixture::TearDown();
  }

  // A manager made now, as at a start of the agent; the earlier one is gone.
  RegistrationManager& Restart() {
    m_manager.reset();
    RegistrationManagerServices services;
    services.clocks = &m_clocks;
    services.clockSetter = &m_setter;
    services.control = &Control();
    services.computerName = "desk-12";
    m_manager = std::make_unique<RegistrationManager>(services);
    return *m_manager;
  }
  RegistrationManager& Manager() { return m_manager ? *m_manager : Restart(); }

  void StoreSetting(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }

  FakeClocks m_clocks;
  FakeClockSetter m_setter;
  std::unique_ptr<RegistrationManager> m_manager;
};

}  // namespace registration_doubles
