#pragma once
// The cryptographic module's FIPS state as the "cryptography" inspectors reach it.

#include <cstdint>
#include <string>

struct InspectorFipsData {
  // The library's default properties run in FIPS mode.
  bool fipsEnabled = false;
  // The agent asked for FIPS mode.
  bool desiredFipsMode = false;
  std::uint32_t winningConfiguration = 0;
  // Empty when none.
  std::string fipsFailureMessage;
  bool reportEncryptionKnown = false;
  // The three report fields are filled only when reportEncryptionKnown.
  bool encryptReport = false;
  bool desiredEncryptReport = false;
  std::string reportEncryptionFailureMessage;
  std::string libraryVersion;
};

class InspectorFipsContext {
 public:
  InspectorFipsContext() = default;
  InspectorFipsContext(InspectorFipsContext const&) = default;
  InspectorFipsContext& operator=(InspectorFipsContext const&) = default;
  virtual ~InspectorFipsContext() = default;

  virtual void GetFipsData(InspectorFipsData& data) const = 0;
};
