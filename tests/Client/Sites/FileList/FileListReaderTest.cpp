// Reading site file lists: the fields of each entry and of the list, and the message shapes a
// reader accepts or refuses.

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/FileListValueMakers.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/HexCoder.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"

namespace file_list_reader_test {

using zln_test::kPlainEntry;
using zln_test::ListText;
using zln_test::NameOf;
using zln_test::Read;

// Feeds file list messages to the reader as text and checks the entries and headers that a
// CollectedList receives. Most tests build the message with ListText, from header lines and a set
// of entry parts, and pass it to Read; a few write the multipart text by hand to reach shapes
// ListText does not make. The cases separate three outcomes that are easy to confuse: a field that
// is ignored, an entry that is dropped while the list goes on, and an exception that ends the
// whole read.
std::string const kSha1A(40, 'a');
// Differs from kSha1A so that, when an entry carries two digests, the result shows which field
// supplied it.
std::string const kSha1B(40, 'b');

std::string DigestHex(OpenSSLHashValue const& value) { return value.AsHexString(); }

TEST(FileListReaderTest, FieldNamesAreMatchedInAnyCase) {
  // The same entry in the helper's spelling, in capitals and in small letters; the values must
  // come out alike.
  for (std::string const& entry :
       {kPlainEntry,
        std::string("NAME: a.txt\r\nTYPE: FILE\r\nSIZE: 3\r\nURL: http://relay/a.txt\r\nMODIFIED: Sat, 01 Jan 2000 "
                    "12:34:56 +0000\r\n"),
        std::string("name: a.txt\r\ntype: FILE\r\nsize: 3\r\nurl: http://relay/a.txt\r\nmodified: Sat, 01 Jan 2000 "
                    "12:34:56 +0000\r\n")}) {
    zln_test::CollectedList const list = Read(ListText("", {entry}));
    // ASSERT and not EXPECT, because the next line takes the first element and must not run on an
    // empty list.
    ASSERT_EQ(list.items.size(), 1u) << entry;
    STDFileItem const& item = list.items[0];
    EXPECT_EQ(NameOf(item), "a.txt");
    EXPECT_EQ(item.Type(), "FILE");
    EXPECT_EQ(item.Size(), 3u);
    EXPECT_EQ(zln_test::URLOf(item), "http://relay/a.txt");
    EXPECT_EQ(item.Modified(), Instant(TextToTime(UTF8Ref("Sat, 01 Jan 2000 12:34:56 +0000"))));
    EXPECT_EQ(list.starts, 1);
    EXPECT_EQ(list.ends, 1);
  }
}

TEST(FileListReaderTest, ValuesKeepTheirCase) {
  // HAURLNAME is the field behind RelayName, and its value keeps its capitals just as the name and
  // the URL do.
  zln_test::CollectedList const list = Read(ListText(
      "", {"Name: MixedCase.TXT\r\nType: FILE\r\nURL: http://relay/Dir/MixedCase.TXT\r\nHAURLNAME: OnRelay\r\n"
           "Modified: Sat, 01 Jan 2000 12:34:56 +0000\r\n"}));
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(NameOf(list.items[0]), "MixedCase.TXT");
  EXPECT_EQ(zln_test::URLOf(list.items[0]), "http://relay/Dir/MixedCase.TXT");
  EXPECT_EQ(list.items[0].RelayName(), "OnRelay");
}

// Name, type, URL and modification time are required. A missing one costs the entry but does not
// fail the read. The two UTF-8 forms differ: utf8url can stand in for URL, while utf8name without
// Name is not enough.
TEST(FileListReaderTest, AnEntryLackingARequiredFieldIsDropped) {
  std::string const url = "URL: http://relay/a.txt\r\n";
  std::string const modified = "Modified: Sat, 01 Jan 2000 12:34:56 +0000\r\n";
  struct Case {
    std::string entry;
    std::size_t count;
  } const cases[] = {
      {"Name: a\r\nType: FILE\r\n" + url + modified, 1},
      {"Type: FILE\r\n" + url + modified, 0},
      {"utf8name: a\r\nType: FILE\r\n" + url + modified, 0},
      {"Name: a\r\n" + url + modified, 0},
      {"Name: a\r\nType: FILE\r\n" + modified, 0},
      {"Name: a\r\nType: FILE\r\nutf8url: http://relay/a\r\n" + modified, 1},
      {"Name: a\r\nType: FILE\r\n" + url, 0},
  };
  for (Case const& c : cases) EXPECT_EQ(Read(ListText("", {c.entry})).items.size(), c.count) << c.entry;
}

TEST(FileListReaderTest, TheUTF8FormsTakePrecedence) {
  // Both forms are present with different values. The name has its percent escapes decoded, so
  // %C3%A9 becomes two bytes, while the URL stays escaped as written.
  zln_test::CollectedList const list = Read(ListText(
      "", {"Name: plain.txt\r\nutf8name: caf%C3%A9.txt\r\nType: FILE\r\nURL: http://relay/plain\r\nutf8url: "
           "http://relay/u%C3%A9\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\n"}));
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(NameOf(list.items[0]), "caf\xC3\xA9.txt");
  EXPECT_EQ(zln_test::URLOf(list.items[0]), "http://relay/u%C3%A9");
}

TEST(FileListReaderTest, NamesAndURLsAreConvertedFromTheContentFileCharacterSetUnlessTheContextSaysUTF8) {
  // %E9 is a single byte in the content file character set. Converted to UTF-8 it becomes the two
  // bytes C3 A9, which the URL shows as newly written escapes in small letters.
  std::string const entry =
      "Name: caf%E9.txt\r\nType: FILE\r\nURL: http://relay/caf%E9.txt\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\n";
  zln_test::CollectedList const converted = Read(ListText("", {entry}));
  ASSERT_EQ(converted.items.size(), 1u);
  EXPECT_EQ(NameOf(converted.items[0]), "caf\xC3\xA9.txt");
  EXPECT_EQ(zln_test::URLOf(converted.items[0]), "http://relay/caf%c3%a9.txt");

  // A context that asks for conversion gives the same URL as passing no context at all.
  zln_test::FixedTranscodeContext const required(true);
  EXPECT_EQ(zln_test::URLOf(Read(ListText("", {entry}), &required).items.at(0)), "http://relay/caf%c3%a9.txt");

  // With conversion turned off, the name's bytes are taken as UTF-8 already and the URL is left
  // alone: its %E9 keeps both its value and its capital.
  zln_test::FixedTranscodeContext const utf8(false);
  std::string const utf8Entry =
      "Name: caf%C3%A9.txt\r\nType: FILE\r\nURL: http://relay/caf%E9.txt\r\nModified: Sat, 01 Jan 2000 12:34:56 "
      "+0000\r\n";
  zln_test::CollectedList const asIs = Read(ListText("", {utf8Entry}), &utf8);
  ASSERT_EQ(asIs.items.size(), 1u);
  EXPECT_EQ(NameOf(asIs.items[0]), "caf\xC3\xA9.txt");
  EXPECT_EQ(zln_test::URLOf(asIs.items[0]), "http://relay/caf%E9.txt");
}

TEST(FileListReaderTest, DigestFieldsFollowTheirPrecedence) {
  struct Case {
    std::string fields;
    // In the order the item returns them, since the comparison is between whole vectors.
    std::vector<std::string> digests;
  } const cases[] = {
      {"SHA1: " + kSha1A + "\r\n", {kSha1A}},
      {"Hash: " + kSha1A + "\r\n", {kSha1A}},
      {"SHA1: " + kSha1A + "\r\nHashInfo: sha1," + kSha1B + "\r\n", {kSha1B}},
      {"HashInfo: sha1," + kSha1B + "\r\nSHA1: " + kSha1A + "\r\n", {kSha1B}},
      {"HashInfo: sha1," + kSha1B + "\r\nHashInfo: sha1," + kSha1A + "\r\n", {kSha1B}},
      {"HashInfo:  sha256 , " + std::string(64, 'c') + " \r\n", {std::string(64, 'c')}},
      {"HashInfo: nosuchdigest,abcd\r\nSHA1: " + kSha1A + "\r\n", {kSha1A}},
      {"HashInfo: sha256," + std::string(64, 'c') + "\r\nSHA1: " + kSha1A + "\r\n", {std::string(64, 'c'), kSha1A}},
  };
  for (Case const& c : cases) {
    zln_test::CollectedList const list = Read(ListText("", {kPlainEntry + c.fields}));
    ASSERT_EQ(list.items.size(), 1u) << c.fields;
    std::vector<std::string> got;
    for (OpenSSLHashValue const& v : list.items[0].Digests()) got.push_back(DigestHex(v));
    EXPECT_EQ(got, c.digests) << c.fields;
  }
}

// HashInfo must have exactly two parts with a comma between them, so one part and three parts both
// throw, and the agent's field follows the same rule. This is stricter than for an unknown
// algorithm in a well-formed field, which is only skipped.
TEST(FileListReaderTest, MalformedDigestsFailTheRead) {
  EXPECT_THROW(Read(ListText("", {kPlainEntry + "HashInfo: sha256\r\n"})), BadHashInfo);
  EXPECT_THROW(Read(ListText("", {kPlainEntry + "HashInfo: sha256,ab,cd\r\n"})), BadHashInfo);
  EXPECT_THROW(Read(ListText("", {kPlainEntry + "Agent-HashInfo: sha256\r\n"})), BadHashInfo);
  EXPECT_THROW(Read(ListText("", {kPlainEntry + "SHA1: xyz\r\n"})), InvalidHexDigit);
}

TEST(FileListReaderTest, ModificationVersionsDefaultToTheCreationVersions) {
  zln_test::CollectedList const list = Read(ListText(
      "", {kPlainEntry + "Creation-versions: 4,5\r\n", kPlainEntry + "Creation-versions: 4,5\r\nModification-versions: 6\r\n"}));
  ASSERT_EQ(list.items.size(), 2u);
  // The first entry gives no modification versions and so gets its creation versions, 4,5. In the
  // second, the stated 6 stands and the creation versions are untouched.
  EXPECT_EQ(ManyVersionToText(list.items[0].ModificationVersions()).Content().AsStringView(), "4,5");
  EXPECT_EQ(ManyVersionToText(list.items[1].CreationVersions()).Content().AsStringView(), "4,5");
  EXPECT_EQ(ManyVersionToText(list.items[1].ModificationVersions()).Content().AsStringView(), "6");
}

TEST(FileListReaderTest, AModificationTimeWithoutZoneFailsTheRead) {
  std::string const entry = "Name: a\r\nType: FILE\r\nURL: http://relay/a\r\nModified: Sat, 01 Jan 2000 12:34:56\r\n";
  // A time that is present but has no zone ends the read, whereas an entry with no Modified field
  // at all is just dropped.
  EXPECT_THROW(Read(ListText("", {entry})), NoTimeZone);
}

TEST(FileListReaderTest, ATransformInTheClearAndEncryptedMetadataAreKept) {
  // 0, 1: a compressed transform.
  zln_test::CollectedList const list = Read(ListText(
      "", {kPlainEntry + "Agent-Transform: AAE=\r\nAgent-Size: 10\r\nAgent-SHA1: " + kSha1A +
               "\r\nEncrypted-Data: AAEC\r\n",
           kPlainEntry + "Encrypted-Data: AAEC\r\n"}));
  ASSERT_EQ(list.items.size(), 2u);
  // AAE= is base64 for the bytes 0 and 1.
  EXPECT_EQ(list.items[0].Transform().type, STDFileTransform::kCompressed);
  EXPECT_EQ(list.items[0].AgentSize(), 10u);
  ASSERT_EQ(list.items[0].AgentDigests().size(), 1u);
  EXPECT_EQ(list.items[0].AgentDigests()[0].AsHexString(), kSha1A);
  // The first entry also carried Encrypted-Data, but with a transform given in the clear that data
  // is not kept. In the second entry, which has no transform, AAEC is kept as the bytes 0, 1 and
  // 2.
  EXPECT_TRUE(list.items[0].EncryptedData().empty());
  EXPECT_EQ(list.items[1].EncryptedData(), (std::vector<unsigned char>{0, 1, 2}));
  EXPECT_TRUE(list.items[1].Transform().IsPlain());
  // AAM= decodes to 0 and 3, which is not a transform the reader knows, so the read fails instead
  // of treating the file as plain.
  EXPECT_THROW(Read(ListText("", {kPlainEntry + "Agent-Transform: AAM=\r\n"})), InvalidSTDFileTransform);
}

TEST(FileListReaderTest, HeaderFieldsFillTheHeaderSet) {
  // Several values are there for their form: the version has a blank inside, the display name is
  // an encoded word, one file set is named twice in different case, and another holds a byte
  // outside ASCII. The last field is unknown and must do no harm.
  std::string const headers =
      "Version: 1 2\r\nFullSiteURL: http://relay/full\r\nFullSiteURLSize: 99\r\nX-Relevant-When: true\r\n"
      "SiteDiffBaseURL: http://relay/diff\r\nSiteDiffList: 0111\r\nUnique-ID: 7\r\nSource-versions: 1,2,3\r\n"
      "ActionSiteEpoch: Sat, 01 Jan 2000 12:34:56 +0000\r\nSiteDisplayName: =?utf-8?Q?caf=C3=A9?=\r\n"
      "Archive-Source: 4\r\nAppDir: apps\r\nKeepFileSet-Foo: one\r\nkeepfileset-foo: two\r\nKeepFileSet-Bar: b\xE9\r\n"
      "Something-Else: x\r\n";
  zln_test::CollectedList const list = Read(ListText(headers, {}));
  FileListHeaderSet const& h = list.headers;
  // The blank between the digits is dropped, so "1 2" reads as 12.
  EXPECT_EQ(h.version, 12u);
  EXPECT_EQ(h.FullSiteURLText(), "http://relay/full");
  EXPECT_EQ(h.fullSiteSize, 99u);
  EXPECT_EQ(h.relevance, "true");
  EXPECT_EQ(h.SiteDifferenceBaseURL(), "http://relay/diff");
  EXPECT_EQ(h.SiteDifferenceList(), "0111");
  EXPECT_EQ(h.uniqueID, 7u);
  EXPECT_EQ(ManyVersionToText(h.sourceVersions).Content().AsStringView(), "1,2,3");
  // The epoch has a flag of its own that says whether it was given, so the flag is checked before
  // the value is used.
  ASSERT_TRUE(h.UseActionSiteEpochFlag());
  EXPECT_EQ(Instant(h.ActionSiteEpoch()), Instant(TextToTime(UTF8Ref("Sat, 01 Jan 2000 12:34:56 +0000"))));
  EXPECT_EQ(h.displayName, "caf\xC3\xA9");
  EXPECT_EQ(h.archiveSource, 4u);
  EXPECT_EQ(h.applicationFolder, "apps");
  // The prefix is cut off and the rest of the field name becomes a key in small letters. That
  // makes KeepFileSet-Foo and keepfileset-foo one key, and the later value, "two", replaces "one".
  // The byte E9 is converted to UTF-8.
  EXPECT_EQ(h.keptFileSets, (std::map<std::string, std::string>{{"foo", "two"}, {"bar", "b\xC3\xA9"}}));
  EXPECT_EQ(list.starts, 1);
  EXPECT_EQ(list.ends, 1);
}

TEST(FileListReaderTest, DecimalFieldsKeepOnlyCleanValues) {
  struct Case {
    std::string value;
    std::uint32_t version;
  } const cases[] = {{"1 2", 12}, {"12a", 0}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"", 0}, {" 7 ", 7}};
  // 4294967295 is the largest value 32 bits can hold; one more is refused and leaves 0. A stray
  // letter spoils the whole value, so "12a" does not become 12.
  for (Case const& c : cases) {
    EXPECT_EQ(Read(ListText("Version: " + c.value + "\r\n", {})).headers.version, c.version) << c.value;
  }
}

TEST(FileListReaderTest, BlanksOfEveryKindMayStandAroundAndBetweenDigits) {
  // The header reader trims a field's ends, so the number maker is fed directly: values that
  // reach it from folded lines or other readers keep their blanks.
  struct Case {
    char const* text;
    std::uint64_t value;
  } const cases[] = {{" 7 ", 7}, {"\t7\t", 7}, {"7\r\n", 7}, {"\r7", 7}, {"\n7", 7}, {"1 \t\r\n2", 12},
                     {" ", 99}, {"7 x", 99}, {"\v7", 99}};
  for (Case const& c : cases) {
    // Starts at a value none of the good cases produce, so an unchanged 99 shows that the maker
    // wrote nothing.
    std::uint64_t value = 99;
    zln_detail::FileListDecimalMaker maker;
    // A lone blank, a letter after the digits and a vertical tab each leave the variable as it
    // was; the vertical tab does not count as a blank.
    StartReceiveAndEnd(maker(value, 1000), ConstData(std::string_view(c.text)));
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(FileListReaderTest, AURLThatFillsItsFieldCountsAsAbsent) {
  // The part before the x's is 13 characters long, so this URL has 255 characters and the next one
  // 256.
  std::string const url255 = "http://relay/" + std::string(255 - 13, 'x');
  std::string const url256 = url255 + "y";
  EXPECT_EQ(Read(ListText("FullSiteURL: " + url255 + "\r\n", {})).headers.FullSiteURLText(), url255);
  // One character more and the URL is treated as missing, not cut short, since a shortened URL
  // would point somewhere else.
  EXPECT_EQ(Read(ListText("FullSiteURL: " + url256 + "\r\n", {})).headers.FullSiteURLText(), "");
  EXPECT_TRUE(Read(ListText("FullSiteURL: " + url256 + "\r\n", {})).headers.FullSiteURL().empty());
  EXPECT_EQ(Read(ListText("SiteDiffBaseURL: " + url256 + "\r\n", {})).headers.SiteDifferenceBaseURL(), "");
}

TEST(FileListReaderTest, TheDifferenceURLNeedsAMarkForTheDistance) {
  FileListHeaderSet h;
  h.version = 10;
  // The position in this text, counted from one, is the distance from the current version to
  // version 10, and a 1 there means a difference file exists.
  h.siteDiffList = "0111";
  h.siteDiffBaseURL = "http://relay/diff-";
  struct Case {
    std::uint32_t current;
    std::string url;
  } const cases[] = {{8, "http://relay/diff-8"}, {6, "http://relay/diff-6"}, {9, ""}, {5, ""}, {0, ""}, {10, ""}, {11, ""}};
  for (Case const& c : cases) EXPECT_EQ(h.SiteDifferenceURL(c.current), c.url) << c.current;
  h.siteDiffBaseURL.clear();
  // The mark for distance 2 is still there, but without a base there is no URL to build.
  EXPECT_EQ(h.SiteDifferenceURL(8), "");
}

TEST(FileListReaderTest, PartsOfOtherTypesAreSkipped) {
  // Both parts hold the same valid entry, so a count of one can only come from passing over the
  // part marked as octet-stream. The part without a content type is read as an entry.
  std::string const text = "Content-Type: multipart/x-directory2; boundary=\"" + zln_test::kBoundary + "\"\r\n\r\n--" +
                           zln_test::kBoundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + kPlainEntry +
                           "\r\n--" + zln_test::kBoundary + "\r\n\r\n" + kPlainEntry + "\r\n--" + zln_test::kBoundary +
                           "--\r\n";
  EXPECT_EQ(Read(text).items.size(), 1u);
}

TEST(FileListReaderTest, OnlyListsAndSignedListsAreAccepted) {
  // A message without a content type is not taken for a list, and neither are proper entries under
  // multipart/mixed.
  EXPECT_THROW(Read("Subject: hello\r\n\r\nbody\r\n"), NotAFileList);
  EXPECT_THROW(Read(ListText("", {kPlainEntry}, "multipart/mixed")), NotAFileList);

  std::string const inner = ListText("Version: 5\r\n", {kPlainEntry});
  // The outer message has a version of its own, 99, to show that headers of the wrapping are not
  // mixed with those of the list inside, which says 5.
  std::string const signedText = "Version: 99\r\nContent-Type: multipart/signed; boundary=\"outer\"\r\n\r\n--outer\r\n" +
                                 inner + "\r\n--outer\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--outer--\r\n";
  zln_test::CollectedList const list = Read(signedText);
  EXPECT_EQ(list.headers.version, 5u);
  EXPECT_EQ(list.items.size(), 1u);
  // Leaving the wrapping must not report a second end for the one list inside.
  EXPECT_EQ(list.ends, 1);
}

TEST(FileListReaderTest, SignedWrappingsNestOnlyToTheirBound) {
  // A signed wrapping has two parts, the content and a signature; the level in the boundary keeps
  // nested wrappings apart.
  auto wrap = [](std::string const& content, int level) {
    std::string const b = "s" + std::to_string(level);
    return "Content-Type: multipart/signed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + content + "\r\n--" + b +
           "\r\n\r\nsig\r\n--" + b + "--\r\n";
  };
  std::string text = ListText("", {kPlainEntry});
  // Wraps exactly kMaximumSignedDepth times, the greatest depth that is still read; the extra
  // wrapping below is refused.
  for (std::size_t i = 0; i < FileListMaker::kMaximumSignedDepth; ++i) text = wrap(text, int(i));
  EXPECT_EQ(Read(text).items.size(), 1u);
  text = wrap(text, 99);
  EXPECT_THROW(Read(text), FileListNestingTooDeep);
}

TEST(FileListReaderTest, OverlongValuesAreCutOrRefused) {
  std::string const longName(300, 'n');
  zln_test::CollectedList const list = Read(ListText(
      "", {"Name: " + longName + "\r\nType: FILE\r\nURL: http://relay/a\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\n"}));
  ASSERT_EQ(list.items.size(), 1u);
  // A name of 300 characters is cut to 256 and its entry is kept.
  EXPECT_EQ(NameOf(list.items[0]), std::string(256, 'n'));
  // Relevance text is not cut, because a shortened expression could mean something else; too long
  // a value ends the read.
  EXPECT_THROW(Read(ListText("X-Relevant-When: " + std::string(70000, 'r') + "\r\n", {})), FileListValueTooLarge);
  std::string many;
  // Runs to the bound inclusive and so makes one set too many. The number in each name is needed,
  // since a repeated name would replace the earlier one and not add to the count.
  for (std::size_t i = 0; i <= FileListHeaderSet::kMaximumKeptFileSets; ++i) {
    many += "keepfileset-k" + std::to_string(i) + ": v\r\n";
  }
  EXPECT_THROW(Read(ListText(many, {})), FileListValueTooLarge);
}

}  // namespace file_list_reader_test
