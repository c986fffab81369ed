// The signature of an action's message file against the stand-in relay's PKI, with the relay's
// action-site masthead installed as the agent's: who may sign, whose name is reported, what the
// site folder's certificate files may and may not do, and a tamper table over every byte of the
// signed file.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Execution/Parsing/ActionSignature.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "Formats/MIME/TransferEncodings.h"
#include "tests/Client/Actions/Execution/Parsing/ActionParsingFixture.h"

namespace action_signature_test {

namespace {

using action_messages::ActionMessage;
using action_messages::HtmlPart;
using action_messages::ScriptPart;
using test_relay::Identity;
using test_relay::ProgramPKI;
using test_relay::RelayPKI;
using zln_test::DigestFile;

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// Id 77 is what the byte table looks up with Entry, and the message has both a script and a
// description so that both ranges can be compared. The word "copy" in the script is the place the
// last test changes.
std::string Content() {
  return DigestFile({ActionMessage({"X-Corvane-Id: 77", "Subject: Signed action"},
                                   {ScriptPart("copy \"a\" \"b\"\r\n"), HtmlPart("<p>what it does</p>")})});
}

// The signed form of the content, the signer's certificate in it unless omitted, and the
// chain's other certificates after it.
std::string Signed(std::string const& content, Identity const& signer, std::vector<x509_st*> const& chain = {},
                   bool omitCertificates = false) {
  // With no chain given, the stack is empty but still passed on. The signer's own certificate is
  // not part of it, as omitCertificates decides about that one.
  AutoX509Stack extra = CreateX509Stack();
  for (x509_st* const certificate : chain) PushX509(extra, certificate);
  return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), signer.certificate.Get(),
                                        HashAlgorithmSet(NID_sha256), signer.key.Get(), extra.Get(), UTF8Ref(""),
                                        omitCertificates, nullptr);
}

// Meant for small serials such as 504: ASN1_INTEGER_get returns -1 for a number that does not fit
// a long.
long Serial(Identity const& identity) { return ASN1_INTEGER_get(X509_get0_serialNumber(identity.certificate.Get())); }

enum class Signer { Owner, Administrator, AdministratorWithoutName, ExpiredAdministrator, RevokedAdministrator,
                    ForeignOwner, None };

struct SignerCase {
  char const* name;
  Signer signer;
  bool verifies;
  // Compared only in a row that verifies. The other rows expect "<refused>" and leave it empty.
  char const* signerName;
};

void PrintTo(SignerCase const& c, std::ostream* out) { *out << c.name; }

class ActionSignature : public action_parsing::ActionSiteFolder {
 protected:
  // Hides the base fixture's function of the same name, so it calls that one first: the
  // administrators are issued by the owner of the site it publishes, and s_action is null until
  // then.
  static void SetUpTestSuite() {
    ActionSiteFolder::SetUpTestSuite();
    Identity const& owner = s_action->owner;
    // The third argument is the name reported for a signature when there is one: "jane.doe" here.
    // For the next administrator it is empty, and the second argument, "Second Admin", is reported
    // instead.
    s_administrator = std::make_unique<Identity>(RelayPKI::MakeAdministrator(owner, "Console Admin", "jane.doe", 501));
    s_plainAdministrator = std::make_unique<Identity>(RelayPKI::MakeAdministrator(owner, "Second Admin", "", 502));
    s_expiredAdministrator =
        std::make_unique<Identity>(RelayPKI::MakeAdministrator(owner, "Old Admin", "old.admin", 503, true));
    // Nothing in this identity marks it as revoked. It would verify like the first one until
    // RevokeAdministrator puts its serial, 504, on a list.
    s_revokedAdministrator = std::make_unique<Identity>(RelayPKI::MakeAdministrator(owner, "Gone Admin", "gone", 504));
  }
  static void TearDownTestSuite() {
    s_administrator.reset();
    s_plainAdministrator.reset();
    s_expiredAdministrator.reset();
    s_revokedAdministrator.reset();
    ActionSiteFolder::TearDownTestSuite();
  }
  void SetUp() override {
    ActionSiteFolder::SetUp();
    // On a site of another kind the refusals expected below would prove nothing about signatures;
    // a fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(m_actionSite->Type().IsAction());
    m_siteFolder = std::string(AsStringView(m_actionSite->SiteFolder().Path()));
    std::filesystem::create_directories(m_siteFolder);
  }

  // The flag omitCertificates is heeded for Administrator alone. For the other signers it has no
  // effect, and the signer's certificate is in the file whatever is passed.
  std::string SignedBy(Signer signer, std::string const& content, bool omitCertificates = false) const {
    Identity const& owner = s_action->owner;
    switch (signer) {
      case Signer::Owner:
        return Signed(content, owner);
      case Signer::Administrator:
        return Signed(content, *s_administrator, {}, omitCertificates);
      case Signer::AdministratorWithoutName:
        return Signed(content, *s_plainAdministrator);
      case Signer::ExpiredAdministrator:
        return Signed(content, *s_expiredAdministrator);
      case Signer::RevokedAdministrator:
        return Signed(content, *s_revokedAdministrator);
      case Signer::ForeignOwner:
        // The registrar's certificate travels with the foreign owner's signature, so the file
        // brings its own next link and a refusal cannot be put down to that link being absent.
        return Signed(content, s_action->foreignOwner,
                      {ProgramPKI().ForeignRegistrar(test_relay::SiteKind::Action).certificate.Get()});
      case Signer::None:
        return content;
    }
    return content;
  }

  // Verifies the bytes as the action's file; the name reported, or "<refused>".
  std::string Verify(std::string const& bytes, Site const* site) {
    // The counter gives each call a path of its own, so the many copies of the byte table do not
    // share a name and no result can come from an earlier file.
    std::string const path = m_root + "/signed-" + std::to_string(++m_files) + ".fxf";
    WriteBytes(path, bytes);
    // A preset name shows that a refusal leaves the caller's string alone, which the check below
    // makes part of every refused case in these tests.
    CopiedUString<UTF8> name(UTF8Ref("<unchanged>"));
    bool const verified = VerifyActionFileSignature(FileLocation(UTF8Ref(path)), site, name);
    std::filesystem::remove(path);
    if (!verified) {
      EXPECT_EQ(Text(name), "<unchanged>");
      return "<refused>";
    }
    return Text(name);
  }
  std::string Verify(std::string const& bytes) { return Verify(bytes, m_actionSite); }

  // The administrators are issued by the site owner, so the list is the owner's and the owner's
  // certificate is handed over as its issuer. The entry lasts until the fixture's TearDown clears
  // the store.
  void RevokeAdministrator() {
    AutoX509_CRL const list = RelayPKI::RevocationListOf(s_action->owner, {Serial(*s_revokedAdministrator)});
    AutoX509Stack issuer = CreateX509Stack();
    PushX509(issuer, s_action->owner.certificate.Get());
    X509RevocationStore::The().Add(list.Get(), issuer.Get());
  }

  static inline std::unique_ptr<Identity> s_administrator;
  static inline std::unique_ptr<Identity> s_plainAdministrator;
  static inline std::unique_ptr<Identity> s_expiredAdministrator;
  static inline std::unique_ptr<Identity> s_revokedAdministrator;
  std::string m_siteFolder;
  int m_files = 0;
};

class ActionSigners : public ActionSignature, public ::testing::WithParamInterface<SignerCase> {};

TEST_P(ActionSigners, AreTheOwnerAndItsAdministratorsUnlessRevoked) {
  SignerCase const& c = GetParam();
  // Done in every row, not just the revoked one: a list that names serial 504 must leave the owner
  // and the administrators 501 to 503 able to sign.
  RevokeAdministrator();
  EXPECT_EQ(Verify(SignedBy(c.signer, Content())), c.verifies ? c.signerName : "<refused>");
}

// The expired administrator verifies, since the periods of validity are not held against a signer
// here, whereas a revocation is. The foreign owner bears the same names as the real one and is
// refused all the same, so matching names do not make up for a different issuer.
INSTANTIATE_TEST_SUITE_P(
    Table, ActionSigners,
    ::testing::Values(SignerCase{"the site owner", Signer::Owner, true, "actionsite Owner"},
                      SignerCase{"an administrator with a database name", Signer::Administrator, true, "jane.doe"},
                      SignerCase{"an administrator without one", Signer::AdministratorWithoutName, true, "Second Admin"},
                      SignerCase{"an expired administrator", Signer::ExpiredAdministrator, true, "old.admin"},
                      SignerCase{"a revoked administrator", Signer::RevokedAdministrator, false, ""},
                      SignerCase{"the foreign owner of the same names", Signer::ForeignOwner, false, ""},
                      SignerCase{"no signature", Signer::None, false, ""}));

TEST_F(ActionSignature, NeedsASiteAndAnIntactActionSiteMasthead) {
  std::string const file = SignedBy(Signer::Owner, Content());
  EXPECT_EQ(Verify(file), "actionsite Owner");
  // The file that verified a line above is refused once the site is null.
  EXPECT_EQ(Verify(file, nullptr), "<refused>");

  // The masthead with one byte of its signed entity changed.
  std::string masthead = s_action->masthead;
  std::size_t const at = masthead.find("Content-Type: multipart/related");
  ASSERT_NE(at, std::string::npos);
  // The blank line takes four bytes, so adding 6 lands on the third byte after it: with the blank
  // line at 100, the body starts at 104 and byte 106 is changed. That is inside the signed entity
  // and past its headers.
  std::size_t const inside = masthead.find("\r\n\r\n", at) + 6;
  masthead[inside] = char(masthead[inside] ^ 0x01);
  WriteBytes(m_masthead, masthead);
  EXPECT_EQ(Verify(file), "<refused>");

  // A missing masthead gives the same outcome as a damaged one: the action file is refused,
  // although its own bytes have not changed.
  std::filesystem::remove(m_masthead);
  EXPECT_EQ(Verify(file), "<refused>");
}

// A revocation holds even where the periods of validity are ignored.
TEST_F(ActionSignature, ARevokedOwnerIsRefusedToo) {
  std::string const file = SignedBy(Signer::Owner, Content());
  // The owner is one level above the administrators, so this list comes from the site registrar
  // and names the registrar's certificate as issuer, where RevokeAdministrator uses the owner for
  // both.
  AutoX509_CRL const list = ProgramPKI().RevocationList(test_relay::SiteKind::Action, {Serial(s_action->owner)});
  AutoX509Stack issuer = CreateX509Stack();
  PushX509(issuer, ProgramPKI().Registrar(test_relay::SiteKind::Action).certificate.Get());
  X509RevocationStore::The().Add(list.Get(), issuer.Get());
  EXPECT_EQ(Verify(file), "<refused>");
}

enum class CertFile { Administrator, Junk, ManyJunk, ForeignRegistrar, ForeignRoot, StoreOfAdministrator, StoreOfJunk };

struct CertCase {
  char const* name;
  // The order counts, as the files are named by their position in this vector.
  std::vector<CertFile> files;
  bool foreignSigner;
  bool verifies;
};

void PrintTo(CertCase const& c, std::ostream* out) { *out << c.name; }

class ActionCertificateFiles : public ActionSignature, public ::testing::WithParamInterface<CertCase> {};

TEST_P(ActionCertificateFiles, OnlyHelpToBuildTheChain) {
  CertCase const& c = GetParam();
  auto const at = [this](char const* name) { return FileLocation(UTF8Ref(m_siteFolder + "/" + name)); };
  int count = 0;
  for (CertFile const file : c.files) {
    // The names run file1_crt.dat, file2_crt.dat and so on, so they sort in the order of the case.
    // The certificate files are told by the ending _crt.dat.
    std::string const name = "file" + std::to_string(++count) + "_crt.dat";
    switch (file) {
      case CertFile::Administrator:
        PEMWriteX509File(s_administrator->certificate.Get(), at(name.c_str()));
        break;
      case CertFile::Junk:
        // The PEM frame is in place but its body is no certificate, so the file fails when it is
        // decoded and not for want of a frame.
        WriteBytes(m_siteFolder + "/" + name, "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
        break;
      // The names run from 100_crt.dat to 355_crt.dat. Digits sort before the f of file2_crt.dat,
      // so these 256 files use up the bound before the administrator's certificate is reached.
      case CertFile::ManyJunk:
        // As many files as are read, each sorting before the others of the case.
        for (int i = 0; i < 256; ++i) WriteBytes(m_siteFolder + "/" + std::to_string(100 + i) + "_crt.dat", "junk");
        break;
      case CertFile::ForeignRegistrar:
        PEMWriteX509File(ProgramPKI().ForeignRegistrar(test_relay::SiteKind::Action).certificate.Get(), at(name.c_str()));
        break;
      case CertFile::ForeignRoot:
        PEMWriteX509File(ProgramPKI().ForeignRoot().certificate.Get(), at(name.c_str()));
        break;
      case CertFile::StoreOfAdministrator: {
        AutoX509Stack stack = CreateX509Stack();
        PushX509(stack, s_administrator->certificate.Get());
        WriteX509StackFile(stack.Get(), at("CertStore.dat"));
        break;
      }
      case CertFile::StoreOfJunk:
        WriteBytes(m_siteFolder + "/CertStore.dat", "no stack");
        break;
    }
  }
  // The administrator's signature leaves its certificate out, so it can verify only if the folder
  // supplies it. The foreign signature carries its certificates, and there the folder offers the
  // rest of the foreign hierarchy.
  std::string const file = c.foreignSigner ? SignedBy(Signer::ForeignOwner, Content())
                                           : SignedBy(Signer::Administrator, Content(), true);
  EXPECT_EQ(Verify(file), c.verifies ? (c.foreignSigner ? "actionsite Owner" : "jane.doe") : "<refused>");
}

// The store is read only when no certificate file yields a certificate. Junk beside a store leaves
// the store in use, and the case verifies; a foreign root is a readable certificate, so the store
// beside it is ignored, the administrator's certificate is not found and the file is refused.
// Files in the folder can supply a missing link but do not become roots of their own, as the last
// row shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ActionCertificateFiles,
    ::testing::Values(
        CertCase{"a signature without its certificate and no files", {}, false, false},
        CertCase{"the signer's certificate as a file", {CertFile::Administrator}, false, true},
        CertCase{"a file that is no certificate is skipped", {CertFile::Junk, CertFile::Administrator}, false, true},
        CertCase{"without any certificate file the store is read", {CertFile::StoreOfAdministrator}, false, true},
        CertCase{"a file that is no certificate leaves the store in use",
                 {CertFile::Junk, CertFile::StoreOfAdministrator}, false, true},
        CertCase{"a store that cannot be read", {CertFile::StoreOfJunk}, false, false},
        CertCase{"no more files are read than the bound",
                 {CertFile::ManyJunk, CertFile::Administrator}, false, false},
        CertCase{"certificate files take the store's place",
                 {CertFile::ForeignRoot, CertFile::StoreOfAdministrator}, false, false},
        CertCase{"a foreign hierarchy dropped into the folder",
                 {CertFile::ForeignRegistrar, CertFile::ForeignRoot}, true, false}));

// Only a regular file is read as a certificate: a pipe of that name (here one holding the signer's
// certificate, so that reading it would not block) is passed over.
TEST_F(ActionSignature, APipeNamedAsACertificateFileIsNotRead) {
  // Written under a name without the _crt.dat ending, so this regular copy does not serve as a
  // certificate file itself and merely provides the bytes for the pipe.
  PEMWriteX509File(s_administrator->certificate.Get(), FileLocation(UTF8Ref(m_siteFolder + "/administrator.pem")));
  std::ifstream in(m_siteFolder + "/administrator.pem", std::ios::binary);
  std::string const pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(pem.empty());
  std::string const pipe = m_siteFolder + "/file1_crt.dat";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opened for reading and writing so that, on Linux, the call does not wait for another end. The
  // descriptor stays open until after the check, because a pipe's unread bytes are dropped when
  // its last descriptor closes.
  int const held = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A non-blocking write may take fewer bytes than asked, so the count is checked: the refusal
  // below means something only if the whole certificate is waiting in the pipe.
  ASSERT_EQ(::write(held, pem.data(), pem.size()), static_cast<ssize_t>(pem.size()));
  // The same signed form verifies in the table above when the certificate is a regular file, so
  // the refusal here comes from the kind of file alone.
  std::string const file = SignedBy(Signer::Administrator, Content(), true);
  EXPECT_EQ(Verify(file), "<refused>");
  ::close(held);
}

// The byte after the given one in the base64 alphabet, for base64 bytes; any other byte with
// its lowest bit flipped.
char Changed(char byte) {
  // Stepping within the alphabet keeps a signature byte decodable, so the copy tests a different
  // signature and not just broken base64. 'A' becomes 'B', '/' wraps round to 'A', and '=' lies
  // outside the alphabet and becomes '<'. The result differs from the input in every case.
  static std::string const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t const at = alphabet.find(byte);
  if (at != std::string::npos) return alphabet[(at + 1) % alphabet.size()];
  return char(byte ^ 0x01);
}

TEST_F(ActionSignature, EveryChangedByteOfTheSignedEntityOrTheSignatureIsRefused) {
  std::string const content = Content();
  std::string const file = SignedBy(Signer::Owner, content);
  ASSERT_EQ(Verify(file), "actionsite Owner");
  std::size_t const entityBegin = file.find(content);
  ASSERT_NE(entityBegin, std::string::npos);
  std::size_t const entityEnd = entityBegin + content.size();
  std::size_t const signatureHead = file.find("Content-Type: application/x-pkcs7-signature", entityEnd);
  ASSERT_NE(signatureHead, std::string::npos);
  // Skips the four bytes of the blank line, so the range starts at the first base64 character. It
  // ends, exclusively, at the line break before the next delimiter.
  std::size_t const signatureBegin = file.find("\r\n\r\n", signatureHead) + 4;
  std::size_t const signatureEnd = file.find("\r\n--", signatureBegin);
  ASSERT_NE(signatureEnd, std::string::npos);

  // What the original's action is, read as the manager reads it.
  Merge(SiteFile(m_actionSite, "original.fxf", file));
  // Script and description are the original's for now and are overwritten for each copy that
  // verifies, so the ranges and the script text are saved here first.
  ActionByteRange script, description;
  CopiedUString<UTF8> subject;
  ASSERT_TRUE(ParseAction(*Entry(77), script, description, subject));
  std::string const originalScript = file.substr(script.first, script.second - script.first);
  ActionByteRange const originalScriptRange = script, originalDescription = description;

  // The signature as the reader decodes it: bytes outside the base64 alphabet are skipped, and
  // so are the bits after the last whole byte.
  auto const decoded = [&](std::string const& bytes) {
    // The offsets were found in the original and hold for each copy too, since a change replaces
    // one byte and does not alter the length.
    return Base64Decode(ConstData(std::string_view(bytes).substr(signatureBegin, signatureEnd - signatureBegin)));
  };
  std::vector<unsigned char> const signature = decoded(file);
  int verified = 0;
  for (std::size_t at = 0; at < file.size(); ++at) {
    std::string copy = file;
    copy[at] = Changed(copy[at]);
    bool const inSignature = at >= signatureBegin && at < signatureEnd;
    // A byte of the signature counts as signed only if changing it alters the decoded bytes.
    // Before two padding characters, the last base64 character has four unused bits: 'Q' to 'R'
    // changes only those and decodes alike, whereas 'P' to 'Q' changes a used bit. Line breaks in
    // the base64 decode alike as well.
    bool const signedByte = (at >= entityBegin && at < entityEnd) || (inSignature && decoded(copy) != signature);
    std::string const outcome = Verify(copy);
    if (signedByte) {
      EXPECT_EQ(outcome, "<refused>") << "byte " << at << " of " << file.size();
      continue;
    }
    // For a byte outside the signed parts either outcome is allowed: a changed header or delimiter
    // may well make the file unreadable. Only a copy that still verifies has to prove that its
    // action is unchanged.
    if (outcome == "<refused>") continue;
    // A byte the signed form leaves unsigned (the preamble, a line break or the padding of the
    // signature's base64): the action read from the copy is the original's.
    ++verified;
    // Entry returns the first match, and the old list already holds an entry of id 77. Without a
    // new list the checks below would look at an earlier file instead of this copy.
    m_list = std::make_unique<AdviceList>();
    Merge(SiteFile(m_actionSite, "copy" + std::to_string(at) + ".fxf", copy));
    MessageLocation* const location = Entry(77);
    ASSERT_NE(location, nullptr) << "byte " << at;
    ASSERT_TRUE(ParseAction(*location, script, description, subject)) << "byte " << at;
    // Equal ranges can be demanded, not just equal text, because the copy has the original's
    // length and its signed entity is untouched.
    EXPECT_EQ(script, originalScriptRange) << "byte " << at;
    EXPECT_EQ(description, originalDescription) << "byte " << at;
    EXPECT_EQ(copy.substr(script.first, script.second - script.first), originalScript) << "byte " << at;
  }
  // The preamble at least is such a byte.
  EXPECT_GT(verified, 0);
}

}  // namespace

}  // namespace action_signature_test

namespace action_signature_test {

namespace {

// The check for execution hands back its proof only for a file that verifies, naming the file
// checked and its signer.
TEST_F(ActionSignature, ForExecutionGivesItsProofOnlyForAFileThatVerifies) {
  std::string const path = m_root + "/execution.fxf";
  std::string file = SignedBy(Signer::Administrator, Content());
  WriteBytes(path, file);
  // The result is empty on a refusal, so a caller cannot reach a file name or signer without a
  // successful check. The proof names the path it was made for, which ties it to that one file.
  std::optional<VerifiedForExecution> const verified =
      VerifyActionFileForExecution(FileLocation(UTF8Ref(path)), m_actionSite);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(verified->MessageFile(), path);
  EXPECT_EQ(Text(verified->SignerName()), "jane.doe");
  // The file on disk is still the one that just verified; the null site alone withholds the proof.
  EXPECT_FALSE(VerifyActionFileForExecution(FileLocation(UTF8Ref(path)), nullptr).has_value());
  std::size_t const at = file.find("copy");
  ASSERT_NE(at, std::string::npos);
  // Turns "copy" in the script into "kopy", one byte of the signed content, with the length
  // unchanged.
  file[at] = 'k';
  // Written to the same path as before, so the refusal also shows that the earlier success for
  // this path is not reused: each call checks the bytes it finds.
  WriteBytes(path, file);
  EXPECT_FALSE(VerifyActionFileForExecution(FileLocation(UTF8Ref(path)), m_actionSite).has_value());
}

}  // namespace

}  // namespace action_signature_test
