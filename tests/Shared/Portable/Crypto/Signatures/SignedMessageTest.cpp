// Signed messages made by the openssl tool, read and verified by the system's reader.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../Core/Streams/Recorders.h"
#include "../X509/TestCertificates.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/Signatures/ActionFiles.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Crypto/X509/X509Files.h"
#include "Files/Messages/MessageFiles.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

// Makes a root and a signer with the openssl tool, signs a two-line text in several ways and
// checks what the readers make of the messages, whole and altered. Message locates the parts by
// offset, so that a test can cut, swap or re-encode one; Verify then streams the result into a
// recorder and a new signature set under the test's policy. Outcomes show as recorded lines,
// counts in the set, or an exception's type and text. Later tests enter through action files, a
// reader and nested messages. The suite shares the fixture folder, while certificate, policy and
// recorder belong to each test.
class PolicyRefusal : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class TestPolicy : public PKCS7SignaturePolicy {
 public:
  // Empty lets the signer through; other text is thrown as the refusal and turns up inside the
  // text of NoAuthorizedSignature.
  std::string refusal;

 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {
    if (!refusal.empty()) throw PolicyRefusal(refusal);
  }
};

// Binary mode keeps CR LF and byte offsets as they are in the file. A file that cannot be opened
// gives an empty string.
std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

AutoX509 ReadCertificate(std::string const& path) {
  AutoBIO const bio(BIO_new_file(path.c_str(), "r"));
  return AutoX509(PEM_read_bio_X509(bio.Get(), nullptr, nullptr, nullptr));
}

// The pieces of a message as the tool writes it: LF line ends, the signed part between the first
// two delimiter lines, one Base64 signature part.
struct Message {
  std::string text;

  std::string Delimiter() const {
    // The 10 is the length of boundary=" with its quote, so the boundary has to be quoted in the
    // header. The result carries the leading "--" but no line end.
    std::size_t const start = text.find("boundary=\"") + 10;
    return "--" + text.substr(start, text.find('"', start) - start);
  }
  // Skips the delimiter and its LF. In a text starting "--b\nhi\n--b" with boundary b, the content
  // starts at 0 + 3 + 1 = 4 and ends at 6.
  std::size_t ContentStart() const { return text.find(Delimiter() + "\n") + Delimiter().size() + 1; }
  // Stops at the LF before the next delimiter, because MIME counts that line end as part of the
  // delimiter and not of the content.
  std::size_t ContentEnd() const { return text.find("\n" + Delimiter(), ContentStart()); }
  // The first empty line after the content ends the headers of the signature part; the 2 steps
  // over both LFs.
  std::size_t SignatureStart() const { return text.find("\n\n", ContentEnd()) + 2; }
  std::size_t SignatureEnd() const { return text.find("\n" + Delimiter(), SignatureStart()); }
  std::vector<unsigned char> DER() const {
    std::string const body = text.substr(SignatureStart(), SignatureEnd() - SignatureStart());
    return Base64Decode(ConstData(std::string_view(body)));
  }
  // Returns a copy with only the Base64 body exchanged, wrapped at 64 characters: 130 characters
  // give lines of 64, 64 and 2. The rest of the text resumes at the LF before the closing
  // delimiter, so the part stays properly ended.
  Message WithDER(std::vector<unsigned char> const& der) const {
    std::string base64 = Base64Encode(ConstData(der.data(), der.size()));
    std::string lines;
    for (std::size_t i = 0; i < base64.size(); i += 64) lines += base64.substr(i, 64) + "\n";
    return {text.substr(0, SignatureStart()) + lines + text.substr(SignatureEnd())};
  }
  // The signature part, from its delimiter line to the end of its body.
  std::string SignaturePart() const { return text.substr(ContentEnd(), SignatureEnd() - ContentEnd()); }
};

class SignedMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving s_folder empty is the signal by which SetUp skips each test.
    if (std::system("openssl version >/dev/null 2>&1") != 0) return;
    // mkdtemp overwrites the X characters in place, so the string must be writable, and the
    // folder's name is known only after the call.
    std::string templ = (std::filesystem::temp_directory_path() / "SignedMessages.XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    s_folder = templ;
    std::string const ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string const sign = " -in content.txt -signer signer.pem -inkey signer.key";
    // The commands are joined by &&, so one failure makes the whole script fail and stops the
    // setup. The content is written with CR LF and signed with -binary, which leaves the line ends
    // as they are. The three messages differ in the tool command (smime or cms) or in the digest
    // (SHA-256 or SHA-1).
    std::string const script =
        "cd '" + s_folder + "' && printf 'line one\\r\\nline two\\r\\n' > content.txt" +
        " && printf 'keyUsage=digitalSignature\\n' > ext.cnf && openssl req -x509 " + ec +
        " -keyout root.key -out root.pem -subj /CN=Fixture-Root -days 2"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign"
        " && openssl req " +
        ec + " -keyout signer.key -out signer.csr -subj /CN=Fixture-Signer" +
        " && openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 5 -days 2"
        " -extfile ext.cnf -out signer.pem"
        " && openssl smime -sign -binary -nosmimecap -md sha256" +
        sign + " -out smime.eml" + " && openssl cms -sign -binary -md sha256" + sign + " -out cms.eml" +
        " && openssl smime -sign -binary -nosmimecap -md sha1" + sign + " -out sha1.eml";
    ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0);
  }
  static void TearDownTestSuite() {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    if (!s_folder.empty()) std::filesystem::remove_all(s_folder, ignored);
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test reads
    // fixtures that were never made.
    if (s_folder.empty()) GTEST_SKIP() << "the openssl tool is not installed";
    root = ReadCertificate(s_folder + "/root.pem");
    ASSERT_FALSE(root.IsEmpty());
    policy.AddTrustedCertificate(root.Get());
  }
  static Message Fixture(std::string const& name) { return {ReadAll(s_folder + "/" + name)}; }

  // Verifies with a fresh set; the lines of the signed part are recorded.
  void Verify(Message const& message) {
    SignatureSet set;
    // The recorder outlives a single call, so it is emptied first; what a test then finds in it
    // comes from the latest message alone, even if that one was refused.
    lines.calls.clear();
    VerifySignature(ConstData(std::string_view(message.text)), lines, set, policy);
  }

  static inline std::string s_folder;
  AutoX509 root;
  TestPolicy policy;
  zln_test::RecordingLineReceiver lines;
};

TEST_F(SignedMessages, OfTheToolVerifyUnderAPolicyTrustingTheRoot) {
  for (char const* name : {"smime.eml", "cms.eml"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(Verify(Fixture(name)));
    // The expected list fixes six calls. The start offset and the two texts are compared by value,
    // the other three entries only by their place.
    EXPECT_EQ(lines.calls,
              (std::vector<std::string>{"Start(" + std::to_string(Fixture(name).ContentStart()) + ")",
                                        "Text(line one)", lines.calls[2], "Text(line two)", lines.calls[4],
                                        lines.calls.back()}));
  }
  // The same message with LF line ends in its signed part: the digest is taken over CR LF.
  Message bare = Fixture("smime.eml");
  std::string const crlf = "line one\r\nline two\r\n";
  bare.text.replace(bare.text.find(crlf), crlf.size(), "line one\nline two\n");
  EXPECT_NO_THROW(Verify(bare));

  // This policy has no trusted certificate. The signature itself is still good, so the failure is
  // NoAuthorizedSignature and not NoVerifiedSignature.
  TestPolicy untrusting;
  SignatureSet set;
  EXPECT_THROW(
      VerifySignature(ConstData(std::string_view(Fixture("smime.eml").text)), lines, set, untrusting),
      NoAuthorizedSignature);
}

TEST_F(SignedMessages, NeverVerifyWithOneByteChanged) {
  Message const message = Fixture("smime.eml");
  // A change that still parses leaves a signer that fails with a cause; one that breaks the
  // encoding drops the signature.
  auto expectRefused = [&](Message const& changed, std::string const& where, bool mayBreakEncoding = false) {
    try {
      Verify(changed);
      ADD_FAILURE() << "verified with a change in " << where;
    } catch (NoVerifiedSignature const&) {
      EXPECT_TRUE(mayBreakEncoding) << "no signer at all was verified with a change in " << where;
    } catch (NoAuthorizedSignature const& e) {
      EXPECT_NE(e.Cause(), nullptr) << where;
    }
  };
  for (std::size_t i = message.ContentStart(); i < message.ContentEnd(); ++i) {
    Message changed = message;
    // The flip turns 'l' (0x6C) into 'L' (0x4C), CR (0x0D) into '-' and LF (0x0A) into '*', so
    // line ends are tested as well as letters. The signature part is untouched and must still
    // parse.
    changed.text[i] = char(changed.text[i] ^ 0x20);
    expectRefused(changed, "byte " + std::to_string(i) + " of the signed part");
  }
  // The signed attributes and the signature value. (The version numbers and algorithm lists
  // outside them are signed by nothing, in any PKCS#7 signature.)
  std::vector<unsigned char> const der = message.DER();
  // d2i_PKCS7 moves this pointer, not the vector, whose bytes are searched and changed below.
  unsigned char const* in = der.data();
  AutoPKCS7 const parsed(d2i_PKCS7(nullptr, &in, long(der.size())));
  ASSERT_FALSE(parsed.IsEmpty());
  // Borrowed from parsed, which has to stay alive while the attributes and the signature value are
  // in use.
  PKCS7_SIGNER_INFO* const info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(parsed.Get()), 0);
  ExpandableBuffer<1024> attributes(X509AttributeStackWrittenSizeBound(info->auth_attr));
  // This writes the attributes as a SET OF, the form their signature is computed over. In the
  // message the same length and content bytes follow a different tag, so they can be searched for
  // once the first byte is dropped.
  WriteX509AttributeStack(attributes, info->auth_attr);
  std::string_view const whole(reinterpret_cast<char const*>(der.data()), der.size());
  // Without the SET OF tag, which the signer information writes as [0].
  std::string_view const signedAttributes =
      std::string_view(reinterpret_cast<char const*>(attributes.Filled().begin()), attributes.FilledLength())
          .substr(1);
  std::string_view const signatureValue(
      reinterpret_cast<char const*>(ASN1_STRING_get0_data(info->enc_digest)),
      std::size_t(ASN1_STRING_length(info->enc_digest)));
  for (std::string_view const bytes : {signedAttributes, signatureValue}) {
    // Searching the whole encoding gives the offset to change without walking the ASN.1 structure.
    // The assertion below stops the test if the bytes were not found as written.
    std::size_t const at = whole.find(bytes);
    ASSERT_NE(at, std::string_view::npos);
    for (std::size_t i = at; i < at + bytes.size(); ++i) {
      std::vector<unsigned char> changed = der;
      // One flipped bit may hit a tag or a length inside the attributes and break the parse. The
      // signature value is the content of an OCTET STRING, opaque to the PKCS#7 parser, so a
      // change there must leave a readable signer.
      changed[i] ^= 0x01;
      // The views point into different buffers, so comparing data pointers tells which of the two
      // regions is being changed.
      expectRefused(message.WithDER(changed), "byte " + std::to_string(i) + " of the signature",
                    bytes.data() == signedAttributes.data());
    }
  }
}

TEST_F(SignedMessages, FailWithTheCauseTheyDeserve) {
  struct Case {
    std::string what;
    Message message;
    std::string text;  // of the exception; empty: NoVerifiedSignature
  };
  Message const signedMessage = Fixture("smime.eml");
  // Takes the message by value, so the original stays usable for the next case. If the text to
  // replace is absent, find gives npos and replace throws std::out_of_range, so a case cannot
  // quietly run on an unchanged message.
  auto replaced = [](Message m, std::string const& from, std::string const& to) {
    m.text.replace(m.text.find(from), from.size(), to);
    return m;
  };
  // The cases separate two kinds of failure. With the wrong or an unknown micalg, or without a
  // usable signature part, no signer is verified and there is no cause to report; the SHA-1
  // message gets as far as a signer whose digest is refused, and the text says so.
  std::vector<Case> const cases = {
      {"micalg naming SHA-1 for a SHA-256 signer",
       replaced(signedMessage, "micalg=\"sha-256\"", "micalg=\"sha-1\""), ""},
      {"micalg naming no known algorithm", replaced(signedMessage, "micalg=\"sha-256\"", "micalg=\"md2\""),
       ""},
      {"a refused SHA-1 signer", Fixture("sha1.eml"),
       "NoAuthorizedSignature (Digest Algorithm \"sha1\" not allowed or invalid)"},
      {"no signature part", {signedMessage.text.substr(0, signedMessage.ContentEnd())}, ""},
      {"a signature part that is no signature",
       replaced(signedMessage, "application/x-pkcs7-signature;", "application/octet-stream;"), ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Verify(c.message);
      ADD_FAILURE() << "verified";
    } catch (NotASignedMessage const&) {
      ADD_FAILURE() << "not a signed message";
    } catch (NoVerifiedSignature const& e) {
      EXPECT_EQ(c.text, "");
      // Without a verified signer there must be no cause, so that an unrelated earlier error is
      // not presented as the reason.
      EXPECT_EQ(e.Cause(), nullptr);
    } catch (NoAuthorizedSignature const& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }

  // Only the content type differs. Verify has emptied the recorder, so the empty list below shows
  // that the message was refused before a line was passed on.
  Message const mixed = replaced(signedMessage, "multipart/signed", "multipart/mixed");
  EXPECT_THROW(Verify(mixed), NotASignedMessage);
  EXPECT_TRUE(lines.calls.empty());

  // The message and its chain are good here, so the policy's own check is the sole reason for the
  // refusal, and its text must reach the caller.
  policy.refusal = "not this site's signer";
  try {
    Verify(signedMessage);
    ADD_FAILURE() << "verified";
  } catch (NoAuthorizedSignature const& e) {
    EXPECT_STREQ(e.what(), "NoAuthorizedSignature (not this site's signer)");
  }
}

TEST_F(SignedMessages, CollectEverySignaturePart) {
  Message const smime = Fixture("smime.eml");
  Message const cms = Fixture("cms.eml");
  std::string const other = "\n" + smime.Delimiter() + "\nContent-Type: text/plain\n\nnot a signature";
  // The cms part's own delimiter line is replaced by this message's.
  std::string const cmsPart = cms.SignaturePart().substr(1 + cms.Delimiter().size());
  // The order is the smime signature, the cms signature, a plain text part, then the closing
  // delimiter. Both signatures were made over the same content file, so both fit the one signed
  // part.
  Message const three{smime.text.substr(0, smime.SignatureEnd()) + "\n" + smime.Delimiter() + cmsPart +
                      other + smime.text.substr(smime.SignatureEnd())};
  SignatureSet set;
  zln_test::RecordingLineReceiver verified;
  VerifySignature(ConstData(std::string_view(three.text)), verified, set, policy);
  // The plain text part is passed over and not counted as a signature.
  EXPECT_EQ(set.SignatureCount(), 2u);
  EXPECT_EQ(set.AuthorizedSignerCount(), 2u);
  // The chain of the first signer holds two certificates, with the trusted root at index 1.
  ASSERT_EQ(sk_X509_num(set.AuthorizedSigner(0)), 2);
  EXPECT_EQ(X509_cmp(sk_X509_value(set.AuthorizedSigner(0), 1), root.Get()), 0);

  // The copy must carry the results along with the signatures: the authorized count is still 2
  // without another run of the policy.
  PKCS7SignatureSet const copy = set.PKCS7();
  EXPECT_EQ(copy.AuthorizedSignerCount(), 2u);
  EXPECT_EQ(copy.SignatureCount(), 2u);

  // The reader that ignores signatures gives the same lines, whatever the signature parts hold.
  Message broken = three;
  // '!' is outside the Base64 alphabet, so the first signature can no longer be decoded. The
  // length stays the same and the signed part is untouched.
  broken.text.replace(broken.SignatureStart(), 10, "!!!!!!!!!!");
  MultipartSignedSplitter splitter;
  MultipartSignedSignatureIgnorer ignorer;
  zln_test::RecordingLineReceiver content;
  // The wiring runs from the inside out: bytes enter at the LineMaker, pass as lines to the
  // MessageMaker, and the splitter with the ignorer hands on the signed part to content.
  MessageMaker messages(splitter(ignorer(content)));
  LineMaker lineMaker(messages);
  StartReceiveAndEnd(lineMaker, ConstData(std::string_view(broken.text)));
  EXPECT_EQ(content.calls, verified.calls);
}

TEST_F(SignedMessages, AsActionFilesAreCheckedWithTheGivenCertificates) {
  FileLocation const location(UTF8Ref(s_folder + "/smime.eml"));
  SignatureSet set;
  // The null stack offers no extra certificates, so the signer's certificate has to come from the
  // signature itself.
  EXPECT_NO_THROW(ReadActionFile(location, policy, set, nullptr));
  EXPECT_EQ(set.AuthorizedSignerCount(), 1u);

  // A signature without certificates finds its signer among the given ones.
  ASSERT_EQ(std::system(("cd '" + s_folder +
                         "' && openssl smime -sign -binary -nosmimecap -nocerts -md sha256 -in content.txt "
                         "-signer signer.pem -inkey signer.key -out bare.eml >/dev/null 2>&1")
                            .c_str()),
            0);
  FileLocation const bare(UTF8Ref(s_folder + "/bare.eml"));
  SignatureSet without;
  // With -nocerts the signature only names its signer. Without that certificate there is no key to
  // verify with, so the result is NoVerifiedSignature even though the policy trusts the root.
  EXPECT_THROW(ReadActionFile(bare, policy, without, nullptr), NoVerifiedSignature);
  AutoX509 const signer = ReadCertificate(s_folder + "/signer.pem");
  // The stack holds the signer alone; the root still comes from the policy, so given certificates
  // help to find a signer but do not replace the trusted root.
  AutoX509Stack const given = zln_test::StackOf({signer.Get()});
  SignatureSet with;
  EXPECT_NO_THROW(ReadActionFile(bare, policy, with, given.Get()));

  TestPolicy untrusting;
  SignatureSet refused;
  EXPECT_THROW(ReadActionFile(location, untrusting, refused, nullptr), NoAuthorizedSignature);
  EXPECT_THROW(ReadActionFile(FileLocation(UTF8Ref(s_folder + "/missing.eml")), policy, refused, nullptr),
               DebuggableException);

  // The same message from a reader.
  std::string const text = Fixture("smime.eml").text;
  ConstDataReader reader{ConstData(std::string_view(text))};
  SignatureSet fromReader;
  SignedMessageMaker maker;
  // Reading and authorizing are separate steps on this path. The message must be read to its end
  // before AuthorizeSigners applies the policy to the set, and ThrowAuthorizationError then
  // reports the outcome.
  ReadReader(reader, maker(LineReceiver::Ignore(), fromReader));
  fromReader.AuthorizeSigners(policy);
  EXPECT_NO_THROW(fromReader.ThrowAuthorizationError());
}

// A signature part that decodes but holds no PKCS#7 structure (a SEQUENCE of one INTEGER).
std::string UnusablePart(Message const& message) {
  // Begins with the LF that belongs to the delimiter and ends without one, so whatever follows has
  // to start with an LF and a delimiter. That lets copies be strung together.
  return "\n" + message.Delimiter() +
         "\nContent-Type: application/pkcs7-signature\nContent-Transfer-Encoding: base64\n\nMAMCAQE=";
}

// The message with the parts put in front of its own signature part.
Message WithPartsBefore(Message const& message, std::string const& parts) {
  // ContentEnd is the LF before the signature's delimiter, so the inserted parts follow the signed
  // content directly and the remainder begins with the LF they need. The signed bytes do not
  // change.
  return {message.text.substr(0, message.ContentEnd()) + parts + message.text.substr(message.ContentEnd())};
}

TEST_F(SignedMessages, ReportOnlyTheReasonsOfTheirOwnFailure) {
  Message changed = Fixture("smime.eml");
  // Changes the first signed byte from 'l' to 'L', which gives a digest mismatch as this message's
  // own reason for failing.
  changed.text[changed.ContentStart()] ^= 0x20;
  try {
    Verify(WithPartsBefore(changed, UnusablePart(changed)));
    ADD_FAILURE() << "verified";
  } catch (NoAuthorizedSignature const& e) {
    // The unusable part comes first and fails to parse. The exact text shows that this earlier
    // failure does not leak into the reason given for the signer.
    EXPECT_STREQ(e.what(), "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))");
  }
  // Nothing is verified after the dropped part; the next failure on this thread is still its own.
  Message const unsigned_ = {changed.text.substr(0, changed.ContentEnd()) + UnusablePart(changed) + "\n" +
                             changed.Delimiter() + "--\n"};
  EXPECT_THROW(Verify(unsigned_), NoVerifiedSignature);
  // No BIO call has failed here; the exception is built just to read its text. Its bare name shows
  // that the dropped part left no error behind to be picked up.
  EXPECT_STREQ(NewBIOFailed().what(), "NewBIOFailed");
}

TEST_F(SignedMessages, ReadNoMoreThanSixteenSignatureParts) {
  Message const message = Fixture("smime.eml");
  auto unusable = [&](int count) {
    std::string parts;
    for (int i = 0; i < count; ++i) parts += UnusablePart(message);
    return parts;
  };
  // The good signature as the sixteenth part, then as the seventeenth.
  EXPECT_NO_THROW(Verify(WithPartsBefore(message, unusable(15))));
  // Sixteen unusable parts make the good signature number 16 + 1 = 17, which is not read. Parts
  // that cannot be used count toward the limit too; with 15 in front the good one is number 16 and
  // verifies.
  EXPECT_THROW(Verify(WithPartsBefore(message, unusable(16))), NoVerifiedSignature);
}

// A signed message met inside a nested message is verified when its body ends.
class SignedPartChecker : public MessagePartReceiver {
 public:
  // The policy is kept by reference and has to outlive the checker.
  explicit SignedPartChecker(SignatureAcceptancePolicy const& policy) : m_policy(policy) {}
  void Start(unsigned long long) override {}
  DataReceiver& StartField(unsigned long long, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override { return LineReceiver::Ignore(); }
  void ReceiveEnd(unsigned long long) override {}
  // Descends into multipart bodies only, which covers both the outer multipart/mixed and the
  // multipart/signed parts in it.
  bool RecurseStartBody(unsigned long long, MIMEType& type) override {
    return MIMEType::MajorOf(type.Value()) == MIMEMajorType::multipart;
  }
  MessageSplitterFactory& SplitterFactory(MIMEType& type) override {
    // Returning the checker's own factory lets it ask for the result later in RecurseEnd; other
    // multipart types keep the default splitter.
    if (type.Value() == MIMEType::multipartSigned) return m_signed;
    return MessagePartReceiver::SplitterFactory(type);
  }
  void RecurseEnd(unsigned long long, MIMEType& type) override {
    if (type.Value() != MIMEType::multipartSigned) return;
    try {
      // Called as each signed part ends, before the next one starts, because the one factory
      // serves all signed parts of the message.
      m_signed.VerifyLatest(m_policy);
      verdicts.push_back("verified");
    } catch (NoAuthorizedSignature const& e) {
      // The failure is recorded and not passed on, so the parts after a refused one are still read
      // and judged.
      verdicts.push_back(e.what());
    }
  }
  std::vector<std::string> verdicts;

 private:
  SignatureAcceptancePolicy const& m_policy;
  CheckSignatureSplitterFactory m_signed;
};

TEST_F(SignedMessages, InsideNestedMessagesAreVerifiedAsTheyEnd) {
  Message const signedMessage = Fixture("smime.eml");
  Message changed = signedMessage;
  changed.text[changed.ContentStart()] ^= 0x20;
  // Each signed message begins with its own headers, which here serve as the headers of a part, so
  // the part's type is multipart/signed.
  std::string const outer = "Content-Type: multipart/mixed; boundary=OUTER\n\n--OUTER\n" +
                            signedMessage.text + "\n--OUTER\n" + changed.text + "\n--OUTER--\n";
  SignedPartChecker checker(policy);
  MessagePartMaker parts(checker);
  MessageMaker messages(parts);
  LineMaker lineMaker(messages);
  StartReceiveAndEnd(lineMaker, ConstData(std::string_view(outer)));
  ASSERT_EQ(checker.verdicts.size(), 2u);
  EXPECT_EQ(checker.verdicts[0], "verified");
  EXPECT_EQ(checker.verdicts[1], "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))");
}

TEST(SignedMessageReaders, AgreeOnAnEmptySignedPart) {
  // The signed part is empty: the two readers must both end it where it starts, whatever the
  // line breaks, so that a receiver's end minus start never wraps.
  for (std::string const lineBreak : {"\n", "\r\n"}) {
    // The second part has no headers and so no signature type, which is why the set below stays
    // empty.
    std::string const message = "Content-Type: multipart/signed; boundary=b" + lineBreak + lineBreak + "--b" +
                                lineBreak + "--b" + lineBreak + lineBreak + "sig" + lineBreak + "--b--" +
                                lineBreak;
    zln_test::RecordingLineReceiver verified;
    SignatureSet set;
    SignedMessageMaker reader;
    MessageMaker verifying(reader(verified, set));
    LineMaker verifyingLines(verifying);
    StartReceiveAndEnd(verifyingLines, ConstData(std::string_view(message)));
    EXPECT_EQ(set.SignatureCount(), 0u);

    zln_test::RecordingLineReceiver content;
    MultipartSignedSplitter splitter;
    MultipartSignedSignatureIgnorer ignorer;
    MessageMaker ignoring(splitter(ignorer(content)));
    LineMaker ignoringLines(ignoring);
    StartReceiveAndEnd(ignoringLines, ConstData(std::string_view(message)));

    // The header line has 42 characters. With LF the part starts at 42 + 2 + 3 + 1 = 48, with CR
    // LF at 42 + 4 + 3 + 2 = 51.
    std::string const start = lineBreak.size() == 1 ? "48" : "51";
    // The line break before the second delimiter is the one that ends the first. Taking it off the
    // content as usual would put the end at 47, before the start at 48.
    EXPECT_EQ(verified.calls, (std::vector<std::string>{"Start(" + start + ")", "End(" + start + ")"}));
    EXPECT_EQ(content.calls, verified.calls);
  }
}

}  // namespace
