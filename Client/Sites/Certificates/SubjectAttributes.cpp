/*
 * Looks up tagged values in a certificate's subject, where a "name" entry holds a tag followed
 * directly by its text. FindTaggedName does the search. The plain getters go through TaggedName,
 * which turns a missing entry into empty data, while IsAdministrator asks FindTaggedName itself
 * because missing and empty mean different things there.
 */
#include <openssl/x509.h>

#include <optional>
#include <string_view>

#include "Client/Sites/Certificates/SiteCertificates.h"

namespace {

// The rest of the first "name" entry that begins with the tag; none without one. Entries are
// read as stored, so a tag written in another letter case or another string type is no match.
std::optional<ConstData> FindTaggedName(x509_st* certificate, std::string_view tag) {
  if (!certificate) return std::nullopt;
  X509_NAME* const subject = X509_get_subject_name(certificate);
  if (!subject) return std::nullopt;
  // Starting at -1 includes entry 0; passing the last index back resumes after it, and a negative
  // result ends the search.
  for (int index = X509_NAME_get_index_by_NID(subject, NID_name, -1); index >= 0;
       index = X509_NAME_get_index_by_NID(subject, NID_name, index)) {
    ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (!value) continue;
    auto const* const bytes = ASN1_STRING_get0_data(value);
    std::size_t const length = std::size_t(ASN1_STRING_length(value));
    if (!bytes || length < tag.size()) continue;
    if (std::string_view(reinterpret_cast<char const*>(bytes), tag.size()) != tag) continue;
    // "Sitename:Main" with the nine-byte tag "Sitename:" gives "Main"; an entry that is only the
    // tag gives empty data, not nullopt.
    return ConstData(bytes + tag.size(), bytes + length);
  }
  return std::nullopt;
}

ConstData TaggedName(x509_st* certificate, std::string_view tag) {
  return FindTaggedName(certificate, tag).value_or(ConstData());
}

}  // namespace

ConstData FirstNameWithHead(x509_st* certificate, std::string_view head) { return TaggedName(certificate, head); }
ConstData GatherURL(x509_st* certificate) { return TaggedName(certificate, "GatherURL:"); }
ConstData SiteName(x509_st* certificate) { return TaggedName(certificate, "Sitename:"); }
ConstData Server(x509_st* certificate) { return TaggedName(certificate, "Server:"); }
ConstData AdministratorType(x509_st* certificate) { return TaggedName(certificate, "Type:"); }

bool IsAdministrator(x509_st* certificate) {
  if (!certificate) return false;
  std::optional<ConstData> const type = FindTaggedName(certificate, "Type:");
  // No "Type:" entry counts as administrator; an empty or different type does not.
  return !type || *type == ConstData(std::string_view("Administrator"));
}
