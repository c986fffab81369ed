#pragma once
// Whether the agent runs its cryptography in FIPS mode, and in which configuration, decided from
// the setting "_ZLNClient_Cryptography_FipsMode" and the action-site masthead's FIPS headers;
// the library is initialised accordingly and the outcome kept for the agent's restart
// decisions and the "cryptography" inspectors.
//
// FIPS required by the setting is mandatory: when it cannot be set up the refresh fails. FIPS
// required only by the masthead is optional: the agent goes on without it, and the library is
// then initialised without FIPS so that the agent's cryptography works.

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Inspectors/Portable/Contexts/InspectorFipsContext.h"

class FileLocation;
class MastheadHeaderSet;

// Where the wish for FIPS comes from.
enum FipsModeSource : int {
  kFipsEnabledBySetting = 0,
  kFipsDisabledBySetting = 1,
  kFipsEnabledByMasthead = 2,
  kFipsDisabledByDefault = 3,
};

// "required" (any case) 0, "none" 1; any other value, or none, 2 when the masthead requires
// FIPS, else 3.
FipsModeSource ClientFipsModeConfiguration(bool mastheadRequiresFips);
// The masthead counts only when the location names an existing file.
FipsModeSource ClientFipsModeConfiguration(FileLocation const& masthead);
bool MastheadRequiresFIPSCryptography(FileLocation const& masthead);
// The header fields of the masthead's signed entity; its signatures are not checked. Throws the
// reading errors.
void FetchMastheadHeaderSet(FileLocation const& masthead, MastheadHeaderSet& headers);
// The strict header 3, else the FIPS 140-3 header 2, else the FIPS header 1, else 0.
FIPSConfiguration GetFIPSConfigurationFromMasthead(MastheadHeaderSet const& headers);
FIPSConfiguration GetFIPSConfigurationFromMasthead(FileLocation const& masthead);
// 2 when the setting requires FIPS, 0 when it refuses it, else the masthead's (0 without one).
FIPSConfiguration GetClientRequiredFIPSConfiguration(FileLocation const& masthead);

// Receives each line of the outcome; may be null.
using FipsLogFunction = void (*)(char const* text);

// Initialises the library in the configuration the sources select and logs the outcome: the
// source at verbosity 3 or more, the result at 2 or more, failures above 0. False only when a
// FIPS mode the setting requires could not be set up. Provider and configuration loading
// failures propagate.
bool RefreshFipsModeFromConfiguration(FileLocation const& masthead, FipsLogFunction log, unsigned verbosity);
// The same, from a source the caller decided (a program that reads the agent's configuration
// may fall back where the agent would fail); the masthead gives the configuration of FIPS wanted
// by it. A source out of range counts as disabled by default. Without `writeModuleConfiguration`
// the module's configuration file is used as it stands, never brought in line with the wanted
// mode: for a program that reads what the agent set up and must not change it.
bool RefreshFipsModeFromSource(FipsModeSource source, FileLocation const& masthead, FipsLogFunction log,
                               unsigned verbosity, bool writeModuleConfiguration = true);

// The FIPS state the inspectors and the agent's restart decisions read. Written on the main
// thread only.
void SetEvalFipsContext(bool desired, FIPSConfiguration configuration, char const* failure);
bool GetDesiredFipsMode();
FIPSConfiguration GetWinningFIPSConfiguration();
// Whether the library's FIPS state is the desired one.
bool IsInDesiredFipsMode();
// Set by the report manager; marks the report-encryption fields known.
void SetEncryptReportContext(bool encrypt, bool desired, char const* failure);

class EvalFipsContext : public InspectorFipsContext {
 public:
  // The library version text needs an initialised library; before that it is left empty.
  void GetFipsData(InspectorFipsData& data) const override;
};
