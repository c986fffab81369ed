#pragma once
// What the management server knows about this computer in its directory service: the computer
// with the user who manages it, and the groups of both. The agent receives the record with its
// site content; the identity-provider inspectors read a copy of it.

#include <cstdint>
#include <string>
#include <vector>

// Stored as a 32-bit number: 0 none, 1 a domain directory, 2 a cloud directory, 3 entered by hand.
enum class DirectoryType : std::uint32_t { None = 0, ActiveDirectory = 1, EntraID = 2, Manual = 3 };

struct ZelnorADGroup {
  std::string displayName;
  std::string distinguishedName;
  std::string commonName;
  std::string samAccountName;
  std::string id;
  std::uint32_t directoryType = 0;
};

struct ZelnorADUser {
  std::string displayName;
  std::string distinguishedName;
  std::string commonName;
  std::string samAccountName;
  std::string userPrincipalName;
  std::vector<ZelnorADGroup> groups;
  std::string department;
  std::string officeLocation;
  std::string city;
  std::string state;
  std::string country;
  std::string id;
  std::uint32_t directoryType = 0;
};

struct ZelnorADComputer {
  std::string displayName;
  std::string distinguishedName;
  std::string commonName;
  std::string samAccountName;
  ZelnorADUser managedBy;
  std::vector<ZelnorADGroup> groups;
  std::string id;
  std::uint32_t directoryType = 0;
};
