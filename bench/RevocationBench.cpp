// The revocation store's direct revocation check of a three-certificate chain, with 10 and 1,000
// keyed lists plus 50 lists without a key identifier in the store, against a linear scan that
// verifies every list's signature; and loading a store file of 10,000 lists against decoding the
// same lists into a plain stack. Each reports the counter "ratio" (ours over the reference).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "PairedRatio.h"

namespace {

void Initialize() {
  static bool const done = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)done;
}

AutoEVP_PKEY Key() { return AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

AutoX509 Issue(std::string const& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  AutoX509 certificate = CreateX509();
  SetVersion(certificate.Get(), 2);
  SetSerialNumber(certificate.Get(), NewASN1Integer(serial).Get());
  AutoX509_NAME const subject(X509_NAME_new());
  X509_NAME_add_entry_by_NID(subject.Get(), NID_commonName, MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>(name.c_str()), -1, -1, 0);
  SetSubjectName(certificate.Get(), subject.Get());
  SetIssuerName(certificate.Get(), issuer ? X509_get_subject_name(issuer) : subject.Get());
  SetNotBefore(certificate.Get(), NewASN1UTCTime(-3600).Get());
  SetNotAfter(certificate.Get(), NewASN1UTCTime(86400).Get());
  SetPublicKey(certificate.Get(), key);
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer ? issuer : certificate.Get(), certificate.Get(), nullptr, nullptr, 0);
  AutoX509Extension const keyID(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_key_identifier, "hash"));
  AddExtension(certificate.Get(), keyID.Get());
  Sign(certificate.Get(), issuerKey, EVP_sha256());
  return certificate;
}

AutoX509_CRL List(X509* issuer, EVP_PKEY* key, bool keyed, long serial) {
  AutoX509_CRL crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), X509_get_subject_name(issuer));
  SetLastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  AutoX509_REVOKED entry = CreateX509_REVOKED();
  SetSerialNumber(entry.Get(), NewASN1Integer(serial).Get());
  SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
  AddX509_REVOKED(crl.Get(), std::move(entry));
  if (keyed) AddExtension(crl.Get(), MakeX509Extension(MakeAuthorityKeyID(issuer).Get()).Get());
  Sign(crl.Get(), key, EVP_sha256());
  return crl;
}

struct Setting {
  AutoEVP_PKEY rootKey = Key();
  AutoEVP_PKEY caKey = Key();
  AutoEVP_PKEY leafKey = Key();
  AutoX509 root = Issue("Root", rootKey.Get(), nullptr, rootKey.Get(), 1);
  AutoX509 ca = Issue("Authority", caKey.Get(), root.Get(), rootKey.Get(), 2);
  AutoX509 leaf = Issue("Leaf", leafKey.Get(), ca.Get(), caKey.Get(), 3);
  AutoX509Stack chain = CreateX509Stack();
  X509RevocationStore store;

  explicit Setting(int keyed) {
    PushX509(chain, leaf.Get());
    PushX509(chain, ca.Get());
    PushX509(chain, root.Get());
    // The chain's own issuers have lists that revoke other serial numbers.
    AddOwn(ca.Get(), caKey.Get(), true, 999);
    AddOwn(root.Get(), rootKey.Get(), true, 999);
    for (int i = 0; i < keyed + 50; ++i) {
      AutoEVP_PKEY const key = Key();
      AutoX509 const signer =
          Issue("Signer " + std::to_string(i), key.Get(), root.Get(), rootKey.Get(), 100 + i);
      AddOwn(signer.Get(), key.Get(), i < keyed, 2 + i % 2);
    }
  }
  // Serial numbers are small and repeat across issuers: the other signers' lists name the
  // chain's serial numbers, so that only their signatures tell them apart.
  void AddOwn(X509* signer, EVP_PKEY* key, bool keyed, long serial) {
    AutoX509Stack offered = CreateX509Stack();
    PushX509(offered, signer);
    store.Add(List(signer, key, keyed, serial).Get(), offered.Get());
  }
};

// What the store saves: for each link, only the lists of the issuer's key identifier and those
// without one are tried; the reference tries every list of the store.
std::int64_t LinearScan(STACK_OF(X509_CRL) * crls, STACK_OF(X509) * chain) {
  std::int64_t revoked = 0;
  for (int i = 1; i < sk_X509_num(chain); ++i) {
    X509* const certificate = sk_X509_value(chain, i - 1);
    EVP_PKEY* const key = X509_get0_pubkey(sk_X509_value(chain, i));
    for (int j = 0; j < sk_X509_CRL_num(crls); ++j) {
      X509_CRL* const crl = sk_X509_CRL_value(crls, j);
      if (RevokesSerialNumber(X509_CRL_get_REVOKED(crl), X509_CRL_get0_extensions(crl),
                              const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(certificate))) &&
          X509_CRL_verify(crl, key) > 0) {
        ++revoked;
      }
    }
  }
  return revoked;
}

void ChainCheck(benchmark::State& state) {
  Initialize();
  Setting const setting(int(state.range(0)));
  AutoX509_CRLStack const crls = setting.store.GetRevocationStack();
  PairedRatio::Run(
      state, 1, 0, [&] { return std::int64_t(IsRevoked(setting.chain.Get(), setting.store)); },
      [&] { return LinearScan(crls.Get(), setting.chain.Get()); });
}
BENCHMARK(ChainCheck)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void LoadStore(benchmark::State& state) {
  Initialize();
  AutoEVP_PKEY const key = Key();
  AutoX509 const signer = Issue("Signer", key.Get(), nullptr, key.Get(), 1);
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  AutoX509_CRL const model = List(signer.Get(), key.Get(), true, 5);
  for (int i = 0; i < 10000; ++i) AddX509_CRL(stack, DuplicateX509_CRL(model.Get()));
  std::string const file = WriteX509_CRLStackString(stack.Get());
  auto const* const bytes = reinterpret_cast<unsigned char const*>(file.data());
  ConstData const data(bytes, bytes + file.size());
  PairedRatio::Run(
      state, 10000, 10000,
      [&] {
        X509RevocationStore store;
        ConstBuffer input(data);
        store.Read(input);
        return store.IsEmpty() ? std::int64_t(0) : std::int64_t(10000);
      },
      [&] {
        AutoX509_CRLStack const plain = CreateX509_CRLStack();
        ConstBuffer input(data);
        ReadX509_CRLStack(input, plain.Get());
        return std::int64_t(sk_X509_CRL_num(plain.Get()));
      });
}
BENCHMARK(LoadStore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
