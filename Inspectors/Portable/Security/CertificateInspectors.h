#pragma once
// Read-only views of the agent's cryptography: "x509 certificate", the fields of one certificate
// prepared once, and "cryptography", the library's FIPS state and version as the host reports
// them through its FIPS context.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Contexts/InspectorCertificateData.h"
#include "Inspectors/Portable/Contexts/InspectorFipsContext.h"

class x509_certificate {
 public:
  explicit x509_certificate(InspectorCertificateData data) : m_data(std::move(data)) {}

  InspectorCertificateData const& Data() const { return m_data; }

  // "x509 certificate".
  static char const* TypeName();

 private:
  InspectorCertificateData m_data;
};

class cryptography {
 public:
  // The configuration that won at start-up: 0 none, 1 the 140-2 compliant mode, 2 the 140-3
  // compliant mode, 3 the strict mode.
  cryptography(bool fipsMode, bool desiredFipsMode, std::uint32_t configuration, char const* failureMessage,
               char const* version);
  explicit cryptography(InspectorFipsData const& data);

  bool FipsMode() const { return m_fipsMode; }
  bool DesiredFipsMode() const { return m_desiredFipsMode; }
  std::uint32_t Configuration() const { return m_configuration; }
  std::string const& FailureMessage() const { return m_failureMessage; }
  std::string const& Version() const { return m_version; }

  // "cryptography".
  static char const* TypeName();

 private:
  bool m_fipsMode;
  bool m_desiredFipsMode;
  std::uint32_t m_configuration;
  std::string m_failureMessage;
  std::string m_version;
};

// The state of the current context; NoInspectorContext without a FIPS interface.
cryptography cryptography_of_world();
