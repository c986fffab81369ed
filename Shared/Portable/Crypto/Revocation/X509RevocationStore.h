#pragma once
// The revocation store: the process-wide set of certificate revocation lists against which
// certificate chains are checked, for direct revocation (a list signed by the certificate's
// issuer) and indirect revocation (an entry another authority placed inside its list).
//
// A list is admitted only when one of the offered certificates signed it, and only when it is
// later than what the store holds from that signer, which it then replaces. Lists are found by
// the key identifier of their authority key identifier, with binary search over the keyed
// lists, so that only the lists of the right signer have their signatures checked; lists without
// one are kept apart and consulted for every certificate.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/AccessLock.h"
#include "Core/Buffers.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Revocation/IndirectRevocation.h"
#include "Files/FileLocation.h"

class CertificateRevoked : public DebuggableException {};
class CertificateIndirectlyRevoked : public CertificateRevoked {};
// The store's file is over 4 GiB; the store was not touched.
class RevocationStoreTooLarge : public DebuggableException {};

// Whether the store may keep the lists of this signer, given every certificate offered with the
// list (its own supporting certificates, then the caller's), among which the signer's issuers
// may be. Lists come with outside messages: without such a test anybody could grow the store
// with lists signed by certificates of their own making.
using RevocationSignerAdmission = std::function<bool(x509_st* signer, stack_st_X509* offered)>;

// One list of the store, borrowed from the store's stack, with the authority key identifier it
// carries (owned; empty when the list has none or it has no key identifier).
struct CRLWithKeyID {
  X509_crl_st* crl;
  AutoAuthorityKeyID keyID;
};

class X509RevocationStore {
 public:
  // Requires an initialised OpenSSL (CheckOpenSSLInitialized).
  X509RevocationStore();
  ~X509RevocationStore();
  X509RevocationStore(X509RevocationStore const&) = delete;
  X509RevocationStore& operator=(X509RevocationStore const&) = delete;

  static X509RevocationStore& The();

  // Admits a copy of the list when one of its supporting certificates or of the certificates
  // (may be null) signed it, the admission test (when given) accepts that signer, and it is
  // later than the signer's lists in the store, which it replaces. Anything else is dropped
  // without a report.
  void Add(X509_crl_st* crl, stack_st_X509* certificates, RevocationSignerAdmission const& admit = {});
  bool IsRevoked(x509_st* certificate, x509_st* issuer) const;
  // Throws CertificateRevoked.
  void CheckRevocation(x509_st* certificate, x509_st* issuer) const;
  bool IsIndirectlyRevoked(x509_st* certificate, IndirectRevocationPolicy const& policy) const;
  // Throws CertificateIndirectlyRevoked.
  void CheckIndirectRevocation(x509_st* certificate, IndirectRevocationPolicy const& policy) const;
  // A copy of the latest list the signer signed; empty when there is none.
  AutoX509_CRL GetBestCRL(x509_st* signer) const;
  AutoX509_CRLStack GetRevocationStack() const;
  bool IsEmpty() const;
  // The store's encoding: its lists as a [1] IMPLICIT SET OF CertificateList.
  std::uint64_t WrittenSizeBound() const;
  void Write(Buffer& buffer) const;
  std::string Write() const;
  // Replaces the whole content with the lists of the encoding, as they were written: no
  // signature or time is checked. Throws ReadX509_CRLStackFailed, leaving the store empty.
  void Read(ConstBuffer& buffer);
  void Clear();

 private:
  using Entries = std::vector<CRLWithKeyID>;
  std::pair<Entries::const_iterator, Entries::const_iterator> KeyedRange(asn1_string_st const* keyID) const;
  void RemoveSuperseded(x509_st* signer, asn1_string_st const* keyID, X509_crl_st* crl);
  bool HoldsNotOlder(x509_st* signer, asn1_string_st const* keyID, X509_crl_st* crl) const;
  void Insert(X509_crl_st* crl, AutoAuthorityKeyID keyID);
  void Forget(X509_crl_st* crl);

  AutoX509_CRLStack m_crls;
  Entries m_keyed;
  Entries m_unkeyed;
  IndirectRevocationIndex m_index;
  std::unique_ptr<CriticalSectionPL> m_lock;
};

// Offers every list of the signedData to Add with the certificates and the admission test.
void StoreRevocations(pkcs7_st* signedData, stack_st_X509* certificates, X509RevocationStore& store,
                      RevocationSignerAdmission const& admit = {});
// The chain is leaf first; the last certificate has no issuer in it and is never directly
// revoked.
bool IsRevoked(stack_st_X509* chain, X509RevocationStore const& store);
void CheckRevocation(stack_st_X509* chain, X509RevocationStore const& store);
// Every certificate of the chain, the last included.
bool IsIndirectlyRevoked(stack_st_X509* chain, IndirectRevocationPolicy const& policy,
                         X509RevocationStore const& store);
void CheckIndirectRevocation(stack_st_X509* chain, IndirectRevocationPolicy const& policy,
                             X509RevocationStore const& store);
// A missing file leaves the store as it is. Throws RevocationStoreTooLarge, the file errors and
// ReadX509_CRLStackFailed.
void LoadRevocations(FileLocation const& location, X509RevocationStore& store);
// Writes nothing for an empty store, leaving an existing file in place; otherwise writes the
// sibling "<name>.tmp" and moves it over the location.
void StoreRevocations(FileLocation const& location, X509RevocationStore const& store);
// One DER list; a missing, oversized or unreadable file gives an empty list, and an unreadable
// one is reported once to the logger (when given) as "Failed to read the ComputersRevoked.crl.".
AutoX509_CRL ReadComputersRevokedCRLFile(FileLocation const& location,
                                         std::function<void(UStringRef<UTF8> const&)> const& logger);
