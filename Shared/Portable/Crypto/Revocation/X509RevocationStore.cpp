/*
 * Owns the lists in m_crls and files pointers to them in two vectors, m_keyed sorted by key
 * identifier and m_unkeyed in order of arrival, with embedded lists in m_index; the four must
 * change together. Add finds the signer first, then under the lock removes what the new list
 * supersedes and inserts a copy. Lookups narrow the keyed lists by identifier, add the unkeyed
 * ones and check signatures last. Read calls Clear while holding the lock, so one thread must be
 * able to take it twice.
 */
#include "Crypto/Revocation/X509RevocationStore.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>

#include "Core/CaughtException.h"
#include "Core/Logging/LogPort.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"

namespace {

ASN1_OCTET_STRING const* KeyIdentifier(CRLWithKeyID const& entry) {
  return entry.keyID.IsEmpty() ? nullptr : entry.keyID.Get()->keyid;
}

// ASN1_OCTET_STRING_cmp puts a shorter value before a longer one and compares bytes only at equal
// length: FF 01 comes before 00 00 02. Lists without an identifier go to m_unkeyed, so no entry of
// m_keyed yields a null here.
struct ByKeyIdentifier {
  bool operator()(CRLWithKeyID const& a, CRLWithKeyID const& b) const {
    return ASN1_OCTET_STRING_cmp(KeyIdentifier(a), KeyIdentifier(b)) < 0;
  }
  bool operator()(CRLWithKeyID const& a, ASN1_OCTET_STRING const* b) const {
    return ASN1_OCTET_STRING_cmp(KeyIdentifier(a), b) < 0;
  }
  bool operator()(ASN1_OCTET_STRING const* a, CRLWithKeyID const& b) const {
    return ASN1_OCTET_STRING_cmp(a, KeyIdentifier(b)) < 0;
  }
};

// The list's authority key identifier when it has a key identifier; else empty.
AutoAuthorityKeyID DecodeKeyID(X509_CRL* crl) {
  AutoAuthorityKeyID keyID = KeyIDExtension(crl);
  // An authority key identifier may hold just an issuer name and serial number. Dropping it here
  // makes IsEmpty the one test that decides between m_keyed and m_unkeyed.
  if (!keyID.IsEmpty() && !keyID.Get()->keyid) keyID.Reset();
  return keyID;
}

// Verifying a signature is the costly step, so every caller here puts a cheaper test in front of
// it.
bool SignedBy(X509_CRL* crl, X509* certificate) {
  return certificate && IsSignedBy(crl, X509_get0_pubkey(certificate));
}

ASN1_OCTET_STRING const* SubjectKeyIdentifier(X509* certificate) {
  CacheExtensions(certificate);
  return certificate ? X509_get0_subject_key_id(certificate) : nullptr;
}

// Rejects only a proven mismatch. For a list with identifier A, a certificate with A passes, one
// with B fails, and one without any passes and is left to the signature check.
bool MatchesKeyID(X509* certificate, ASN1_OCTET_STRING const* keyID) {
  if (!keyID) return true;
  ASN1_OCTET_STRING const* const own = SubjectKeyIdentifier(certificate);
  return !own || ASN1_OCTET_STRING_cmp(own, keyID) == 0;
}

X509* FindSigner(X509_CRL* crl, ASN1_OCTET_STRING const* keyID, STACK_OF(X509) * candidates) {
  for (int i = 0; i < sk_X509_num(candidates); ++i) {
    X509* const candidate = sk_X509_value(candidates, i);
    if (MatchesKeyID(candidate, keyID) && SignedBy(crl, candidate)) return candidate;
  }
  return nullptr;
}

// Strictly later thisUpdate; a time that cannot be read is never later.
bool Later(X509_CRL* candidate, X509_CRL* present) { return ShouldReplace(candidate, present); }

}  // namespace

X509RevocationStore::X509RevocationStore() {
  CheckOpenSSLInitialized();
  m_crls = CreateX509_CRLStack();
  m_lock = std::make_unique<CriticalSectionPL>();
}

X509RevocationStore::~X509RevocationStore() = default;

X509RevocationStore& X509RevocationStore::The() {
  static X509RevocationStore store;
  return store;
}

// Without an identifier nothing can be ruled out, so the range is the whole of m_keyed. The
// iterators hold only until m_keyed changes, so callers keep the lock while they use them.
std::pair<X509RevocationStore::Entries::const_iterator, X509RevocationStore::Entries::const_iterator>
X509RevocationStore::KeyedRange(ASN1_OCTET_STRING const* keyID) const {
  if (!keyID) return {m_keyed.begin(), m_keyed.end()};
  return std::equal_range(m_keyed.begin(), m_keyed.end(), keyID, ByKeyIdentifier());
}

// The index goes first because its entries point at the list, which the stack owns. The caller
// still has to erase its own vector entry, whose pointer must not be followed afterwards.
void X509RevocationStore::Forget(X509_CRL* crl) {
  m_index.RemoveIndirectRevocations(crl);
  RemoveX509_CRL(m_crls, crl);
}

void X509RevocationStore::RemoveSuperseded(X509* signer, ASN1_OCTET_STRING const* keyID, X509_CRL* crl) {
  auto superseded = [&](CRLWithKeyID const& entry) {
    return Later(crl, entry.crl) && SignedBy(entry.crl, signer);
  };
  auto const [first, last] = KeyedRange(keyID);
  auto const from = m_keyed.begin() + (first - m_keyed.cbegin());
  auto const to = m_keyed.begin() + (last - m_keyed.cbegin());
  // A partition and not remove_if, since the rejected entries must stay whole for Forget to read
  // their pointers. Stability leaves the kept ones in sorted order.
  auto const keptEnd = std::stable_partition(from, to, [&](CRLWithKeyID const& e) { return !superseded(e); });
  for (auto entry = keptEnd; entry != to; ++entry) Forget(entry->crl);
  m_keyed.erase(keptEnd, to);

  // The signer's older list may have come without a key identifier, so these are searched whatever
  // the new list carries.
  auto const unkeyedEnd = std::stable_partition(m_unkeyed.begin(), m_unkeyed.end(),
                                                [&](CRLWithKeyID const& e) { return !superseded(e); });
  for (auto entry = unkeyedEnd; entry != m_unkeyed.end(); ++entry) Forget(entry->crl);
  m_unkeyed.erase(unkeyedEnd, m_unkeyed.end());
}

// Called after RemoveSuperseded, so a list of this signer still found here has the same time, a
// later one or one that cannot be compared. With 12:00:05 stored, a new list of 12:00:05 is
// refused and one of 12:00:06 is not.
bool X509RevocationStore::HoldsNotOlder(X509* signer, ASN1_OCTET_STRING const* keyID, X509_CRL* crl) const {
  auto notOlder = [&](CRLWithKeyID const& entry) {
    return !Later(crl, entry.crl) && SignedBy(entry.crl, signer);
  };
  auto const [first, last] = KeyedRange(keyID);
  return std::any_of(first, last, notOlder) || std::any_of(m_unkeyed.begin(), m_unkeyed.end(), notOlder);
}

void X509RevocationStore::Insert(X509_CRL* crl, AutoAuthorityKeyID keyID) {
  if (keyID.IsEmpty()) {
    m_unkeyed.push_back(CRLWithKeyID{crl, std::move(keyID)});
  } else {
    // After the entries of the same key identifier, so that they stay in the order of addition.
    auto const position =
        std::upper_bound(m_keyed.begin(), m_keyed.end(), keyID.Get()->keyid, ByKeyIdentifier());
    m_keyed.insert(position, CRLWithKeyID{crl, std::move(keyID)});
  }
}

void X509RevocationStore::Add(X509_CRL* crl, STACK_OF(X509) * certificates,
                              RevocationSignerAdmission const& admit) {
  if (!crl) return;
  AutoAuthorityKeyID keyID = DecodeKeyID(crl);
  ASN1_OCTET_STRING const* const keyIdentifier = keyID.IsEmpty() ? nullptr : keyID.Get()->keyid;
  AutoX509Stack const supporting = GetSupportingCertificates(crl);
  X509* found = FindSigner(crl, keyIdentifier, supporting.Get());
  if (!found) found = FindSigner(crl, keyIdentifier, certificates);
  if (!found) return;
  if (admit) {
    AutoX509Stack const offered = Merge(supporting.Get(), certificates);
    if (!admit(found, offered.Get())) return;
  }
  AutoX509 const signer = DuplicateX509(found);
  CriticalSectionTokenPL const token = m_lock->GetToken();

  RemoveSuperseded(signer.Get(), keyIdentifier, crl);
  if (HoldsNotOlder(signer.Get(), keyIdentifier, crl)) return;

  AutoX509_CRL copy = DuplicateX509_CRL(crl);
  // Taken before the move, since the vectors and the index refer to the stored copy and Forget
  // finds index entries by that address.
  X509_CRL* const stored = copy.Get();
  AddX509_CRL(m_crls, std::move(copy));
  Insert(stored, std::move(keyID));
  m_index.AddIndirectRevocations(stored);
}

bool X509RevocationStore::IsRevoked(X509* certificate, X509* issuer) const {
  if (!certificate || !issuer) return false;
  CriticalSectionTokenPL const token = m_lock->GetToken();
  CacheExtensions(certificate);
  // The issuer's own identifier narrows the search; failing that, the certificate's reference to
  // its issuer's key is used, and with neither all keyed lists are searched.
  ASN1_OCTET_STRING const* keyID = SubjectKeyIdentifier(issuer);
  if (!keyID) keyID = X509_get0_authority_key_id(certificate);
  ASN1_INTEGER* const serial = const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(certificate));
  // The second lookup passes null for the extensions, which leaves them out of the decision, and
  // runs only when debug logging is on. It affects the log and never the answer.
  auto revokes = [&](CRLWithKeyID const& entry) {
    STACK_OF(X509_REVOKED)* const entries = X509_CRL_get_REVOKED(entry.crl);
    // Serial numbers are unique only within one issuer: another authority's list may also name
    // number 7, so a match counts only if this issuer signed the list.
    if (RevokesSerialNumber(entries, X509_CRL_get0_extensions(entry.crl), serial))
      return SignedBy(entry.crl, issuer);
    // A critical extension that this system does not know keeps a list from revoking; say so,
    // since the list otherwise names the certificate.
    if (IsLogged("debug") && RevokesSerialNumber(entries, nullptr, serial) &&
        SignedBy(entry.crl, issuer)) {
      LogPortStream("debug")
          << "A certificate revocation list names the certificate but does not revoke it, because the list "
             "carries a critical extension.";
    }
    return false;
  };
  auto const [first, last] = KeyedRange(keyID);
  return std::any_of(first, last, revokes) || std::any_of(m_unkeyed.begin(), m_unkeyed.end(), revokes);
}

void X509RevocationStore::CheckRevocation(X509* certificate, X509* issuer) const {
  RegisterExceptionCopier<CertificateRevoked>();
  if (IsRevoked(certificate, issuer)) throw CertificateRevoked();
}

bool X509RevocationStore::IsIndirectlyRevoked(X509* certificate,
                                              IndirectRevocationPolicy const& policy) const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  // The policy runs while the lock is held, so it must not wait for another thread that needs this
  // store.
  return m_index.IsIndirectlyRevoked(certificate, policy);
}

void X509RevocationStore::CheckIndirectRevocation(X509* certificate,
                                                  IndirectRevocationPolicy const& policy) const {
  RegisterExceptionCopier<CertificateRevoked>();
  RegisterExceptionCopier<CertificateIndirectlyRevoked>();
  if (IsIndirectlyRevoked(certificate, policy)) throw CertificateIndirectlyRevoked();
}

AutoX509_CRL X509RevocationStore::GetBestCRL(X509* signer) const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  X509_CRL* best = nullptr;
  auto consider = [&](CRLWithKeyID const& entry) {
    // Only a list that would win has its signature checked. With lists of 09:00, 11:00 and 10:00,
    // all by this signer, the third is skipped; at equal times the first one seen stays.
    if ((!best || Later(entry.crl, best)) && SignedBy(entry.crl, signer)) best = entry.crl;
  };
  auto const [first, last] = KeyedRange(SubjectKeyIdentifier(signer));
  std::for_each(first, last, consider);
  std::for_each(m_unkeyed.begin(), m_unkeyed.end(), consider);
  return best ? DuplicateX509_CRL(best) : AutoX509_CRL();
}

AutoX509_CRLStack X509RevocationStore::GetRevocationStack() const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  return DuplicateX509_CRLStack(m_crls.Get());
}

bool X509RevocationStore::IsEmpty() const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  return m_keyed.empty() && m_unkeyed.empty();
}

std::uint64_t X509RevocationStore::WrittenSizeBound() const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  return X509_CRLStackWrittenSizeBound(m_crls.Get());
}

void X509RevocationStore::Write(Buffer& buffer) const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  WriteX509_CRLStack(buffer, m_crls.Get());
}

std::string X509RevocationStore::Write() const {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  return WriteX509_CRLStackString(m_crls.Get());
}

void X509RevocationStore::Read(ConstBuffer& buffer) {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  Clear();
  if (buffer.AtEnd()) return;
  ReadX509_CRLStack(buffer, m_crls.Get());
  int const count = sk_X509_CRL_num(m_crls.Get());
  m_keyed.reserve(std::size_t(count));
  m_unkeyed.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    X509_CRL* const crl = sk_X509_CRL_value(m_crls.Get(), i);
    AutoAuthorityKeyID keyID = DecodeKeyID(crl);
    if (keyID.IsEmpty()) {
      m_unkeyed.push_back(CRLWithKeyID{crl, std::move(keyID)});
    } else {
      m_keyed.push_back(CRLWithKeyID{crl, std::move(keyID)});
    }
    m_index.AddIndirectRevocations(crl);
  }
  // One sort after loading replaces a search per list; KeyedRange relies on it, and stability
  // keeps lists of equal identifiers in their written order.
  std::stable_sort(m_keyed.begin(), m_keyed.end(), ByKeyIdentifier());
}

void X509RevocationStore::Clear() {
  CriticalSectionTokenPL const token = m_lock->GetToken();
  // The index and both vectors borrow from m_crls, so they are emptied before the stack is
  // replaced.
  m_index.Clear();
  m_keyed.clear();
  m_unkeyed.clear();
  m_crls = CreateX509_CRLStack();
}

void StoreRevocations(PKCS7* signedData, STACK_OF(X509) * certificates, X509RevocationStore& store,
                      RevocationSignerAdmission const& admit) {
  STACK_OF(X509_CRL)* const crls = GetSigned(signedData)->crl;
  // A null stack runs no iteration. A dropped list does not stop the others, and of two lists by
  // one signer with the same key identifier the later stays, whichever comes first.
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) store.Add(sk_X509_CRL_value(crls, i), certificates, admit);
}

bool IsRevoked(STACK_OF(X509) * chain, X509RevocationStore const& store) {
  // Each certificate is checked against the next one: in leaf, intermediate, root, the leaf
  // against the intermediate, then the intermediate against the root. A chain of one gives false.
  for (int i = 1; i < sk_X509_num(chain); ++i) {
    if (store.IsRevoked(sk_X509_value(chain, i - 1), sk_X509_value(chain, i))) return true;
  }
  return false;
}

void CheckRevocation(STACK_OF(X509) * chain, X509RevocationStore const& store) {
  RegisterExceptionCopier<CertificateRevoked>();
  if (IsRevoked(chain, store)) throw CertificateRevoked();
}

bool IsIndirectlyRevoked(STACK_OF(X509) * chain, IndirectRevocationPolicy const& policy,
                         X509RevocationStore const& store) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    if (store.IsIndirectlyRevoked(sk_X509_value(chain, i), policy)) return true;
  }
  return false;
}

void CheckIndirectRevocation(STACK_OF(X509) * chain, IndirectRevocationPolicy const& policy,
                             X509RevocationStore const& store) {
  RegisterExceptionCopier<CertificateRevoked>();
  RegisterExceptionCopier<CertificateIndirectlyRevoked>();
  if (IsIndirectlyRevoked(chain, policy, store)) throw CertificateIndirectlyRevoked();
}

namespace {

// The file's length; false when nothing is there.
bool ExistingLength(FileLocation const& location, std::uint64_t& length) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  if (!info.IsValid()) return false;
  length = std::uint64_t(info.Stats().followed.st_size);
  return true;
}

constexpr std::uint64_t kLargestFile = 4294967295U;

// A view without a copy: the string must outlive it and stay unchanged.
ConstData Bytes(std::string const& text) {
  auto const* const bytes = reinterpret_cast<unsigned char const*>(text.data());
  return ConstData(bytes, bytes + text.size());
}

}  // namespace

void LoadRevocations(FileLocation const& location, X509RevocationStore& store) {
  std::uint64_t length = 0;
  if (!ExistingLength(location, length)) return;
  // Checked before the file is read and before Read clears the store. 4294967295 bytes still pass,
  // 4294967296 do not.
  if (length > kLargestFile) throw RevocationStoreTooLarge();
  std::string const contents = ReadFileIntoRawString(location);
  ConstBuffer buffer(Bytes(contents));
  store.Read(buffer);
}

void StoreRevocations(FileLocation const& location, X509RevocationStore const& store) {
  if (store.IsEmpty() || store.WrittenSizeBound() == 0) return;
  std::string const encoding = store.Write();
  UStringRef<UTF8> const name = location.MacintoshPlatform::FileLocation::Name();
  std::string temporaryName(name.begin(), name.end());
  temporaryName += ".tmp";
  auto const* const units = reinterpret_cast<unsigned char const*>(temporaryName.data());
  // A sibling, so the finished file only has to be moved within its directory. For a file named
  // a.crl it is a.crl.tmp.
  FileLocation const temporary = location.Sibling(UStringRef<UTF8>(units, units + temporaryName.size()));
  FileRetryLog const log;
  FileWritingPath path;
  path.OpenNewOrAsNew(temporary);
  WriteConstDataToFilePath(Bytes(encoding), path);
  // Flushed and closed before the move, so that the old file is replaced only by a complete one; a
  // failure up to here leaves the old file in place.
  path.FlushOnBrokenFilesystemsWithRetry(temporary, log);
  path.Close();
  ForceMoveFileWithRetry(temporary, location, log);
}

AutoX509_CRL ReadComputersRevokedCRLFile(FileLocation const& location,
                                         std::function<void(UStringRef<UTF8> const&)> const& logger) {
  std::uint64_t length = 0;
  if (!ExistingLength(location, length) || length > kLargestFile) return CreateX509_CRL();
  try {
    std::string const contents = ReadFileIntoRawString(location);
    ConstBuffer buffer(Bytes(contents));
    AutoX509_CRL crl;
    ReadX509_CRL(buffer, crl);
    if (crl.IsEmpty()) throw ReadX509_CRLFailed();
    return crl;
  } catch (...) {
    if (logger) {
      static char const message[] = "Failed to read the ComputersRevoked.crl.";
      auto const* const units = reinterpret_cast<unsigned char const*>(message);
      logger(UStringRef<UTF8>(units, units + sizeof message - 1));
    }
    return CreateX509_CRL();
  }
}
