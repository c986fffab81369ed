// Reading whole list files: the compressed container, signed leaves each authorised, combined
// containers with their nesting bound, the model filled only when a read succeeds, and the retry
// of a signed read under the default signature digests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Core/Stacks.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace read_file_list_test {

using site_pki::Issue;
using site_pki::Party;
using zln_test::CollectedList;
using zln_test::ListText;
using zln_test::NameOf;

// Builds list files as strings, stores them in a test folder and reads them back. ListText makes a
// leaf, Signed wraps it in a signature, Mixed and Nested combine leaves, and Compressed packs the
// result, so nested calls give the shape a test needs. ReadUnsigned and ReadSigned show what a
// receiver is given, while the STDFileList tests look at the model, filled beforehand to reveal
// changes made by a failed read. Revocations and allowed hash algorithms are process-wide, so the
// fixture resets them after each test.
constexpr char kGather[] = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";
// Used both as the serial number of the operator's certificate and as the operator serial given to
// the policy; the two must agree for the operator to be accepted.
constexpr std::uint32_t kOperatorSite = 17;

// The versions go in as raw header text, so a caller can pass a comma-separated list. The lines
// end in CR LF, as ListText requires of an entry.
std::string Entry(std::string const& name, std::string const& creation, std::string const& modification,
                  std::string const& size = "3") {
  return "Name: " + name + "\r\nType: FILE\r\nSize: " + size + "\r\nURL: http://relay/" + name +
         "\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\nCreation-Versions: " + creation +
         "\r\nModification-Versions: " + modification + "\r\n";
}

// The base list at version 5 and the list that brings it to version 7.
std::string const kBase =
    ListText("Version: 5\r\nSource-Versions: 5\r\nX-Relevant-When: base\r\nSiteDiffBaseURL: http://relay/diff-\r\n"
             "SiteDiffList: 011\r\nFullSiteURL: http://relay/full\r\nFullSiteURLSize: 99\r\nUnique-ID: 4\r\n"
             "SiteDisplayName: Base\r\n",
             {Entry("a.txt", "1", "4"), Entry("deleted.txt", "1", "3"), Entry("b.txt", "2", "2")});
// Against the base list, A.TXT differs from a.txt in case, size and a higher modification version
// (6 against 4), b.txt is unchanged, new.txt is added, and deleted.txt is absent, so a merge has
// to drop it.
std::string const kNewer = ListText("Version: 7\r\nSource-Versions: 7\r\nX-Relevant-When: newer\r\n",
                                    {Entry("A.TXT", "1", "6", "9"), Entry("b.txt", "2", "2"), Entry("new.txt", "7", "7")});

std::string Compressed(std::string const& stream) {
  std::string container;
  StringAppender out;
  out(container);
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(out), ConstData(std::string_view(stream)));
  return container;
}

// Each part is a complete message whose own headers follow the delimiter line directly. Containers
// inside one another need different boundaries, or the outer one would be split at the inner
// delimiters. With no parts, only the closing delimiter remains.
std::string Mixed(std::vector<std::string> const& parts, std::string const& boundary = "mixed-0") {
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  for (std::string const& part : parts) text += "--" + boundary + "\r\n" + part + "\r\n";
  return text + "--" + boundary + "--\r\n";
}

// The list inside `levels` combined containers, one in the other.
std::string Nested(std::string const& list, int levels) {
  std::string text = list;
  // The level number goes into the boundary to keep it unique: two levels give mixed-1 around
  // mixed-0 around the list.
  for (int level = 0; level < levels; ++level) text = Mixed({text}, "mixed-" + std::to_string(level));
  return text;
}

// The signer ends its signature lines with LF alone, but signed content is digested with CR LF
// line breaks: a signed message signed again must have them throughout.
std::string CRLF(std::string const& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is added only where it is missing, so existing CR LF pairs are not doubled. The test
    // for index 0 comes first to keep text[i - 1] inside the string.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Keeps the order of the items, so comparisons with the result check sorting as well as content.
std::vector<std::string> Names(std::vector<STDFileItem> const& items) {
  std::vector<std::string> names;
  for (STDFileItem const& item : items) names.push_back(NameOf(item));
  return names;
}

// Counts how often a read calls Balance. Equal counts for two reads of similar files show that
// neither was read twice.
class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

// A list that an earlier read filled, to see that failed reads leave it alone.
void Prefill(STDFileList& list) {
  list.Reset();
  list.version = 3;
  list.relevance = "earlier";
  list.AddItem(STDFileItem("FILE", URL(), "earlier.txt", Instant(), 1, {}, {1}, {1}, ""));
  // Cleared after the edits, so that a flag found set later can only come from the read being
  // tested.
  list.changed = false;
}

void ExpectPrefilled(STDFileList const& list) {
  EXPECT_EQ(list.version, 3u);
  EXPECT_EQ(list.relevance, "earlier");
  EXPECT_EQ(Names(list.Items()), std::vector<std::string>{"earlier.txt"});
  EXPECT_FALSE(list.changed);
}

class ReadFileListTest : public zln_test::FileTestFolder {
 protected:
  void SetUp() override {
    zln_test::FileTestFolder::SetUp();
    // Puts the owner, with the registrar above it, into the masthead set under the root. Policies
    // made from this set accept the owner and the administrator it issued, but not the stranger,
    // who comes from another owner.
    site_pki::SignAndAuthorize(masthead.PKCS7(), root.Get(), {{&owner, {registrar.Get()}}});
  }
  void TearDown() override {
    // Both stores outlive the fixture. A revocation or a narrowed algorithm set left behind would
    // make signed reads in later tests fail.
    X509RevocationStore::The().Clear();
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    zln_test::FileTestFolder::TearDown();
  }

  // The owner's and registrar's certificates are attached whoever signs, so the message brings the
  // chain above an administrator or operator. No caller passes another digest, so SHA-256 is what
  // the algorithm sets in the retry tests are measured against.
  std::string Signed(std::string const& content, Party const& signer, std::string const& digest = "sha256") const {
    std::string message;
    StringAppender out;
    out(message);
    AutoX509Stack const extra = site_pki::Chain({owner.Get(), registrar.Get()});
    PKCS7Signer writer;
    StartReceiveAndEnd(writer(out, signer.Get(), signer.key.Get(), digest, extra.Get()),
                       ConstData(std::string_view(content)));
    return message;
  }

  FileListSignaturePolicy Policy(bool actionKind = false, std::uint32_t operatorSerial = 0,
                                 bool operatorSerialAccepted = false) const {
    FileListSignaturePolicy policy(actionKind, operatorSerial, operatorSerialAccepted, false, UTF8Ref(""));
    // Without this step the policy would refuse even the owner.
    policy.SetKeys(masthead, nullptr);
    return policy;
  }

  // This overload takes no policy, so signed leaves are read without a check of who signed them.
  CollectedList ReadUnsigned(std::string const& bytes) {
    CollectedList list;
    ReadFileList(MakeFile("list", bytes), list, nullptr);
    return list;
  }
  CollectedList ReadSigned(std::string const& bytes, SignatureAcceptancePolicy const& policy) {
    CollectedList list;
    ReadFileList(MakeFile("list", bytes), list, policy, nullptr);
    return list;
  }

  // Members are initialised in the order of declaration, so each issuer must stand above the
  // parties it signs. The serial numbers matter too: the administrator's 4 is the one revoked
  // later, and the operator's is matched by the policy.
  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &registrar, 3, true);
  Party administrator = Issue({"Administrator", {}, ""}, &owner, 4, false);
  Party namedOperator = Issue({"Operator", {"Type:Operator"}, ""}, &owner, kOperatorSite, false);
  Party otherOwner =
      Issue({"Other Owner", {"GatherURL:http://other.example/actionsite"}, "Org"}, &registrar, 8, true);
  Party stranger = Issue({"Stranger", {}, ""}, &otherOwner, 9, false);
  SignatureSet masthead;
};

TEST_F(ReadFileListTest, OneListPlainOrCompressedIsMergedIntoItself) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    CollectedList const list = ReadUnsigned(compressed ? Compressed(kBase) : kBase);
    // The file has deleted.txt before b.txt; even a single list comes out sorted by name.
    EXPECT_EQ(Names(list.items), (std::vector<std::string>{"a.txt", "b.txt", "deleted.txt"}));
    EXPECT_EQ(list.headers.version, 5u);
    EXPECT_EQ(list.headers.relevance, "base");
    EXPECT_EQ(list.starts, 1);
    EXPECT_EQ(list.ends, 1);
  }
}

TEST_F(ReadFileListTest, ACombinedFileIsMergedByVersion) {
  for (std::string const& file : {Mixed({kNewer, kBase}), Mixed({kBase, kNewer}), Compressed(Mixed({kNewer, kBase}))}) {
    CollectedList const list = ReadUnsigned(file);
    EXPECT_EQ(Names(list.items), (std::vector<std::string>{"A.TXT", "b.txt", "new.txt"}));
    ASSERT_EQ(list.items.size(), 3u);
    // Size 9 is from the newer list, so the entry itself was replaced and not just its name. It
    // holds for either order of the parts: versions decide, not position.
    EXPECT_EQ(list.items[0].Size(), 9u);
    EXPECT_EQ(list.headers.version, 7u);
    EXPECT_EQ(list.starts, 1);
  }
}

TEST_F(ReadFileListTest, CombinedContainersNestTenDeepAndNoDeeper) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    auto file = [&](int levels) { return compressed ? Compressed(Nested(kBase, levels)) : Nested(kBase, levels); };
    // Ten levels are the limit and the eleventh throws. Neither the compression nor the signature
    // around the leaf uses up a level, as the same numbers hold in all four combinations.
    EXPECT_EQ(ReadUnsigned(file(10)).items.size(), 3u);
    EXPECT_THROW(ReadUnsigned(file(11)), StackFull);
    FileListSignaturePolicy const policy = Policy();
    auto signedFile = [&](int levels) {
      std::string const nested = Nested(Signed(kBase, owner), levels);
      return compressed ? Compressed(nested) : nested;
    };
    EXPECT_EQ(ReadSigned(signedFile(10), policy).items.size(), 3u);
    EXPECT_THROW(ReadSigned(signedFile(11), policy), StackFull);
  }
}

TEST_F(ReadFileListTest, SiblingContainersDoNotCountTowardsTheNestingBound) {
  // Twelve containers side by side, each one level below the outer one, and one nine deep.
  std::vector<std::string> siblings;
  for (int i = 0; i < 12; ++i) siblings.push_back(Mixed({kBase}, "sibling-" + std::to_string(i)));
  siblings.push_back(Nested(kNewer, 9));
  // The deepest path is the outer container plus nine, exactly ten. If a finished container were
  // not taken off the count, the twelve siblings would exhaust it before the last part is reached.
  // Repeating the base list twelve times does not alter the merge.
  CollectedList const list = ReadUnsigned(Mixed(siblings, "outer"));
  EXPECT_EQ(Names(list.items), (std::vector<std::string>{"A.TXT", "b.txt", "new.txt"}));
  EXPECT_EQ(list.starts, 1);
}

TEST_F(ReadFileListTest, AMessageThatIsNoListFailsTheRead) {
  EXPECT_THROW(ReadUnsigned(ListText("", {}, "multipart/related")), NotAFileList);
  // One part that is no list fails the file, although the part before it is a good one.
  EXPECT_THROW(ReadUnsigned(Mixed({kBase, "Content-Type: text/plain\r\n\r\nhello\r\n"})), NotAFileList);
  EXPECT_THROW(ReadUnsigned("just text\r\n"), NotAFileList);
  // In a signed read every leaf must be signed.
  FileListSignaturePolicy const policy = Policy();
  EXPECT_THROW(ReadSigned(kBase, policy), NotASignedMessage);
  EXPECT_THROW(ReadSigned(Mixed({Signed(kBase, owner), kNewer}), policy), NotASignedMessage);
}

TEST_F(ReadFileListTest, ASignedReadOfContainersWithoutALeafIsRefused) {
  std::string const header = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mixed-0\"\r\n\r\n";
  struct Case {
    char const* name;
    std::string file;
  };
  // None of these files holds a leaf, so no signature is ever checked. A signed read must not take
  // that as success, or it would deliver an empty list that nobody signed.
  Case const cases[] = {
      {"no part, only the closing delimiter", Mixed({})},
      {"no delimiter line at all", header + "a preamble and nothing else\r\n"},
      {"no body", header},
      {"only an empty container", Mixed({Mixed({}, "inner")})},
      {"only empty containers, nested and side by side",
       Mixed({Nested(Mixed({}, "deep"), 3), Mixed({}, "side")}, "outer")},
      {"compressed", Compressed(Mixed({Mixed({}, "inner")}))},
  };
  FileListSignaturePolicy const policy = Policy();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ReadSigned(c.file, policy), NotASignedMessage);
    // Neither reader of the site's signed lists takes it, and the list keeps what it had.
    STDFileList list;
    Prefill(list);
    EXPECT_THROW(ReadSTDFileList(MakeFile("list", c.file), 0, list, policy, nullptr), NotASignedMessage);
    ExpectPrefilled(list);
    EXPECT_THROW(TryReadSTDFileList(MakeFile("list", c.file), 0, list, policy, nullptr), NotASignedMessage);
    ExpectPrefilled(list);
    // An unsigned read checks nothing: the empty list it always gave.
    CollectedList const plain = ReadUnsigned(c.file);
    EXPECT_TRUE(plain.items.empty());
    EXPECT_EQ(plain.headers.version, 0u);
    EXPECT_EQ(plain.starts, 1);
  }
  // An empty container beside a signed list takes nothing from it.
  CollectedList const beside = ReadSigned(Mixed({Mixed({}, "inner"), Signed(kBase, owner)}), policy);
  EXPECT_EQ(Names(beside.items), (std::vector<std::string>{"a.txt", "b.txt", "deleted.txt"}));
  EXPECT_EQ(beside.headers.version, 5u);
}

TEST_F(ReadFileListTest, ASignedListReadsAsItsUnsignedReadDoes) {
  FileListSignaturePolicy const policy = Policy();
  // Two different signers, so each leaf has to be authorised by its own signature.
  std::string const file = Mixed({Signed(kNewer, owner), Signed(kBase, administrator)});
  for (std::string const& bytes : {file, Compressed(file)}) {
    CollectedList const checked = ReadSigned(bytes, policy);
    CollectedList const unchecked = ReadUnsigned(bytes);
    EXPECT_EQ(Names(checked.items), (std::vector<std::string>{"A.TXT", "b.txt", "new.txt"}));
    EXPECT_EQ(Names(unchecked.items), Names(checked.items));
    EXPECT_EQ(checked.headers.version, 7u);
    EXPECT_EQ(unchecked.headers.version, 7u);
    // The first leaf's header set, with the newest version.
    EXPECT_EQ(checked.headers.relevance, "newer");
  }
  // The list's fields are those inside the signature; the envelope's count only in an unsigned
  // read of a list that is not signed.
  std::string const outerFields = "Archive-Source: 8\r\nX-Relevant-When: outside\r\n";
  std::string const signedList = Signed(kBase, owner);
  // The extra fields stand in front of the signed message, outside what the signature covers. The
  // archive source stays 0 and the relevance is the inner one.
  CollectedList const signedRead = ReadSigned(outerFields + signedList, policy);
  EXPECT_EQ(signedRead.headers.archiveSource, 0u);
  EXPECT_EQ(signedRead.headers.relevance, "base");
  EXPECT_EQ(ReadUnsigned(outerFields + signedList).headers.archiveSource, 0u);
  CollectedList const plain = ReadUnsigned(outerFields + kBase);
  EXPECT_EQ(plain.headers.archiveSource, 8u);
  // Here the outer fields and the list's own fields form one header, in which X-Relevant-When
  // appears twice; the later value wins.
  EXPECT_EQ(plain.headers.relevance, "base");
  EXPECT_EQ(plain.headers.version, 5u);
}

TEST_F(ReadFileListTest, OnlyTheOuterSignatureOfASignedSignedListIsChecked) {
  FileListSignaturePolicy const policy = Policy();
  EXPECT_EQ(ReadSigned(Signed(CRLF(Signed(kBase, stranger)), owner), policy).items.size(), 3u);
  EXPECT_THROW(ReadSigned(Signed(CRLF(Signed(kBase, owner)), stranger), policy), NoAuthorizedSignature);
  // Damage to the inner signature goes unnoticed too.
  std::string inner = CRLF(Signed(kBase, stranger));
  // The searched text is 24 characters long, so adding 40 lands 16 characters into the encoded
  // signature. The search includes CR LF, so it depends on CRLF() having run first.
  std::size_t const signature = inner.find("filename=\"smime.p7s\"\r\n\r\n") + 40;
  ASSERT_LT(signature, inner.size());
  // Swapping between A and B makes sure that the character changes and is still a letter the
  // encoding allows.
  inner[signature] = inner[signature] == 'A' ? 'B' : 'A';
  EXPECT_EQ(ReadSigned(Signed(inner, owner), policy).items.size(), 3u);
}

TEST_F(ReadFileListTest, OneUnauthorisedLeafFailsTheWholeFile) {
  FileListSignaturePolicy const policy = Policy();
  STDFileList list;
  // The bad leaf comes last in one file and first in another. When it is last, a good leaf has
  // already been read, so the list must not be filled along the way.
  for (std::string const& file : {Mixed({Signed(kNewer, owner), Signed(kBase, stranger)}),
                                  Mixed({Signed(kNewer, stranger), Signed(kBase, owner)}),
                                  Compressed(Mixed({Signed(kNewer, owner), Signed(kBase, stranger)}))}) {
    Prefill(list);
    EXPECT_THROW(ReadSTDFileList(MakeFile("list", file), 0, list, policy, nullptr), NoAuthorizedSignature);
    ExpectPrefilled(list);
  }
  // A changed byte of the signed content: no signature verifies.
  std::string damaged = Signed(kBase, owner);
  // The first match is the Name line of the first entry, which becomes e.txt. The signer is
  // authorised, but the content no longer fits its digest, and the error is the same as for an
  // unknown signer.
  damaged[damaged.find("a.txt")] = 'e';
  Prefill(list);
  EXPECT_THROW(ReadSTDFileList(MakeFile("list", damaged), 0, list, policy, nullptr), NoAuthorizedSignature);
  ExpectPrefilled(list);
}

TEST_F(ReadFileListTest, AFailedReadLeavesTheListAsItWas) {
  STDFileList list;
  FileListSignaturePolicy const policy = Policy();
  // The failures come at different points: too deep a nesting, a wrong content type, and a
  // malformed HashInfo in the second leaf, after the first has been read.
  std::vector<std::string> const failing = {Nested(kBase, 11), ListText("", {}, "text/plain"),
                                            Mixed({kBase, ListText("", {Entry("x", "1", "1") + "HashInfo: md5\r\n"})})};
  for (std::string const& file : failing) {
    Prefill(list);
    EXPECT_ANY_THROW(ReadSTDFileList(MakeFile("list", file), 0, list, nullptr));
    ExpectPrefilled(list);
  }
  Prefill(list);
  EXPECT_ANY_THROW(ReadSTDFileList(Location("missing"), 0, list, policy, nullptr));
  ExpectPrefilled(list);
}

TEST_F(ReadFileListTest, TheModelTakesTheMergedHeaderValues) {
  std::string const headers =
      "Version: 7\r\nSource-Versions: 7,1\r\nX-Relevant-When: true\r\nSiteDiffBaseURL: http://relay/diff-\r\n"
      "SiteDiffList: 011\r\nFullSiteURL: http://relay/full\r\nFullSiteURLSize: 99\r\nUnique-ID: 4\r\n"
      "SiteDisplayName: Main\r\nArchive-Source: 2\r\nAppDir: apps\r\nActionSiteEpoch: Sat, 01 Jan 2000 12:34:56 +0000\r\n";
  std::string const file = ListText(headers, {Entry("b.txt", "1", "1"), Entry("a.txt", "1", "1")});
  STDFileList list;
  FileListHeaderSet copied;
  // The second argument is the version already held. The list is at 7, so holding 5 means two
  // versions behind; the second character of 011 is 1, and the difference URL becomes the base
  // with 5 appended.
  ReadSTDFileList(MakeFile("list", file), 5, list, copied, nullptr);
  EXPECT_TRUE(list.changed);
  EXPECT_EQ(Names(list.Items()), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(list.version, 7u);
  EXPECT_EQ(ManyVersionToText(list.sourceVersions).Content().AsStringView(), "7,1");
  EXPECT_EQ(list.relevance, "true");
  EXPECT_EQ(list.fullSiteURL.Bytes().AsStringView(), "http://relay/full");
  EXPECT_EQ(list.fullSiteSize, 99u);
  // Two versions behind, and the difference list marks that distance.
  EXPECT_EQ(list.diffURL.Bytes().AsStringView(), "http://relay/diff-5");
  EXPECT_EQ(list.uniqueID, 4u);
  EXPECT_EQ(list.displayName, "Main");
  EXPECT_EQ(list.archiveSource, 2u);
  EXPECT_EQ(list.applicationFolder, "apps");
  EXPECT_TRUE(list.hasActionSiteEpoch);
  EXPECT_EQ(Instant(list.actionSiteEpoch), Instant(TextToTime(UTF8Ref("Sat, 01 Jan 2000 12:34:56 +0000"))));
  EXPECT_EQ(copied.version, 7u);
  EXPECT_EQ(copied.uniqueID, 4u);

  // A version with no marked difference gets none; a signed read leaves the list unchanged.
  FileListSignaturePolicy const policy = Policy();
  FileListHeaderSet signedCopy;
  // Holding version 6 is one behind, and the first character of 011 is 0, so the URL from the
  // previous read is emptied.
  ReadSTDFileList(MakeFile("list", Signed(file, owner)), 6, list, policy, signedCopy, nullptr);
  EXPECT_FALSE(list.changed);
  EXPECT_TRUE(list.diffURL.Bytes().empty());
  EXPECT_EQ(signedCopy.relevance, "true");
  CountingBudget budget;
  ReadSTDFileList(MakeFile("list", Signed(file, owner)), 0, list, policy, nullptr, &budget);
  EXPECT_FALSE(list.changed);
  EXPECT_GE(budget.calls, 1);

  // An epoch the time parser rejects fails while the list is delivered.
  list.changed = false;
  ReadSTDFileList(MakeFile("list", ListText("Version: 1\r\n", {})), 0, list, nullptr);
  EXPECT_TRUE(list.changed);
  // The earlier reads had set the flag, so a read also clears what the new list does not mention.
  EXPECT_FALSE(list.hasActionSiteEpoch);
  EXPECT_ANY_THROW(ReadSTDFileList(MakeFile("list", ListText("ActionSiteEpoch: never\r\n", {})), 0, list, nullptr));
}

TEST_F(ReadFileListTest, KeysNeverSetAuthoriseNoSigner) {
  FileListSignaturePolicy policy(false, 0, false, false, UTF8Ref(""));
  EXPECT_THROW(ReadSigned(Signed(kBase, owner), policy), NoAuthorizedSignature);
  policy.SetKeys(masthead, nullptr);
  EXPECT_EQ(ReadSigned(Signed(kBase, owner), policy).items.size(), 3u);
  policy.ClearKeys();
  EXPECT_THROW(ReadSigned(Signed(kBase, owner), policy), NoAuthorizedSignature);
}

TEST_F(ReadFileListTest, AnActionSiteListIsSignedByItsOwnerAnAdministratorOrItsOperator) {
  struct Case {
    Party const* signer;
    bool serialAccepted;
    bool read;
  };
  // The operator passes only when its serial is accepted. The stranger is refused with the same
  // setting on, so accepting the serial opens the site to no other signer.
  Case const cases[] = {
      {&owner, false, true},           {&administrator, false, true}, {&namedOperator, false, false},
      {&namedOperator, true, true},    {&stranger, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.signer->Get() == namedOperator.Get() ? "operator" : "other");
    FileListSignaturePolicy const policy = Policy(true, kOperatorSite, c.serialAccepted);
    std::string const file = Signed(kBase, *c.signer);
    if (c.read) {
      EXPECT_EQ(ReadSigned(file, policy).items.size(), 3u);
    } else {
      EXPECT_THROW(ReadSigned(file, policy), NoAuthorizedSignature);
    }
  }
}

TEST_F(ReadFileListTest, ARevokedSignerIsRefused) {
  AutoX509_CRL crl = CreateX509_CRL();
  // The revocation list must come from the issuer of the revoked certificate: it bears the owner's
  // name, is signed with the owner's key and lists serial 4, the administrator.
  SetIssuerName(crl.Get(), X509_get_subject_name(owner.Get()));
  SetLastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  AutoX509_REVOKED entry = CreateX509_REVOKED();
  SetSerialNumber(entry.Get(), NewASN1Integer(4).Get());
  SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
  AddX509_REVOKED(crl.Get(), std::move(entry));
  Sign(crl.Get(), owner.key.Get(), EVP_sha256());
  AutoX509Stack const offered = site_pki::Chain({owner.Get()});
  FileListSignaturePolicy const policy = Policy();
  std::string const file = Signed(kBase, administrator);
  // This read succeeds first, so the later refusal can only be due to the revocation. The policy
  // object stays the same, which shows that revocations are looked up at the time of the read.
  EXPECT_EQ(ReadSigned(file, policy).items.size(), 3u);
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_THROW(ReadSigned(file, policy), NoAuthorizedSignature);
}

class TryReadTest : public ReadFileListTest {
 protected:
  static std::vector<std::string> Signature() {
    HashAlgorithms const list = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    return {list.begin(), list.end()};
  }
  static std::vector<std::string> Download() {
    HashAlgorithms const list = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
    return {list.begin(), list.end()};
  }
};

TEST_F(TryReadTest, ANarrowedDeploymentFallsBackToTheDefaultsForGood) {
  // The first set is for downloads, the second for signatures. The list is signed with SHA-256 and
  // only sha512 is allowed, so the first try fails and the retry under the defaults succeeds.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha512"}, false);
  FileListSignaturePolicy const policy = Policy();
  STDFileList list;
  Prefill(list);
  // False does not mean failure: the list was filled, but only after falling back to the defaults.
  EXPECT_FALSE(TryReadSTDFileList(MakeFile("list", Signed(kBase, owner)), 0, list, policy, nullptr));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(list.changed);
  EXPECT_EQ(Signature(), (std::vector<std::string>{"sha384", "sha256"}));
  EXPECT_EQ(Download(), (std::vector<std::string>{"sha512", "sha256", "sha1"}));
  // Under the defaults now, the same list reads at the first try.
  EXPECT_TRUE(TryReadSTDFileList(MakeFile("list", Signed(kBase, owner)), 0, list, policy, nullptr));
}

TEST_F(TryReadTest, WhenTheRetryFailsTooTheEarlierAlgorithmsComeBack) {
  // The stranger is refused under any algorithms, so both tries fail and the defaults must not
  // stay in force.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha512", "sha1"}, true);
  FileListSignaturePolicy const policy = Policy();
  STDFileList list;
  Prefill(list);
  EXPECT_THROW(TryReadSTDFileList(MakeFile("list", Signed(kBase, stranger)), 0, list, policy, nullptr),
               NoAuthorizedSignature);
  ExpectPrefilled(list);
  // Put back as the deployment would set them: SHA-1 never signs.
  EXPECT_EQ(Signature(), std::vector<std::string>{"sha512"});
  EXPECT_EQ(Download(), std::vector<std::string>{"sha256"});
}

TEST_F(TryReadTest, UnderTheDefaultsTheFirstFailurePassesWithoutARetry) {
  // These signature algorithms are the defaults, so a retry would repeat the same check; only the
  // download set differs from its default.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha384", "sha256"}, false);
  FileListSignaturePolicy const policy = Policy();
  STDFileList list;
  FileLocation const file = MakeFile("list", Signed(kBase, stranger));
  CountingBudget once;
  ReadSTDFileList(MakeFile("good", Signed(kBase, owner)), 0, list, policy, nullptr, &once);
  CountingBudget budget;
  EXPECT_THROW(TryReadSTDFileList(file, 0, list, policy, nullptr, &budget), NoAuthorizedSignature);
  // The count of one successful read is the yardstick. A second try would have called Balance more
  // often, and the download set below would have widened to its defaults.
  EXPECT_EQ(budget.calls, once.calls);
  EXPECT_EQ(Download(), std::vector<std::string>{"sha256"});

  // Other failures pass unchanged whatever the algorithms.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha512"}, false);
  CountingBudget other;
  EXPECT_THROW(TryReadSTDFileList(MakeFile("list", Nested(Signed(kBase, owner), 11)), 0, list, policy, nullptr, &other),
               StackFull);
  // The signature set is narrowed here, so a retry was possible, but exceeding the nesting bound
  // is no signature failure and the set stays as it was.
  EXPECT_EQ(Signature(), std::vector<std::string>{"sha512"});
}

}  // namespace read_file_list_test
