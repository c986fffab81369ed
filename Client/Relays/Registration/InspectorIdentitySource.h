#pragma once
// The identification of registration requests made by the relevance engine in an inspector
// context (the action manager's evaluation context) and from the directory cache's record of
// the local computer.

#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"

class InspectorContext;

class InspectorIdentitySource final : public RegistrationIdentitySource {
 public:
  // The context must outlive the source.
  explicit InspectorIdentitySource(InspectorContext const& context) : m_context(context) {}

  // The values of the expression as text joined without separator; a failure gives no text.
  Evaluated Evaluate(std::string_view expression) override;
  std::string DirectoryDeviceId() override;
  std::string DirectoryDistinguishedName() override;

 private:
  InspectorContext const& m_context;
};
