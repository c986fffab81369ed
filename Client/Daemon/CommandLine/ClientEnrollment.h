#pragma once
// The agent's client certificate from the command line and at start-up: "-register" collects a
// first certificate by a key exchange with a relay, "-update-certificate" renews it (both with
// the agent stopped through its control script and started again after success), and
// UEMOtaEnrollment enrols by itself at start-up when the secure-registration setting holds a
// password, trying the relays its settings name.
//
// A password never reaches a log line or the console, and the copies these functions make of
// it are wiped from memory after use.

#include <cstdint>
#include <functional>
#include <string>

#include "Core/RetryTimer.h"
#include "Core/StringFamily/UString.h"

namespace MacintoshPlatform {
class OptionsManager;
}

// The verb "-update-certificate"; the exit code is set to 0 only when the renewal and the start
// of the agent that follows it succeeded, else it stays -1.
bool RefreshClientCertificate(UStringRef<UTF8> const& password, UStringRef<UTF8> const& relay, int& exitCode);
// The verb "-register"; an empty trusted-certificates file names none.
bool ClientRegister(UStringRef<UTF8> const& password, UStringRef<UTF8> const& relay,
                    UStringRef<UTF8> const& trustedCertificatesFile, int& exitCode);

// The storage paths and the cryptographic module from the action-site masthead (its lines on the
// console), and when that worked the proxy and the communication controls.
void MinimalInitialization();
// The relay given, or without one the action-site masthead's site URL (its scheme and
// authority), with a final "/". False after printing why when the masthead cannot be loaded.
bool BuildRelayUrl(UStringRef<UTF8> const& relay, std::string& url);
// Whether the agent holds a client certificate for the id that passes the test; an expired one
// counts when acceptExpired is set. The id 0 never does.
bool ExistsValidCredentials(std::uint64_t computerId, bool acceptExpired);

// What the start-up enrollment waits with and tries; tests give their own.
struct EnrollmentServices {
  // One key exchange with a relay (UEMClientRegister by default).
  std::function<bool(std::string const& password, std::string const& relay, std::string const& defaultPort)> registerAt;
  // The clock of the retry timers (the system clock by default).
  RetryTimer::Environment const* clock = nullptr;
  // The stop request (the control manager's by default).
  std::function<bool()> stopRequested;
  // One second in slices of 250 ms that a stop ends (the control manager's sleep by default).
  std::function<void()> sleep;
};

// The start-up enrollment with the secure-registration value (obfuscated, or a value of the
// "-encrypt" verb); true when the agent holds credentials afterwards. The value is stored back
// obfuscated. Writes only to the logs.
bool UEMOtaEnrollment(MacintoshPlatform::OptionsManager& options, std::string const& value);
bool UEMOtaEnrollment(MacintoshPlatform::OptionsManager& options, std::string const& value,
                      EnrollmentServices const& services);
// One key exchange with the relay: its scheme ("http" when it names none) and authority, the
// default port when it names none, and "/"; any path of the relay is dropped.
bool UEMClientRegister(std::string const& password, std::string const& relay, std::string const& defaultPort);
// The URL UEMClientRegister sends to; empty for an empty relay.
std::string EnrollmentRelayUrl(std::string const& relay, std::string const& defaultPort);
