// Computers revoked through indirect revocation lists that the server signs, as the trust
// store vouches for them, and the HTTP client's refusal of such a certificate.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <optional>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/ComputersRevoked.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/IndirectRevocationWriter.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"
#include "Network/HTTP/HttpErrors.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

namespace computers_revoked_test {

// A revocation signer: the lists it signs name it by its key identifier.
site_pki::Party Revoker(std::string const& name, site_pki::Party const& issuer, long serial) {
  // "hash" derives the key identifier from the signer's public key, and "keyid:always" copies the
  // issuer's. The second needs an issuer that carries a key identifier itself, which is why the
  // foreign root below is issued with one.
  return site_pki::Issue({name, {}, ""}, &issuer, serial, true,
                         {{NID_subject_key_identifier, "hash"}, {NID_authority_key_identifier, "keyid:always"}});
}

// Built afresh on each call with one root in it, so a signer is vouched for only if its chain ends
// at Root256.
AutoX509_STORE TrustStore() {
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STORE(store.Get(), auth_test::Root256().Get());
  return store;
}

// A list of the issuer revoking the certificate directly.
AutoX509_CRL DirectList(site_pki::Party const& issuer, x509_st* revoked) {
  AutoX509_CRL crl(X509_CRL_new());
  // The encoded value 1 stands for a version 2 list.
  X509_CRL_set_version(crl.Get(), 1);
  X509_CRL_set_issuer_name(crl.Get(), X509_get_subject_name(issuer.Get()));
  // The list took effect a minute ago and runs for a day, so it is current whenever the test runs.
  X509_CRL_set1_lastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  X509_CRL_set1_nextUpdate(crl.Get(), NewASN1UTCTime(86400).Get());
  // A raw pointer without a matching free: X509_CRL_add0_revoked takes the entry over, and the
  // list frees it. The serial number and the date are copied into it, so the temporaries may go.
  X509_REVOKED* const entry = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked));
  X509_REVOKED_set_revocationDate(entry, NewASN1UTCTime(-60).Get());
  X509_CRL_add0_revoked(crl.Get(), entry);
  X509_CRL_sort(crl.Get());
  // Signing comes last because the signature covers the issuer, the dates and the entries; a
  // change after it would invalidate the list.
  X509_CRL_sign(crl.Get(), issuer.key.Get(), EVP_sha256());
  return crl;
}

class ComputersRevoked : public ::testing::Test {
 protected:
  // The revocation store and the installed port belong to the whole process, so what one test
  // leaves in them would decide the next test's answers.
  void TearDown() override {
    X509RevocationStore::The().Clear();
    IndirectRevocationPort::Install(nullptr);
  }
};

TEST_F(ComputersRevoked, OnlyAListWhoseSignerChainsUnrevokedToTheTrustStoreRevokes) {
  AutoX509_STORE const store = TrustStore();
  site_pki::Party const computer = auth_test::ClientCertificate({"ComputerID:42"}, auth_test::ClientCA());
  site_pki::Party const revoker = Revoker("Computer Revoker", auth_test::Root256(), 71);
  // No issuer is given, so this root signs itself. It never enters the trust store.
  site_pki::Party const foreignRoot = site_pki::Issue({"Foreign Revocation Root", {}, ""}, nullptr, 1, true, {{NID_subject_key_identifier, "hash"}});
  // It has the same name as the proper revoker but another key and root, so a match by signer name
  // alone would wrongly revoke the computer.
  site_pki::Party const foreignRevoker = Revoker("Computer Revoker", foreignRoot, 72);
  site_pki::Party const intermediate = Revoker("Revocation Authority", auth_test::Root256(), 73);
  site_pki::Party const underIntermediate = Revoker("Computer Revoker 2", intermediate, 74);
  // It did not issue the computer's certificate; only its name is used, to file the right serial
  // number under the wrong issuer.
  site_pki::Party const otherIssuer = site_pki::Issue({"Other Authority", {}, ""}, &auth_test::Root256(), 75, true);

  struct Case {
    char const* what;
    site_pki::Party const* signer;
    // Handed to the writer as the signer's chain; when empty, the stack below is left unset.
    std::vector<x509_st*> supporting;
    // The list is made to carry exactly these certificates instead.
    std::optional<std::vector<x509_st*>> carried;
    // Root256 also revokes the intermediate directly, which must take the force out of lists
    // signed beneath it.
    bool revokeIntermediate;
    bool otherIssuerName;
    bool revoked;
  };
  // The two accepted rows carry the signer with its path to Root256. Each other row spoils one
  // thing: the carried certificates, the root, the intermediate's standing or the issuer name of
  // the entry.
  Case const cases[] = {
      {"proper", &revoker, {revoker.Get()}, std::nullopt, false, false, true},
      {"no supporting certificates", &revoker, {}, std::vector<x509_st*>{}, false, false, false},
      {"signer not among the supporting certificates", &revoker, {}, std::vector<x509_st*>{intermediate.Get()}, false,
       false, false},
      {"signer under a foreign root", &foreignRevoker, {foreignRevoker.Get(), foreignRoot.Get()}, std::nullopt, false,
       false, false},
      {"through an intermediate", &underIntermediate, {underIntermediate.Get(), intermediate.Get()}, std::nullopt,
       false, false, true},
      {"revoked intermediate", &underIntermediate, {underIntermediate.Get(), intermediate.Get()}, std::nullopt, true,
       false, false},
      {"filed under another issuer", &revoker, {revoker.Get()}, std::nullopt, false, true, false},
  };
  for (Case const& c : cases) {
    X509RevocationStore& revocations = X509RevocationStore::The();
    // Without this the list of the "proper" row would still revoke computer 42 in the rows that
    // expect false.
    revocations.Clear();
    AutoX509Stack supporting;
    if (!c.supporting.empty()) {
      supporting = CreateX509Stack();
      for (x509_st* const certificate : c.supporting) PushX509(supporting, certificate);
    }
    // Written into a scratch store, then made to carry what the case says and offered to the
    // process's store with its signer.
    X509RevocationStore scratch;
    // The entry is matched by issuer and serial number together. This form takes the two
    // separately, so they can disagree with the real certificate; the other reads both from it.
    if (c.otherIssuerName) {
      IndirectlyRevokeCertificate(X509_get_serialNumber(computer.Get()), X509_get_subject_name(otherIssuer.Get()),
                                  c.signer->Get(), c.signer->key.Get(), supporting.Get(), scratch);
    } else {
      IndirectlyRevokeCertificate(computer.Get(), c.signer->Get(), c.signer->key.Get(), supporting.Get(), scratch);
    }
    AutoX509_CRL const list = scratch.GetBestCRL(c.signer->Get());
    ASSERT_FALSE(list.IsEmpty()) << c.what;
    if (c.carried) {
      // The old certificates go first so that the list ends up with just the case's set. An empty
      // set means the extension is left out altogether.
      DeleteSupportingCertificates(list.Get());
      if (!c.carried->empty()) {
        AutoX509Stack carried = CreateX509Stack();
        for (x509_st* const certificate : *c.carried) PushX509(carried, certificate);
        AddSupportingCertificatesExtension(list.Get(), carried.Get());
      }
      // The extension lies within the signed part, so the edited list needs a new signature;
      // otherwise it would fail for that instead of for what it carries.
      X509_CRL_sign(list.Get(), c.signer->key.Get(), EVP_sha256());
      // A list without the extension is counted as 0 here, since sk_X509_num gives -1 for a null
      // stack.
      EXPECT_EQ(GetSupportingCertificates(list.Get()).IsEmpty() ? 0 : sk_X509_num(GetSupportingCertificates(list.Get()).Get()),
                int(c.carried->size()));
    }
    // The store gets the signer beside the list in every row, even where the list itself does not
    // carry it.
    AutoX509Stack const offered = zln_test::StackOf({c.signer->Get()});
    revocations.Add(list.Get(), offered.Get());
    if (c.revokeIntermediate) {
      AutoX509Stack const issuers = zln_test::StackOf({auth_test::Root256().Get()});
      revocations.Add(DirectList(auth_test::Root256(), intermediate.Get()).Get(), issuers.Get());
      // Confirms that the direct list is in force, so the refusal of the indirect one can be put
      // down to the revoked intermediate.
      ASSERT_TRUE(revocations.IsRevoked(intermediate.Get(), auth_test::Root256().Get())) << c.what;
    }
    EXPECT_FALSE(revocations.IsEmpty()) << c.what;
    // The free function and the object installed as the port must give the same answer.
    EXPECT_EQ(IsComputerIndirectlyRevoked(computer.Get(), store.Get()), c.revoked) << c.what;
    EXPECT_EQ(ClientIndirectRevocation::The().IsComputerIndirectlyRevoked(computer.Get(), store.Get()), c.revoked)
        << c.what;
    // Another computer of the same issuer is never named.
    site_pki::Party const neighbour = auth_test::ClientCertificate({"ComputerID:43"}, auth_test::ClientCA());
    EXPECT_FALSE(IsComputerIndirectlyRevoked(neighbour.Get(), store.Get())) << c.what;
  }
  // A missing store or certificate is answered with false.
  EXPECT_FALSE(IsComputerIndirectlyRevoked(computer.Get(), nullptr));
  EXPECT_FALSE(IsComputerIndirectlyRevoked(nullptr, store.Get()));
}

TEST_F(ComputersRevoked, TheHttpClientRefusesARelayRevokedThroughThePort) {
  site_pki::Party const client = auth_test::ClientCertificate({"ComputerID:42"}, auth_test::ClientCA());
  ClientAuthenticationCredentials credentials;
  credentials.privateKey = AutoEVP_PKEY(client.key.Get());
  // The owner above took the bare pointer without counting it. This adds the second reference,
  // since both the party and the credentials will release the key.
  EVP_PKEY_up_ref(client.key.Get());
  credentials.certificate = DuplicateX509(client.Get());
  credentials.caCertificate = DuplicateX509(auth_test::ClientCA().Get());
  credentials.trustedCertificates = TrustStore();
  credentials.useHttps = true;
  credentials.useClientAuthentication = true;
  credentials.authenticationRequired = true;
  IndirectRevocationPort::Install(&ClientIndirectRevocation::The());
  // The baseline: a 404 is an HTTP answer, so the TLS handshake went through with the port
  // installed and nothing revoked.
  EXPECT_EQ(auth_test::RelayStatus(credentials), 404u);

  site_pki::Party const revoker = Revoker("Relay Revoker", auth_test::Root256(), 81);
  AutoX509Stack const supporting = zln_test::StackOf({revoker.Get()});
  // Written straight into the process's store, which is the one the port consults.
  IndirectlyRevokeCertificate(auth_test::Relay().PKI().ServerTLS().certificate.Get(), revoker.Get(), revoker.key.Get(),
                              supporting.Get(), X509RevocationStore::The());
  // The refusal falls in the TLS handshake, so there is an exception and no status.
  EXPECT_THROW(auth_test::RelayStatus(credentials), Http_err_SSL);
  // Without the port nothing counts as revoked.
  IndirectRevocationPort::Install(nullptr);
  // The list is still in the store; the 404 returns because the client asks about revocation only
  // through the port.
  EXPECT_EQ(auth_test::RelayStatus(credentials), 404u);
}

}  // namespace computers_revoked_test
