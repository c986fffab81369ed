// The trust store of client authentication: the signers of the agent's own action-site
// masthead (root, registrar and site owner of each), the custom root the relay sent with the
// client certificate, and the last certificate of the administrator's file of extra trusted
// certificates.

#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/MastheadSigners.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Core/MainThread.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"

namespace {

// Enterprise-site and action-site mastheads.
constexpr MastheadTypeSet kTrustedKinds = 7;

FileLocation In(FileLocation const& folder, char const* name) { return FileLocation(folder, UTF8Ref(name)); }

AutoX509_STORE NewTrustStore() {
  AutoX509_STORE store = NewX509_STORE();
  X509_STORE_set_verify_cb(store.Get(), &IgnoreTimeErrorsWhenVerifying);
  return store;
}

// The signer chains of the masthead, read with its signatures checked.
void ReadSigners(FileLocation const& masthead, SignatureSet& signatures) {
  ReadMastheadSigners(masthead, kTrustedKinds, signatures);
}

void AddChain(x509_store_st* store, stack_st_X509* chain) {
  for (x509_st* const certificate : {RootCertificate(chain), RegistrarCertificate(chain), OwnerCertificate(chain)}) {
    if (certificate) AddToX509_STOREIfNecessary(store, certificate);
  }
}

void AddCustomRoot(x509_store_st* store, FileLocation const& keyStorage) {
  FileLocation const root = In(keyStorage, KeyStorageFiles::kCustomRoot);
  bool present = false;
  try {
    present = root.IsFile();
  } catch (...) {
  }
  if (present) AddToX509_STOREIfNecessary(store, ReadX509File(root).Get());
}

// Every certificate of the store, in its order.
std::vector<x509_st*> Certificates(x509_store_st* store) {
  std::vector<x509_st*> certificates;
  STACK_OF(X509_OBJECT)* const objects = X509_STORE_get0_objects(store);
  for (int i = 0, count = sk_X509_OBJECT_num(objects); i < count; ++i) {
    if (x509_st* const certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
      certificates.push_back(certificate);
    }
  }
  return certificates;
}

}  // namespace

AutoX509_STORE ClientAuthentication::MakeTrustedCertificates(FileLocation const& masthead) {
  return MakeTrustedCertificates(masthead, MacintoshPlatform::OptionsManager::KeyStorageLocation());
}

AutoX509_STORE ClientAuthentication::MakeTrustedCertificates(FileLocation const& masthead,
                                                             FileLocation const& keyStorage) {
  RequireMainThread();
  AutoX509_STORE store = NewTrustStore();
  SignatureSet signatures;
  ReadSigners(masthead, signatures);
  for (std::size_t i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    AddChain(store.Get(), signatures.AuthorizedSigner(i));
  }
  AddCustomRoot(store.Get(), keyStorage);
  FileLocation const custom = CustomTrustedCertificatesLocation();
  if (!custom.empty()) {
    // The administrator's file adds its last certificate; a file that cannot be used adds
    // nothing.
    try {
      if (custom.IsFile()) {
        AutoX509Stack const certificates = ReadMultipleX509FromFile(custom);
        int const count = sk_X509_num(certificates.Get());
        if (count > 0) AddToX509_STOREIfNecessary(store.Get(), sk_X509_value(certificates.Get(), count - 1));
      }
    } catch (...) {
    }
  }
  return store;
}

bool ClientAuthentication::PrepareTrustedCerts(FileLocation const& masthead) {
  return PrepareTrustedCerts(masthead, MacintoshPlatform::OptionsManager::KeyStorageLocation());
}

bool ClientAuthentication::PrepareTrustedCerts(FileLocation const& masthead, FileLocation const& keyStorage) {
  RequireMainThread();
  // The held store is left out while the new one is made, so that a failure leaves none.
  HoldTrustStore(AutoX509_STORE());
  try {
    HoldTrustStore(MakeTrustedCertificates(masthead, keyStorage));
    return true;
  } catch (...) {
    return false;
  }
}

AutoX509_STORE ClientAuthentication::PrepareRootedTrustedCertsByNID(FileLocation const& masthead, int digestNID) {
  try {
    AutoX509_STORE store = NewTrustStore();
    SignatureSet signatures;
    ReadSigners(masthead, signatures);
    for (std::size_t i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
      stack_st_X509* const chain = signatures.AuthorizedSigner(i);
      x509_st* const root = RootCertificate(chain);
      if (!root || SignatureNID(root) != digestNID) continue;
      if (!IsZelnorRootCertificate(root) && !IsZelnorTestRootCertificate(root)) continue;
      AddChain(store.Get(), chain);
    }
    return store;
  } catch (...) {
  }
  try {
    return NewX509_STORE();
  } catch (...) {
    return AutoX509_STORE();
  }
}

bool ClientAuthentication::ReadyForShaNextClientCert() {
  try {
    return ReadyForShaNextClientCert(MacintoshPlatform::OptionsManager::KeyStorageLocation(), MacintoshPlatform::ActionMasthead());
  } catch (...) {
    return false;
  }
}

bool ClientAuthentication::ReadyForShaNextClientCert(FileLocation const& keyStorage, FileLocation const& masthead) {
  try {
    return ReadyForShaNext(keyStorage, masthead);
  } catch (...) {
    return false;
  }
}

bool ClientAuthentication::ReadyForShaNext(FileLocation const& keyStorage, FileLocation const& masthead) {
  if (!HoldsCertificate()) return false;
  AutoX509 const certificate = GetAuthenticationCertificate();
  if (::HasZLNCustomCertificateAuthorityExtension(certificate.Get())) {
    AllowableHashAlgorithms const& allowed = AllowableHashAlgorithms::The();
    std::string const strongest = AllowableHashAlgorithms::StrongestHashAlgorithmFromList(allowed.GetSignatureAlgorithms());
    return LookupHashAlgorithmNID(strongest) != SignatureNID(certificate.Get());
  }
  AutoX509 const caCertificate = ReadX509File(In(keyStorage, KeyStorageFiles::kCACertificate));
  AutoX509_STORE const store = PrepareRootedTrustedCertsByNID(masthead, NID_sha384);
  if (store.IsEmpty()) return false;
  AddCustomRoot(store.Get(), keyStorage);
  std::vector<x509_st*> const certificates = Certificates(store.Get());
  if (!certificates.empty() && SignatureNID(caCertificate.Get()) != NID_sha384) return true;
  for (x509_st* const candidate : certificates) {
    if (Server(candidate).empty()) continue;
    return X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(caCertificate.Get())) != 0;
  }
  return false;
}
