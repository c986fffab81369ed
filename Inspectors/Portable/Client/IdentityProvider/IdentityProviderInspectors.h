#pragma once
// What the management server knows about this computer in its directory service, as content
// reads it: the computer's own identity and groups ("idp ... of client"), the user who manages
// it ("idp user") and that user's attributes and groups. Every phrase on "client" reads the
// identity-provider interface of the context and fails with NoInspectorContext where the host
// has none (the query tool).

#include <string>

#include "Inspectors/Portable/Contexts/ZelnorADRecords.h"

class InspectorIDPContext;

class idp_user {
 public:
  explicit idp_user(ZelnorADUser user) : m_user(std::move(user)) {}
  ZelnorADUser const& User() const { return m_user; }
  // "idp user".
  static char const* TypeName();

 private:
  ZelnorADUser m_user;
};

class idp_group {
 public:
  explicit idp_group(ZelnorADGroup group) : m_group(std::move(group)) {}
  ZelnorADGroup const& Group() const { return m_group; }
  // "idp group".
  static char const* TypeName();

 private:
  ZelnorADGroup m_group;
};

// The process-wide working copy, refreshed from the context with the overrides applied.
ZelnorADComputer const& IdpComputerData(InspectorIDPContext const& context);
// The phrase text of a directory type: none for 0 (NoSuchObject), the names of 1 to 3, and the
// empty text for any other number.
std::string DirectoryTypeText(std::uint32_t type);

// Does nothing; a program that calls it keeps this file's registrations.
void LinkIdentityProviderInspectors();
