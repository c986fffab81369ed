#include "Client/Relays/ClientAuthentication/ComputerId/ComputerIdName.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <limits>
#include <string_view>

std::uint64_t ComputerIdOfCertificate(x509_st* certificate) {
  static constexpr std::string_view kPrefix = "ComputerID:";
  X509_NAME* const subject = certificate ? X509_get_subject_name(certificate) : nullptr;
  if (!subject) return 0;
  for (int at = X509_NAME_get_index_by_NID(subject, NID_name, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, NID_name, at)) {
    ASN1_STRING const* const data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    std::string_view const value(reinterpret_cast<char const*>(ASN1_STRING_get0_data(data)),
                                 std::size_t(ASN1_STRING_length(data)));
    if (value.substr(0, kPrefix.size()) != kPrefix) continue;
    std::uint64_t number = 0;
    for (char const c : value.substr(kPrefix.size())) {
      if (c == ' ') continue;
      if (c < '0' || c > '9') return 0;
      std::uint64_t const digit = std::uint64_t(c - '0');
      if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
      number = number * 10 + digit;
    }
    // No digits at all reads as 0 too.
    return number;
  }
  return 0;
}
