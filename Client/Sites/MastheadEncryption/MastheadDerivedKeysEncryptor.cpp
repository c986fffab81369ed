#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"

#include <openssl/x509.h>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Names.h"
#include "Files/FileStrings.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Strings/LocalEncoding.h"

namespace {

// Enterprise and action-site mastheads.
constexpr MastheadTypeSet kKeyingKinds = 7;

std::string Base64Text(std::string_view text) { return Base64Encode(ConstData(text)); }

std::unique_ptr<MastheadDerivedKeysEncryptor>& Instance() {
  static std::unique_ptr<MastheadDerivedKeysEncryptor> instance;
  return instance;
}

std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::mutex MastheadDerivedKeysEncryptor::m_lock;

MastheadDerivedKeysEncryptor& MastheadDerivedKeysEncryptor::The(std::string_view masthead) {
  std::lock_guard const guard(InstanceLock());
  std::unique_ptr<MastheadDerivedKeysEncryptor>& instance = Instance();
  if (!instance) instance = std::make_unique<MastheadDerivedKeysEncryptor>(masthead);
  return *instance;
}

MastheadDerivedKeysEncryptor& MastheadDerivedKeysEncryptor::The(FileLocation const& masthead) {
  AutoUString<UTF8> const text = ReadFileIntoUString(masthead, GetUTF8Encoding());
  ConstData const bytes(text.Ref());
  return The(std::string_view(reinterpret_cast<char const*>(bytes.begin()), bytes.size()));
}

MastheadDerivedKeysEncryptor::MastheadDerivedKeysEncryptor(std::string_view masthead)
    : SystemDerivedKeyEncryptor(Deferred()) {
  Initialize(masthead);
  SetKeys(m_salt, m_keyBase, m_ivBase);
}

MastheadDerivedKeysEncryptor::~MastheadDerivedKeysEncryptor() = default;

void MastheadDerivedKeysEncryptor::Initialize(std::string_view masthead) {
  if (m_derived.load(std::memory_order_acquire)) return;
  std::lock_guard const guard(m_lock);
  if (m_derived.load(std::memory_order_relaxed)) return;

  MastheadHeaderSet headers;
  MastheadPartSet parts;
  GuardReceiverBase relevance;
  MastheadHeaderSetMaker headerMaker(relevance);
  MastheadPartLocator locator;
  SignatureSet signatures;
  MastheadSignaturePolicy policy;
  ReadMasthead(ConstData(masthead), headerMaker(headers, MastheadHeaderSet::kSupportedVersion), locator(parts),
               signatures, policy(headers, kKeyingKinds));

  std::string keyBase;
  for (std::size_t i = 0, count = signatures.AuthorizedSignerCount(); i < count; ++i) {
    x509_st* const owner = OwnerCertificate(signatures.AuthorizedSigner(i));
    if (!owner) continue;
    ConstData const issuer = FirstNameEntry(X509_get_issuer_name(owner), NID_commonName);
    if (std::string_view(reinterpret_cast<char const*>(issuer.begin()), issuer.size()) !=
        kEncryptionCertificateIssuerName)
      continue;
    keyBase = Base64Text(PEMWritePublicKeyString(X509_get0_pubkey(owner)));
    break;
  }
  if (keyBase.empty()) throw NoOwnerCertificatePublicKey();

  m_keyBase = std::move(keyBase);
  m_salt = Base64Text(headers.registrationURL);
  m_ivBase = Base64Text(headers.gatherURL);
  m_derived.store(true, std::memory_order_release);
}

std::string MastheadDerivedKeysEncryptor::GetSalt(std::string_view masthead) {
  Initialize(masthead);
  return m_salt;
}

std::string MastheadDerivedKeysEncryptor::GetKeyBase(std::string_view masthead) {
  Initialize(masthead);
  return m_keyBase;
}

std::string MastheadDerivedKeysEncryptor::GetIVBase(std::string_view masthead) {
  Initialize(masthead);
  return m_ivBase;
}

bool MastheadDerivedKeysEncryptor::IsUStringEncrypted(std::string_view text) { return text.starts_with(kPrefix); }

std::string MastheadDerivedKeysEncryptor::EncryptUString(std::string_view text) const {
  return std::string(kPrefix) + SystemDerivedKeyEncryptor::EncryptUString(text);
}

std::string MastheadDerivedKeysEncryptor::DecryptUString(std::string_view text) const {
  if (!IsUStringEncrypted(text)) throw NotEncryptedWithMastheadDerivedKeys();
  return SystemDerivedKeyEncryptor::DecryptUString(text.substr(kPrefix.size()));
}
