// The certificate, cryptography, digest and random phrases evaluated as content uses them,
// under a context that offers the real cryptography with doubles for the agent's FIPS and
// authentication state. Certificates are made at test time with the openssl tool.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/AuthenticationContext.h"
#include "Inspectors/Portable/Contexts/InspectorFipsContext.h"
#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/OpenSSLTool.h"

namespace security_inspectors_test {

using evaluation_test::Evaluate;

// The real cryptography, with the agent's FIPS and authentication state set by the test.
class TestContext : public InspectorContext,
                    public OpenSSLCryptoInspectorContext,
                    public InspectorFipsContext,
                    public AuthenticationContext {
 public:
  // The test sets the two public fields before it evaluates; the overrides read them at the time
  // of the call, so a later change shows in the next evaluation.
  TestContext() : OpenSSLCryptoInspectorContext(nullptr) {}
  void GetFipsData(InspectorFipsData& data) const override { data = fips; }
  // One optional answers both this question and HasCertificate. Setting a certificate therefore
  // also makes the agent authenticating, and a test cannot have one without the other.
  bool IsAuthenticating() const override { return certificate.has_value(); }
  bool HasCertificate() const override { return certificate.has_value(); }
  // Requires a certificate to be set, because an empty optional must not be dereferenced.
  // HasCertificate tells the caller whether it is.
  void GetAuthenticationCertificate(InspectorCertificateData& data) const override { data = *certificate; }

  InspectorFipsData fips;
  std::optional<InspectorCertificateData> certificate;
};

// A library in FIPS mode as the inspectors see it: MD5 is refused, the rest is digested.
class FipsCryptoContext : public TestContext {
 public:
  // Intercepts MD5 and passes other algorithms to the real digest code. The call below must keep
  // its TestContext qualifier: without it the function would call itself without end.
  std::string HashConstData(ConstData const& data, HashAlgorithm::Type type) const override {
    if (type == HashAlgorithm::kMD5) throw InvalidHashFipsAlgorithm();
    return TestContext::HashConstData(data, type);
  }
};

// Only the world: no interface of the agent at all.
class BareContext : public InspectorContext {};

// Copies the text into a string of its own, so the result can be used after the error object is
// gone.
std::string Message(InspectorDefinedError const& error) { return std::string(error.Message().AsStringView()); }

// The "client" type belongs to the client family; this program has none, so a stand-in with the
// phrase "client" lives for the test.
class StandInClient {
 public:
  StandInClient() {
    // If the current engine already has a "client" type, nothing is registered and both pointers
    // stay null, which is how the destructor knows to leave that type alone.
    if (GetEngineContext().GetTypeRegistry().MutableLookup("client") != nullptr) return;
    m_type = std::make_unique<TypeRegistrationBlock>();
    // The size of 1 must match the single byte that MakeClient writes.
    Register_Type(m_type.get(), sizeof *m_type, "client", 1, nullptr, nullptr, nullptr);
    // The property names "client" as its result type, so the type is registered first. Both blocks
    // live on the heap and the class cannot be copied, so their addresses stay the same while they
    // are registered.
    m_property = std::make_unique<PropertyRegistrationBlock>();
    Register_Property(m_property.get(), sizeof *m_property, "client", "clients", "", "", "client", &MakeClient,
                      nullptr, nullptr);
  }
  StandInClient(StandInClient const&) = delete;
  StandInClient& operator=(StandInClient const&) = delete;
  ~StandInClient() {
    // Unregisters in the reverse order, the property before the type it yields. The blocks
    // themselves are freed afterwards, when the members are destroyed.
    if (m_property) Unregister_Property(m_property.get());
    if (m_type) Unregister_Type(m_type.get());
  }

 private:
  static EngineContext const& GetEngineContext() { return EngineContextMaintainer::Current(); }
  // Writes a one-byte value into the result and returns true to say that there is a value. The
  // byte carries no information; the certificate itself comes from the test's context.
  static bool MakeClient(void* result, void const*, void const*, void*, void const*) {
    *static_cast<unsigned char*>(result) = 0;
    return true;
  }
  std::unique_ptr<TypeRegistrationBlock> m_type;
  std::unique_ptr<PropertyRegistrationBlock> m_property;
};

class SecurityInspectors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "SecurityInspectors.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's writable
    // buffer and why pattern holds the real folder name afterwards. On failure the assertion
    // leaves SetUp before m_folder is set.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument, so leftovers in the
    // folder do not turn into an exception during teardown.
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Path(std::string const& name) const { return m_folder + "/" + name; }

  // A certificate the openssl tool makes: version 3 by "req -x509", version 1 by signing a
  // request with "x509 -req" and no extensions.
  InspectorCertificateData MakeCertificate(std::string const& subject, std::string const& serial, int version) {
    // Version 3 takes a single command that makes key and certificate together. A version other
    // than 3 takes the two-step path, where the request is signed with the key it was made with,
    // so both paths give a self-signed certificate. The option -nodes leaves the key unencrypted,
    // so the tool does not ask for a passphrase.
    std::vector<std::string> arguments;
    if (version == 3) {
      arguments = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", Path("key.pem"), "-subj", subject, "-set_serial", serial, "-days", "1",
                   "-out", Path("cert.pem")};
    } else {
      EXPECT_TRUE(zln_test::RunOpenSSL({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                        "-nodes", "-keyout", Path("key.pem"), "-subj", subject, "-out",
                                        Path("request.pem")},
                                       Path("out")));
      arguments = {"x509", "-req", "-in", Path("request.pem"), "-key", Path("key.pem"), "-set_serial", serial,
                   "-days", "1", "-out", Path("cert.pem")};
    }
    // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
    // returns one. That is why the checks here are EXPECTs, followed by an explicit return of
    // empty data where going on would use a null pointer.
    EXPECT_TRUE(zln_test::RunOpenSSL(arguments, Path("out")));
    std::filesystem::remove(Path("key.pem"));
    FILE* file = std::fopen(Path("cert.pem").c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    // Returns a newly allocated certificate that this function owns, or null if the file holds no
    // readable one.
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EXPECT_NE(certificate, nullptr);
    if (!certificate) return {};
    InspectorCertificateData data(certificate);
    // The data is built from the certificate before this call frees it, so the two steps must not
    // be swapped.
    X509_free(certificate);
    return data;
  }

  std::string m_folder;
  // As a member it is registered before SetUp runs and unregistered after TearDown, so the phrase
  // "client" exists for the whole test body.
  StandInClient m_client;
};

TEST_F(SecurityInspectors, CertificatePhrasesReadTheAgentsClientCertificate) {
  TestContext context;
  // The expected answers follow from these arguments: the serial 0xAB01 is read back as "ab01",
  // lower case and without prefix, and the slashes of the subject become commas with the parts in
  // the same order. The issuer equals the subject because the certificate signs itself.
  context.certificate = MakeCertificate("/C=DE/O=Test Org/CN=Leaf Name", "0xAB01", 3);
  struct Case {
    char const* question;
    char const* answer;
  };
  // The length of 40 is a SHA-1 digest of 20 bytes written with two hex digits per byte. "1 day"
  // is the distance between the two validity dates, as set by "-days 1", so it does not depend on
  // when the test runs.
  for (Case const& c : std::vector<Case>{
           {"serial number of certificate of client", "ab01"},
           {"version of certificate of client", "3"},
           {"subject of certificate of client", "C=DE, O=Test Org, CN=Leaf Name"},
           {"issuer of certificate of client", "C=DE, O=Test Org, CN=Leaf Name"},
           {"subject common name of certificate of client", "Leaf Name"},
           {"public key algorithm of certificate of client", "id-ecPublicKey"},
           {"signature algorithm of certificate of client", "ecdsa-with-SHA256"},
           {"sha1 of certificate of client = sha1 of certificate of client", "True"},
           {"length of sha1 of certificate of client", "40"},
           {"(invalid after of it - invalid before of it) of certificate of client", "1 day"},
       })
    EXPECT_EQ(Evaluate(context, c.question), c.answer) << c.question;
  // The digest differs with each generated key, so it is compared with the value held in the
  // context instead of a fixed text.
  EXPECT_EQ(Evaluate(context, "sha1 of certificate of client"),
            std::string(ConstData(context.certificate->sha1).AsStringView()));
}

TEST_F(SecurityInspectors, AVersionOneCertificateWithoutCommonNameHasNoCommonName) {
  TestContext context;
  // The subject has an organization but no CN part. The phrase for the common name must then have
  // no value, while the whole subject can still be read.
  context.certificate = MakeCertificate("/O=Only Org", "0x01", 1);
  EXPECT_EQ(Evaluate(context, "version of certificate of client"), "1");
  EXPECT_EQ(Evaluate(context, "exists subject common name of certificate of client"), "False");
  EXPECT_EQ(Evaluate(context, "subject of certificate of client"), "O=Only Org");
}

TEST_F(SecurityInspectors, EmptyAlgorithmNamesHaveNoValue) {
  TestContext context;
  context.certificate = MakeCertificate("/CN=x", "1", 3);
  // Starts from a complete certificate and empties just these two names, so a missing value can
  // come from nothing but the empty text.
  context.certificate->publicKeyAlgorithm = SharedUString<UTF8>();
  context.certificate->signatureAlgorithm = SharedUString<UTF8>();
  EXPECT_EQ(Evaluate(context, "exists public key algorithm of certificate of client"), "False");
  EXPECT_EQ(Evaluate(context, "exists signature algorithm of certificate of client"), "False");
}

// Separates two kinds of absence. TestContext offers the authentication interface but holds no
// certificate, so "exists" answers False. BareContext lacks the interface, and then even "exists"
// throws instead of answering False.
TEST_F(SecurityInspectors, NoClientCertificateIsNoValueAndNoContextIsAnError) {
  TestContext context;
  EXPECT_EQ(Evaluate(context, "exists certificate of client"), "False");
  EXPECT_THROW(Evaluate(BareContext(), "exists certificate of client"), NoInspectorContext);
}

TEST_F(SecurityInspectors, TheFipsConfigurationDecidesTheModePhrases) {
  struct Case {
    std::uint32_t configuration;
    char const* fips1402;
    char const* fips1403;
  };
  // In these rows the two mode phrases are never both true: 0 gives neither, 1 gives the 140-2
  // phrase, and 2 and 3 both give the 140-3 phrase. The value is streamed into the message so that
  // a failure names its row.
  for (Case const& c : std::vector<Case>{{0, "False", "False"}, {1, "True", "False"}, {2, "False", "True"},
                                         {3, "False", "True"}}) {
    TestContext context;
    context.fips.winningConfiguration = c.configuration;
    EXPECT_EQ(Evaluate(context, "fips_140_2 mode of cryptography"), c.fips1402) << c.configuration;
    EXPECT_EQ(Evaluate(context, "fips_140_3 mode of cryptography"), c.fips1403) << c.configuration;
  }
}

TEST_F(SecurityInspectors, AFailedFipsModeCarriesItsMessage) {
  TestContext context;
  context.fips.fipsEnabled = false;
  context.fips.desiredFipsMode = true;
  context.fips.fipsFailureMessage = "The FIPS provider could not be loaded.";
  context.fips.libraryVersion = "Library 3.0.11";
  EXPECT_EQ(Evaluate(context, "fips mode of cryptography"), "False");
  EXPECT_EQ(Evaluate(context, "desired fips mode of cryptography"), "True");
  EXPECT_EQ(Evaluate(context, "fips mode failure message of cryptography"), "The FIPS provider could not be loaded.");
  EXPECT_EQ(Evaluate(context, "version of cryptography"), "Library 3.0.11");

  // A second context with just fipsEnabled set shows the defaults: the desired mode is False, and
  // the failure message and library version have no value instead of being empty strings.
  TestContext running;
  running.fips.fipsEnabled = true;
  EXPECT_EQ(Evaluate(running, "fips mode of cryptography"), "True");
  EXPECT_EQ(Evaluate(running, "desired fips mode of cryptography"), "False");
  EXPECT_EQ(Evaluate(running, "exists fips mode failure message of cryptography"), "False");
  EXPECT_EQ(Evaluate(running, "exists version of cryptography"), "False");
}

TEST_F(SecurityInspectors, WithoutAContextThePhrasesFail) {
  BareContext const bare;
  // Phrases with and without "exists" are both listed, because a missing interface must surface as
  // an error in either form. The loop uses EXPECT, so one failing phrase does not hide the others.
  for (char const* question : {"exists cryptography", "sha256 of \"\"", "md5 of \"abc\"", "exists random integer",
                               "random integer of 3", "exists random floating point"})
    EXPECT_THROW(Evaluate(bare, question), NoInspectorContext) << question;
}

TEST_F(SecurityInspectors, DigestsAreOfTheStringsOwnBytes) {
  TestContext context;
  struct Case {
    char const* question;
    char const* answer;
  };
  // Short and long names such as sha224 and sha2_224 must give the same digest. The empty string
  // is valid input and has a digest of its own. In the last row the substring starts at offset 1
  // and takes 3 bytes, so "xabcx" gives "abc" and the same MD5 as the plain string; reading past
  // the substring's end would change it.
  for (Case const& c : std::vector<Case>{
           {"sha256 of \"\"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           {"md5 of \"abc\"", "900150983cd24fb0d6963f7d28e17f72"},
           {"sha1 of \"abc\"", "a9993e364706816aba3e25717850c26c9cd0d89d"},
           {"sha2_224 of \"abc\"", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
           {"sha224 of \"abc\"", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
           {"sha2_256 of \"abc\"", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           {"sha256 of \"abc\"", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           {"sha2_384 of \"abc\"",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
           {"sha384 of \"abc\"",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
           {"sha2_512 of \"abc\"",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643"
            "ce80e2a9ac94fa54ca49f"},
           {"sha512 of \"abc\"",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643"
            "ce80e2a9ac94fa54ca49f"},
           {"md5 of substring (1, 3) of \"xabcx\"", "900150983cd24fb0d6963f7d28e17f72"},
       })
    EXPECT_EQ(Evaluate(context, c.question), c.answer) << c.question;
}

TEST_F(SecurityInspectors, MD5InFipsModeIsRefusedWithTheInspectorsMessage) {
  FipsCryptoContext const context;
  // A try block is used instead of EXPECT_THROW because the message is checked as well.
  // ADD_FAILURE covers the case that nothing is thrown; it does not end the test, so the SHA-1
  // check below still runs.
  try {
    Evaluate(context, "md5 of \"abc\"");
    ADD_FAILURE() << "MD5 was digested in FIPS mode";
  } catch (InvalidHashFipsAlgorithm const& error) {
    EXPECT_EQ(Message(error), "Hash algorithm not available in fips mode");
  }
  // The same context still digests with SHA-1, which shows that the refusal is limited to the one
  // algorithm.
  EXPECT_EQ(Evaluate(context, "sha1 of \"abc\""), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(SecurityInspectors, RandomIntegersStayInTheirOneSidedRange) {
  TestContext context;
  struct Case {
    char const* question;
    std::set<std::string> all;
  };
  // The range runs from zero to the operand with both ends included, on whichever side of zero the
  // operand lies: -3 allows four values, 2 allows three, and 0 leaves only itself.
  for (Case const& c : std::vector<Case>{{"random integer of (-3)", {"-3", "-2", "-1", "0"}},
                                         {"random integer of 2", {"0", "1", "2"}},
                                         {"random integer of 0", {"0"}}}) {
    std::set<std::string> seen;
    // The draws must stay inside the set and also cover it. With four equally likely values, the
    // chance that 1000 draws miss a given one is 0.75 to the power 1000, about 1 in 10 to the 125,
    // so the equality check below does not fail by chance.
    for (int i = 0; i < 1000; ++i) {
      std::string const value = Evaluate(context, c.question);
      ASSERT_TRUE(c.all.count(value)) << c.question << ": " << value;
      seen.insert(value);
    }
    EXPECT_EQ(seen, c.all) << c.question;
  }
  // The two ends of the integer range differ: the least integer gives no value, the greatest does.
  // In two's complement the least integer has no positive counterpart.
  EXPECT_EQ(Evaluate(context, "exists random integer of least integer"), "False");
  EXPECT_EQ(Evaluate(context, "exists random integer of greatest integer"), "True");
}

TEST_F(SecurityInspectors, RandomFloatingPointsStayBetweenZeroAndOne) {
  TestContext context;
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // Within the phrase "it" stands for one drawn number, so both comparisons test the same value.
    // Zero and one themselves are accepted.
    ASSERT_EQ(Evaluate(context, "(it >= 0 and it <= 1) of random floating point"), "True");
    seen.insert(Evaluate(context, "random floating point"));
  }
  // Asks for at least 101 different texts in 200 draws, which a constant or short repeating source
  // would not reach, while leaving room for repeats.
  EXPECT_GT(seen.size(), 100u);
  std::set<std::string> integers;
  for (int i = 0; i < 20; ++i) integers.insert(Evaluate(context, "random integer"));
  // The plain phrase takes no bound. At least 16 of the 20 draws must differ, so a few repeats are
  // tolerated.
  EXPECT_GT(integers.size(), 15u);
}

}  // namespace security_inspectors_test
