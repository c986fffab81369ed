/*
 * Checks the revocation store from admission to answer, together with its files and its indirect
 * revocations. A list enters the store only if one of the certificates offered with it signed it,
 * and a later list of the same signer replaces an earlier one. Questions about a certificate are
 * then answered from the lists of its issuer. Chain supplies the keys and certificates, List signs
 * lists with chosen issue times and serial numbers, and the fixtures give each test a new store.
 * The last test feeds the store with files made by the openssl command line tool.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../Files/FileTestFolder.h"
#include "../X509/TestCertificates.h"
#include "Core/Logging/LogPort.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/Revocation/IndirectRevocationWriter.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509RevocationLists.h"

namespace {

// A root, an intermediate authority and a leaf it issued, each with key identifiers.
struct Chain {
  // The keys come first and each issuer before what it issued, because the initialisers below use
  // the earlier members. The serial numbers are 1 for the root, 2 for the authority and 3 for the
  // leaf, and the tests revoke by these numbers.
  AutoEVP_PKEY rootKey = zln_test::ECKey();
  AutoEVP_PKEY caKey = zln_test::ECKey();
  AutoEVP_PKEY leafKey = zln_test::ECKey();
  AutoX509 root = zln_test::SelfSigned(
      "Root", rootKey.Get(), 1,
      {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_subject_key_identifier, "hash"}});
  AutoX509 ca = Issue("Authority", caKey.Get(), root.Get(), rootKey.Get(), 2, true);
  AutoX509 leaf = Issue("Leaf", leafKey.Get(), ca.Get(), caKey.Get(), 3, false);

  // The issuer's certificate is passed along because the "keyid" form of the authority key
  // identifier is copied from the issuer's subject key identifier. That is why the root has one
  // too.
  static AutoX509 Issue(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool ca) {
    AutoX509_NAME const subject = zln_test::Name({{NID_commonName, name}});
    std::vector<std::pair<int, std::string>> extensions = {{NID_subject_key_identifier, "hash"},
                                                           {NID_authority_key_identifier, "keyid"}};
    if (ca) extensions.push_back({NID_basic_constraints, "critical,CA:TRUE"});
    return zln_test::Certificate(subject.Get(), X509_get_subject_name(issuer), key, issuerKey, serial,
                                 extensions, issuer);
  }
  // The order is leaf first and root last.
  AutoX509Stack Stack() const { return zln_test::StackOf({leaf.Get(), ca.Get(), root.Get()}); }
};

// A list signed by the issuer, issued the given seconds from now, revoking the serial numbers.
AutoX509_CRL List(X509* issuer, EVP_PKEY* key, long issued, std::vector<long> const& serials,
                  bool keyID = true, bool criticalExtension = false) {
  // A negative issue time lies in the past. The extensions must be added before the signature at
  // the end, which covers them.
  AutoX509_CRL crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), X509_get_subject_name(issuer));
  SetLastUpdate(crl.Get(), NewASN1UTCTime(issued).Get());
  for (long const serial : serials) {
    AutoX509_REVOKED entry = CreateX509_REVOKED();
    SetSerialNumber(entry.Get(), NewASN1Integer(serial).Get());
    SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
    AddX509_REVOKED(crl.Get(), std::move(entry));
  }
  if (keyID) AddExtension(crl.Get(), MakeX509Extension(MakeAuthorityKeyID(issuer).Get()).Get());
  if (criticalExtension) {
    // A CRL number marked critical serves as the critical extension.
    AutoASN1Integer const number = NewASN1Integer(1);
    AddExtension(crl.Get(), MakeX509Extension(NID_crl_number, true, number.Get()).Get());
  }
  Sign(crl.Get(), key, EVP_sha256());
  return crl;
}

// The offered stack is built from the chain, so it has to stay declared after it.
class RevocationStore : public ::testing::Test {
 protected:
  Chain chain;
  X509RevocationStore store;
  AutoX509Stack offered = zln_test::StackOf({chain.ca.Get(), chain.root.Get()});
};

TEST_F(RevocationStore, AdmitsTheSameListOnceAndKeepsOnlyTheLatest) {
  AutoX509_CRL const first = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  store.Add(first.Get(), offered.Get());
  // Adding the same list again changes nothing: one list stays in the store.
  store.Add(first.Get(), offered.Get());
  EXPECT_EQ(sk_X509_CRL_num(store.GetRevocationStack().Get()), 1);
  EXPECT_TRUE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));

  // This list is issued 100 seconds before the stored one and revokes nobody. Had it replaced the
  // stored list, the leaf would no longer count as revoked.
  AutoX509_CRL const older = List(chain.ca.Get(), chain.caKey.Get(), -200, {});
  store.Add(older.Get(), offered.Get());
  EXPECT_TRUE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));

  // A later list without a key identifier replaces the keyed one of the same signer.
  AutoX509_CRL const later = List(chain.ca.Get(), chain.caKey.Get(), -50, {}, false);
  store.Add(later.Get(), offered.Get());
  EXPECT_EQ(sk_X509_CRL_num(store.GetRevocationStack().Get()), 1);
  // The replacement names no serial numbers, so the leaf's revocation is lifted. The latest list
  // is the sole authority; entries are not merged.
  EXPECT_FALSE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  // The replacement also works the other way round, from a list without a key identifier to one
  // that has it.
  AutoX509_CRL const latest = List(chain.ca.Get(), chain.caKey.Get(), -10, {3});
  store.Add(latest.Get(), offered.Get());
  EXPECT_EQ(sk_X509_CRL_num(store.GetRevocationStack().Get()), 1);
  EXPECT_TRUE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  EXPECT_EQ(X509_CRL_cmp(store.GetBestCRL(chain.ca.Get()).Get(), latest.Get()), 0);
}

TEST_F(RevocationStore, DropsListsThatNoOfferedCertificateSigned) {
  // Clears what earlier code may have queued, so that the last check sees only the errors of this
  // test.
  ERR_clear_error();
  AutoX509_CRL const crl = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  AutoX509Stack const others = zln_test::StackOf({chain.root.Get()});
  store.Add(crl.Get(), others.Get());
  // Offering no certificates at all is allowed and admits nothing.
  store.Add(crl.Get(), nullptr);
  EXPECT_TRUE(store.IsEmpty());
  // A list without issuer, time or signature is dropped without an exception.
  store.Add(CreateX509_CRL().Get(), offered.Get());
  EXPECT_TRUE(store.IsEmpty());
  // A failed check is an answer, not a failure: nothing is left for the next caller's report.
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST_F(RevocationStore, AsksTheAdmissionTestAboutTheSignerItFound) {
  AutoX509_CRL const crl = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  std::vector<X509*> asked;
  std::vector<int> offeredCounts;
  bool answer = false;
  // The lambda captures by reference, so changing answer below changes what the next call returns.
  RevocationSignerAdmission const admit = [&](X509* signer, STACK_OF(X509) * certificates) {
    asked.push_back(signer);
    offeredCounts.push_back(sk_X509_num(certificates));
    return answer;
  };
  store.Add(crl.Get(), offered.Get(), admit);
  EXPECT_TRUE(store.IsEmpty());
  // A list that nobody offered signed never reaches the test.
  AutoX509Stack const others = zln_test::StackOf({chain.root.Get()});
  store.Add(crl.Get(), others.Get(), admit);
  answer = true;
  // The earlier refusal was not remembered: the same list is asked about again and now admitted.
  store.Add(crl.Get(), offered.Get(), admit);
  EXPECT_FALSE(store.IsEmpty());
  EXPECT_TRUE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  // Three calls to Add lead to two questions, because the list offered with only the root found no
  // signer. The test receives the signer from the offered stack itself, by the same pointer, along
  // with both offered certificates.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], chain.ca.Get());
  EXPECT_EQ(offeredCounts, (std::vector<int>{2, 2}));
}

TEST_F(RevocationStore, RevokesByIssuerSignatureOnly) {
  // Another issuer name, a past nextUpdate: the issuer's signature alone decides.
  AutoX509_CRL const crl = List(chain.ca.Get(), chain.caKey.Get(), -100, {3}, false);
  // The helper has already signed the list, and changing its issuer name and next update breaks
  // that signature, so the list is signed again before it is added.
  SetIssuerName(crl.Get(), zln_test::Name({{NID_commonName, "Elsewhere"}}).Get());
  SetNextUpdate(crl.Get(), NewASN1UTCTime(-50).Get());
  Sign(crl.Get(), chain.caKey.Get(), EVP_sha256());
  store.Add(crl.Get(), offered.Get());
  AutoX509Stack const full = chain.Stack();
  EXPECT_TRUE(IsRevoked(full.Get(), store));
  EXPECT_THROW(CheckRevocation(full.Get(), store), CertificateRevoked);
  // The root's key did not sign this list, so it says nothing about certificates checked against
  // the root as issuer.
  EXPECT_FALSE(store.IsRevoked(chain.leaf.Get(), chain.root.Get()));
}

TEST_F(RevocationStore, NeverRevokesTheRootOrThroughACriticalExtension) {
  // The list is signed by the root and names serial number 1, the root's own. The root is not
  // revoked by it, either alone or at the end of the full chain.
  AutoX509_CRL const selfRevoking = List(chain.root.Get(), chain.rootKey.Get(), -100, {1});
  store.Add(selfRevoking.Get(), offered.Get());
  AutoX509Stack const rootOnly = zln_test::StackOf({chain.root.Get()});
  EXPECT_FALSE(IsRevoked(rootOnly.Get(), store));
  AutoX509Stack const full = chain.Stack();
  EXPECT_FALSE(IsRevoked(full.Get(), store));

  // Claims to have a writer for the debug level only and collects the messages.
  struct DebugLog : LogPort {
    bool HasWriter(std::string_view level) const override { return level == "debug"; }
    void Write(std::string_view, std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
  } log;
  LogPort* const previous = InstallLogPort(&log);
  // This list names the leaf's serial number 3, yet does not revoke it because of the critical
  // extension. The refusal to use the list is logged once.
  AutoX509_CRL const critical = List(chain.ca.Get(), chain.caKey.Get(), -100, {3}, true, true);
  store.Add(critical.Get(), offered.Get());
  EXPECT_FALSE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  // The previous port is put back before the assertions, because a failing ASSERT returns at once
  // and would leave a pointer to the local log installed.
  InstallLogPort(previous);
  ASSERT_EQ(log.messages.size(), 1U);
  EXPECT_NE(log.messages[0].find("critical extension"), std::string::npos);
}

TEST_F(RevocationStore, SaysNothingOfACriticalListThatDoesNotNameTheCertificate) {
  struct DebugLog : LogPort {
    bool HasWriter(std::string_view level) const override { return level == "debug"; }
    void Write(std::string_view, std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
  } log;
  LogPort* const previous = InstallLogPort(&log);
  // Serial number 77 belongs to none of the chain's certificates. A log message would be noise
  // here, because ignoring the list changes no answer.
  AutoX509_CRL const critical = List(chain.ca.Get(), chain.caKey.Get(), -100, {77}, true, true);
  store.Add(critical.Get(), offered.Get());
  EXPECT_FALSE(store.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  InstallLogPort(previous);
  // The streamed text is evaluated only if the expectation fails, when there is a first message to
  // show.
  EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

TEST_F(RevocationStore, ReadsBackWhatItWrites) {
  AutoX509_CRL const keyed = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  // The two lists have different signers, so both are kept. One has a key identifier and the other
  // has none, which covers both kinds in the encoding.
  AutoX509_CRL const unkeyed = List(chain.root.Get(), chain.rootKey.Get(), -100, {2}, false);
  store.Add(keyed.Get(), offered.Get());
  store.Add(unkeyed.Get(), offered.Get());
  std::string const encoding = store.Write();
  ASSERT_FALSE(encoding.empty());
  EXPECT_EQ(static_cast<unsigned char>(encoding[0]), 0xA1);
  // The bound is exact and not merely an upper limit.
  EXPECT_EQ(encoding.size(), store.WrittenSizeBound());

  X509RevocationStore read;
  auto const* const bytes = reinterpret_cast<unsigned char const*>(encoding.data());
  ConstBuffer buffer(ConstData(bytes, bytes + encoding.size()));
  read.Read(buffer);
  EXPECT_TRUE(read.IsRevoked(chain.leaf.Get(), chain.ca.Get()));
  // The authority, serial number 2, is revoked by the root's list that has no key identifier.
  EXPECT_TRUE(read.IsRevoked(chain.ca.Get(), chain.root.Get()));

  // The encoding lacks its last byte. The failed read also drops the lists the store held before,
  // so a caller does not go on with old contents after the exception.
  ConstBuffer broken(ConstData(bytes, bytes + encoding.size() - 1));
  EXPECT_THROW(read.Read(broken), ReadX509_CRLStackFailed);
  EXPECT_TRUE(read.IsEmpty());
}

class RevocationFiles : public zln_test::FileTestFolder {
 protected:
  Chain chain;
  X509RevocationStore store;
};

TEST_F(RevocationFiles, AnEmptyStoreWritesNothing) {
  // The older content must survive, as storing an empty store leaves the file alone instead of
  // truncating it.
  MakeFile("__revocations", "older");
  StoreRevocations(Location("__revocations"), store);
  EXPECT_EQ(Content("__revocations"), "older");

  AutoX509_CRL const crl = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  AutoX509Stack const offered = zln_test::StackOf({chain.ca.Get()});
  store.Add(crl.Get(), offered.Get());
  StoreRevocations(Location("__revocations"), store);
  // No temporary file is left behind after a successful write.
  EXPECT_FALSE(Present("__revocations.tmp"));
  X509RevocationStore loaded;
  LoadRevocations(Location("__revocations"), loaded);
  EXPECT_TRUE(loaded.IsRevoked(chain.leaf.Get(), chain.ca.Get()));

  // A missing file leaves the loaded lists as they were, whereas an existing but empty file clears
  // them.
  LoadRevocations(Location("missing"), loaded);
  EXPECT_FALSE(loaded.IsEmpty());
  MakeFile("empty", "");
  LoadRevocations(Location("empty"), loaded);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(RevocationFiles, ABadComputersRevokedListIsReportedOnce) {
  std::vector<std::string> logged;
  auto const logger = [&](UStringRef<UTF8> const& text) { logged.emplace_back(text.begin(), text.end()); };
  MakeFile("ComputersRevoked.crl", "not a list");
  AutoX509_CRL const bad = ReadComputersRevokedCRLFile(Location("ComputersRevoked.crl"), logger);
  // An unreadable file still gives a list object, so the caller has no empty wrapper to deal with.
  // The failure shows only in the log.
  EXPECT_FALSE(bad.IsEmpty());
  EXPECT_EQ(logged, std::vector<std::string>{"Failed to read the ComputersRevoked.crl."});
  // An absent file gives a list object as well, but is no failure and logs nothing, so the count
  // stays at one.
  EXPECT_FALSE(ReadComputersRevokedCRLFile(Location("absent.crl"), logger).IsEmpty());
  EXPECT_EQ(logged.size(), 1U);

  AutoX509_CRL const crl = List(chain.ca.Get(), chain.caKey.Get(), -100, {3});
  unsigned char* der = nullptr;
  int const length = i2d_X509_CRL(crl.Get(), &der);
  MakeFile("good.crl", std::string(reinterpret_cast<char*>(der), std::size_t(length)));
  OPENSSL_free(der);
  // The logger may be null when the file can be read.
  EXPECT_EQ(X509_CRL_cmp(ReadComputersRevokedCRLFile(Location("good.crl"), nullptr).Get(), crl.Get()), 0);
  EXPECT_EQ(logged.size(), 1U);
}

// Authorises the lists signed by one certificate.
class SignedByPolicy : public IndirectRevocationPolicy {
 public:
  // The signer is borrowed, not owned. A null signer makes the policy throw, which lets the test
  // check how the store treats an exception from the policy.
  explicit SignedByPolicy(X509* signer) : m_signer(signer) {}
  bool IndirectRevocationIsAuthorized(X509*, X509_CRL* crl) const override {
    if (!m_signer) throw CertificateRevoked();
    // X509_CRL_verify can return a negative value on errors, so only a positive result counts as a
    // valid signature.
    return X509_CRL_verify(crl, X509_get0_pubkey(m_signer)) > 0;
  }

 private:
  X509* m_signer;
};

TEST_F(RevocationStore, IndirectRevocationsNeedTheirPolicy) {
  // The root's key revokes the leaf, which the intermediate issued.
  IndirectlyRevokeCertificate(chain.leaf.Get(), chain.root.Get(), chain.rootKey.Get(), nullptr, store);
  EXPECT_TRUE(store.IsIndirectlyRevoked(chain.leaf.Get(), SignedByPolicy(chain.root.Get())));
  // The carrying list was signed with the root's key, so a policy that accepts only the
  // authority's lists turns it down.
  EXPECT_FALSE(store.IsIndirectlyRevoked(chain.leaf.Get(), SignedByPolicy(chain.ca.Get())));
  // The policy throws here, and the store treats that as "not authorised" and does not let the
  // exception through.
  EXPECT_FALSE(store.IsIndirectlyRevoked(chain.leaf.Get(), SignedByPolicy(nullptr)));
  EXPECT_THROW(store.CheckIndirectRevocation(chain.leaf.Get(), SignedByPolicy(chain.root.Get())),
               CertificateIndirectlyRevoked);
  AutoX509Stack const full = chain.Stack();
  EXPECT_TRUE(IsIndirectlyRevoked(full.Get(), SignedByPolicy(chain.root.Get()), store));
  // The same serial number under another issuer name is another certificate.
  AutoX509 const stranger = zln_test::SelfSigned("Stranger", chain.leafKey.Get(), 3);
  EXPECT_FALSE(store.IsIndirectlyRevoked(stranger.Get(), SignedByPolicy(chain.root.Get())));
  // The root's list carries the revocation and its supporting certificates.
  AutoX509_CRL const carried = store.GetBestCRL(chain.root.Get());
  AutoX509Stack const supporting = GetSupportingCertificates(carried.Get());
  // No supporting certificates were passed in, yet the list carries one.
  EXPECT_EQ(sk_X509_num(supporting.Get()), 1);
}

TEST_F(RevocationStore, ASecondIndirectRevocationInTheSameSecondFails) {
  // The issue time of a list counts whole seconds, so two lists signed by the root within one
  // second bear the same time.
  IndirectlyRevokeCertificate(chain.leaf.Get(), chain.root.Get(), chain.rootKey.Get(), nullptr, store);
  AutoX509_CRL const before = store.GetBestCRL(chain.root.Get());
  // Unless the clock has just passed into the next second, the new list is not later.
  if (X509_cmp_current_time(X509_CRL_get0_lastUpdate(before.Get())) >= 0) {
    EXPECT_THROW(
        IndirectlyRevokeCertificate(chain.ca.Get(), chain.root.Get(), chain.rootKey.Get(), nullptr, store),
        IndirectCertificateRevocationFailed);
  }
}

TEST_F(RevocationStore, ARevokerWithAListFromTheFutureCannotRevoke) {
  // The list is issued an hour ahead. A new list issued now would be older than it, and the store
  // keeps only the latest list of a signer.
  AutoX509_CRL const future = List(chain.root.Get(), chain.rootKey.Get(), 3600, {});
  store.Add(future.Get(), offered.Get());
  try {
    IndirectlyRevokeCertificate(chain.leaf.Get(), chain.root.Get(), chain.rootKey.Get(), nullptr, store);
    ADD_FAILURE() << "no exception";
  } catch (IndirectCertificateRevocationFailed const& failure) {
    // The message has to name the cause, as the exception type alone does not tell it from other
    // failed revocations.
    EXPECT_NE(std::string(failure.what()).find("an existing CRL has an issue time in the future"),
              std::string::npos);
  }
  // The failed attempt has left no indirect revocation in the store.
  EXPECT_FALSE(store.IsIndirectlyRevoked(chain.leaf.Get(), SignedByPolicy(chain.root.Get())));
}

}  // namespace

namespace {

AutoX509 ReadCertificateFile(std::string const& path) {
  AutoBIO const bio(BIO_new_file(path.c_str(), "r"));
  return PEMReadX509(bio.Get());
}

// Lists made by another issuing tool are admitted and revoke what they name.
TEST_F(RevocationFiles, AdmitsListsOfTheOpenSSLTool) {
  if (std::system("openssl version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the openssl tool is not installed";
  // The openssl ca command keeps its records in these files and expects them to exist: an empty
  // database and a first list number.
  MakeFile("db/index.txt", "");
  MakeFile("db/crlnumber", "01\n");
  MakeFile("ca.cnf",
           "[ca]\ndefault_ca = tool\n[tool]\ndatabase = db/index.txt\ncrlnumber = db/crlnumber\n"
           "default_md = sha256\ndefault_crl_days = 7\ncrl_extensions = crlext\n"
           "[crlext]\nauthorityKeyIdentifier = keyid\n");
  // The steps make a self-signed authority and a leaf with serial number 77, revoke the leaf and
  // issue the list. The directory is changed first because the configuration uses relative paths,
  // and "&&" stops at the first step that fails, which the exit status then shows.
  std::string const script =
      "cd '" + PathOf("") +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
      "-subj /CN=Tool -days 2 -addext subjectKeyIdentifier=hash"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr "
      "-subj /CN=Leaf && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 77 -days 2 "
      "-out leaf.pem && openssl ca -config ca.cnf -keyfile ca.key -cert ca.pem -revoke leaf.pem"
      " && openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out crl.pem";
  ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0);
  AutoX509 const ca = ReadCertificateFile(PathOf("ca.pem"));
  AutoX509 const leaf = ReadCertificateFile(PathOf("leaf.pem"));
  AutoBIO const bio(BIO_new_file(PathOf("crl.pem").c_str(), "r"));
  AutoX509_CRL const crl(PEM_read_bio_X509_CRL(bio.Get(), nullptr, nullptr, nullptr));
  ASSERT_FALSE(crl.IsEmpty());
  AutoX509Stack const offered = zln_test::StackOf({ca.Get()});
  store.Add(crl.Get(), offered.Get());
  store.Add(crl.Get(), offered.Get());
  EXPECT_EQ(sk_X509_CRL_num(store.GetRevocationStack().Get()), 1);
  EXPECT_TRUE(store.IsRevoked(leaf.Get(), ca.Get()));
  // The list is the authority's own, but it does not name the authority's serial number.
  EXPECT_FALSE(store.IsRevoked(ca.Get(), ca.Get()));
}

}  // namespace
