/*
 * Exercises the path of a download from its raw description to files in place. Size, hash and name
 * texts are unpacked into list entries; the relator groups entries that share a name or content; a
 * file's digest is checked against the expected hash; and the group is then put under its target
 * names, with a small JSON record of which names hold that content. Tests that touch files work in
 * a temporary folder per test. Two pieces of process-wide state, the kill flag and the installed
 * speed port, are set by single tests and must be put back before the next one runs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/DownloadList/DownloadListRelator.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Core/Ascii/Ascii.h"
#include "Core/MainThread.h"
#include "Core/Threadable.h"
#include "Files/FileErrors.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace download_list_test {

namespace {

// One size text with the expected return value, normalised text and number. The return value says
// whether the text was a usable number; the other two are written in either case.
struct SizeCase {
  std::string input;
  bool numeric;
  std::string text;
  std::uint64_t size;
};
// GoogleTest finds this overload through the type's namespace and prints the input in a failure
// message instead of the raw bytes of the struct.
void PrintTo(SizeCase const& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class UnpackFileSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UnpackFileSizeTest, NormalisesTheSizeText) {
  // Both outputs start with stale values, so a failure path that forgot to write them would show.
  std::string text = "left over";
  std::uint64_t size = 77;
  EXPECT_EQ(DownloadFileInfo::UnpackFileSize(GetParam().input, text, size), GetParam().numeric);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(size, GetParam().size);
}

// The prefix is matched without regard to case and blanks are trimmed: "SIZE: 1048576 " gives
// "1048576". The word null is emptied only behind the prefix; alone it stays as text. A number too
// large for 64 bits fails, keeps its text and leaves the size at 0.
INSTANTIATE_TEST_SUITE_P(Texts, UnpackFileSizeTest,
                         ::testing::Values(SizeCase{"SIZE: 1048576 ", true, "1048576", 1048576},
                                           SizeCase{"12345", true, "12345", 12345},
                                           SizeCase{"size:null", false, "", 0}, SizeCase{"size:", false, "", 0},
                                           SizeCase{"size:abc", false, "abc", 0},
                                           SizeCase{"null", false, "null", 0}, SizeCase{"", false, "", 0},
                                           SizeCase{" \t", false, "", 0}, SizeCase{"x size:1", false, "x size:1", 0},
                                           SizeCase{"99999999999999999999999", false, "99999999999999999999999", 0}));

struct HashCase {
  std::string input;
  bool known;
  std::string algorithm;
  std::string value;
};
void PrintTo(HashCase const& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class UnpackHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(UnpackHashTest, SplitsAtTheOnlyColon) {
  // Stale values again, since a refused text must still overwrite both outputs.
  std::string algorithm = "x";
  std::string value = "y";
  EXPECT_EQ(DownloadFileInfo::UnpackHashAlgorithmAndValue(GetParam().input, algorithm, value), GetParam().known);
  EXPECT_EQ(algorithm, GetParam().algorithm);
  EXPECT_EQ(value, GetParam().value);
}

// Failure keeps what could be told apart: "sha1:null" still gives the algorithm and ":ab01" the
// value, but a missing value, a missing colon or a second colon leaves both empty. Case is
// lowered, blanks are not trimmed, so " sha1 : a" yields " sha1 " and " a".
INSTANTIATE_TEST_SUITE_P(Texts, UnpackHashTest,
                         ::testing::Values(HashCase{"SHA256:AB01", true, "sha256", "ab01"},
                                           HashCase{"sha1:null", false, "sha1", ""},
                                           HashCase{"sha256:NULL", false, "sha256", ""},
                                           HashCase{":ab01", false, "", "ab01"}, HashCase{"sha1:a:b", false, "", ""},
                                           HashCase{"sha1", false, "", ""}, HashCase{"sha1:", false, "", ""},
                                           HashCase{"", false, "", ""}, HashCase{" sha1 : a", true, " sha1 ", " a"}));

// A download's name holds letters, digits, "_", "-" and "." only, and does not begin with ".":
// every byte is tried inside a name and at its start.
TEST(DownloadListTest, AGoodNameHoldsLettersDigitsUnderscoresDashesAndDotsOnly) {
  for (int byte = 0; byte < 256; ++byte) {
    char const c = static_cast<char>(byte);
    std::string_view const kAllowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
    bool const allowed = byte != 0 && kAllowed.find(c) != std::string_view::npos;
    std::string const inside = std::string("a") + c + "b";
    EXPECT_EQ(DownloadFileInfo::IsGoodName(inside), allowed) << "byte " << byte;
    // The same byte at the start of a name. Only the dot differs from the check above: it is fine
    // inside but not in front, which rules out hidden files and "..".
    EXPECT_EQ(DownloadFileInfo::IsGoodName(std::string(1, c) + "b"), allowed && c != '.') << "byte " << byte;
  }
  // The empty name passes, so this check alone does not tell that a name was given.
  EXPECT_TRUE(DownloadFileInfo::IsGoodName(""));
  EXPECT_TRUE(DownloadFileInfo::IsGoodName("Setup_1.2-final.pkg"));
  EXPECT_FALSE(DownloadFileInfo::IsGoodName("../etc/passwd"));
  EXPECT_FALSE(DownloadFileInfo::IsGoodName("sub/file"));
}

TEST(DownloadListTest, NumbersOrdinalEntriesAndNamesTheirWorkFiles) {
  DownloadList list;
  list.Add("http://h/1", "1", "sha1:aa");
  list.Add("http://h/2", "2", "sha1:bb");
  list.Add("http://h/3", "3", "sha1:cc");
  // An entry added by hash gets ordinal 0 and uses up no number, which is why the fifth entry
  // below has ordinal 4 and the counter stands at 4 with five entries.
  list.AddHashItem("http://h/4", "4", "sha256:ab01");
  list.AddOrdinal("http://h/5", "5", "sha1:ee", "five", false, true);
  ASSERT_EQ(list.GetCount(), 5u);
  std::vector<std::uint32_t> ordinals;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) ordinals.push_back(list.GetDownloadFileInfo(i).Ordinal());
  EXPECT_EQ(ordinals, (std::vector<std::uint32_t>{1, 2, 3, 0, 4}));
  EXPECT_EQ(list.OrdinalCounter(), 4);
  // Without an ordinal to go by, the work file is named after the hash, as "__d", algorithm, "_"
  // and value. A numbered entry simply uses its ordinal.
  EXPECT_EQ(list.GetDownloadFileInfo(3).GetDownloadWorkName(), "__dsha256_ab01");
  EXPECT_EQ(list.GetDownloadFileInfo(4).GetDownloadWorkName(), "4");
  EXPECT_EQ(list.GetDownloadFileInfo(4).GetName(), "five");
  EXPECT_TRUE(list.GetDownloadFileInfo(4).Cached());
  EXPECT_FALSE(list.GetDownloadFileInfo(4).Required());
  EXPECT_TRUE(list.HasDynamicDownload());
  // For a numbered entry the pattern leaves the hash value open behind algorithm and ordinal, so
  // it also matches the name "sha1_2_" with another hash. An entry added by hash has its value in
  // the pattern.
  EXPECT_EQ(list.GetDownloadFileInfo(1).GetWildCardName(), "sha1_2_*");
  EXPECT_EQ(list.GetDownloadFileInfo(3).GetWildCardName(), "sha256_d_ab01");
  EXPECT_EQ(list.GetDownloadFileInfo(2).GetRedirectName(), "sha1_3_cc");
  EXPECT_EQ(list.GetDownloadFileInfo(3).GetRedirectName(), "sha256_ab01");
  EXPECT_EQ(MakeDynamicDownloadWorkName("ab"), "__dsha1_ab");

  list.complete = true;
  // Reset also starts the numbering over: the next entry gets ordinal 1, not 5.
  list.Reset();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_FALSE(list.complete);
  EXPECT_FALSE(list.HasDynamicDownload());
  list.Add("http://h/1", "", "");
  EXPECT_EQ(list.GetDownloadFileInfo(0).Ordinal(), 1u);
  EXPECT_FALSE(list.GetDownloadFileInfo(0).Cached());
  EXPECT_TRUE(list.GetDownloadFileInfo(0).Required());
  EXPECT_EQ(list.GetDownloadFileInfo(0).Name(), "");
}

TEST(DownloadListTest, AnEntryWithoutHashIsNamedAfterItsEmptyValue) {
  DownloadList list;
  // The word NULL empties the value but keeps the algorithm, so the work name ends in a bare
  // underscore.
  list.AddHashItem("u", "", "sha256:NULL");
  EXPECT_EQ(list.GetDownloadFileInfo(0).HashValue(), "");
  EXPECT_EQ(list.GetDownloadFileInfo(0).GetDownloadWorkName(), "__dsha256_");
}

TEST(DownloadListTest, KeepsTheUrlWithoutSurroundingWhiteSpaceAndNamesByItsLastComponent) {
  DownloadList list;
  list.Add("  http://h/dir/setup.pkg\t", "", "");
  EXPECT_EQ(list.GetDownloadFileInfo(0).Url(), "http://h/dir/setup.pkg");
  EXPECT_EQ(list.GetDownloadFileInfo(0).GetName(), "setup.pkg");
  // The percent sequence stays in the name as it was written; it is not turned into a space.
  list.Add("http://h/a%20b", "", "");
  EXPECT_EQ(list.GetDownloadFileInfo(1).GetName(), "a%20b");
}

class UnsafeUrlNameTest : public ::testing::TestWithParam<std::string> {};

// Adding such an address is accepted. SafeNameFromUrl answers with an empty name, and the
// exception comes only when the entry is asked for its name, so a caller has to expect it there.
TEST_P(UnsafeUrlNameTest, NamesNoFile) {
  DownloadList list;
  list.Add(GetParam(), "", "");
  EXPECT_EQ(DownloadFileInfo::SafeNameFromUrl(GetParam()), "");
  EXPECT_THROW(list.GetDownloadFileInfo(0).GetName(), UnsafeDownloadName);
}

// The check looks through percent sequences: "%2e%2e" stands for "..", "%2F" for a slash, "%5C"
// for a backslash and "%00" for a null byte. Judging the raw text alone would let these pass.
INSTANTIATE_TEST_SUITE_P(Urls, UnsafeUrlNameTest,
                         ::testing::Values("http://h/", "http://h/.", "http://h/..", "http://h/.hidden",
                                           "http://h/%2e%2e", "http://h/a%2Fb", "http://h/a%00b",
                                           "http://h/a%5Cb", "http://h/a\\b", ""));

// The comparison is strict: 499999 is less than 500000 but not less than 499999. Optional entries
// do not count, whatever their size, while a second required entry makes the answer false even at
// size 1. An unknown size and an empty list answer false too.
TEST(DownloadListTest, SingleDownloadLessThanLooksAtTheOneRequiredEntry) {
  DownloadList list;
  list.AddOrdinal("a", "499999", "", "a", true, false);
  list.AddOrdinal("b", "1", "", "b", false, false);
  list.AddOrdinal("c", "1", "", "c", false, false);
  EXPECT_TRUE(list.SingleDownloadLessThan(500000));
  EXPECT_FALSE(list.SingleDownloadLessThan(499999));
  list.AddOrdinal("d", "1", "", "d", true, false);
  EXPECT_FALSE(list.SingleDownloadLessThan(500000));
  DownloadList noSize;
  noSize.AddOrdinal("a", "", "", "a", true, false);
  EXPECT_FALSE(noSize.SingleDownloadLessThan(500000));
  EXPECT_FALSE(DownloadList().SingleDownloadLessThan(500000));
}

TEST(DownloadListTest, AnswersForOrdinalsAndRequiredEntries) {
  DownloadList list;
  list.AddOrdinal("a", "", "", "a", true, false);
  list.AddOrdinal("b", "", "", "b", false, false);
  list.AddHashItem("c", "", "sha1:aa", "c", true, false);
  // The argument is an ordinal, counted from 1. The entry added by hash is required and has
  // ordinal 0, yet asking for 0 is answered false, so that value never stands for an entry here.
  EXPECT_TRUE(list.WasOridinalInTrueBlock(1));
  EXPECT_FALSE(list.WasOridinalInTrueBlock(2));
  EXPECT_FALSE(list.WasOridinalInTrueBlock(0));
  EXPECT_FALSE(list.WasOridinalInTrueBlock(3));
  // The argument here is an index from 0, and the search runs from that entry to the end. Index 1
  // is optional itself but index 2 is required, so the answer is true; index 3 lies past the end.
  EXPECT_TRUE(list.AnyRequired(1));
  EXPECT_TRUE(list.AnyRequired(2));
  EXPECT_FALSE(list.AnyRequired(3));
  DownloadList last;
  last.AddOrdinal("a", "", "", "a", true, false);
  last.AddOrdinal("b", "", "", "b", false, false);
  EXPECT_FALSE(last.AnyRequired(1));
  EXPECT_TRUE(last.AnyRequired(0));
}

TEST(DownloadListTest, CopiesKeepTheMarks) {
  DownloadList list;
  list.Add("a", "1", "sha1:aa");
  list.GetDownloadFileInfo(0).utility = true;
  list.GetDownloadFileInfo(0).hashVerified = true;
  list.complete = true;
  DownloadList const copy(list);
  EXPECT_TRUE(copy.GetDownloadFileInfo(0).utility);
  EXPECT_TRUE(copy.GetDownloadFileInfo(0).hashVerified);
  EXPECT_TRUE(copy.complete);
  EXPECT_EQ(copy.OrdinalCounter(), 1);
}

TEST(DownloadHashMismatchTest, JoinsHashesAndNumbers) {
  // The 7 is handed back by LineNumber. Each bad hash is stored together with its download number,
  // and the two joined texts keep the order of the calls, so "aa, bb" pairs with "1, 3".
  DownloadHashMismatchErrorInfo info(7);
  EXPECT_TRUE(info.Empty());
  info.AnotherBadHash("aa", 1);
  info.AnotherBadHash("bb", 3);
  EXPECT_FALSE(info.Empty());
  EXPECT_EQ(info.CalculatedHashes(), "aa, bb");
  EXPECT_EQ(info.DownloadNumbers(), "1, 3");
  EXPECT_STREQ(info.what(), "Download Hash Mismatch was encountered.");
  EXPECT_EQ(info.LineNumber(), 7);
}

TEST(DownloadConfigurationTest, MirrorAndRecoveryUrlsSelectTheSingleSourceWalk) {
  DownloadConfiguration configuration;
  EXPECT_TRUE(configuration.singleSource);
  // The flag is true from the start, so it is cleared before each setter. Otherwise the checks
  // would pass even if the setters left it alone.
  configuration.SetSingleSource(false);
  configuration.SetMirrorUrl("http://relay/mirror", 5);
  EXPECT_TRUE(configuration.singleSource);
  EXPECT_EQ(configuration.mirrorActionId, 5u);
  configuration.SetSingleSource(false);
  configuration.SetRecoveryUrl("http://relay/recovery", 6);
  EXPECT_TRUE(configuration.singleSource);
  configuration.downloadDirect = true;
  EXPECT_TRUE(configuration.GetDownloadDirectEnabled());
  // The recovery address by itself leaves direct downloads enabled, as checked just above. With
  // the retries at 3 they are off although downloadDirect is still set, and clearing the address
  // is enough to bring them back.
  configuration.directRetries = 3;
  EXPECT_TRUE(configuration.InRecovery());
  EXPECT_FALSE(configuration.GetDownloadDirectEnabled());
  configuration.SetRecoveryUrl("", 0);
  EXPECT_FALSE(configuration.InRecovery());
  EXPECT_TRUE(configuration.GetDownloadDirectEnabled());
  configuration.walkStep = 2;
  configuration.ResetSourceList();
  EXPECT_EQ(configuration.walkStep, 0u);
  configuration.SetKintraConfiguration("http://relay", true, false, true, false);
  EXPECT_EQ(configuration.kintraRelayUrl, "http://relay");
  EXPECT_TRUE(configuration.kintraSwitches[0]);
  EXPECT_FALSE(configuration.kintraSwitches[1]);
  EXPECT_TRUE(configuration.kintraSwitches[2]);
  EXPECT_FALSE(configuration.kintraSwitches[3]);
  // The second call passes the opposite of each switch, so one stuck at its default or at its
  // first value would show.
  configuration.SetKintraConfiguration("http://relay", false, true, false, true);
  EXPECT_FALSE(configuration.kintraSwitches[0]);
  EXPECT_TRUE(configuration.kintraSwitches[1]);
  EXPECT_FALSE(configuration.kintraSwitches[2]);
  EXPECT_TRUE(configuration.kintraSwitches[3]);
}

// Entry 0 heads the group. Entry 3 joins as a synonym, being required and having the same hash;
// entry 6 joins by its equal name, though its hash differs and it is optional. Entry 2 has the
// right hash but is not required, and stays out.
TEST(DownloadListRelatorTest, GroupsSameNamesAndRequiredSynonyms) {
  DownloadList list;
  list.AddOrdinal("u1", "10", "sha1:aa", "a.pkg", true, false);
  list.AddOrdinal("u2", "", "sha1:bb", "A.PKG", true, false);
  list.AddOrdinal("u3", "", "sha1:aa", "x.pkg", false, false);
  list.AddOrdinal("u4", "", "sha1:aa", "y.pkg", true, false);
  list.AddOrdinal("u5", "", "sha1:null", "n1", true, false);
  list.AddOrdinal("u6", "", "sha1:null", "n2", true, false);
  list.AddOrdinal("u7", "", "sha1:cc", "a.pkg", false, false);
  DownloadListRelator relator(list);
  ASSERT_EQ(relator.infos.size(), 7u);
  RelatedFilenameInfo const& head = relator.infos[0];
  EXPECT_FALSE(head.sameName);
  EXPECT_FALSE(relator.infos[1].sameName) << "A.PKG is another file than a.pkg";
  EXPECT_FALSE(relator.infos[1].synonym);
  EXPECT_FALSE(relator.infos[2].synonym) << "an entry that is not required joins no group by hash";
  EXPECT_TRUE(relator.infos[3].synonym);
  EXPECT_FALSE(relator.infos[5].synonym) << "a null hash groups nothing";
  EXPECT_FALSE(relator.infos[5].sameName);
  EXPECT_FALSE(relator.infos[4].hashKnown);
  EXPECT_TRUE(relator.infos[6].sameName) << "the same bytes of name, whatever the hash or the required flag";
  EXPECT_EQ(head.sameNameIndices, (std::vector<std::uint32_t>{6}));
  ASSERT_EQ(head.names.size(), 2u);
  EXPECT_EQ(head.names[1].name, "y.pkg");
  EXPECT_EQ(head.names[1].downloadIndex, 3u);
  // The record names use ordinals, which are one more than the index: entries 0, 3 and 6 give 1, 4
  // and 7. The same-name entry contributes its own hash, cc.
  EXPECT_EQ(head.redirectNames, (std::vector<std::string>{"sha1_1_aa", "sha1_4_aa", "sha1_7_cc"}));
  EXPECT_TRUE(head.sizeKnown);
  EXPECT_EQ(head.size, 10u);
  EXPECT_EQ(head.GetDownloadWorkName(), "1");
  EXPECT_EQ(head.GetAt(1).name, "y.pkg");
  // Past the last name GetAt answers an empty entry with the largest 32-bit index, so a caller can
  // ask without checking the count first.
  EXPECT_EQ(head.GetAt(2).name, "");
  EXPECT_EQ(head.GetAt(2).downloadIndex, 4294967295u);
  // Marking the head marks the whole group in the underlying list: indices 0, 3 and 6, which are
  // the head, its synonym and the entry of the same name.
  relator.SetHashVerified(0);
  std::vector<bool> verified;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) verified.push_back(list.GetDownloadFileInfo(i).hashVerified);
  EXPECT_EQ(verified, (std::vector<bool>{true, false, false, true, false, false, true}));
}

// Guards the end of the search for heads. With three entries the group starts at index 1, the last
// place where another entry can still follow; a loop ending one step early would miss it.
TEST(DownloadListRelatorTest, TheEntryBeforeTheLastMayHeadAGroup) {
  DownloadList list;
  list.AddOrdinal("u1", "", "", "a", false, false);
  list.AddOrdinal("u2", "", "", "b", true, false);
  list.AddOrdinal("u3", "", "", "b", true, false);
  DownloadListRelator const relator(list);
  EXPECT_FALSE(relator.infos[1].sameName);
  EXPECT_TRUE(relator.infos[2].sameName);
  EXPECT_EQ(relator.infos[1].sameNameIndices, (std::vector<std::uint32_t>{2}));
}

class UnsafeTargetNameTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UnsafeTargetNameTest, IsRefusedBeforeItNamesAFile) {
  DownloadList list;
  list.AddOrdinal("http://h/ok.pkg", "", "sha1:aa", GetParam(), true, false);
  EXPECT_FALSE(IsSingleNameComponent(GetParam()));
  EXPECT_THROW(list.GetDownloadFileInfo(0).GetName(), UnsafeDownloadName);
  // The relator asks for the names while it is being built, so one bad name makes the whole
  // construction fail and no group comes into being.
  EXPECT_THROW(DownloadListRelator{list}, UnsafeDownloadName);
}

// The length is given for the last name because a plain literal would end at its null byte and
// arrive as the harmless "a".
INSTANTIATE_TEST_SUITE_P(Names, UnsafeTargetNameTest,
                         ::testing::Values("a/b", "../x", "..", ".", "a\\b", std::string("a\0b", 3)));

TEST(DownloadListRelatorTest, TakesAHashAndSizeOnlyWhereItLacksThem) {
  RelatedFilenameInfo info;
  RelatedFilenameInfo other;
  other.hashKnown = true;
  other.hashAlgorithm = "sha256";
  other.hashValue = "ab";
  other.sizeKnown = true;
  other.size = 4;
  info.CopyHashAndSizeIfNeeded(other);
  EXPECT_TRUE(info.hashKnown);
  EXPECT_EQ(info.hashValue, "ab");
  EXPECT_EQ(info.size, 4u);
  other.hashValue = "cd";
  other.size = 5;
  // The second copy brings other values, but hash and size are already known and stay "ab" and 4.
  // The first source wins.
  info.CopyHashAndSizeIfNeeded(other);
  EXPECT_EQ(info.hashValue, "ab");
  EXPECT_EQ(info.size, 4u);
  // An empty name is dropped, and a repeated one keeps its first index: "A" stays at 2 when 3 is
  // offered. Names are compared byte for byte, so "a" is a second name.
  info.Add("", 1);
  info.Add("A", 2);
  info.Add("A", 3);
  info.Add("a", 4);
  ASSERT_EQ(info.names.size(), 2u);
  EXPECT_EQ(info.names[0].downloadIndex, 2u);
  EXPECT_EQ(info.names[1].downloadIndex, 4u);
  // With a negative ordinal the work name is built from algorithm and hash value, in the same form
  // as for a list entry added by hash.
  info.ordinal = -1;
  info.hashAlgorithm = "sha256";
  EXPECT_EQ(info.GetDownloadWorkName(), "__dsha256_ab");
}

// Gives each test an empty temporary folder and helpers for writing, reading and addressing files
// in it.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in the buffer it is given, so the pattern has to be a writable
    // string and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-dl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal cannot disturb the
    // result of a test.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  void Write(std::string const& path, std::string const& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A missing file reads as the empty text, so a comparison with non-empty text also proves that
  // the file exists.
  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  FileLocation At(std::string const& relative) const { return FileLocation(UTF8Ref(root + "/" + relative)); }

  std::string root;
};

// SHA-256 and SHA-1 of "abc".
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kAbcSha1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";

TEST_F(FolderTest, VerifyHashComparesTheFilesDigest) {
  Write(root + "/f", "abc");
  std::string calculated;
  EXPECT_EQ(VerifyHash(At("f"), "sha256", kAbcSha256, calculated), HashCheck::Matches);
  EXPECT_EQ(calculated, kAbcSha256);
  std::string upper(kAbcSha1);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(VerifyHash(At("f"), "SHA1", upper, calculated), HashCheck::Matches)
      << "an upper-case value matches";
  // The shifted digest keeps its length of 64 digits, so the mismatch comes from the content and
  // not from the size of the text. The output still receives the file's true digest, ready for an
  // error report.
  EXPECT_EQ(VerifyHash(At("f"), "sha256", std::string(kAbcSha256).substr(1) + "0", calculated),
            HashCheck::Mismatch);
  EXPECT_EQ(calculated, kAbcSha256);
  EXPECT_EQ(VerifyHash(At("f"), "sha256", "", calculated), HashCheck::Mismatch)
      << "no value matches no digest";
  // A missing file has an answer of its own and empties the output, so the digest of the earlier
  // call cannot be mistaken for this one's.
  EXPECT_EQ(VerifyHash(At("missing"), "sha256", kAbcSha256, calculated), HashCheck::NoFile);
  EXPECT_EQ(calculated, "");
  // A folder cannot be read as a file: an algorithm outside the six answers before any read.
  std::filesystem::create_directory(root + "/folder");
  EXPECT_EQ(VerifyHash(At("folder"), "md4", kAbcSha256, calculated), HashCheck::Mismatch);
  EXPECT_EQ(calculated, "");
  // The same folder with a known algorithm does reach the read and throws. That is what shows the
  // call with md4 answered without reading.
  EXPECT_ANY_THROW(VerifyHash(At("folder"), "sha256", kAbcSha256, calculated));
}

// A digest already computed proves the hash only when it is that hash, ignoring case; no
// digest proves nothing, not even an empty hash.
TEST(DigestProofTest, OnlyTheHashsOwnDigestProvesIt) {
  std::string const upper = Ascii::RaiseCase(ConstData(std::string_view(kAbcSha256)));
  EXPECT_TRUE(DigestProvesHash(kAbcSha256, kAbcSha256));
  EXPECT_TRUE(DigestProvesHash(kAbcSha256, upper));
  EXPECT_TRUE(DigestProvesHash(upper, kAbcSha256));
  // A digest of another algorithm differs in length already, 40 digits against 64, and the next
  // line is one digit short. Neither counts as a match by its common part.
  EXPECT_FALSE(DigestProvesHash(kAbcSha1, kAbcSha256));
  EXPECT_FALSE(DigestProvesHash(std::string(kAbcSha256).substr(1), kAbcSha256));
  EXPECT_FALSE(DigestProvesHash(kAbcSha256, ""));
  EXPECT_FALSE(DigestProvesHash("", kAbcSha256));
  EXPECT_FALSE(DigestProvesHash("", ""));
}

TEST_F(FolderTest, AStopRequestedDuringTheReadAnswersStoppedNotMismatch) {
  Write(root + "/f", std::string(3 * 4096, 'x'));
  std::string calculated;
  // The flag belongs to the whole process. It is cleared right after the call and before any
  // expectation, so that a failure here does not stop the work of later tests.
  ThreadKiller::m_kill = true;
  HashCheck const check = VerifyHash(At("f"), "sha256", kAbcSha256, calculated);
  ThreadKiller::m_kill = false;
  EXPECT_EQ(check, HashCheck::Stopped);
  EXPECT_EQ(calculated, "") << "no partial digest is handed out";
  // Without the flag the same file is read to its end and is a mismatch, so the earlier answer
  // came from the stop alone.
  EXPECT_EQ(VerifyHash(At("f"), "sha256", kAbcSha256, calculated), HashCheck::Mismatch);
}

// Records the speed changes a kick makes.
class SpeedRecorder : public EvaluationSpeedPort {
 public:
  std::int32_t CurrentSpeed() override { return speed; }
  void GoIdle() override { Go(kIdle); }
  void GoNormal() override { Go(kNormal); }
  void GoUI() override { Go(kUI); }
  void GoFastHashVerify() override { Go(kFastHashVerify); }
  void Balance() override { ++balanced; }
  // Stores the speed as well as recording it, so CurrentSpeed answers as a real port would after
  // the change. A kick that looks at the current speed before it returns sees the raised one.
  void Go(std::int32_t to) {
    speed = to;
    changes.push_back(to);
  }
  std::int32_t speed = kIdle;
  std::vector<std::int32_t> changes;
  int balanced = 0;
};

// A kick mode, the speed it starts from and the changes expected. In the cases below mode 2 asks
// for fast hash verify, mode 1 for UI speed and mode 0 for nothing.
struct KickCase {
  char const* name;
  std::int32_t mode;
  std::int32_t start;
  std::vector<std::int32_t> changes;
};
void PrintTo(KickCase const& c, std::ostream* out) { *out << c.name; }

// The work and sleep times come from the settings store of a system root of its own.
class KickTest : public zln_test::SettingStoreFolder<FolderTest>,
                 public ::testing::WithParamInterface<KickCase> {
 protected:
  // The folder of the settings store comes first, as Open needs it. The store is then installed by
  // raw pointer, while m_store keeps the ownership.
  void SetUp() override {
    zln_test::SettingStoreFolder<FolderTest>::SetUp();
    FolderTest::SetUp();
    m_store = Open();
    MacintoshPlatform::InstallZLNSettingStore(m_store.get());
  }
  void TearDown() override {
    // Uninstalled before the reset, since the installed pointer would otherwise be left pointing
    // at a destroyed store. The rest is undone in the reverse order of SetUp.
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_store.reset();
    FolderTest::TearDown();
    zln_test::SettingStoreFolder<FolderTest>::TearDown();
  }
  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
};

// With the default work and sleep times: fast hash verify 20 / 80 is no larger a share than
// normal 50 / 100 or UI 20 / 80, and UI 20 / 80 is none larger than normal.
TEST_P(KickTest, SpeedsUpOnlyFromASmallerWorkShareAndReturnsOnRelease) {
  SpeedRecorder speeds;
  speeds.speed = GetParam().start;
  EvaluationSpeedPort::Install(&speeds);
  Write(root + "/f", std::string(3 * 4096, 'x'));
  {
    // One kick serves both checks. The expected changes hold a single rise and a single return, so
    // the second check must not raise the speed again and the first must not lower it. The inner
    // scope ends the kick while the recorder is still installed; later the return would not be
    // recorded.
    TemporaryCpuKick kick(GetParam().mode);
    std::string calculated;
    // "00" is no SHA-1 digest, so the file is read in full, and its 3 * 4096 bytes make the three
    // chunks counted below.
    EXPECT_EQ(VerifyHash(At("f"), "sha1", "00", calculated, &kick), HashCheck::Mismatch);
    EXPECT_EQ(VerifyHash(At("f"), "sha1", "00", calculated, &kick), HashCheck::Mismatch);
  }
  EvaluationSpeedPort::Install(nullptr);
  EXPECT_EQ(speeds.changes, GetParam().changes);
  // The pacing steps are the same in all cases, including those where the speed does not change.
  EXPECT_EQ(speeds.balanced, 6) << "one pacing step after each of the three chunks, twice";
}

// The changes are listed in order: the raised speed, then the one returned to. An empty list means
// that the kick left the speed alone, either because the current share is already as large or
// because the mode asks for nothing.
INSTANTIATE_TEST_SUITE_P(
    Speeds, KickTest,
    ::testing::Values(KickCase{"fast_from_idle",
                               2,
                               EvaluationSpeedPort::kIdle,
                               {EvaluationSpeedPort::kFastHashVerify, EvaluationSpeedPort::kIdle}},
                      KickCase{"fast_not_from_normal", 2, EvaluationSpeedPort::kNormal, {}},
                      KickCase{"fast_not_from_ui", 2, EvaluationSpeedPort::kUI, {}},
                      KickCase{"ui_from_idle",
                               1,
                               EvaluationSpeedPort::kIdle,
                               {EvaluationSpeedPort::kUI, EvaluationSpeedPort::kIdle}},
                      KickCase{"ui_not_from_normal", 1, EvaluationSpeedPort::kNormal, {}},
                      KickCase{"no_mode", 0, EvaluationSpeedPort::kIdle, {}}),
    [](auto const& info) { return std::string(info.param.name); });

// A group of two names with the record "sha256_1_ab".
RelatedFilenameInfo Group(std::vector<std::string> const& names) {
  RelatedFilenameInfo info;
  // The position serves as the download index, so the first name is recorded with index 0 and the
  // second with 1.
  for (std::size_t i = 0; i < names.size(); ++i) info.Add(names[i], static_cast<std::uint32_t>(i));
  info.AddRedirectFilename("sha256_1_ab");
  return info;
}

TEST_F(FolderTest, PushesTheContentUnderEveryNameAndRecordsThem) {
  Write(root + "/work", "abc");
  std::filesystem::create_directories(root + "/named");
  Write(root + "/named/b.pkg", "old");
  RelatedFilenameInfo const info = Group({"a.pkg", "b.pkg"});
  // The result tells whether the content is still missing: false means every name is in place,
  // true that a download is needed. The locations are the folder of the records, the folder of the
  // names and the source file; the last argument is moveLast.
  EXPECT_FALSE(info.PushTargetFilesIntoPlace(At(""), At("named"), At("work"), true, true));
  EXPECT_EQ(Read(root + "/named/a.pkg"), "abc");
  EXPECT_EQ(Read(root + "/named/b.pkg"), "abc");
  EXPECT_FALSE(std::filesystem::exists(root + "/work")) << "the last name takes the file itself";
  // The record is written under the group's redirect name and lists each name with its download
  // index. The tests on unreadable records below use the same form.
  EXPECT_EQ(Read(root + "/sha256_1_ab"),
            "{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"a.pkg\",\"DLIndex\":0},{\"Name\":\"b.pkg\",\"DLIndex\":1}]}");
  // Later passes find the names the record vouches for.
  EXPECT_FALSE(info.PushTargetFilesIntoPlace(At(""), At("named"), FileLocation(), true, false));
  std::filesystem::remove(root + "/named/a.pkg");
  EXPECT_FALSE(info.PushTargetFilesIntoPlace(At(""), At("named"), FileLocation(), true, false));
  EXPECT_EQ(Read(root + "/named/a.pkg"), "abc") << "copied from the name still in place";
  std::filesystem::remove(root + "/named/a.pkg");
  std::filesystem::remove(root + "/named/b.pkg");
  // With both names gone there is nothing left to copy from. The record alone does not count as
  // content, and a source that does not exist is no better than none.
  EXPECT_TRUE(info.PushTargetFilesIntoPlace(At(""), At("named"), FileLocation(), true, false));
  EXPECT_TRUE(info.PushTargetFilesIntoPlace(At(""), At("named"), At("missing"), true, false));
}

TEST_F(FolderTest, ANameNoRecordVouchesForIsNotReused) {
  std::filesystem::create_directories(root + "/named");
  Write(root + "/named/a.pkg", "unknown");
  RelatedFilenameInfo const info = Group({"a.pkg"});
  // The file has the right name, but no record says that it holds this content. It is removed and
  // the answer asks for a download, so unknown bytes are not taken for the wanted ones.
  EXPECT_TRUE(info.PushTargetFilesIntoPlace(At(""), At("named"), FileLocation(), true, false));
  EXPECT_FALSE(std::filesystem::exists(root + "/named/a.pkg"));
}

TEST_F(FolderTest, AStaleNameIsRenamedToAMissingOne) {
  std::filesystem::create_directories(root + "/named");
  Write(root + "/named/old.pkg", "abc");
  // The record under the group's own redirect name says that old.pkg holds the wanted content. The
  // new group no longer wants that name, so the file can be renamed instead of copied, and the
  // record is rewritten to match.
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(Group({"old.pkg"}), At(""), "sha256_1_ab"));
  RelatedFilenameInfo const info = Group({"new.pkg"});
  EXPECT_FALSE(info.PushTargetFilesIntoPlace(At(""), At("named"), FileLocation(), true, false));
  EXPECT_EQ(Read(root + "/named/new.pkg"), "abc");
  EXPECT_FALSE(std::filesystem::exists(root + "/named/old.pkg"));
  RelatedFilenameInfo const saved = ReadDownloadInfoFileListFromFile(At(""), "sha256_1_ab", true);
  ASSERT_EQ(saved.names.size(), 1u);
  EXPECT_EQ(saved.names[0].name, "new.pkg");
}

TEST_F(FolderTest, ANameTakenByOtherContentLeavesItsRecord) {
  std::filesystem::create_directories(root + "/named");
  Write(root + "/work", "abc");
  Write(root + "/named/shared.pkg", "other content");
  // Three foreign records are prepared: one naming shared.pkg beside another file, one naming only
  // shared.pkg, and one naming SHARED.PKG. Once new content takes shared.pkg, the first loses that
  // name, the second loses its only name and is deleted, and the third is left alone.
  RelatedFilenameInfo other;
  other.Add("shared.pkg", 0);
  other.Add("kept.pkg", 1);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(other, At(""), "sha1_2_cd"));
  RelatedFilenameInfo lonely;
  lonely.Add("shared.pkg", 0);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(lonely, At(""), "sha256_cd"));
  RelatedFilenameInfo otherCase;
  otherCase.Add("SHARED.PKG", 0);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(otherCase, At(""), "sha256_ef"));
  Write(root + "/named/SHARED.PKG", "another file");
  EXPECT_FALSE(Group({"shared.pkg"}).PushTargetFilesIntoPlace(At(""), At("named"), At("work"), true, false));
  EXPECT_EQ(Read(root + "/named/shared.pkg"), "abc");
  RelatedFilenameInfo const left = ReadDownloadInfoFileListFromFile(At(""), "sha1_2_cd", true);
  ASSERT_EQ(left.names.size(), 1u);
  EXPECT_EQ(left.names[0].name, "kept.pkg");
  EXPECT_FALSE(std::filesystem::exists(root + "/sha256_cd")) << "a record left without names is gone";
  EXPECT_EQ(ReadDownloadInfoFileListFromFile(At(""), "sha256_ef", true).names.size(), 1u)
      << "another name, byte for byte";
  EXPECT_EQ(Read(root + "/named/SHARED.PKG"), "another file");
  EXPECT_EQ(Read(root + "/work"), "abc") << "without moveLast the source stays";
}

TEST_F(FolderTest, RecordsReadBackAndInvalidOnesAreDeleted) {
  RelatedFilenameInfo info;
  info.synonym = true;
  // The quote, the tab and the control character have to be escaped in JSON, so this name fails to
  // come back if the writer or the reader leaves that out.
  info.Add("quote\"tab\tcontrol\x01.pkg", 7);
  // The largest 32-bit index must survive the round trip. One more, 4294967296, stands among the
  // bad records below.
  info.Add("b", 4294967295u);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(info, At(""), "r1"));
  RelatedFilenameInfo const read = ReadDownloadInfoFileListFromFile(At(""), "r1", true);
  EXPECT_TRUE(read.synonym);
  ASSERT_EQ(read.names.size(), 2u);
  EXPECT_EQ(read.names[0].name, "quote\"tab\tcontrol\x01.pkg");
  EXPECT_EQ(read.names[0].downloadIndex, 7u);
  EXPECT_EQ(read.names[1].downloadIndex, 4294967295u);
  EXPECT_FALSE(std::filesystem::exists(root + "/r1_")) << "no temporary file is left";
  std::vector<std::string> entries;
  for (auto const& entry : std::filesystem::directory_iterator(root)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"r1"}) << "the record alone, no temporary beside it";
  EXPECT_EQ(std::filesystem::status(root + "/r1").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Each text breaks one rule: another version number, a missing IsSyn, an index beyond 32 bits, a
  // name that is no string, no names at all, an array instead of an object, broken JSON, and names
  // that are no single path component. One bad name spoils the whole record.
  for (std::string const& bad :
       {std::string("{\"Verno\":1715,\"IsSyn\":false,\"Names\":[{\"Name\":\"a\",\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"Names\":[{\"Name\":\"a\",\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"a\",\"DLIndex\":4294967296}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":1,\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[]}"), std::string("[1716]"),
        std::string("{\"Verno\":"), std::string("not json at all"),
        // A name that would reach beyond the target folder.
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"../x\",\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"..\",\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"a\\\\b\",\"DLIndex\":0}]}"),
        std::string("{\"Verno\":1716,\"IsSyn\":false,\"Names\":[{\"Name\":\"a\\u0000b\",\"DLIndex\":0}]}")}) {
    Write(root + "/r2", bad);
    // The last argument decides what becomes of an invalid record: with false it is ignored and
    // left in place, with true it is deleted. The names come back empty in both cases.
    EXPECT_TRUE(ReadDownloadInfoFileListFromFile(At(""), "r2", false).names.empty()) << bad;
    EXPECT_TRUE(std::filesystem::exists(root + "/r2")) << bad;
    EXPECT_TRUE(ReadDownloadInfoFileListFromFile(At(""), "r2", true).names.empty()) << bad;
    EXPECT_FALSE(std::filesystem::exists(root + "/r2")) << bad;
  }
  EXPECT_TRUE(ReadDownloadInfoFileListFromFile(At(""), "none", true).names.empty());
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(info, At(""), "r3"));
  // Reading several records merges their names. Both hold the same two, so the result has two and
  // not four.
  RelatedFilenameInfo const both = ReadDownloadInfoFileListFromFile(At(""), std::vector<std::string>{"r1", "r3"}, true);
  EXPECT_EQ(both.names.size(), 2u) << "the same names collapse";
  // Saving a group without names removes the existing record and answers false, so false does not
  // only mean a failed write.
  EXPECT_FALSE(SaveDownloadInfoFileListToFile(RelatedFilenameInfo(), At(""), "r1"));
  EXPECT_FALSE(std::filesystem::exists(root + "/r1"));
  // With several record names the content goes under the first, r4, and the record standing under
  // the other, r3, is removed. An empty list has nowhere to write and answers false.
  EXPECT_TRUE(SaveDownloadInfoFileListToFile(info, At(""), std::vector<std::string>{"r4", "r3"}));
  EXPECT_TRUE(std::filesystem::exists(root + "/r4"));
  EXPECT_FALSE(std::filesystem::exists(root + "/r3"));
  EXPECT_FALSE(SaveDownloadInfoFileListToFile(info, At(""), std::vector<std::string>{}));
  // A missing folder is reported as a failure here.
  EXPECT_FALSE(SaveDownloadInfoFileListToFile(info, At("no-folder"), "r5"));
}

TEST_F(FolderTest, RefusesALinkStandingAtAName) {
  Write(root + "/work", "abc");
  Write(root + "/outside", "keep");
  std::filesystem::create_directories(root + "/named");
  std::filesystem::create_symlink(root + "/outside", root + "/named/b.pkg");
  RelatedFilenameInfo info;
  info.Add("b.pkg", 0);
  // Writing through the link would overwrite a file outside the named folder. The call throws
  // instead, and both the link and the file it points to are left as they were.
  EXPECT_THROW(info.PushTargetFilesIntoPlace(At(""), At("named"), At("work"), true, true), FileIOError);
  EXPECT_EQ(Read(root + "/outside"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/named/b.pkg"));
}

TEST_F(FolderTest, TakesNoSourceThatIsNotAPlainFile) {
  Write(root + "/real", "abc");
  std::filesystem::create_symlink(root + "/real", root + "/link");
  std::filesystem::create_directories(root + "/folder");
  RelatedFilenameInfo info;
  info.Add("a.pkg", 0);
  // A link is refused as a source even though it leads to a regular file with content. The answer
  // is the same as for no source at all: a download is needed.
  EXPECT_TRUE(info.PushTargetFilesIntoPlace(At(""), At("named"), At("link"), true, true));
  EXPECT_TRUE(info.PushTargetFilesIntoPlace(At(""), At("named"), At("folder"), true, true));
  // The named folder was not created either, so a refused source leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(root + "/named"));
}

TEST_F(FolderTest, CreatesTheNamedFolder) {
  Write(root + "/work", "abc");
  RelatedFilenameInfo info;
  info.Add("a.pkg", 0);
  // The folder "new" does not exist beforehand. With a usable source it is created on the way,
  // unlike in the refused cases above.
  EXPECT_FALSE(info.PushTargetFilesIntoPlace(At(""), At("new"), At("work"), true, true));
  EXPECT_EQ(Read(root + "/new/a.pkg"), "abc");
}

}  // namespace

}  // namespace download_list_test
