// The revocation update after a gather: which of a site's files supply revocation lists and
// their possible issuers, and that nothing stops the update.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

#include "Client/Sites/Gather/UpdateRevocationStore.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Crypto/X509/X509Files.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace revocation_update_test {

using gather_test::GatherFixture;
using gather_test::PathOf;
using gather_test::Relay;
using gather_test::WriteAll;
using test_relay::SiteKind;

// Fills a site folder with certificate, list and signed revocation files, runs
// UpdateRevocationStore over it and asks X509RevocationStore whether a probe certificate counts as
// revoked. That store is shared by the whole process, so the fixture clears it before and after a
// test. Put writes the input, List and SignedWithList make it, and Revoked reads the result, so a
// kind and a serial number tie each list to its expectation. The two Base64 helpers serve
// SignedWithList, which opens a signed message, adds a list to its signature and closes it again.
std::string Base64(std::string const& bytes) {
  // Each started group of 3 bytes gives 4 characters, and one more holds the NUL that
  // EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, the call returns 8, and the resize drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
  out.resize(std::size_t(n));
  std::string lines;
  // The break goes before each line but the first, so the text has no trailing one: 100 characters
  // become 64, a line feed and 36.
  for (std::size_t i = 0; i < out.size(); i += 64) lines += (i == 0 ? "" : "\n") + out.substr(i, 64);
  return lines;
}

std::string Unbase64(std::string text) {
  std::string clean;
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  std::string out(clean.size(), '\0');
  // EVP_DecodeBlock counts whole groups of 3 bytes, padding included, and takes no line breaks
  // inside the text. "QQ==" returns 3, and the loop below takes one off for each "=", which leaves
  // the single real byte.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<unsigned char const*>(clean.data()), int(clean.size()));
  while (!clean.empty() && clean.back() == '=') {
    clean.pop_back();
    --n;
  }
  out.resize(std::size_t(n));
  return out;
}

class RevocationUpdate : public GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    X509RevocationStore::The().Clear();
    // The published site is made once and shared by the tests of this suite; SignedWithList signs
    // with its owner's certificate and key. m_site is another site, made anew for each test.
    if (s_published == nullptr) {
      test_relay::SiteSpec spec;
      spec.name = "Revocation Owner";
      spec.versions = {{1, {{"r.txt", "r"}}}};
      s_published = &Relay().AddSite(spec);
    }
    m_site = MakeSite("revocations", "http://relay.example/revocations");
    m_policy.AddTrustedCertificate(Relay().PKI().Root().certificate.Get());
  }
  void TearDown() override {
    X509RevocationStore::The().Clear();
    GatherFixture::TearDown();
  }

  static x509_st* Registrar(SiteKind kind) { return Relay().PKI().Registrar(kind).certificate.Get(); }
  // A certificate issued by the kind's registrar with that serial number, to be asked about.
  static AutoX509 Issued(SiteKind kind, long serial) {
    return Relay().PKI().MakeOwner(kind, {"Revocation Probe " + std::to_string(serial), "http://relay.example/probe", "Probe Org", "relay.example"}, serial).certificate;
  }
  static std::string List(SiteKind kind, long serial) {
    return test_relay::RevocationListPEM(Relay().PKI().RevocationList(kind, {serial}).Get());
  }
  void Put(std::string const& name, std::string const& bytes) const {
    WriteAll(PathOf(m_site->SiteFolder()) + "/" + name, bytes);
  }
  // A revocation list names certificates by issuer and serial number, so a probe made on the spot
  // with the same two stands for the revoked one.
  static bool Revoked(SiteKind kind, long serial) {
    AutoX509 const probe = Issued(kind, serial);
    return X509RevocationStore::The().IsRevoked(probe.Get(), Registrar(kind));
  }
  // A signed message whose signature carries the list.
  static std::string SignedWithList(SiteKind kind, long serial) {
    PKCS7Signer writer;
    std::string message;
    StringAppender out;
    out(message);
    AutoX509Stack const extra = zln_test::StackOf({Registrar(SiteKind::Enterprise)});
    StartReceiveAndEnd(writer(out, s_published->owner.certificate.Get(), s_published->owner.key.Get(), "sha256",
                              extra.Get()),
                       ConstData(std::string_view("Content-Type: text/plain\r\n\r\nrevocations\r\n")));
    std::size_t const part = message.find("Content-Type: application/x-pkcs7-signature");
    std::size_t const body = message.find("\r\n\r\n", part) + 4;
    // Base64 has no "-", so the first "--" after the body starts the closing boundary. The line
    // breaks before it are left out of the body here and come back with substr(end).
    std::size_t end = message.find("--", body);
    while (end > body && (message[end - 1] == '\r' || message[end - 1] == '\n')) --end;
    std::string const der = Unbase64(message.substr(body, end - body));
    // d2i_PKCS7 moves the pointer it is given past what it read, hence a cursor of its own.
    unsigned char const* cursor = reinterpret_cast<unsigned char const*>(der.data());
    AutoPKCS7 const signature(d2i_PKCS7(nullptr, &cursor, long(der.size())));
    AutoX509_CRL const list = Relay().PKI().RevocationList(kind, {serial});
    // The lists in a PKCS7 structure lie outside what the signer signed, so adding one leaves the
    // signature valid. The call takes its own reference, and the local list is still released
    // here.
    PKCS7_add_crl(signature.Get(), list.Get());
    // Given a null pointer, i2d_PKCS7 allocates the buffer itself, and it has to go back through
    // OPENSSL_free.
    unsigned char* encoded = nullptr;
    int const length = i2d_PKCS7(signature.Get(), &encoded);
    std::string const rewritten(reinterpret_cast<char*>(encoded), std::size_t(length));
    OPENSSL_free(encoded);
    return message.substr(0, body) + Base64(rewritten) + message.substr(end);
  }

  static inline test_relay::PublishedSite const* s_published = nullptr;
  Site* m_site = nullptr;
  masthead_test::TrustingPolicy m_policy;
};

TEST_F(RevocationUpdate, AListIsAddedOnlyWithItsIssuerAmongTheCertificates) {
  Put("a_crt.dat", test_relay::CertificatePEM(Registrar(SiteKind::Enterprise)));
  Put("a_crl.dat", List(SiteKind::Enterprise, 901));
  // No certificate file holds the Action registrar, so this list has no issuer and is left out.
  Put("b_crl.dat", List(SiteKind::Action, 902));
  // The name is matched with its case, so this list is not taken although its issuer is present.
  // The file system must tell case apart too, or this would overwrite a_crl.dat.
  Put("A_CRL.DAT", List(SiteKind::Enterprise, 903));
  // Neither unreadable file may end the update: 901 must still arrive.
  Put("garbage_crl.dat", "no list here");
  Put("garbage_crt.dat", "no certificate here");
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_TRUE(Revoked(SiteKind::Enterprise, 901));
  EXPECT_FALSE(Revoked(SiteKind::Action, 902));
  EXPECT_FALSE(Revoked(SiteKind::Enterprise, 903));
}

TEST_F(RevocationUpdate, TheCertificateStoreIsTheIssuerSetOnlyWithoutCertificateFiles) {
  AutoX509Stack const store = zln_test::StackOf({Registrar(SiteKind::Action)});
  WriteX509StackFile(store.Get(), FileLocation(UTF8Ref(PathOf(m_site->SiteFolder()) + "/CertStore.dat")));
  Put("x_crl.dat", List(SiteKind::Action, 911));
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_TRUE(Revoked(SiteKind::Action, 911));

  // Without this, 911 could still be held from the first run and hide that the second one left it
  // out.
  X509RevocationStore::The().Clear();
  // One certificate file is enough to put CertStore.dat aside, even though it holds another
  // registrar than the one the list needs.
  Put("e_crt.dat", test_relay::CertificatePEM(Registrar(SiteKind::Enterprise)));
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_FALSE(Revoked(SiteKind::Action, 911));
}

// Only a file named "*_crt.dat" supplies an issuer: a certificate under another name is no
// issuer, and leaves the certificate store as the issuer set.
TEST_F(RevocationUpdate, ACertificateFileOfAnotherNameIsNoIssuer) {
  for (std::string const name : {"registrar.pem", "e_crt.dat.old", "e_CRT.DAT", "e_crt.da", "e.crt"}) {
    SCOPED_TRACE(name);
    X509RevocationStore::The().Clear();
    // The folder is emptied for each name, so a certificate file from the previous round cannot
    // decide this one.
    std::filesystem::remove_all(PathOf(m_site->SiteFolder()));
    std::filesystem::create_directories(PathOf(m_site->SiteFolder()));
    AutoX509Stack const store = zln_test::StackOf({Registrar(SiteKind::Action)});
    WriteX509StackFile(store.Get(), FileLocation(UTF8Ref(PathOf(m_site->SiteFolder()) + "/CertStore.dat")));
    Put(name, test_relay::CertificatePEM(Registrar(SiteKind::Enterprise)));
    // The two lists tell the issuer sets apart: 931 is accepted only if CertStore.dat is still
    // used, 932 only if the misnamed file counts as an issuer.
    Put("a_crl.dat", List(SiteKind::Action, 931));
    Put("e_crl.dat", List(SiteKind::Enterprise, 932));
    UpdateRevocationStore(*m_site, m_policy);
    EXPECT_TRUE(Revoked(SiteKind::Action, 931));
    EXPECT_FALSE(Revoked(SiteKind::Enterprise, 932));
  }
}

TEST_F(RevocationUpdate, TheSignedRevocationsAreReadOnlyWithoutListFiles) {
  Put("e_crt.dat", test_relay::CertificatePEM(Registrar(SiteKind::Enterprise)));
  Put("Revocations.dat", SignedWithList(SiteKind::Enterprise, 921));
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_TRUE(Revoked(SiteKind::Enterprise, 921));

  // A list file of another issuer keeps the signed revocations unread.
  X509RevocationStore::The().Clear();
  // The files of the first half are still in place, so 921 has both its issuer and its signed
  // message; what keeps it out now is the presence of l_crl.dat.
  Put("a_crt.dat", test_relay::CertificatePEM(Registrar(SiteKind::Action)));
  Put("l_crl.dat", List(SiteKind::Action, 922));
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_TRUE(Revoked(SiteKind::Action, 922));
  EXPECT_FALSE(Revoked(SiteKind::Enterprise, 921));
}

TEST_F(RevocationUpdate, AnUnreadableComputerListIsReportedAndTheUpdateGoesOn) {
  Put("e_crt.dat", test_relay::CertificatePEM(Registrar(SiteKind::Enterprise)));
  Put("ComputersRevoked.crl", "not a list at all");
  // That 931 arrives shows two things: the failure above did not end the update, and
  // ComputersRevoked.crl does not count as a list file that would keep the signed revocations
  // unread.
  Put("Revocations.dat", SignedWithList(SiteKind::Enterprise, 931));
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_NE(DebugLog().find("Failed to read the ComputersRevoked.crl."), std::string::npos) << DebugLog();
  EXPECT_TRUE(Revoked(SiteKind::Enterprise, 931));

  // A readable one is added like the others.
  X509RevocationStore::The().Clear();
  AutoX509_CRL const computers = Relay().PKI().RevocationList(SiteKind::Enterprise, {932});
  unsigned char* der = nullptr;
  // This file is written as DER, while the "_crl.dat" files of these tests hold PEM.
  int const length = i2d_X509_CRL(computers.Get(), &der);
  Put("ComputersRevoked.crl", std::string(reinterpret_cast<char*>(der), std::size_t(length)));
  OPENSSL_free(der);
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_TRUE(Revoked(SiteKind::Enterprise, 932));
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

TEST_F(RevocationUpdate, TheBudgetIsHeardEverySixteenEntriesAcrossBothWalks) {
  // 20 entries walked twice: the 16th and the 32nd give way.
  for (int i = 0; i < 20; ++i) Put("other" + std::to_string(i) + ".txt", "x");
  // Two walks over 20 entries make 40 steps, and the next give-way would come at the 48th. From 16
  // to 23 entries the count stays 2; a 24th file would make it 3.
  CountingBudget budget;
  Gather::SetServices({nullptr, &budget, nullptr, nullptr, nullptr, nullptr});
  UpdateRevocationStore(*m_site, m_policy);
  EXPECT_EQ(budget.balances, 2);
}

}  // namespace revocation_update_test
