#pragma once
// Indirect revocations: a CRL signed by one authority may carry revocation lists naming
// certificates of other issuers. Such an entry counts only when the checking party's policy
// accepts the carrying CRL's authority for that certificate. The index keeps the revocation
// store's indirect revocations sorted by the issuer name of each embedded list; the store calls it
// under its own lock.

#include <vector>

#include "Crypto/X509/X509RevocationLists.h"

class IndirectRevocationPolicy {
 public:
  virtual ~IndirectRevocationPolicy();
  // Whether the carrying CRL may revoke the certificate.
  virtual bool IndirectRevocationIsAuthorized(x509_st* certificate, X509_crl_st* crl) const = 0;
};

struct IndirectRevocationIndexEntry {
  X509_crl_st* crl;  // borrowed from the store
  AutoX509_CRL_INFO revocations;
};

class IndirectRevocationIndex {
 public:
  IndirectRevocationIndex() = default;
  IndirectRevocationIndex(IndirectRevocationIndex const&) = delete;
  IndirectRevocationIndex& operator=(IndirectRevocationIndex const&) = delete;

  void Clear();
  // One entry per indirect revocation of the CRL, up to the first that does not decode. Entries
  // of equal issuer names keep older before newer.
  void AddIndirectRevocations(X509_crl_st* crl);
  // Every entry the CRL carries (by address); the others keep their order.
  void RemoveIndirectRevocations(X509_crl_st* crl);
  // True at the first entry naming the certificate's issuer and serial number that the policy
  // authorises; a policy's exception counts as a refusal.
  bool IsIndirectlyRevoked(x509_st* certificate, IndirectRevocationPolicy const& policy) const;
  std::size_t Size() const { return m_entries.size(); }

 private:
  std::vector<IndirectRevocationIndexEntry> m_entries;
};
