// The relay's certificate hierarchy, checked with the openssl tool and the project's readers of
// certificate names, and the private folder its files lie in.

#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Crypto/X509/SiteCertificateNames.h"
#include "tests/support/Relay/Tests/RelayTestSupport.h"

namespace relay_pki_test {

using relay_test::RelaySuite;

// The values of the subject's "name" entries, in order.
std::vector<std::string> NameEntries(x509_st* certificate) {
  std::vector<std::string> values;
  X509_NAME* const subject = X509_get_subject_name(certificate);
  // The search resumes after the given index, so -1 starts at the first entry and each hit is the
  // start of the next search. A negative result means there are no more entries and ends the loop.
  for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_name, index)) >= 0;) {
    ASN1_STRING* const data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    // The bytes belong to the certificate and carry their own length, so they are copied by length
    // and not up to a zero byte.
    values.emplace_back(reinterpret_cast<char const*>(ASN1_STRING_get0_data(data)),
                        std::size_t(ASN1_STRING_length(data)));
  }
  return values;
}

// Gives the first entry of that kind only; NameEntries is the one to use where an entry repeats.
std::string Entry(x509_st* certificate, int nid) {
  // The zeroed buffer makes a missing entry come back as empty text. A value longer than 511 bytes
  // is cut to leave room for the final zero.
  char text[512] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), nid, text, sizeof text);
  return text;
}

// The tests share the relay and the two sites of RelaySuite, and so its folder, where Verify puts
// its bundles and the tool's output.
class RelayPKI : public RelaySuite {
 protected:
  // `openssl verify` of the certificate file against the root file, with the intermediates.
  static relay_test::ToolResult Verify(std::string const& root, std::vector<std::string> const& untrusted,
                                       std::string const& certificate, std::string const& purpose,
                                       std::string const& revocations = "") {
    std::vector<std::string> arguments{"openssl", "verify", "-purpose", purpose, "-CAfile", root};
    // The intermediates are joined into one PEM file, since the tool reads every certificate in
    // the file given to -untrusted. They only help to build the chain; trust still has to come
    // from the root file.
    if (!untrusted.empty()) {
      // The counter gives each bundle a name of its own, untrusted-0.pem, then untrusted-1.pem, so
      // no call writes over the file of an earlier one.
      std::string bundle = s_relay->Folder() + "/untrusted-" + std::to_string(s_bundles++) + ".pem";
      std::string text;
      for (std::string const& file : untrusted) text += relay_test::FileText(file);
      relay_test::WriteFile(bundle, text);
      arguments.insert(arguments.end(), {"-untrusted", bundle});
    }
    // With -crl_check the tool looks up revocation for the end certificate alone, so one list from
    // its issuer is enough and none is needed for the registrar.
    if (!revocations.empty()) arguments.insert(arguments.end(), {"-crl_check", "-CRLfile", revocations});
    // The certificate to check is a plain argument and has to follow the options.
    arguments.push_back(certificate);
    return relay_test::RunTool(arguments, s_relay->Folder() + "/verify-output");
  }
  static inline int s_bundles = 0;
};

TEST_F(RelayPKI, EveryChainVerifiesWithTheOpensslToolAndTheFaultyOnesDoNot) {
  std::string const root = s_relay->RootCertificateFile();
  std::string const enterpriseRegistrar = s_relay->RegistrarFile(test_relay::SiteKind::Enterprise);
  std::string const actionRegistrar = s_relay->RegistrarFile(test_relay::SiteKind::Action);
  struct Case {
    char const* what;
    std::vector<std::string> untrusted;
    std::string certificate;
    std::string purpose;
    std::string revocations;
    // Compared with whether the tool's exit code is 0.
    bool accepted;
  };
  // The operator needs two intermediates, because its chain runs through the owner's certificate
  // to the action registrar and then to the root. The TLS chain file serves twice: the tool checks
  // its first certificate and takes the others from the same file as intermediates. The revoked
  // owner appears with and without the revocation list, which shows that the list alone turns
  // acceptance into refusal.
  std::vector<Case> const cases = {
      {"enterprise owner",
       {enterpriseRegistrar},
       s_relay->SiteFile(*s_enterprise, "-owner.pem"),
       "smimesign",
       "",
       true},
      {"action owner", {actionRegistrar}, s_relay->SiteFile(*s_action, "-owner.pem"), "smimesign", "", true},
      {"operator",
       {s_relay->SiteFile(*s_action, "-owner.pem"), actionRegistrar},
       s_relay->SiteFile(*s_action, "-operator.pem"),
       "smimesign",
       "",
       true},
      {"TLS chain", {s_relay->ServerChainFile()}, s_relay->ServerChainFile(), "sslserver", "", true},
      {"owner checked against the revocations",
       {enterpriseRegistrar},
       s_relay->SiteFile(*s_enterprise, "-owner.pem"),
       "smimesign",
       s_relay->SiteFile(*s_enterprise, "-revocations.pem"),
       true},
      {"revoked owner without the revocations",
       {enterpriseRegistrar},
       s_relay->SiteFile(*s_enterprise, "-revoked-owner.pem"),
       "smimesign",
       "",
       true},
      {"revoked owner",
       {enterpriseRegistrar},
       s_relay->SiteFile(*s_enterprise, "-revoked-owner.pem"),
       "smimesign",
       s_relay->SiteFile(*s_enterprise, "-revocations.pem"),
       false},
      {"foreign owner",
       {enterpriseRegistrar},
       s_relay->SiteFile(*s_enterprise, "-foreign-owner.pem"),
       "smimesign",
       "",
       false},
  };
  for (Case const& c : cases) {
    relay_test::ToolResult const result = Verify(root, c.untrusted, c.certificate, c.purpose, c.revocations);
    // Without this, a tool that never started could pass for a refusal in the cases that expect
    // one.
    ASSERT_TRUE(result.ran) << c.what;
    EXPECT_EQ(result.exitCode == 0, c.accepted) << c.what << ": " << result.output;
  }
  // The revoked owner is refused for its revocation, not for anything else.
  EXPECT_NE(Verify(root, {enterpriseRegistrar}, s_relay->SiteFile(*s_enterprise, "-revoked-owner.pem"),
                   "smimesign", s_relay->SiteFile(*s_enterprise, "-revocations.pem"))
                .output.find("revoked"),
            std::string::npos);
}

TEST_F(RelayPKI, CertificatesCarryTheNamesTheAgentReads) {
  test_relay::RelayPKI const& pki = s_relay->PKI();
  EXPECT_EQ(X509_get_signature_nid(pki.Root().certificate.Get()), NID_sha256WithRSAEncryption);
  // rfind with position 0 can match only at the start, so 0 means that the name begins with this
  // prefix; the rest of the name is left open.
  EXPECT_EQ(Entry(pki.Registrar(test_relay::SiteKind::Action).certificate.Get(), NID_commonName)
                .rfind("ActionSite Registrar: ", 0),
            0u);
  EXPECT_EQ(Entry(pki.Registrar(test_relay::SiteKind::Enterprise).certificate.Get(), NID_commonName)
                .rfind("EnterpriseSite Registrar: ", 0),
            0u);
  // The relay has separate certificates for signing and for TLS, and the project's own reader must
  // tell them apart.
  EXPECT_TRUE(IsServerSigningCertificate(pki.ServerSigning().certificate.Get()));
  EXPECT_FALSE(IsServerSigningCertificate(pki.ServerTLS().certificate.Get()));
  // These checks return 1 for a match, 0 for none and a negative number for an error, so only a
  // comparison with 1 is a pass.
  EXPECT_EQ(X509_check_ip_asc(pki.ServerTLS().certificate.Get(), "127.0.0.1", 0), 1);
  // Length 0 tells OpenSSL to measure the zero-terminated name itself.
  EXPECT_EQ(X509_check_host(pki.ServerTLS().certificate.Get(), "localhost", 0, 0, nullptr), 1);

  for (test_relay::PublishedSite const* site : {s_enterprise, s_action}) {
    x509_st* const owner = site->owner.certificate.Get();
    // The vectors are compared in order, so the three entries must stand in the subject in this
    // order with no further "name" entry among them.
    EXPECT_EQ(NameEntries(owner),
              (std::vector<std::string>{"GatherURL:" + site->gatherURL, "Sitename:" + site->name,
                                        "Server:127.0.0.1"}))
        << site->name;
    EXPECT_EQ(Entry(owner, NID_organizationName), site->organization);
    // ASN1_INTEGER_get gives -1 for a number that doesn't fit a long, so this also asks for a
    // serial number of ordinary size.
    EXPECT_GT(ASN1_INTEGER_get(X509_get0_serialNumber(owner)), 0);
    // The revoked and the foreign owner bear the same names.
    EXPECT_EQ(NameEntries(site->revokedOwner.certificate.Get()), NameEntries(owner));
    EXPECT_EQ(NameEntries(site->foreignOwner.certificate.Get()), NameEntries(owner));
  }
  x509_st* const operatorCertificate = s_action->operatorIdentity.certificate.Get();
  EXPECT_EQ(NameEntries(operatorCertificate), std::vector<std::string>{"Type:Operator"});
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(operatorCertificate)), 12);
  // Only the action site has an operator; code that takes an operator from the enterprise site
  // would get an empty certificate.
  EXPECT_TRUE(s_enterprise->operatorIdentity.certificate.IsEmpty());

  // An agent's client certificate names its computer id and is signed by its issuer, the
  // relay's client authority under the root.
  test_relay::Identity const registrar = pki.MakeClientAuthority(901);
  EXPECT_EQ(Entry(registrar.certificate.Get(), NID_commonName), "Client Certificate Authority");
  // X509_verify checks just the signature against the given key, not dates, names or the rest of a
  // chain.
  EXPECT_EQ(X509_verify(registrar.certificate.Get(), X509_get0_pubkey(pki.Root().certificate.Get())), 1);
  // The value 1 means a version 3 certificate whose basic constraints mark it as an authority.
  // Other nonzero results stand for older or weaker signs of one and would not pass.
  EXPECT_EQ(X509_check_ca(registrar.certificate.Get()), 1);
  // The 4242 becomes the computer id in the certificate's name entry, as the next check shows.
  test_relay::Identity const client = test_relay::RelayPKI::MakeClientCertificate(registrar, 4242, 900);
  EXPECT_EQ(NameEntries(client.certificate.Get()), std::vector<std::string>{"ComputerID:4242"});
  EXPECT_EQ(X509_verify(client.certificate.Get(), X509_get0_pubkey(registrar.certificate.Get())), 1);
  // Confirms that the key handed back belongs to this certificate, without which a client could
  // not use the pair in a handshake.
  EXPECT_EQ(X509_check_private_key(client.certificate.Get(), client.key.Get()), 1);
  // The last argument 0 asks about use as an end certificate, not as an authority. The same
  // certificate must serve both ends of a TLS connection.
  EXPECT_EQ(X509_check_purpose(client.certificate.Get(), X509_PURPOSE_SSL_CLIENT, 0), 1);
  EXPECT_EQ(X509_check_purpose(client.certificate.Get(), X509_PURPOSE_SSL_SERVER, 0), 1);
}

TEST(RelayFolder, KeysLieInAPrivateFolderThatEndsWithTheRelay) {
  std::string folder;
  {
    // The inner block ends the relay's life before the last check, so that its destructor has run
    // by then.
    test_relay::TestRelay relay;
    folder = relay.Folder();
    struct stat status {};
    // lstat doesn't follow links, so the path itself must be a directory and not a link to one.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly 0700.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((folder + "/server.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(relay_test::FileText(folder + "/server.key").find("PRIVATE KEY"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace relay_pki_test
