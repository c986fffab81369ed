/*
 * Answers whether some CRL names a certificate of another issuer, by binary search over entries
 * sorted by the issuer name inside each embedded list, then a scan for the serial number and a
 * question to the policy. Adding and removing both preserve the sort order that the search depends
 * on. Entries point at CRLs they do not own, so a CRL's entries must be removed before it is
 * freed.
 */
#include "Crypto/Revocation/IndirectRevocation.h"

#include <openssl/x509.h>

#include <algorithm>

#include "Crypto/Extensions/ZLNExtensions.h"

namespace {

X509_NAME* Issuer(IndirectRevocationIndexEntry const& entry) { return IssuerName(entry.revocations.Get()); }

// Sorting and merging compare two entries; equal_range also compares an entry with a bare name, in
// both directions, hence three overloads with one ordering.
struct ByIssuer {
  bool operator()(IndirectRevocationIndexEntry const& a, IndirectRevocationIndexEntry const& b) const {
    return X509_NAME_cmp(Issuer(a), Issuer(b)) < 0;
  }
  bool operator()(IndirectRevocationIndexEntry const& a, X509_NAME const* name) const {
    return X509_NAME_cmp(Issuer(a), name) < 0;
  }
  bool operator()(X509_NAME const* name, IndirectRevocationIndexEntry const& b) const {
    return X509_NAME_cmp(name, Issuer(b)) < 0;
  }
};

}  // namespace

IndirectRevocationPolicy::~IndirectRevocationPolicy() = default;

void IndirectRevocationIndex::Clear() { m_entries.clear(); }

void IndirectRevocationIndex::AddIndirectRevocations(X509_CRL* crl) {
  // An offset and not an iterator, because push_back may reallocate. With 5 entries held and 2
  // gained, 5 to 7 is sorted alone and then merged with 0 to 5.
  auto const older = std::ptrdiff_t(m_entries.size());
  int position = -1;
  for (AutoX509_CRL_INFO body = GetFirstZLNIndirectRevocation(crl, position); !body.IsEmpty();
       body = GetNextZLNIndirectRevocation(crl, position)) {
    // A list without an issuer name could not be ordered or matched.
    if (!IssuerName(body.Get())) continue;
    m_entries.push_back(IndirectRevocationIndexEntry{crl, std::move(body)});
  }
  std::sort(m_entries.begin() + older, m_entries.end(), ByIssuer());
  std::inplace_merge(m_entries.begin(), m_entries.begin() + older, m_entries.end(), ByIssuer());
}

void IndirectRevocationIndex::RemoveIndirectRevocations(X509_CRL* crl) {
  m_entries.erase(
      std::remove_if(m_entries.begin(), m_entries.end(),
                     [crl](IndirectRevocationIndexEntry const& entry) { return entry.crl == crl; }),
      m_entries.end());
}

bool IndirectRevocationIndex::IsIndirectlyRevoked(X509* certificate,
                                                  IndirectRevocationPolicy const& policy) const {
  X509_NAME const* const issuer = certificate ? X509_get_issuer_name(certificate) : nullptr;
  ASN1_INTEGER const* const serial = certificate ? X509_get0_serialNumber(certificate) : nullptr;
  if (!issuer || !serial) return false;
  auto const [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), issuer, ByIssuer());
  for (auto entry = first; entry != last; ++entry) {
    // The serial number is tested first, so the policy is asked only about CRLs that name this
    // certificate.
    if (!RevokesSerialNumber(entry->revocations.Get(), const_cast<ASN1_INTEGER*>(serial))) continue;
    try {
      if (policy.IndirectRevocationIsAuthorized(certificate, entry->crl)) return true;
    } catch (...) {
      // A policy that cannot decide refuses; the next entry may still be authorised.
    }
  }
  return false;
}
