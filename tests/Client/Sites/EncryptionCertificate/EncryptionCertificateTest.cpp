// Encryption certificates: made from a model certificate, loaded from a masthead's part under
// its verified signatures, and refused when an owner of the masthead revoked them indirectly;
// the site supporting certificates by registrar.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/EncryptionCertificates/EncryptionCertificates.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/Revocation/IndirectRevocationWriter.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Names.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace encryption_certificate_test {

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

std::string Text(ConstData bytes) { return std::string(bytes.begin(), bytes.end()); }

AutoEVP_PKEY RSAKey() { return CreatePrivateKey(1024); }

// A site hierarchy: a root, and per owner a registrar of its own under it. The authorities sign
// with RSA, as the system's own do: the digest of a model certificate is read from its RSA
// signature algorithm.
struct Site {
  Site() : root(site_pki::Issue({"Encryption Test Root", {}, ""}, nullptr, 1, true, {}, RSAKey())) {}

  site_pki::Party Registrar(std::string const& name, long serial) const {
    return site_pki::Issue({name, {}, ""}, &root, serial, true, {}, RSAKey());
  }
  // Owners may issue certificates of their own (operators), so they are authorities.
  // Revokers name themselves in their lists by their key identifiers.
  static site_pki::Party Owner(site_pki::Party const& registrar, std::string const& name, long serial) {
    return site_pki::Issue({name, {"GatherURL:" + std::string(kGather)}, "Acme Org"}, &registrar, serial, true,
                           {{NID_subject_key_identifier, "hash"}}, RSAKey());
  }

  site_pki::Party root;
};

class EncryptionCertificates : public ::testing::Test {
 protected:
  static AutoX509 EncryptionCertificateFor(site_pki::Party const& owner) {
    AutoEVP_PKEY const key = RSAKey();
    return CreateEncryptionCertificate(key.Get(), owner.Get(), 77);
  }
};

TEST_F(EncryptionCertificates, AreVersionOneSelfSignedNamedAfterTheModelAndValidTenYears) {
  Site const site;
  site_pki::Party const registrar = site.Registrar("Registrar A", 2);
  AutoX509_NAME const name = zln_test::Name({{NID_countryName, "DE"},
                                             {NID_commonName, "First CN"},
                                             {NID_organizationName, "First Org"},
                                             {NID_commonName, "Second CN"},
                                             {NID_organizationName, "Second Org"}});
  AutoEVP_PKEY const modelKey = zln_test::ECKey();
  AutoX509 const model = zln_test::Certificate(name.Get(), X509_get_subject_name(registrar.Get()), modelKey.Get(),
                                               registrar.key.Get(), 9, {{NID_key_usage, "digitalSignature"}});
  EncryptionCredentials const credentials = CreateEncryptionCredentials(1024, model.Get(), 4'000'000'000u);
  X509* const certificate = credentials.Certificate();
  EXPECT_EQ(GetVersion(certificate), 1);
  EXPECT_EQ(X509_get_ext_count(certificate), 0);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate)), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(X509_get_subject_name(certificate), 0))),
            NID_organizationName);
  // Each in a name part of its own.
  EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(X509_get_subject_name(certificate), 1)), 1);
  EXPECT_EQ(Text(FirstOrganization(certificate)), "First Org");
  EXPECT_EQ(Text(FirstCommonName(certificate)), "First CN");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)), 0);
  EXPECT_EQ(CertificateValidityInterval(certificate), TimeInterval::FromSeconds(315'360'000));
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate)), 4'000'000'000);
  EXPECT_TRUE(IsSignedBy(certificate, credentials.PrivateKey()));
  EXPECT_TRUE(CertificateMatchesPrivateKey(certificate, credentials.PrivateKey()));
  EXPECT_EQ(EVP_PKEY_get_bits(credentials.PrivateKey()), 1024);
  EXPECT_EQ(SignatureNID(certificate), NID_sha256);
}

TEST_F(EncryptionCertificates, AModelSignedWithADigestNotAllowedForSignaturesIsRefused) {
  AutoEVP_PKEY const key = RSAKey();
  AutoX509_NAME const name = zln_test::Name({{NID_organizationName, "Org"}, {NID_commonName, "Sha1 Model"}});
  AutoX509 const model = zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get());
  Sign(model.Get(), key.Get(), EVP_sha1());
  AutoEVP_PKEY const rsa = CreatePrivateKey(1024);
  EXPECT_THROW(CreateEncryptionCertificate(rsa.Get(), model.Get(), 1), NoAuthorizedSignature);

  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha256", "sha1"}, true);
  AutoX509 const certificate = CreateEncryptionCertificate(rsa.Get(), model.Get(), 1);
  AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  EXPECT_EQ(SignatureNID(certificate.Get()), NID_sha1);
}

TEST_F(EncryptionCertificates, AModelWithoutOrganizationOrCommonNameMakesNone) {
  AutoEVP_PKEY const key = RSAKey();
  AutoEVP_PKEY const rsa = CreatePrivateKey(1024);
  for (auto const& entries : std::vector<std::vector<std::pair<int, std::string>>>{
           {{NID_commonName, "No Org"}}, {{NID_organizationName, "No CN"}}}) {
    AutoX509_NAME const name = zln_test::Name(entries);
    AutoX509 const model = zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get());
    EXPECT_THROW(CreateEncryptionCertificate(rsa.Get(), model.Get(), 1), AddX509_NAME_Entry_Failed);
  }
}

// A list of the issuer revoking the certificate directly.
AutoX509_CRL DirectRevocation(site_pki::Party const& issuer, X509* certificate) {
  AutoX509_CRL crl(X509_CRL_new());
  X509_CRL_set_version(crl.Get(), 1);
  X509_CRL_set_issuer_name(crl.Get(), X509_get_subject_name(issuer.Get()));
  X509_CRL_set1_lastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  X509_CRL_set1_nextUpdate(crl.Get(), NewASN1UTCTime(86400).Get());
  X509_REVOKED* const revoked = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(revoked, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(certificate)));
  X509_REVOKED_set_revocationDate(revoked, NewASN1UTCTime(-60).Get());
  X509_CRL_add0_revoked(crl.Get(), revoked);
  X509_CRL_sort(crl.Get());
  X509_CRL_sign(crl.Get(), issuer.key.Get(), EVP_sha256());
  return crl;
}

// Indirect revocations of an encryption certificate, by whom.
class IndirectRevocation : public EncryptionCertificates {
 protected:
  IndirectRevocation()
      : m_registrarA(m_site.Registrar("Registrar A", 2)),
        m_registrarB(m_site.Registrar("Registrar B", 3)),
        m_ownerA(Site::Owner(m_registrarA, "Owner A", 10)),
        m_ownerB(Site::Owner(m_registrarB, "Owner B", 11)) {}

  // The masthead's signature set, signed by the owners with their registrars.
  void Sign(SignatureSet& set, std::vector<std::pair<site_pki::Party const*, site_pki::Party const*>> const& owners) {
    std::vector<site_pki::MastheadSigner> signers;
    for (auto const& [owner, registrar] : owners) signers.push_back({owner, {registrar->Get()}});
    site_pki::SignAndAuthorize(set.PKCS7(), m_site.root.Get(), signers);
  }

  static void Revoke(X509* certificate, site_pki::Party const& revoker, std::vector<X509*> const& supporting,
                     X509RevocationStore& store) {
    AutoX509Stack others = CreateX509Stack();
    for (X509* one : supporting) PushX509(others, one);
    IndirectlyRevokeCertificate(certificate, revoker.Get(), revoker.key.Get(), others.Get(), store);
  }

  Site const m_site;
  site_pki::Party const m_registrarA;
  site_pki::Party const m_registrarB;
  site_pki::Party const m_ownerA;
  site_pki::Party const m_ownerB;
};

TEST_F(IndirectRevocation, TheOwnersOwnCertificateRevokesButOneItIssuedDoesNot) {
  SignatureSet set;
  Sign(set, {{&m_ownerA, &m_registrarA}});
  AutoX509 const certificate = EncryptionCertificateFor(m_ownerA);

  X509RevocationStore untouched;
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate.Get(), set, untouched));

  // A certificate the owner issued (a chain of four to the root) may not withdraw it, not even
  // one that bears the owner's own name.
  for (std::string const name : {"Operator", "Owner A"}) {
    site_pki::Party const issued = site_pki::Issue(
        {name, {name == "Owner A" ? "GatherURL:" + std::string(kGather) : "Type:Operator"}, "Acme Org"}, &m_ownerA,
        40, false, {{NID_subject_key_identifier, "hash"}, {NID_authority_key_identifier, "keyid"}});
    X509RevocationStore byIssued;
    Revoke(certificate.Get(), issued, {issued.Get(), m_ownerA.Get(), m_registrarA.Get()}, byIssued);
    ASSERT_FALSE(byIssued.IsEmpty());
    EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate.Get(), set, byIssued)) << name;
  }

  X509RevocationStore byOwner;
  Revoke(certificate.Get(), m_ownerA, {m_ownerA.Get(), m_registrarA.Get()}, byOwner);
  EXPECT_THROW(VerifyEncryptionCertificate(certificate.Get(), set, byOwner), CertificateIndirectlyRevoked);

  // An owner that did not sign the masthead has no say.
  SignatureSet other;
  Sign(other, {{&m_ownerB, &m_registrarB}});
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate.Get(), other, byOwner));
}

TEST_F(IndirectRevocation, EitherOfTwoOwnersRevokes) {
  SignatureSet set;
  Sign(set, {{&m_ownerA, &m_registrarA}, {&m_ownerB, &m_registrarB}});
  AutoX509 const certificate = EncryptionCertificateFor(m_ownerA);
  EncryptionCertificateRevocationPolicy const policy(set, X509RevocationStore::The());
  EXPECT_EQ(sk_X509_num(policy.Owners()), 2);
  for (auto const* owner : {&m_ownerA, &m_ownerB}) {
    X509RevocationStore store;
    Revoke(certificate.Get(), *owner, {owner->Get(), owner == &m_ownerA ? m_registrarA.Get() : m_registrarB.Get()},
           store);
    EXPECT_THROW(VerifyEncryptionCertificate(certificate.Get(), set, store), CertificateIndirectlyRevoked);
  }
}

TEST_F(IndirectRevocation, ARevokerOutsideTheMastheadsRootOrItselfRevokedHasNoSay) {
  SignatureSet set;
  Sign(set, {{&m_ownerA, &m_registrarA}});
  AutoX509 const certificate = EncryptionCertificateFor(m_ownerA);

  // The same names under another root.
  Site const elsewhere;
  site_pki::Party const registrar = elsewhere.Registrar("Registrar A", 2);
  site_pki::Party const impostor = Site::Owner(registrar, "Owner A", 10);
  X509RevocationStore byImpostor;
  Revoke(certificate.Get(), impostor, {impostor.Get(), registrar.Get()}, byImpostor);
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate.Get(), set, byImpostor));

  // The owner's revocation counts only while the owner itself is not revoked.
  X509RevocationStore store;
  Revoke(certificate.Get(), m_ownerA, {m_ownerA.Get(), m_registrarA.Get()}, store);
  EXPECT_THROW(VerifyEncryptionCertificate(certificate.Get(), set, store), CertificateIndirectlyRevoked);
  AutoX509_CRL const crl = DirectRevocation(m_registrarA, m_ownerA.Get());
  AutoX509Stack const offered = zln_test::StackOf({m_registrarA.Get()});
  store.Add(crl.Get(), offered.Get());
  ASSERT_TRUE(store.IsRevoked(m_ownerA.Get(), m_registrarA.Get()));
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate.Get(), set, store));
}

TEST_F(IndirectRevocation, AListThatDoesNotCarryItsSignersCertificateRevokesNothing) {
  SignatureSet set;
  Sign(set, {{&m_ownerA, &m_registrarA}});
  AutoX509 const certificate = EncryptionCertificateFor(m_ownerA);
  X509RevocationStore store;
  Revoke(certificate.Get(), m_ownerA, {m_ownerA.Get(), m_registrarA.Get()}, store);
  AutoX509_CRL const crl = store.GetBestCRL(m_ownerA.Get());
  ASSERT_FALSE(crl.IsEmpty());
  EncryptionCertificateRevocationPolicy const policy(set, store);
  EXPECT_TRUE(policy.IndirectRevocationIsAuthorized(certificate.Get(), crl.Get()));

  // The same list signed again by the owner, but carrying only the registrar: its signer is
  // not among its certificates, so nothing vouches for it.
  DeleteSupportingCertificates(crl.Get());
  AutoX509Stack const registrarOnly = zln_test::StackOf({m_registrarA.Get()});
  AddSupportingCertificatesExtension(crl.Get(), registrarOnly.Get());
  X509_CRL_sign(crl.Get(), m_ownerA.key.Get(), EVP_sha256());
  EXPECT_FALSE(policy.IndirectRevocationIsAuthorized(certificate.Get(), crl.Get()));
  // Without any certificates it carries nothing either.
  DeleteSupportingCertificates(crl.Get());
  X509_CRL_sign(crl.Get(), m_ownerA.key.Get(), EVP_sha256());
  EXPECT_FALSE(policy.IndirectRevocationIsAuthorized(certificate.Get(), crl.Get()));
}

// Mastheads that carry an encryption certificate, signed under the test program's roots.
class MastheadEncryptionCertificate : public EncryptionCertificates {
 protected:
  // An action-site owner that can sign revocation lists.
  static masthead_test::Signer const& Action() {
    static masthead_test::Signer const signer = [] {
      site_pki::Party const registrar =
          site_pki::Issue({"ActionSite Registrar: Test", {}, ""}, &test_built_in_roots::TestRoot(NID_sha256), 130, true);
      site_pki::Party owner = site_pki::Issue(
          {"Action Owner", {"Server:relay.example"}, "Acme"}, &registrar, 30, false,
          {{NID_key_usage, "digitalSignature,cRLSign"}, {NID_subject_key_identifier, "hash"}}, RSAKey());
      masthead_test::Signer made;
      made.key = std::move(owner.key);
      made.certificate = std::move(owner.certificate);
      made.registrar = AutoX509(DuplicateX509(registrar.Get()));
      return made;
    }();
    return signer;
  }
  static std::string Masthead(std::vector<masthead_test::Part> const& parts) {
    return masthead_files::SignedMasthead(masthead_files::Headers(kGather), Action(), parts);
  }
  // The site owner's certificate as the model, re-signed with RSA.
  static X509* Model() {
    static AutoX509 const model = [] {
      AutoEVP_PKEY const key = RSAKey();
      AutoX509_NAME const name = zln_test::Name({{NID_commonName, "Action Owner"}, {NID_organizationName, "Acme"}});
      return zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get());
    }();
    return model.Get();
  }
  static std::string PEM(X509* certificate) {
    std::string text = zln_test::PEMText(certificate);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Signed text has its lines ended the MIME way.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
  }

  masthead_files::InstalledServices m_services;
};

TEST_F(MastheadEncryptionCertificate, IsThePartNamedEncryptionCertificateInAnyLetterCase) {
  AutoEVP_PKEY const key = RSAKey();
  AutoX509 const certificate = CreateEncryptionCertificate(key.Get(), Model(), 5);
  for (std::string const id : {"Encryption-Certificate", "encryption-CERTIFICATE"}) {
    std::string const text = Masthead({{{"Content-Type: text/plain"}, "The site."},
                                       {{"Content-Type: text/plain", "Content-ID: " + id}, PEM(certificate.Get())}});
    SignatureSet set;
    AutoX509 const loaded = LoadEncryptionCertificateAndSignatures(UTF8Ref(text), set);
    EXPECT_EQ(X509_cmp(loaded.Get(), certificate.Get()), 0) << id;
    EXPECT_EQ(set.AuthorizedSignerCount(), 1u);
    EXPECT_EQ(X509_cmp(LoadEncryptionCertificate(UTF8Ref(text)).Get(), certificate.Get()), 0);
  }

  std::string const path = testing::TempDir() + "encryption-masthead.afxm";
  masthead_files::WriteFile(path, Masthead({{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate"},
                                             PEM(certificate.Get())}}));
  EXPECT_EQ(X509_cmp(LoadEncryptionCertificate(FileLocation(UTF8Ref(path))).Get(), certificate.Get()), 0);
  SignatureSet set;
  EXPECT_EQ(X509_cmp(LoadEncryptionCertificateAndSignatures(FileLocation(UTF8Ref(path)), set).Get(), certificate.Get()),
            0);
  std::remove(path.c_str());
}

TEST_F(MastheadEncryptionCertificate, WithoutTheItsPartOrACertificateInItNothingLoads) {
  EXPECT_THROW(LoadEncryptionCertificate(UTF8Ref(Masthead({{{"Content-Type: text/plain"}, "The site."}}))),
               NoEncryptionCertificateFound);
  EXPECT_THROW(LoadEncryptionCertificate(UTF8Ref(Masthead(
                   {{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate-2"}, "elsewhere"}}))),
               NoEncryptionCertificateFound);
  EXPECT_THROW(LoadEncryptionCertificate(UTF8Ref(
                   Masthead({{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate"}, "no PEM here"}}))),
               OpenSSLError);

  // A masthead whose signer the roots do not know loads nothing.
  masthead_test::Hierarchy const stranger;
  masthead_test::Signer const signer = stranger.MakeSigner("ActionSite Registrar: Test", 4);
  AutoEVP_PKEY const key = RSAKey();
  AutoX509 const certificate = CreateEncryptionCertificate(key.Get(), Model(), 5);
  std::string const text = masthead_files::SignedMasthead(
      masthead_files::Headers(kGather), signer,
      {{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate"}, PEM(certificate.Get())}});
  EXPECT_THROW(LoadEncryptionCertificate(UTF8Ref(text)), NoAuthorizedSignature);
}

TEST_F(MastheadEncryptionCertificate, ACertificateItsOwnerRevokedIsRefused) {
  AutoEVP_PKEY const key = RSAKey();
  AutoX509 const certificate = CreateEncryptionCertificate(key.Get(), Model(), 6);
  std::string const text =
      Masthead({{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate"}, PEM(certificate.Get())}});
  AutoX509Stack const supporting = zln_test::StackOf({Action().certificate.Get(), Action().registrar.Get()});
  IndirectlyRevokeCertificate(certificate.Get(), Action().certificate.Get(), Action().key.Get(), supporting.Get(),
                              X509RevocationStore::The());
  EXPECT_THROW(LoadEncryptionCertificate(UTF8Ref(text)), CertificateIndirectlyRevoked);
  X509RevocationStore::The().Clear();
  EXPECT_NO_THROW(LoadEncryptionCertificate(UTF8Ref(text)));
}

// The built-in registrars, by digest.
class Registrars : public ActionSiteRegistrars {
 public:
  bool IsActionSiteRegistrarSha384Certificate(x509_st* c) const override { return sha384 && X509_cmp(sha384, c) == 0; }
  bool IsActionSiteRegistrarSha256Certificate(x509_st* c) const override { return sha256 && X509_cmp(sha256, c) == 0; }
  bool IsActionSiteRegistrarCertificate(x509_st* c) const override { return sha1 && X509_cmp(sha1, c) == 0; }
  x509_st* ActionSiteRegistrarSha384Certificate() const override { return sha384; }
  x509_st* ActionSiteRegistrarCertificate(int digest) const override {
    return digest == NID_sha384 ? sha384 : digest == NID_sha256 ? sha256 : digest == NID_sha1 ? sha1 : nullptr;
  }
  X509* sha384 = nullptr;
  X509* sha256 = nullptr;
  X509* sha1 = nullptr;
};

TEST_F(EncryptionCertificates, SiteSupportingCertificatesAreTheRegistrarsThatIssuedThem) {
  Site const site;
  site_pki::Party const r256 = site.Registrar("Registrar 256", 2);
  site_pki::Party const r384 = site.Registrar("Registrar 384", 3);
  site_pki::Party const r1 = site.Registrar("Registrar 1", 4);
  site_pki::Party const a = Site::Owner(r256, "A", 10);
  site_pki::Party const b = Site::Owner(r384, "B", 11);
  site_pki::Party const c = Site::Owner(r1, "C", 12);
  site_pki::Party const d = Site::Owner(r256, "D", 13);
  Registrars registrars;
  registrars.sha256 = r256.Get();
  registrars.sha384 = r384.Get();
  registrars.sha1 = r1.Get();
  InstallActionSiteRegistrars(&registrars);

  AutoX509Stack const certificates = zln_test::StackOf({a.Get(), b.Get(), c.Get(), d.Get()});
  AutoX509Stack const supporting = GetSiteSupportingCertificates(certificates.Get());
  ASSERT_EQ(sk_X509_num(supporting.Get()), 3);
  EXPECT_EQ(X509_cmp(sk_X509_value(supporting.Get(), 0), r256.Get()), 0);
  EXPECT_EQ(X509_cmp(sk_X509_value(supporting.Get(), 1), r384.Get()), 0);
  EXPECT_EQ(X509_cmp(sk_X509_value(supporting.Get(), 2), r256.Get()), 0);

  EXPECT_EQ(FindSiteCertByRegistrarWithDigest(certificates.Get(), NID_sha384), b.Get());
  EXPECT_EQ(FindSiteCertByRegistrarWithDigest(certificates.Get(), NID_sha256), a.Get());
  EXPECT_EQ(FindSiteCertByRegistrarWithDigest(certificates.Get(), NID_sha1), c.Get());
  EXPECT_EQ(FindSiteCertByRegistrarWithDigest(certificates.Get(), NID_sha512), nullptr);
  AutoX509Stack const none = zln_test::StackOf({b.Get()});
  EXPECT_EQ(FindSiteCertByRegistrarWithDigest(none.Get(), NID_sha256), nullptr);
  InstallActionSiteRegistrars(nullptr);
  EXPECT_EQ(sk_X509_num(GetSiteSupportingCertificates(certificates.Get()).Get()), 0);
}

}  // namespace encryption_certificate_test
