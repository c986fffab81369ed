// The inspectors' cryptography: digests in chunks that the evaluation may interrupt, and the
// fields of a certificate as the "x509 certificate" inspectors show them, checked against the
// openssl tool.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/FifoReaderWatch.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace openssl_crypto_inspector_context_test {

// A type of its own, so that a test expecting it cannot be satisfied by an error from the digest
// code.
struct Interrupted {};

// Counts the questions; interrupts at the given question (0: never).
class CountingInterrupter : public InspectorInterrupter {
 public:
  explicit CountingInterrupter(int interruptAt = 0) : m_interruptAt(interruptAt) {}
  // Answering false means that enough time has passed, so each question here is followed by a call
  // to ThrowInterruptingEvent and the two counts stay equal.
  bool TooSoon() const override {
    ++tooSoon;
    return false;
  }
  void ThrowInterruptingEvent() const override {
    ++asked;
    // The count is raised before the comparison, so questions are numbered from 1 and the default
    // of 0 never matches.
    if (asked == m_interruptAt) throw Interrupted();
  }
  // Mutable because the overrides are const and the tests hold the interrupter as a const object.
  mutable int tooSoon = 0;
  mutable int asked = 0;

 private:
  int m_interruptAt;
};

// Copies by the range of bytes, so the text's length does not depend on a terminating zero.
std::string Text(SharedUString<UTF8> const& text) {
  ConstData const bytes(text.Ref());
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test a folder of its own for the files it digests or reads as certificates, and
// removes it afterwards.
class CryptoInspectorContext : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and the folder's name is known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "CryptoInspectorTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Path(std::string const& name) const { return m_folder + "/" + name; }
  FileLocation Write(std::string const& name, std::string const& bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its location is returned.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return FileLocation(UTF8Ref(Path(name)));
  }
  FileLocation WriteCertificate(std::string const& name, X509* certificate) const {
    return Write(name, zln_test::PEMText(certificate));
  }

  std::string m_folder;
};

// The expected number of questions is the size divided by 2048, rounded up.
struct ChunkCase {
  std::size_t size;
  int questions;
};
void PrintTo(ChunkCase const& c, std::ostream* out) { *out << c.size << " bytes"; }

// Joins the fixture's file helpers with a parameter, which TEST_P needs.
class ChunkedDigest : public CryptoInspectorContext, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkedDigest, AsksTheInterrupterAfterEach2048ByteChunkAndDigestsTheWhole) {
  std::string const bytes(GetParam().size, 'z');
  // The reference digest is computed over all the bytes in one call, so a chunk lost or taken
  // twice would show as a difference.
  std::string const expected = HashData(ConstData(std::string_view(bytes)), Sha256()).AsHexString();
  CountingInterrupter const interrupter;
  OpenSSLCryptoInspectorContext const context(&interrupter);
  EXPECT_EQ(context.HashConstData(ConstData(std::string_view(bytes)), HashAlgorithm::kSHA256), expected);
  EXPECT_EQ(interrupter.tooSoon, GetParam().questions);
  EXPECT_EQ(interrupter.asked, GetParam().questions);

  // A fresh interrupter starts counting at 0, so the file's questions are not added to those asked
  // for the memory block.
  CountingInterrupter const fileInterrupter;
  OpenSSLCryptoInspectorContext const fileContext(&fileInterrupter);
  EXPECT_EQ(fileContext.HashFile(Write("data", bytes), HashAlgorithm::kSHA256), expected);
  EXPECT_EQ(fileInterrupter.asked, GetParam().questions);
}

// Sizes on both sides of the chunk borders: 2048 bytes are one chunk and 2049 are two. Empty data
// asks nothing, and a last chunk that is exactly full is not followed by a question for an empty
// one.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedDigest,
                         ::testing::Values(ChunkCase{0, 0}, ChunkCase{1, 1}, ChunkCase{2048, 1}, ChunkCase{2049, 2},
                                           ChunkCase{4096, 2}, ChunkCase{4097, 3}));

TEST_F(CryptoInspectorContext, EachSelectorGivesItsDigestAndAnInterruptionEndsTheComputation) {
  std::string const bytes(5000, 'q');
  ConstData const data(std::string_view{bytes});
  // A null interrupter is allowed: the digest is then computed without any questions.
  OpenSSLCryptoInspectorContext const plain(nullptr);
  // The position in this list is the selector's number, 0 for MD5 up to 5 for SHA-512, so the
  // order must match HashAlgorithm.
  std::vector<evp_md_st const*> const digests{Md5(), Sha1(), Sha224(), Sha256(), Sha384(), Sha512()};
  for (HashAlgorithm::Type type = 0; type < digests.size(); ++type)
    EXPECT_EQ(plain.HashConstData(data, type), HashData(data, digests[type]).AsHexString()) << type;

  // 5000 bytes make three chunks (2048, 2048 and 904), so an interruption at the second question
  // falls in the middle of the data. A count of exactly 2 shows that nothing was asked after the
  // exception.
  CountingInterrupter const interrupter(2);
  OpenSSLCryptoInspectorContext const context(&interrupter);
  EXPECT_THROW(context.HashConstData(data, HashAlgorithm::kSHA1), Interrupted);
  EXPECT_EQ(interrupter.asked, 2);
  // For the file the very first question interrupts; the exception must leave HashFile unchanged.
  CountingInterrupter const fileInterrupter(1);
  OpenSSLCryptoInspectorContext const fileContext(&fileInterrupter);
  EXPECT_THROW(fileContext.HashFile(Write("data", bytes), HashAlgorithm::kSHA1), Interrupted);
}

TEST_F(CryptoInspectorContext, AnUnknownSelectorIsAnInvalidHashAlgorithm) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  FileLocation const file = Write("data", "abc");
  // 6 is the first number past the six known selectors, and the last value is the largest that 32
  // bits hold.
  for (HashAlgorithm::Type const type : {6u, 7u, 0xFFFF'FFFFu}) {
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
    try {
      context.HashFile(file, type);
      ADD_FAILURE() << type;
    } catch (InvalidHashAlgorithm const& e) {
      EXPECT_EQ(std::string(e.Message().AsStringView()), "Invalid hash algorithm");
    }
    EXPECT_THROW(context.HashConstData(ConstData(std::string_view("abc")), type), InvalidHashAlgorithm);
  }
  // The file is opened first: a missing one fails with its own error.
  EXPECT_THROW(context.HashFile(FileLocation(UTF8Ref(Path("missing"))), 6), DebuggableException);
  // The check above accepts any DebuggableException. This one rules out InvalidHashAlgorithm by
  // name, which would mean that the selector was looked at first; any other exception passes.
  try {
    context.HashFile(FileLocation(UTF8Ref(Path("missing"))), 6);
  } catch (InvalidHashAlgorithm const&) {
    ADD_FAILURE() << "the selector was checked before the file was opened";
  } catch (...) {
  }
  // The text is read from an exception built here, as provoking it needs the library's FIPS
  // setting, which a later test switches on.
  EXPECT_EQ(std::string(InvalidHashFipsAlgorithm().Message().AsStringView()),
            "Hash algorithm not available in fips mode");
}

// A digest reads only a regular file, and opens nothing else: not a FIFO (its open would wait for
// a writer) nor a device behind a link (its driver would act on the open). The FIFO behind the
// link has a writer waiting for a reader, which tells whether it was opened.
TEST_F(CryptoInspectorContext, ADigestOfWhatIsNotARegularFileOpensNothing) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  // This FIFO has no writer, so an ordinary blocking open for reading would hang the test rather
  // than fail it.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", Path("device link"));
  // The link is made before its target exists, which a symbolic link allows; the watch below is
  // given the target's path.
  std::filesystem::create_symlink(Path("watched"), Path("fifo link"));
  std::filesystem::create_directory(Path("folder"));
  zln_test::FifoReaderWatch watch(Path("watched"));
  for (char const* name : {"fifo", "device link", "fifo link", "folder"}) {
    EXPECT_THROW(context.HashFile(FileLocation(UTF8Ref(Path(name))), HashAlgorithm::kSHA256), NotARegularFile)
        << name;
  }
  // Asked only after all four names were tried, so it covers every call in the loop.
  EXPECT_FALSE(watch.Opened());
  // A link to a regular file is followed and digested, so it is the target's type that decides and
  // not the link. The expected text is the well-known SHA-256 test value for "abc".
  std::filesystem::create_symlink(Path("data"), Path("file link"));
  Write("data", "abc");
  EXPECT_EQ(context.HashFile(FileLocation(UTF8Ref(Path("file link"))), HashAlgorithm::kSHA256),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(CryptoInspectorContext, MD5RefusedInFipsModeSaysSoInTheInspectorsWords) {
  // The library asks for FIPS implementations, which this system's library does not have: every
  // digest is refused, MD5 with the inspectors' text and the others with the library's error.
  ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 1), 1);
  OpenSSLCryptoInspectorContext const context(nullptr);
  ConstData const data(std::string_view("abc"));
  // The FIPS setting belongs to the whole process, so the outcomes are only noted here and checked
  // after it has been switched back. A failing assertion in between would leave it on for later
  // tests.
  bool md5Refused = false;
  bool sha256Refused = false;
  try {
    context.HashConstData(data, HashAlgorithm::kMD5);
  } catch (InvalidHashFipsAlgorithm const&) {
    md5Refused = true;
  }
  // The same setting refuses SHA-256 with a different exception type, which shows that the
  // inspectors' own text is kept for MD5.
  try {
    context.HashConstData(data, HashAlgorithm::kSHA256);
  } catch (NewDigestBIOFailed const&) {
    sha256Refused = true;
  }
  bool fileRefused = false;
  try {
    context.HashFile(Write("data", "abc"), HashAlgorithm::kMD5);
  } catch (InvalidHashFipsAlgorithm const&) {
    fileRefused = true;
  }
  // Restored before the first expectation, so none of them can stop the test with the setting
  // still on.
  ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 0), 1);
  EXPECT_TRUE(md5Refused);
  EXPECT_TRUE(sha256Refused);
  EXPECT_TRUE(fileRefused);
  // With the setting off MD5 must work again through the same context, so the refusal was not
  // remembered.
  EXPECT_EQ(context.HashConstData(data, HashAlgorithm::kMD5), HashData(data, Md5()).AsHexString());
}

// Builds a certificate with the given subject and serial number. The issuer's name contains a
// comma, quotes and a plus sign, which need quoting or escaping when shown.
AutoX509 CertificateWith(std::vector<std::pair<int, std::string>> const& subject, long serial) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_NAME const issuer = zln_test::Name({{NID_commonName, "Issuer, \"Quoted\""}, {NID_organizationName, "Org+Plus"}});
  // MBSTRING_UTF8 tells OpenSSL that the input bytes are UTF-8, so the two bytes C3 A9 are read as
  // one character.
  AutoX509_NAME const name = zln_test::Name(subject, MBSTRING_UTF8);
  return zln_test::Certificate(name.Get(), issuer.Get(), key.Get(), key.Get(), serial);
}

struct SerialCase {
  long serial;
  char const* text;
};
void PrintTo(SerialCase const& c, std::ostream* out) { *out << c.serial; }

class SerialNumberText : public CryptoInspectorContext, public ::testing::WithParamInterface<SerialCase> {};

// The number is written as a sign and a magnitude, not as the encoded bytes: 10 gives "a" rather
// than "0a", -10 gives "-a", and zero still has one digit. Zeros at the end stay, as in "-7f00".
TEST_P(SerialNumberText, IsLowerCaseHexadecimalWithoutLeadingZeros) {
  AutoX509 const certificate = CertificateWith({{NID_commonName, "Serial"}}, GetParam().serial);
  EXPECT_EQ(Text(InspectorCertificateData(certificate.Get()).serialNumber), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialNumberText,
                         ::testing::Values(SerialCase{10, "a"}, SerialCase{0, "0"}, SerialCase{255, "ff"},
                                           SerialCase{0x1ABCDEF, "1abcdef"}, SerialCase{-10, "-a"},
                                           SerialCase{-0x7F00, "-7f00"}));

TEST_F(CryptoInspectorContext, OnlyTheFirstCommonNameCounts) {
  // The flag is kept apart from the text because an empty common name and a missing one have the
  // same text.
  struct Case {
    std::vector<std::pair<int, std::string>> subject;
    std::string commonName;
    bool has;
  };
  // The cases are two common names, none at all, one that is not the first field of the subject,
  // and one beyond ASCII, which must come out as unescaped UTF-8.
  std::vector<Case> const cases{
      {{{NID_commonName, "First"}, {NID_commonName, "Second"}}, "First", true},
      {{{NID_organizationName, "Only Org"}}, "", false},
      // Special characters quote the value, and quotes inside it are escaped.
      {{{NID_organizationName, "Org"}, {NID_commonName, "Later, \"quoted\""}}, "\"Later, \\\"quoted\\\"\"", true},
      {{{NID_commonName, "caf\xC3\xA9"}}, "caf\xC3\xA9", true},
  };
  for (Case const& c : cases) {
    AutoX509 const certificate = CertificateWith(c.subject, 1);
    InspectorCertificateData const data(certificate.Get());
    EXPECT_EQ(Text(data.subjectCommonName), c.commonName);
    EXPECT_EQ(data.hasSubjectCommonName, c.has) << c.commonName;
  }

  // An empty common name is still one.
  AutoEVP_PKEY const key = zln_test::ECKey();
  // The plain string type is needed here: with an MBSTRING type OpenSSL enforces the minimum
  // length of a common name, which is one character, and would refuse the empty value.
  AutoX509_NAME const empty = zln_test::Name({{NID_commonName, ""}, {NID_organizationName, "Org"}}, V_ASN1_UTF8STRING);
  // Makes sure that the empty entry really went into the name; otherwise the test would be
  // checking a subject without a common name.
  ASSERT_EQ(X509_NAME_entry_count(empty.Get()), 2);
  AutoX509 const certificate = zln_test::Certificate(empty.Get(), empty.Get(), key.Get(), key.Get());
  InspectorCertificateData const data(certificate.Get());
  EXPECT_TRUE(data.hasSubjectCommonName);
  EXPECT_EQ(Text(data.subjectCommonName), "");
}

// The certificate goes through a file, so that the context and the openssl tool read the same
// bytes. The subject mixes a separator, angle brackets, UTF-8 and an unnamed field to exercise
// each way a value can be written.
TEST_F(CryptoInspectorContext, TheRecordMatchesWhatTheOpenSSLToolPrints) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_NAME const issuer = zln_test::Name({{NID_commonName, "Issuer, \"Quoted\""}, {NID_organizationName, "Org+Plus"}});
  AutoX509_NAME const subject = zln_test::Name(
      {{NID_commonName, "Leaf;one"}, {NID_organizationName, "caf\xC3\xA9 <Ltd>"}, {NID_countryName, "DE"}},
      MBSTRING_UTF8);
  // A field without a short name is shown by its numbers.
  X509_NAME_add_entry_by_txt(subject.Get(), "1.3.6.1.4.1.99999.1", MBSTRING_UTF8,
                             reinterpret_cast<unsigned char const*>("odd"), 3, -1, 0);
  AutoX509 const certificate = zln_test::Certificate(subject.Get(), issuer.Get(), key.Get(), key.Get(), 0x5A);
  FileLocation const file = WriteCertificate("leaf.pem", certificate.Get());

  OpenSSLCryptoInspectorContext const context(nullptr);
  InspectorCertificateData const data = context.CertificateData(file);
  // These options make the tool print names in the inspectors' form: values with special
  // characters in quotes, UTF-8 left as it is, short field names, and a comma with a space between
  // fields.
  std::string const nameopt = "esc_2253,esc_ctrl,use_quote,utf8,dump_nostr,dump_der,sep_comma_plus_space,sname";
  std::optional<std::string> const subjectText =
      zln_test::RunOpenSSL({"x509", "-in", Path("leaf.pem"), "-noout", "-subject", "-nameopt", nameopt}, Path("out"));
  std::optional<std::string> const issuerText =
      zln_test::RunOpenSSL({"x509", "-in", Path("leaf.pem"), "-noout", "-issuer", "-nameopt", nameopt}, Path("out"));
  std::optional<std::string> const fingerprint =
      zln_test::RunOpenSSL({"x509", "-in", Path("leaf.pem"), "-noout", "-fingerprint", "-sha1"}, Path("out"));
  // Each run returns an optional, so all three must hold a value before they are dereferenced
  // below.
  ASSERT_TRUE(subjectText && issuerText && fingerprint);
  // The tool puts the field's name before the value and a newline after it; both are added here so
  // that whole outputs are compared.
  EXPECT_EQ("subject=" + Text(data.subject) + "\n", *subjectText);
  EXPECT_EQ("issuer=" + Text(data.issuer) + "\n", *issuerText);
  // The literal pins the form independently of the tool: the semicolon and the angle brackets
  // cause quotes, while plain values such as DE have none.
  EXPECT_EQ(Text(data.subject), "CN=\"Leaf;one\", O=\"caf\xC3\xA9 <Ltd>\", C=DE, 1.3.6.1.4.1.99999.1=odd");

  std::string hex;
  // The tool prints the fingerprint after an equals sign as upper-case pairs with colons; it is
  // reduced to bare lower-case digits. The cast is needed because tolower is undefined for
  // negative char values.
  for (char c : fingerprint->substr(fingerprint->find('=') + 1))
    if (c != ':' && c != '\n') hex += char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(ConstData(data.sha1).AsStringView()), hex);
  // A SHA-1 digest has 20 bytes, two hexadecimal digits each.
  EXPECT_EQ(data.sha1.size(), 40u);
  EXPECT_EQ(data.version, 3);
  EXPECT_EQ(Text(data.serialNumber), "5a");
  EXPECT_EQ(Text(data.signatureAlgorithm), "ecdsa-with-SHA256");
  EXPECT_EQ(Text(data.publicKeyAlgorithm), "id-ecPublicKey");
  // The common name keeps the quotes it has inside the full subject.
  EXPECT_EQ(Text(data.subjectCommonName), "\"Leaf;one\"");
  // The test certificate is valid for a day and an hour, 90'000 seconds. The LL suffix matters,
  // because 90'000'000'000 microseconds do not fit a 32-bit integer.
  EXPECT_EQ(data.invalidAfter.Microseconds() - data.invalidBefore.Microseconds(), (86400LL + 3600) * 1'000'000);

  // Copies share the texts.
  InspectorCertificateData copy;
  copy = data;
  EXPECT_EQ(Text(copy.issuer), Text(data.issuer));
}

TEST_F(CryptoInspectorContext, AVersionOneCertificateGivesVersionOne) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const certificate = zln_test::SelfSigned("Old", key.Get());
  // The encoded version counts from zero, so 0 is version 1, and the record reports it one higher.
  // The certificate is signed again afterwards because the signature covers the version.
  SetVersion(certificate.Get(), 0);
  Sign(certificate.Get(), key.Get(), EVP_sha256());
  EXPECT_EQ(InspectorCertificateData(certificate.Get()).version, 1);
}

// A file that exists but holds no certificate and a file that is absent both surface as a
// DebuggableException, not as an empty record.
TEST_F(CryptoInspectorContext, AFileWithoutACertificateFailsWithTheReadingError) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  EXPECT_THROW(context.CertificateData(Write("junk.pem", "not a certificate")), DebuggableException);
  EXPECT_THROW(context.CertificateData(FileLocation(UTF8Ref(Path("missing.pem")))), DebuggableException);
}

// The argument is an inclusive upper limit: 3 allows 0 to 3, and 0 leaves only 0. Without an
// argument the draws only have to differ from the first at least once in 200 rounds, which random
// 64-bit numbers practically cannot miss.
TEST_F(CryptoInspectorContext, RandomNumbersStayInTheirRange) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  bool sawDifferent = false;
  std::uint64_t const first = context.InspectorSecureRandom64();
  for (int i = 0; i < 200; ++i) {
    EXPECT_LE(context.InspectorSecureRandom64(3), 3u);
    EXPECT_EQ(context.InspectorSecureRandom64(0), 0u);
    sawDifferent |= context.InspectorSecureRandom64() != first;
  }
  EXPECT_TRUE(sawDifferent);
}

}  // namespace openssl_crypto_inspector_context_test
