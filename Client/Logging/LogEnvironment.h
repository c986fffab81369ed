#pragma once
// What the client log needs of the rest of the agent: the clock, its options, the "Logs"
// folder, the debug message log and the facts of the day banner. Start-up installs the agent's
// environment (Log::SetEnvironment); tests install their own, with a clock they move.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Calendar.h"
#include "Files/FileLocation.h"

// One of the agent's character sets, as the banner shows it.
struct LogCharacterSet {
  std::string name;         // empty: not configured
  std::string description;  // the IANA description, when one is known
  bool transcoding = false;
};

// The banner's facts, gathered when a banner is written.
struct LogBannerFacts {
  std::string version;  // four dotted numbers
  // The running system as "{major}.{minor}.{bug} {machine}", or empty when unknown.
  std::string runningSystem;
  bool useCpuTime = false;
  std::uint32_t entitlement = 0;
  std::uint32_t workIdle = 0;
  std::uint32_t sleepIdle = 0;
  std::vector<std::string> ipAddresses;
  std::string hostName;
  std::uint32_t computerId = 0;
  std::string executableLocation;
  std::string icuVersion;
  std::string icuInitStatus;
  LogCharacterSet reportSet;
  LogCharacterSet contentSet;
  LogCharacterSet localSet;
  bool localForcedToUTF8 = false;
  std::uint32_t transcodingErrors = 0;  // read in the resetting mode
  std::uint32_t debugLogDetail = 0;
  std::string debugLogPath;
};

class LogEnvironment {
 public:
  virtual ~LogEnvironment() = default;

  // The local time now.
  virtual TimeObject Now() const = 0;

  virtual std::uint32_t LogDays() const = 0;
  virtual std::uint32_t LogMaxSize() const = 0;
  virtual bool TimestampsDetail() const = 0;
  virtual bool IsClientRelayHttpOverTLS() const = 0;
  virtual void SetShutdownReason(UStringRef<UTF8> const& reason) = 0;

  // The "Logs" folder.
  virtual FileLocation LogLocation() const = 0;

  // Copies one line into the debug message log.
  virtual void DebugMessage(UStringRef<UTF8> const& text) = 0;

  virtual LogBannerFacts BannerFacts() = 0;
};
