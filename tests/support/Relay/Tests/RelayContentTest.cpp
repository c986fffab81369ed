// What the relay publishes, read back with the project's own readers (file lists, signed
// messages, mastheads, the compressed container), the openssl tool and sha256sum, and its
// archives read by a plain reading of the record format.

#include <openssl/obj_mac.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Core/Parsing/TimeText.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Files/Containers/FileContainers.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"
#include "tests/support/Relay/SiteFolders.h"
#include "tests/support/Relay/Tests/RelayTestSupport.h"

namespace relay_content_test {

using relay_test::RelaySuite;

// Feeds the bytes as one chunk through a CompressionRemover into a StringAppender. A text outside
// the container must come through unchanged: the list checks below pass the enterprise site's
// plain list this way as well as the action site's compressed one, and compare both results with
// the list as written.
std::string Uncompressed(std::string const& bytes) {
  std::string text;
  StringAppender out;
  out(text);
  CompressionRemover remover;
  StartReceiveAndEnd(remover(out), ConstData(std::string_view(bytes)));
  return text;
}

// The signed content of the message, verified under a policy that trusts the root and
// authorises every signer that chains to it; the kind its signers' registrar gives.
struct Verified {
  // ContentText appends here by reference while the message is being read, so this text counts as
  // verified only when `refusal` is empty.
  std::string content;
  // Stays `unknownMasthead` after a refusal, since the kind is asked for only once VerifySignature
  // has returned.
  MastheadType kind = unknownMasthead;
  // Empty means accepted. The tests use it as the verdict and print it as the reason.
  std::string refusal;
};

// Rebuilds the signed content from a line-by-line read. Each line break comes out as CR LF,
// whatever form it arrived in, so a comparison with the source text holds for sources that use CR
// LF.
class ContentText : public LineReceiver {
 public:
  // Keeps a reference, so the string has to outlive this receiver.
  explicit ContentText(std::string& text) : m_text(text) {}
  void Start(unsigned long long) override {}
  void Receive(ConstData data) override { m_text.append(data.AsStringView()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { m_text += "\r\n"; }
  void ReceiveEnd(unsigned long long) override {}

 private:
  std::string& m_text;
};

// Turns a thrown refusal into a value, so that a test can expect failure as easily as success.
// GetMastheadType runs inside the same `try`: an exception from it counts as a refusal too.
Verified VerifyUnder(std::string const& message, x509_st* root) {
  Verified verified;
  masthead_test::TrustingPolicy policy;
  policy.AddTrustedCertificate(root);
  SignatureSet set;
  ContentText content(verified.content);
  try {
    VerifySignature(ConstData(std::string_view(message)), content, set, policy);
    verified.kind = GetMastheadType(set);
  } catch (std::exception const& refused) {
    verified.refusal = refused.what();
    // An exception may carry an empty text. Without this substitute such a refusal would look like
    // an acceptance to callers that compare `refusal` with "".
    if (verified.refusal.empty()) verified.refusal = "refused";
  }
  return verified;
}

// A plain reading of the archive records.
struct Record {
  // Set when the record opens with '2', which stands before the actual marker.
  bool utf8 = false;
  std::string name;
  std::string time;
  std::string data;
};

// Reads records of the form: optional '2', marker, name length (one byte), name, time length (one
// byte), time, data length, data. For "2_\1a\1T\2\0\0\0xy" that gives utf8, name "a", time "T" and
// data "xy". `ended` becomes true only when the closing record is the last thing in the stream; it
// stays false when bytes follow that record or the stream stops without one.
std::vector<Record> Records(std::string const& stream, bool& ended) {
  std::vector<Record> records;
  std::size_t at = 0;
  ended = false;
  // Cuts the next `count` bytes and moves `at` past them. A stream that is too short throws
  // instead of yielding a shortened field, so a truncated archive can't pass for a complete one.
  auto const take = [&](std::size_t count) {
    if (at + count > stream.size()) throw std::runtime_error("archive ends inside a record");
    std::string const piece = stream.substr(at, count);
    at += count;
    return piece;
  };
  while (at < stream.size()) {
    Record record;
    char marker = take(1)[0];
    if (marker == '2') {
      record.utf8 = true;
      marker = take(1)[0];
    }
    if (marker != '_' && marker != '1') throw std::runtime_error("bad marker");
    // The cast keeps lengths from 128 to 255 positive where `char` is signed; a plain conversion
    // would turn them into huge sizes.
    std::size_t const nameLength = static_cast<unsigned char>(take(1)[0]);
    // A name length of 0 marks the closing record "_\0", which has no time or data. That is why a
    // file with an empty name can't be stored.
    if (nameLength == 0) {
      ended = at == stream.size();
      break;
    }
    record.name = take(nameLength);
    std::size_t const timeLength = static_cast<unsigned char>(take(1)[0]);
    record.time = take(timeLength);
    // The marker picks the width of the data length: four bytes after '_', eight after '1'.
    std::string const length = take(marker == '_' ? 4 : 8);
    std::uint64_t count = 0;
    // The length is little-endian, so the loop runs from the last byte to the first: bytes 1, 2,
    // 0, 0 give 2 * 256 + 1 = 513. Testing `i-- > 0` lets the unsigned index stop at 0 without
    // wrapping inside the body.
    for (std::size_t i = length.size(); i-- > 0;) count = count * 256 + static_cast<unsigned char>(length[i]);
    record.data = take(count);
    records.push_back(record);
  }
  return records;
}

// Runs a difference entry's commands over the current file.
std::string ApplyCommands(std::string const& current, std::string const& commands) {
  // Each command is one byte, a count and sometimes literal bytes. With current file "abc", the
  // commands "\x44\2\0\0\0\x14\1\0\0\0d" first copy two bytes, "ab", then insert the one byte "d",
  // giving "abd". `at` walks the commands and `position` walks the current file; the two advance
  // independently.
  std::string output;
  std::size_t at = 0;
  std::size_t position = 0;
  while (at < commands.size()) {
    unsigned char const command = static_cast<unsigned char>(commands[at++]);
    // The low four bits say how many count bytes follow, least significant first; the high four
    // bits choose the operation. 0x44 is therefore a copy with a four-byte count.
    std::size_t const countBytes = command & 0x0f;
    std::uint64_t count = 0;
    for (std::size_t i = countBytes; i-- > 0;)
      count = count * 256 + static_cast<unsigned char>(commands.at(at + i));
    at += countBytes;
    switch (command & 0xf0) {
      // Inserts bytes held in the commands themselves. `position` stays put, as nothing of the
      // current file is used up.
      case 0x10:
        output += commands.substr(at, count);
        at += count;
        break;
      // Passes over bytes of the current file without writing them, so a later copy starts behind
      // them.
      case 0x20:
        position += count;
        break;
      // Copies from the current file and moves past what was copied, so consecutive copies
      // continue where the last one stopped.
      case 0x40:
        output += current.substr(position, count);
        position += count;
        break;
      default:
        throw std::runtime_error("bad command");
    }
  }
  return output;
}

// AddSite throws for a name that is already published, so a test that adds a site here picks a
// name that no other test uses.
class RelayContent : public RelaySuite {};

// Compares three views of the same site: the list as the project's reader parses it, the entries
// the relay says it published, and digests computed by an outside tool. A mistake shared by the
// relay and the project's hashing would still show up in the last one.
TEST_F(RelayContent, TheListReadsBackWithTheProjectsListReaderAndEveryHashMatchesSha256sum) {
  zln_test::CollectedList const list = zln_test::Read(s_enterprise->listMessage);
  ASSERT_EQ(list.starts, 1);
  EXPECT_EQ(list.headers.version, 3u);
  EXPECT_EQ(std::string(ConstData(ManyVersionToText(list.headers.sourceVersions)).AsStringView()), "3");
  EXPECT_EQ(list.headers.relevance, "version of client >= \"1\"");
  EXPECT_EQ(list.headers.FullSiteURLText(), s_relay->HttpBase() + s_enterprise->fullSitePath);
  // The size announced is that of the archive as served, in its compressed container, not that of
  // the files unpacked.
  EXPECT_EQ(list.headers.fullSiteSize, s_enterprise->fullSite.size());
  // Differences from versions 2 and 1 exist; from 0 and from the current version none.
  EXPECT_EQ(list.headers.SiteDifferenceURL(2), s_relay->HttpBase() + s_enterprise->differencePaths.at(2));
  EXPECT_EQ(list.headers.SiteDifferenceURL(1), s_relay->HttpBase() + s_enterprise->differencePaths.at(1));
  // The reader answers with an empty URL when the list names no difference for a version.
  EXPECT_EQ(list.headers.SiteDifferenceURL(3), "");

  // Equal counts, together with the lookup by name below, keep the list from carrying fewer or
  // more items than were published.
  ASSERT_EQ(list.items.size(), s_enterprise->entries.size());
  std::string const folder = s_relay->Folder() + "/content-check";
  std::filesystem::create_directory(folder);
  std::map<std::string, std::uint32_t> sourceCovered;
  for (STDFileItem const& item : list.items) {
    std::string const name = zln_test::NameOf(item);
    // Entries are matched by name, so this check doesn't depend on the order in which the list
    // gives its items.
    auto const entry = std::find_if(s_enterprise->entries.begin(), s_enterprise->entries.end(),
                                    [&](test_relay::PublishedEntry const& e) { return e.name == name; });
    // Must be an ASSERT: the lines below dereference `entry`, which would be the end iterator.
    ASSERT_NE(entry, s_enterprise->entries.end()) << name;
    EXPECT_EQ(item.Type(), "FILE");
    EXPECT_EQ(zln_test::URLOf(item), entry->url);
    EXPECT_EQ(item.RelayName(), entry->haurlName);
    EXPECT_EQ(item.Size(), entry->bytes.size());
    ASSERT_EQ(item.Digests().size(), 1u);
    EXPECT_EQ(item.Digests()[0].GetAlgorithm(), NID_sha256);
    // Every entry's versions lie within the list's source versions.
    EXPECT_LE(item.CreationVersions()[0], list.headers.sourceVersions[0]);
    EXPECT_LE(item.ModificationVersions()[0], list.headers.sourceVersions[0]);
    EXPECT_GE(item.ModificationVersions()[0], item.CreationVersions()[0]);
    std::string const path = folder + "/" + entry->haurlName;
    relay_test::WriteFile(path, entry->bytes);
    relay_test::ToolResult const sum = relay_test::RunTool({"sha256sum", path}, folder + "/sum");
    ASSERT_EQ(sum.exitCode, 0) << sum.output;
    // sha256sum prints the digest first and the file's path after it. A SHA-256 digest has 32
    // bytes, hence 64 hex digits to compare.
    EXPECT_EQ(sum.output.substr(0, 64), item.Digests()[0].AsHexString()) << name;
  }
  // "first.fxf" appeared in 1 and changed in 3; "second file.txt" appeared in 2 unchanged since.
  for (STDFileItem const& item : list.items) {
    std::string const name = zln_test::NameOf(item);
    if (name == "first.fxf") {
      EXPECT_EQ(item.CreationVersions()[0], 1u);
      EXPECT_EQ(item.ModificationVersions()[0], 3u);
    }
    if (name == "second file.txt") {
      EXPECT_EQ(item.CreationVersions()[0], 2u);
      EXPECT_EQ(item.ModificationVersions()[0], 2u);
    }
  }
  // The publisher's URLs keep letters, digits and "-._~" and percent-encode the rest.
  EXPECT_EQ(s_action->entries[0].url, s_relay->HttpBase() + "/content/actionsite/actions.fxf");
  for (test_relay::PublishedEntry const& entry : s_enterprise->entries) {
    // A space is byte 0x20 and becomes "%20"; a percent sign is byte 0x25 and becomes "%25". The
    // remaining names hold nothing that needs encoding and appear as they are.
    std::string const expected = entry.name == "second file.txt" ? "second%20file.txt"
                                 : entry.name == "Third%.bin"    ? "Third%25.bin"
                                                                 : entry.name;
    EXPECT_EQ(entry.url, s_relay->HttpBase() + "/content/test_content/" + expected);
  }
  // Names go out percent-encoded and carry a zoned "Modified".
  EXPECT_NE(s_enterprise->listMessage.find("Name: Third%25.bin"), std::string::npos);
  EXPECT_NE(s_enterprise->listMessage.find("HashInfo: sha256,"), std::string::npos);
  std::size_t const modified = s_enterprise->listMessage.find("Modified: ");
  ASSERT_NE(modified, std::string::npos);
  // "Modified: " is 10 characters long. In a date laid out like "Sun, 06 Nov 1994 08:49:37 +0000",
  // which has 31 characters, the zone's sign is at index 26.
  std::string const time = s_enterprise->listMessage.substr(modified + 10, 31);
  EXPECT_TRUE(time[26] == '+' || time[26] == '-') << time;
}

// Checks the signatures twice, with the project's verifier and with openssl, so that an error the
// relay and the project might share doesn't go unnoticed.
TEST_F(RelayContent, ListsAreSignedByTheOwnerAndTheFaultyOnesAreRefused) {
  x509_st* const root = s_relay->PKI().Root().certificate.Get();
  // The action site's list is compressed; both verify and carry the list the writer wrote.
  EXPECT_EQ(s_action->list.substr(0, 7), "##SC001");
  for (test_relay::PublishedSite const* site : {s_enterprise, s_action}) {
    std::string const signedList = Uncompressed(site->list);
    Verified const verified = VerifyUnder(signedList, root);
    EXPECT_EQ(verified.refusal, "") << site->name;
    // Equality with the message as written also shows that signing and compression left every byte
    // of the content, line breaks included, as it was.
    EXPECT_EQ(verified.content, site->listMessage) << site->name;
    // The signed read of the list parser gives the entries the plain message gives.
    EXPECT_EQ(zln_test::Read(signedList).items.size(), site->entries.size());
  }
  EXPECT_NE(VerifyUnder(s_enterprise->foreignList, root).refusal, "");
  // The same list verifies under its own root. The refusal above therefore comes from the missing
  // trust and not from a broken signature.
  EXPECT_EQ(VerifyUnder(s_enterprise->foreignList, s_relay->PKI().ForeignRoot().certificate.Get()).refusal,
            "");

  // The openssl tool agrees, and refuses the revoked owner's list once it has the revocations.
  std::string const folder = s_relay->Folder();
  // Answers whether openssl accepts the message, judged by its exit code. Each call overwrites
  // "message" and "content" in the relay's folder, so a caller who wants the extracted content has
  // to read it before the next call.
  auto const smime = [&](std::string const& message, std::string const& rootFile, bool revocations) {
    relay_test::WriteFile(folder + "/message", message);
    // The tool takes revocation lists from the trusted file.
    std::string trusted = rootFile;
    if (revocations) {
      trusted = folder + "/root-and-revocations.pem";
      relay_test::WriteFile(trusted,
                            relay_test::FileText(rootFile) +
                                relay_test::FileText(s_relay->SiteFile(*s_enterprise, "-revocations.pem")));
    }
    std::vector<std::string> arguments{"openssl",           "smime", "-verify",
                                       "-CAfile",           trusted, "-in",
                                       folder + "/message", "-out",  folder + "/content"};
    // With this option openssl looks up the signer's certificate in a revocation list and fails if
    // it finds no list to consult, which is why the combined file above is needed.
    if (revocations) arguments.push_back("-crl_check");
    return relay_test::RunTool(arguments, folder + "/smime-output").exitCode == 0;
  };
  std::string const rootFile = s_relay->RootCertificateFile();
  EXPECT_TRUE(smime(s_enterprise->list, rootFile, false));
  // Reads what the call just above left behind; another `smime` call in between would replace it.
  EXPECT_EQ(relay_test::FileText(folder + "/content"), s_enterprise->listMessage);
  // A control for the revoked case: the valid owner still passes with revocation checking on, so
  // the failure below is not caused by a revocation list that is absent or unreadable.
  EXPECT_TRUE(smime(s_enterprise->list, rootFile, true));
  // Without the revocations the revoked owner's signature holds, so revocation is the one thing
  // that sets the next result apart.
  EXPECT_TRUE(smime(s_enterprise->revokedList, rootFile, false));
  EXPECT_FALSE(smime(s_enterprise->revokedList, rootFile, true));
  EXPECT_FALSE(smime(s_enterprise->foreignList, rootFile, false));
}

TEST_F(RelayContent, AnOperatorSignsWithAChainOfFourCertificates) {
  test_relay::SiteSpec spec = Action();
  spec.name = "Operator Signed";
  spec.signedByOperator = true;
  test_relay::PublishedSite const& site = s_relay->AddSite(spec);
  // The first action site's masthead keeps the action site's file name.
  EXPECT_EQ(std::filesystem::path(s_relay->MastheadFile(site)).filename(), "operator_signed.avkm");
  EXPECT_EQ(relay_test::FileText(s_relay->MastheadFile(site)), site.masthead);
  std::string const signedList = Uncompressed(site.list);
  Verified const verified = VerifyUnder(signedList, s_relay->PKI().Root().certificate.Get());
  EXPECT_EQ(verified.refusal, "");
  EXPECT_EQ(verified.content, site.listMessage);
  // The signer is the operator: its certificate, not the owner's, is the signature's.
  relay_test::WriteFile(s_relay->Folder() + "/operator-list", signedList);
  // `-signer` makes openssl write out the certificate the message was signed with. The content
  // goes to /dev/null, as it has been compared already.
  relay_test::ToolResult const signers =
      relay_test::RunTool({"openssl", "smime", "-verify", "-CAfile", s_relay->RootCertificateFile(), "-in",
                           s_relay->Folder() + "/operator-list", "-out", "/dev/null", "-signer",
                           s_relay->Folder() + "/operator-signer.pem"},
                          s_relay->Folder() + "/operator-output");
  ASSERT_EQ(signers.exitCode, 0) << signers.output;
  EXPECT_EQ(relay_test::FileText(s_relay->Folder() + "/operator-signer.pem"),
            test_relay::CertificatePEM(site.operatorIdentity.certificate.Get()));
  // Without an operator number the owner signs, whatever was asked.
  spec.name = "No Operator";
  // `signedByOperator` is still set from the first half of the test. With number 0 no operator
  // identity is made, so there is nothing for that flag to use.
  spec.operatorNumber = 0;
  test_relay::PublishedSite const& owned = s_relay->AddSite(spec);
  EXPECT_TRUE(owned.operatorIdentity.certificate.IsEmpty());
  EXPECT_EQ(owned.operatorList, "");
  EXPECT_EQ(VerifyUnder(Uncompressed(owned.list), s_relay->PKI().Root().certificate.Get()).refusal, "");
  // The same description a second time fails because its name is now taken.
  EXPECT_THROW(s_relay->AddSite(spec), std::runtime_error);
  // File names the archives cannot hold are refused before anything is published.
  for (std::string const& name : {std::string("a/b"), std::string(256, 'n'), std::string()}) {
    test_relay::SiteSpec bad;
    bad.name = "Bad Names";
    // An archive keeps a name's length in one byte, so 255 is the longest it can express, and
    // length 0 would read as the closing record.
    bad.versions = {{1, {{name, "x"}}}};
    EXPECT_THROW(s_relay->AddSite(bad), std::runtime_error) << name;
  }
  // A description without versions leaves no current version to list, so it is refused too.
  test_relay::SiteSpec empty;
  empty.name = "No Versions";
  EXPECT_THROW(s_relay->AddSite(empty), std::runtime_error);
}

// The lists as gathering reads them: a signed read under a policy given the keys of the site's
// masthead.
class ListUnderMasthead {
 public:
  // Verifies the masthead under a policy that trusts `root` and keeps its signature set as the
  // keys for later reads. A masthead that fails to verify throws out of the constructor, so a
  // faulty setup can't be mistaken for a refused list.
  ListUnderMasthead(test_relay::PublishedSite const& site, x509_st* root) {
    masthead_test::TrustingPolicy trusting;
    trusting.AddTrustedCertificate(root);
    // The masthead's content is received because VerifySignature needs a receiver; it is then
    // dropped.
    std::string content;
    ContentText text(content);
    VerifySignature(ConstData(std::string_view(site.masthead)), text, m_keys, trusting);
  }

  // Empty when the list reads, else the refusal.
  std::string Refusal(std::string const& folder, std::string const& list, bool actionKind,
                      std::uint32_t operatorSerial = 0) const {
    // A serial of 0 stands for "no operator": the third argument becomes false and the policy is
    // told that none is expected.
    FileListSignaturePolicy policy(actionKind, operatorSerial, operatorSerial != 0, false, UTF8Ref(""));
    policy.SetKeys(m_keys, nullptr);
    relay_test::WriteFile(folder + "/gathered-list", list);
    STDFileList read;
    try {
      ReadSTDFileList(FileLocation(UTF8Ref(folder + "/gathered-list")), 0, read, policy, nullptr);
    } catch (std::exception const& refused) {
      // The added space keeps the result from being empty when the exception has no text, since an
      // empty result means the list was read.
      return std::string(refused.what()) + " ";
    }
    entries = read.size();
    return "";
  }

  // Set only by a successful read. After a refusal it still holds the count of an earlier success,
  // so check the refusal first. It is mutable because Refusal is const and the objects in the
  // tests are too.
  mutable std::size_t entries = 0;

 private:
  SignatureSet m_keys;
};

TEST_F(RelayContent, EachServedListReadsUnderItsMastheadsKeys) {
  x509_st* const root = s_relay->PKI().Root().certificate.Get();
  std::string const folder = s_relay->Folder();
  ListUnderMasthead const enterprise(*s_enterprise, root);
  EXPECT_EQ(enterprise.Refusal(folder, s_enterprise->list, false), "");
  EXPECT_EQ(enterprise.entries, s_enterprise->entries.size());
  // The action site's list is served in the compressed container.
  ListUnderMasthead const action(*s_action, root);
  EXPECT_EQ(action.Refusal(folder, s_action->list, true), "");
  EXPECT_EQ(action.entries, s_action->entries.size());

  // Another site's keys, or another hierarchy's owner, vouch for nothing here.
  EXPECT_NE(action.Refusal(folder, s_enterprise->list, false), "");
  EXPECT_NE(enterprise.Refusal(folder, s_enterprise->foreignList, false), "");

  // Once its registrar's revocations are known, the revoked owner's list is refused.
  AutoX509_CRL const revocations = s_relay->PKI().RevocationList(
      test_relay::SiteKind::Enterprise,
      {ASN1_INTEGER_get(X509_get0_serialNumber(s_enterprise->revokedOwner.certificate.Get()))});
  AutoX509Stack const issuer =
      zln_test::StackOf({s_relay->PKI().Registrar(test_relay::SiteKind::Enterprise).certificate.Get()});
  // The store is shared by the whole process, and the registrar's certificate goes in beside its
  // list as the issuer.
  X509RevocationStore::The().Add(revocations.Get(), issuer.Get());
  EXPECT_NE(enterprise.Refusal(folder, s_enterprise->revokedList, false), "");
  // The revocation names one serial number, so the site's current owner, certified by the same
  // registrar, stays acceptable.
  EXPECT_EQ(enterprise.Refusal(folder, s_enterprise->list, false), "");
  // Without this, the revocations would remain for tests that run later in this process. Keep to
  // EXPECT between Add and Clear: a failing ASSERT would leave the test before it gets here.
  X509RevocationStore::The().Clear();

  // An operator signs an action site's list only as that site's operator.
  test_relay::SiteSpec spec = Action();
  spec.name = "Operator Read";
  spec.signedByOperator = true;
  test_relay::PublishedSite const& operated = s_relay->AddSite(spec);
  ListUnderMasthead const operatorSite(operated, root);
  EXPECT_EQ(operatorSite.Refusal(folder, operated.list, true, spec.operatorNumber), "");
  // The same list and keys as above, but without the operator's number, so the operator's
  // signature no longer counts for an action site.
  EXPECT_NE(operatorSite.Refusal(folder, operated.list, true), "");
  // Read as another kind of site, the list passes without a number: the operator rule applies to
  // action sites.
  EXPECT_EQ(operatorSite.Refusal(folder, operated.list, false), "");
}

TEST_F(RelayContent, MastheadsReadAsTheirKindWithTheirHeadersAndParts) {
  x509_st* const root = s_relay->PKI().Root().certificate.Get();
  struct Case {
    test_relay::PublishedSite const* site;
    MastheadType kind;
  };
  for (Case const& c : {Case{s_enterprise, enterpriseSiteMasthead}, Case{s_action, actionSiteMasthead}}) {
    // Reads the masthead from the folder, so the copy on disk is checked along with the one in
    // memory.
    std::string const file = relay_test::FileText(s_relay->MastheadFile(*c.site));
    EXPECT_EQ(file, c.site->masthead);
    Verified const verified = VerifyUnder(file, root);
    EXPECT_EQ(verified.refusal, "") << c.site->name;
    EXPECT_EQ(verified.kind, c.kind) << c.site->name;

    masthead_test::ReadMasthead const read = masthead_test::Read(file);
    EXPECT_EQ(read.headers.siteName, c.site->name);
    EXPECT_EQ(read.headers.gatherURL, c.site->gatherURL);
    EXPECT_EQ(read.headers.organization, c.site->organization);
    EXPECT_EQ(read.headers.versionComparison, versionEqual) << c.site->name;
    // A part index of 0 means the part is absent, which is what the enterprise masthead is
    // expected to show for its operator list and encryption certificate.
    EXPECT_NE(read.parts.description, 0u);
  }
  EXPECT_EQ(std::filesystem::path(s_relay->MastheadFile(*s_action)).filename(), "actionsite.avkm");
  EXPECT_EQ(std::filesystem::path(s_relay->MastheadFile(*s_enterprise)).filename(), "test_content.vkm");

  // The action site's masthead names its operator and carries the encryption certificate.
  masthead_test::ReadMasthead const action = masthead_test::Read(s_action->masthead);
  MastheadOperatorSet operators;
  std::string const list = masthead_test::PartText(s_action->masthead, action.parts.operatorList);
  ASSERT_TRUE(operators.LoadMastheadOperatorSet(ConstData(std::string_view(list + "\r\n")), true)) << list;
  ASSERT_EQ(operators.Count(), 1u);
  EXPECT_EQ(operators.Operator(0).sequenceNumber, 12u);
  EXPECT_TRUE(operators.Operator(0).actions);
  std::string const certificate =
      masthead_test::PartText(s_action->masthead, action.parts.encryptionCertificate);
  // `rfind` with a start of 0 can match at the very beginning or not at all, which makes this a
  // "starts with" test.
  EXPECT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
  masthead_test::ReadMasthead const enterprise = masthead_test::Read(s_enterprise->masthead);
  EXPECT_EQ(enterprise.parts.operatorList, 0u);
  EXPECT_EQ(enterprise.parts.encryptionCertificate, 0u);

  // The openssl tool verifies the masthead too.
  relay_test::WriteFile(s_relay->Folder() + "/masthead", s_action->masthead);
  EXPECT_EQ(relay_test::RunTool({"openssl", "smime", "-verify", "-CAfile", s_relay->RootCertificateFile(),
                                 "-in", s_relay->Folder() + "/masthead", "-out", "/dev/null"},
                                s_relay->Folder() + "/masthead-output")
                .exitCode,
            0);
}

// Plays the agent's side: it unpacks the full archive, then rebuilds the current version from each
// older one with the difference archives.
TEST_F(RelayContent, ArchivesHoldTheSiteAndTheDifferencesRebuildIt) {
  std::map<std::string, std::string> current;
  for (test_relay::PublishedEntry const& entry : s_enterprise->entries) current[entry.name] = entry.bytes;

  ASSERT_EQ(s_enterprise->fullSite.substr(0, 7), "##SC001");
  bool ended = false;
  std::map<std::string, std::string> full;
  for (Record const& record : Records(Uncompressed(s_enterprise->fullSite), ended)) {
    EXPECT_TRUE(record.utf8);
    EXPECT_NO_THROW(TextToTime(UTF8Ref(record.time))) << record.time;
    full[record.name] = record.data;
  }
  EXPECT_TRUE(ended);
  // Comparing whole maps catches a file that is missing, one too many, or one with different
  // bytes.
  EXPECT_EQ(full, current);

  // The older versions' files, written out again by hand. They must be kept in step with the
  // versions the suite publishes for this site, or the commands below are applied to the wrong
  // bytes.
  std::map<std::uint32_t, std::map<std::string, std::string>> const versions = {
      {1, {{"first.fxf", "one\r\n"}, {"gone.fxf", "gone later\r\n"}}},
      {2, {{"first.fxf", "one, changed\r\n"}, {"second file.txt", "two\r\n"}}},
  };
  ASSERT_EQ(s_enterprise->differences.size(), 2u);
  for (auto const& [from, files] : versions) {
    // What the agent holds, with the staged results laid over it; files the new list drops are
    // the by-file pass's to remove.
    std::map<std::string, std::string> rebuilt;
    for (Record const& record : Records(Uncompressed(s_enterprise->differences.at(from)), ended)) {
      if (record.name.rfind("__dif_", 0) == 0) {
        // "__dif_" has 6 characters, so "__dif_first.fxf" names "first.fxf".
        std::string const name = record.name.substr(6);
        // A difference makes sense only for a file the starting version has; there would be
        // nothing to apply it to otherwise.
        ASSERT_EQ(files.count(name), 1u) << name;
        rebuilt[name] = ApplyCommands(files.at(name), record.data);
      } else {
        rebuilt[record.name] = record.data;
      }
    }
    EXPECT_TRUE(ended);
    for (auto const& [name, bytes] : current) {
      // A file the archive leaves out must be unchanged, so the old bytes are expected to match:
      // from version 2, "second file.txt" is still "two\r\n". A new file left out by mistake makes
      // `at` throw. "gone.fxf" isn't looked at, since the loop goes over the current files.
      std::string const& result = rebuilt.count(name) != 0 ? rebuilt[name] : files.at(name);
      EXPECT_EQ(result, bytes) << "from " << from << ": " << name;
    }
  }
  // From version 2 the unchanged file is left out, the changed one is a difference.
  std::vector<Record> const fromTwo = Records(Uncompressed(s_enterprise->differences.at(2)), ended);
  std::vector<std::string> names;
  for (Record const& record : fromTwo) names.push_back(record.name);
  // The vector comparison fixes the order as well as the names. "Third%.bin" is new since version
  // 2 and therefore travels whole, without the prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"Third%.bin", "__dif_first.fxf"}));
}

// Fixes the bytes by hand. The explicit lengths are needed because the literals contain zero
// bytes, at which a plain string conversion would stop.
TEST(RelayArchiveRecords, RecordsAndCommandsHaveTheirByteLayout) {
  EXPECT_EQ(test_relay::ArchiveRecord("a", "T", "xy"), std::string("2_\1a\1T\2\0\0\0xy", 12));
  // The last argument selects the wide form: marker '1' and an eight-byte length, here all zeros
  // because the data is empty.
  EXPECT_EQ(test_relay::ArchiveRecord("a", "T", "", true), std::string("21\1a\1T\0\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(test_relay::ArchiveEnd(), std::string("_\0", 2));
  // 256 doesn't fit the one-byte name length; cut down to a byte it would be 0, the mark of the
  // closing record.
  EXPECT_THROW(test_relay::ArchiveRecord(std::string(256, 'n'), "T", ""), std::runtime_error);
  EXPECT_THROW(test_relay::ArchiveRecord("a", "", ""), std::runtime_error);
  struct Case {
    std::string current;
    std::string target;
    std::string commands;
  };
  // The commands copy the common beginning and insert the rest of the target. Leftover bytes of
  // the current file need no command: "abc" to "ab" is a single copy of two, and an empty target
  // needs no commands at all.
  Case const cases[] = {
      {"abc", "abd", std::string("\x44\2\0\0\0\x14\1\0\0\0d", 11)},
      {"abc", "abc", std::string("\x44\3\0\0\0", 5)},
      {"", "xy", std::string("\x14\2\0\0\0xy", 7)},
      {"abc", "", ""},
      {"abc", "ab", std::string("\x44\2\0\0\0", 5)},
      // The end of the target ends the common beginning, whatever byte the current file has next.
      {std::string("ab\0", 3), "ab", std::string("\x44\2\0\0\0", 5)},
      // ... and so does the end of the current file.
      {"ab", std::string("ab\0c", 4), std::string("\x44\2\0\0\0\x14\2\0\0\0\0c", 12)},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(test_relay::DifferenceCommands(c.current, c.target), c.commands)
        << c.current << " -> " << c.target;
    // Runs the expected commands through the reader above, which ties ApplyCommands to the same
    // layout the relay writes.
    EXPECT_EQ(ApplyCommands(c.current, c.commands), c.target);
  }
}

TEST(RelayPathNames, NamesBecomeLowerCasePathsOfSafeCharacters) {
  struct Case {
    char const* name;
    char const* path;
  };
  // Letters are lowered; digits, "-", "_" and "." stay; other bytes become "_". The replacement
  // works byte by byte, so the two UTF-8 bytes of the last case give two underscores.
  Case const cases[] = {
      {"Test Content", "test_content"},
      {"A-b_c.d", "a-b_c.d"},
      {"Zz09", "zz09"},
      {"x/y%z", "x_y_z"},
      {"\xc3\xa9", "__"},
  };
  for (Case const& c : cases) EXPECT_EQ(test_relay::PathName(c.name), c.path) << c.name;
  // Hex digits count in either case. Malformed escapes stay as they are: "%zz" is kept, and in
  // "%4%41" the "%4" lacks its second digit and is kept while "%41" becomes "A", giving "%4A".
  EXPECT_EQ(test_relay::PercentDecoded("a%2Fb%2fc%3a%20%0A%zz%4%41"), "a/b/c: \n%zz%4A");
}

TEST_F(RelayContent, AnActionSiteSignsItsMessagesAndVouchesForItsCustomSites) {
  x509_st* const root = s_relay->PKI().Root().certificate.Get();
  std::string const folder = s_relay->Folder();
  test_relay::SiteSpec actions = Action();
  actions.name = "Signing Actions";
  actions.signedMessages = true;
  // The extension changes case between the versions, so the current version exercises the
  // upper-case spelling.
  actions.versions = {{1, {{"Actions.vkf", "first\r\n"}, {"notes.txt", "plain\r\n"}}},
                      {2, {{"Actions.VKF", "second\r\n"}, {"notes.txt", "plain\r\n"}}}};
  test_relay::PublishedSite const& signing = s_relay->AddSite(actions);
  for (test_relay::PublishedEntry const& entry : signing.entries) {
    // Runs for "notes.txt" as well, but its result is ignored there: a file of another type is
    // expected to be published as it was given, without a signature.
    Verified const verified = VerifyUnder(entry.bytes, root);
    if (entry.name == "notes.txt") {
      EXPECT_EQ(entry.bytes, "plain\r\n");
      continue;
    }
    // Whatever the case of its extension, a message file is signed by the site's owner.
    EXPECT_EQ(verified.refusal, "") << entry.name;
    // The signature wraps the bytes of the last version, so removing it has to give back exactly
    // what the description held.
    EXPECT_EQ(verified.content, "second\r\n") << entry.name;
    EXPECT_EQ(entry.sha256Hex.size(), 64u);
  }

  test_relay::SiteSpec custom = Enterprise();
  custom.name = "CustomSite_Checks";
  // Names a site by its published name, so that site has to be added first, as it was above.
  custom.signedByOwnerOf = "Signing Actions";
  test_relay::PublishedSite const& checks = s_relay->AddSite(custom);
  // The custom site's list reads under the action site's masthead, not under its own.
  ListUnderMasthead const underAction(signing, root);
  // The custom site is not an action site itself, hence `actionKind` false although the keys are
  // the action site's.
  EXPECT_EQ(underAction.Refusal(folder, checks.list, false), "");
  EXPECT_EQ(underAction.entries, checks.entries.size());
  ListUnderMasthead const underOwn(checks, root);
  // The custom site has a masthead from its own owner, but its list is signed by the other site's
  // owner, so its own keys don't match.
  EXPECT_NE(underOwn.Refusal(folder, checks.list, false), "");

  // A signer that is not published is an error, not an unsigned site.
  custom.name = "CustomSite_Orphan";
  custom.signedByOwnerOf = "No Such Site";
  EXPECT_THROW(s_relay->AddSite(custom), std::runtime_error);
}

TEST(RelaySiteFolders, FoldersGiveSitesWithTheirVersions) {
  relay_test::ScratchFolder const temporary;
  std::string const root = temporary.Path();
  // The tree covers the cases in turn: files directly in a site's folder, numbered version
  // folders, a folder without a number beside them ("notes"), a loose file at the top, and a
  // custom site.
  std::filesystem::create_directories(root + "/Plain");
  std::filesystem::create_directories(root + "/Versioned/2");
  std::filesystem::create_directories(root + "/Versioned/10");
  std::filesystem::create_directories(root + "/Versioned/notes");
  relay_test::WriteFile(root + "/Plain/a.txt", "a");
  relay_test::WriteFile(root + "/Versioned/2/b.txt", "b2");
  relay_test::WriteFile(root + "/Versioned/10/b.txt", "b10");
  relay_test::WriteFile(root + "/Versioned/10/c.txt", "c");
  relay_test::WriteFile(root + "/loose.txt", "not a site");
  std::filesystem::create_directories(root + "/customsite_Checks");
  relay_test::WriteFile(root + "/customsite_Checks/checks.vkf", "checks");
  test_relay::SiteFolderOptions options;
  // Written in lower case on purpose: the folder is "Versioned", so the match must ignore case.
  options.actionSite = "versioned";
  options.compressedLists = true;
  std::vector<test_relay::SiteSpec> const sites = test_relay::ReadSiteFolders(root, options);
  // "loose.txt" is not counted, as only folders become sites.
  ASSERT_EQ(sites.size(), 3u);
  // The action site first: it signs its messages, and the custom site's list.
  EXPECT_EQ(sites[0].name, "Versioned");
  EXPECT_EQ(sites[0].kind, test_relay::SiteKind::Action);
  EXPECT_EQ(sites[0].operatorNumber, options.operatorNumber);
  EXPECT_TRUE(sites[0].compressedList);
  EXPECT_TRUE(sites[0].signedMessages);
  EXPECT_EQ(sites[0].signedByOwnerOf, "");
  ASSERT_EQ(sites[0].versions.size(), 2u);
  // Versions are ordered as numbers. Sorted as text, "10" would come before "2", and version 2
  // would be served as the current one.
  EXPECT_EQ(sites[0].versions[0].version, 2u);
  EXPECT_EQ(sites[0].versions[1].version, 10u);
  EXPECT_EQ(sites[0].versions[1].files.size(), 2u);
  EXPECT_EQ(sites[1].name, "Plain");
  EXPECT_EQ(sites[1].kind, test_relay::SiteKind::Enterprise);
  EXPECT_FALSE(sites[1].signedMessages);
  EXPECT_EQ(sites[1].signedByOwnerOf, "");
  ASSERT_EQ(sites[1].versions.size(), 1u);
  // A folder without numbered subfolders becomes a single version, numbered 1.
  EXPECT_EQ(sites[1].versions[0].version, 1u);
  EXPECT_EQ(sites[1].versions[0].files, (std::map<std::string, std::string>{{"a.txt", "a"}}));
  EXPECT_EQ(sites[2].name, "customsite_Checks");
  EXPECT_EQ(sites[2].kind, test_relay::SiteKind::Enterprise);
  // The signer is named as the option spells it, "versioned", and not as the folder does.
  EXPECT_EQ(sites[2].signedByOwnerOf, "versioned");

  // Without an action site no site is custom.
  options.actionSite.clear();
  std::vector<test_relay::SiteSpec> const plain = test_relay::ReadSiteFolders(root, options);
  ASSERT_EQ(plain.size(), 3u);
  // With no action site to move to the front, "Plain" comes first.
  EXPECT_EQ(plain[0].name, "Plain");
  for (test_relay::SiteSpec const& site : plain) {
    EXPECT_EQ(site.signedByOwnerOf, "") << site.name;
    EXPECT_FALSE(site.signedMessages) << site.name;
  }
  // A root folder that doesn't exist is an error and not an empty set of sites.
  EXPECT_THROW(test_relay::ReadSiteFolders(root + "/missing", options), std::runtime_error);
}

}  // namespace relay_content_test
