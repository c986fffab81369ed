#pragma once
// Texts the directory layer reads and writes: the binding in the directory client's
// configuration, DNS domains from object categories, the computer's account name, LDAP filter
// values, the first component of a distinguished name, and cache-file values.

#include <cstddef>
#include <string>
#include <string_view>

struct DirectoryBinding {
  bool bound = false;
  // The DNS domain ("corp.example.com") and the short domain name ("CORP"); either may be empty.
  std::string domain;
  std::string netbiosName;
};

// The binding that sssd.conf (a domain section with "id_provider = ad") or smb.conf
// ("security = ads") describes; the first text that binds wins.
DirectoryBinding ReadDirectoryBinding(std::string_view sssdConf, std::string_view smbConf);

// The node name that names where a bound computer's records come from.
std::string DirectoryNodeName(DirectoryBinding const& binding);

// The DNS domain of the "DC=" components of an object category, in their order
// ("...,DC=corp,DC=example,DC=com" gives "corp.example.com"); empty when there are none.
std::string DomainFromCategory(std::string_view category);

// "DC=corp,DC=example,DC=com" for "corp.example.com".
std::string SearchBaseOfDomain(std::string_view domain);

// The computer's account: the host name up to its first dot, in lower case, cut to 15
// characters, then "$".
std::string AccountNameOfHost(std::string_view hostName);

// The value escaped for an LDAP filter: "*", "(", ")", "\" and NUL become "\2a" and so on.
std::string EscapeFilterValue(std::string_view value);

// The value of the first component of a distinguished name with its escapes undone
// ("CN=Sales\, EU,OU=x" gives "Sales, EU"). False when the component is not attribute=value.
bool FirstComponentValue(std::string_view distinguishedName, std::string& value);

// Splits "alice@corp.example.com" into name and domain; a name without "@" has no domain.
void SplitLoginName(std::string_view login, std::string& name, std::string& domain);

// The text with "&", "<" and ">" written as entity references.
std::string EscapeMarkup(std::string_view text);
