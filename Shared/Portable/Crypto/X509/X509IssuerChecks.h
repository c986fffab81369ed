#pragma once
// The system's own rules for building certificate chains. OpenSSL looks up an issuer by name
// and then asks whether the candidate issued the certificate; both steps are replaced:
//   - names compare by the system's distinguished-name comparison: entries whose printable
//     value begins with "CustomActions:" or "CustomRetrievedProperties:" are passed over,
//     printable strings and e-mail addresses compare without regard to case (printable strings
//     also without regard to white space at the ends or the length of inner runs), and the two
//     subjects of each pair of the table of equivalent subjects count as the same name;
//   - the issuer check accepts a candidate whose subject is equivalent to the certificate's
//     issuer name even when the two differ.
// The table is built once per process (at OpenSSL initialisation, or on first use) and only
// read afterwards, so the comparisons may run on any thread.

#include <utility>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

// Pairs of certificates, each the DER in Base64, whose subject names count as one name.
struct EquivalentSubjectText {
  char const* first;
  char const* second;
};

class EquivalentSubjectHolder {
 public:
  // Throws CreateX509Failed when a text is not a certificate.
  explicit EquivalentSubjectHolder(std::vector<EquivalentSubjectText> const& pairs);

  // The process-wide table, built from the pairs held in the program on first use.
  static EquivalentSubjectHolder const& The();

  // 0 for equal or equivalent names.
  int CompareNames(X509_name_st const* a, X509_name_st const* b) const;
  // 1 when the candidate issued the certificate under this table's equivalences, else 0; a
  // failure other than the name mismatch is recorded as the context's error.
  int CheckIssued(x509_store_ctx_st* context, x509_st* certificate, x509_st* candidate) const;

 private:
  std::vector<std::pair<AutoX509, AutoX509>> m_pairs;
};

extern "C" {
// The store's issuer check (X509_STORE_set_check_issued).
int ZLN_check_issued(x509_store_ctx_st* context, x509_st* certificate, x509_st* candidate);
// The system's name comparison with the process-wide table; 0 for equal or equivalent.
int ZLN_x509_name_cmp(X509_name_st const* a, X509_name_st const* b);
}

// The comparison without the table.
int ZLN_x509_name_cmp_internal(X509_name_st const* a, X509_name_st const* b);
// The comparison of a store's object list: by type, lists by issuer, certificates by subject
// under ZLN_x509_name_cmp.
int ZLN_x509_object_cmp(x509_object_st const* const* a, x509_object_st const* const* b);
// Builds the process-wide table unless it exists.
void InitializeEquivalentSubjectHolder();
