#pragma once
// The directory of a Linux computer joined to a domain: the binding comes from the directory
// client's configuration (sssd.conf, smb.conf) and the records from the domain's LDAP service,
// asked with the system's ldapsearch tool under the machine's own Kerberos key.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"

inline constexpr char kLdapSearchTool[] = "/usr/bin/ldapsearch";
inline constexpr char kSssdConf[] = "/etc/sssd/sssd.conf";
inline constexpr char kSmbConf[] = "/etc/samba/smb.conf";
// More output than this from one search is a fault of the directory, not a record.
inline constexpr std::size_t kMaxSearchOutput = std::size_t(4) << 20;

// The binding described by the configuration files under the system root.
DirectoryBinding ReadSystemDirectoryBinding();

// The entries of ldapsearch's LDIF output (unwrapped): each entry's distinguished name,
// objectCategory, memberOf values and objectSid as "S-" text. Values given in base64 are
// decoded; a malformed objectSid is left empty.
std::vector<DirectoryRecord> ReadLdif(std::string_view ldif);

class LdapDirectory final : public DirectoryQueries {
 public:
  LdapDirectory(DirectoryBinding binding, std::string accountName,
                std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

  bool IsBound() override { return m_binding.bound; }
  std::string NodeName() override;
  std::optional<DirectoryRecord> Fetch(DirectoryRecordKind kind, std::string_view name) override;
  std::string AccountName() override { return m_account; }

  // The filter that finds a record of that kind and name, its name escaped.
  static std::string FilterFor(DirectoryRecordKind kind, std::string_view name);

 private:
  DirectoryBinding m_binding;
  std::string m_account;
  std::chrono::milliseconds m_timeLimit;
};
