#pragma once
// The agent's client-certificate authentication as the inspectors reach it.

struct InspectorCertificateData;

class AuthenticationContext {
 public:
  AuthenticationContext() = default;
  AuthenticationContext(AuthenticationContext const&) = default;
  AuthenticationContext& operator=(AuthenticationContext const&) = default;
  virtual ~AuthenticationContext() = default;

  virtual bool IsAuthenticating() const = 0;
  virtual bool HasCertificate() const = 0;
  virtual void GetAuthenticationCertificate(InspectorCertificateData& data) const = 0;
};
