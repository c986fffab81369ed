// Full-site and difference archives turned into checked files in a gather folder: what is kept,
// what is removed with or without a message, what is never opened, and how malformed and
// oversized archives are refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Client/Sites/Archives/ArchiveExtractor.h"
#include "Client/Sites/Archives/ArchiveLog.h"
#include "Client/Sites/Archives/ArchiveNameTranscoder.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/FileList/STDFileTransform.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Archives/ArchiveTestSupport.h"

namespace archive_extractor_test {

using archive_test::Container;
using archive_test::Entry;
using archive_test::Record;
using archive_test::RecordBytes;
using archive_test::Stream;

class CollectingLog : public ArchiveLog {
 public:
  void Message(std::string_view text, FileName const& name) override {
    lines.push_back(std::string(text) + " " + std::string(AsStringView(name.Ref())));
  }
  std::vector<std::string> lines;
};

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    std::filesystem::create_directories(folder.PathOf("site/__Local/Get"));
    site.gatherFolder = folder.Location("site/__Local/Get");
    site.algorithms.push_back("sha256");
    site.algorithms.push_back("sha1");
    site.log = &log;
    site.retryLog = &retryLog;
  }

  // Entries must be added in name order, as list readers deliver them.
  void List(std::vector<STDFileItem> entries) {
    for (STDFileItem& entry : entries) list.AddItem(std::move(entry));
  }
  FileLocation Archive(std::string const& stream) {
    archive_test::WriteAll(folder.PathOf("archive"), Container(stream));
    return folder.Location("archive");
  }
  void Extract(std::string const& stream) { ArchiveExtractor(site).ExtractFiles(Archive(stream), list); }
  void ApplyDiff(std::string const& stream) {
    ArchiveExtractor(site).ApplyDiffFile(Archive(stream), folder.Location("site"), list);
  }
  std::string Staged(std::string const& name) const { return archive_test::ReadAll(GetPath(name)); }
  bool IsStaged(std::string const& name) const { return std::filesystem::exists(GetPath(name)); }
  std::string GetPath(std::string const& name) const { return folder.PathOf("site/__Local/Get/" + name); }
  std::vector<std::string> StagedNames() const { return archive_test::Names(folder.PathOf("site/__Local/Get")); }
  void Current(std::string const& name, std::string const& content) const {
    archive_test::WriteAll(folder.PathOf("site/" + name), content);
  }

  archive_test::ScratchFolder folder;
  ArchiveSite site;
  STDFileList list;
  CollectingLog log;
  FileRetryLog retryLog;
};

using Strings = std::vector<std::string>;

TEST_F(Extraction, OnlyTheEndRecordProducesNothing) {
  List({Entry("a.fxf", "A")});
  Extract(archive_test::EndRecord());
  EXPECT_EQ(StagedNames(), Strings{});
  EXPECT_EQ(log.lines, Strings{});
}

TEST_F(Extraction, KeepsAVouchedFileWithTheListsTime) {
  List({Entry("a.fxf", "first file", 1700000123)});
  Extract(Stream({{"a.fxf", "first file"}}));
  EXPECT_EQ(Staged("a.fxf"), "first file");
  struct stat info {};
  ASSERT_EQ(::stat(GetPath("a.fxf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1700000123);
  EXPECT_EQ(log.lines, Strings{"ExtractFiles: Successfully extracted a.fxf"});
}

TEST_F(Extraction, TakesTheNameAfterTheFirstFolderPart) {
  List({Entry("x", "content")});
  Extract(Stream({{"d/x", "content"}}));
  EXPECT_EQ(StagedNames(), Strings{"x"});
}

TEST_F(Extraction, SettlesEachRecordByTheList) {
  List({Entry("bad", "what the list vouches for"), Entry("good", "good"),
        Entry("sha1only", "sha1only", 1700000000, {OpenSSLHashValue(ConstData("01234567890123456789"), NID_sha1)}),
        Entry("undigested", "undigested", 1700000000, {}, false)});
  site.algorithms = HashAlgorithms();
  site.algorithms.push_back("sha256");
  Extract(Stream({{"unlisted", "not in the list"},
                  {"bad", "something else"},
                  {"good", "good"},
                  {"sha1only", "sha1only"},
                  {"undigested", "undigested"}}));
  EXPECT_EQ(StagedNames(), Strings{"good"});
  EXPECT_EQ(log.lines, (Strings{"ExtractFiles: Failed to extract bad", "ExtractFiles: Successfully extracted good",
                                "ExtractFiles: Failed to extract sha1only",
                                "ExtractFiles: Failed to extract undigested"}));
}

TEST_F(Extraction, ChoosesTheStrongestAcceptedDigest) {
  // The SHA-1 value is wrong on purpose: only the SHA-256 value may decide.
  List({Entry("a", "abc", 1700000000,
              {OpenSSLHashValue(ConstData("01234567890123456789"), NID_sha1), archive_test::Sha256Value("abc")})});
  Extract(Stream({{"a", "abc"}}));
  EXPECT_EQ(StagedNames(), Strings{"a"});
}

TEST_F(Extraction, ActionSitesDropOmittedFilesQuietly) {
  OmittedFileList omitted(folder.Location("site"));
  omitted.AddOmittedFile(FileName(UTF8Ref("omitted")));
  List({Entry("kept", "kept"), Entry("omitted", "omitted"), Entry("wrong", "wrong")});
  site.omitted = &omitted;
  for (bool actionKind : {false, true}) {
    SCOPED_TRACE(actionKind);
    site.actionKind = actionKind;
    log.lines.clear();
    Extract(Stream({{"kept", "kept"}, {"omitted", "omitted"}, {"wrong", "not right"}}));
    EXPECT_EQ(StagedNames(), actionKind ? Strings{"kept"} : (Strings{"kept", "omitted"}));
    EXPECT_EQ(log.lines.back(), "ExtractFiles: Failed to extract wrong");
    EXPECT_EQ(log.lines.size(), actionKind ? 2u : 3u);
  }
}

TEST_F(Extraction, LongLengthMarkerWithNoDataIsAnEmptyFileOnlyInFullArchives) {
  List({Entry("empty", "")});
  Extract(Stream({{"empty", "", '1'}}));
  EXPECT_EQ(StagedNames(), Strings{"empty"});
  EXPECT_EQ(Staged("empty"), "");
  std::filesystem::remove(GetPath("empty"));
  EXPECT_THROW(ApplyDiff(Stream({{"empty", "", '1'}})), ArchiveMarkerNotRecognized);
  EXPECT_FALSE(IsStaged("empty"));
}

TEST_F(Extraction, ReadsUTF8NamesAsTheyAreAndOthersThroughTheTranscoder) {
  class Latin1 : public ArchiveNameTranscoder {
   public:
    bool RequiredForLocalAndUTF8() const override { return required; }
    std::string LocalToUTF8(std::string_view local) const override {
      std::string utf8;
      for (unsigned char c : local) {
        if (c < 0x80) {
          utf8 += char(c);
        } else {
          utf8 += char(0xC0 | (c >> 6));
          utf8 += char(0x80 | (c & 0x3F));
        }
      }
      return utf8;
    }
    bool required = true;
  } latin1;
  site.transcoder = &latin1;
  std::string const utf8Name = "caf\xC3\xA9";
  List({Entry(utf8Name, "coffee")});
  struct Case {
    std::string recordName;
    bool utf8;
    bool required;
    bool staged;
  };
  for (Case const& c : std::vector<Case>{{utf8Name, true, true, true},
                                         {"caf\xE9", false, true, true},
                                         {"caf\xE9", false, false, false},
                                         {utf8Name, false, false, true}}) {
    SCOPED_TRACE(c.recordName);
    latin1.required = c.required;
    Record record{c.recordName, "coffee"};
    record.utf8 = c.utf8;
    Extract(Stream({record}));
    EXPECT_EQ(IsStaged(utf8Name), c.staged);
    std::filesystem::remove(GetPath(utf8Name));
  }
}

// Names that would leave the gather folder, or that the list does not name, are read past
// without anything being opened; the records after them are still read in step.
TEST_F(Extraction, ReadsPastRecordsWhoseNameIsNoSinglePathComponent) {
  archive_test::WriteAll(folder.PathOf("site/__Local/x"), "outside");
  archive_test::WriteAll(folder.PathOf("site/x"), "outside");
  List({Entry("..", "evil"), Entry("after", "after"), Entry("x", "evil")});
  std::string const nul("a/x\0y", 5);
  for (std::string const& name : {std::string("a/../x"), std::string("a/../../x"), std::string("a/.."),
                                  std::string("a/."), std::string("a/b\\x"), std::string("a/"), nul,
                                  std::string("..")}) {
    SCOPED_TRACE(name);
    log.lines.clear();
    Extract(Stream({{name, "evil"}, {"after", "after"}}));
    EXPECT_EQ(StagedNames(), Strings{"after"});
    EXPECT_EQ(log.lines, Strings{"ExtractFiles: Successfully extracted after"});
    EXPECT_EQ(archive_test::ReadAll(folder.PathOf("site/__Local/x")), "outside");
    EXPECT_EQ(archive_test::ReadAll(folder.PathOf("site/x")), "outside");
  }
}

TEST_F(Extraction, AnUnlistedNameOpensNothing) {
  // A folder standing where the file would go: opening it would fail the archive.
  std::filesystem::create_directories(GetPath("unlisted"));
  List({Entry("after", "after")});
  Extract(Stream({{"unlisted", "data"}, {"after", "after"}}));
  EXPECT_TRUE(std::filesystem::is_directory(GetPath("unlisted")));
  EXPECT_EQ(Staged("after"), "after");
}

TEST_F(Extraction, RefusesALinkAtTheTarget) {
  archive_test::WriteAll(folder.PathOf("elsewhere"), "untouched");
  std::filesystem::create_symlink(folder.PathOf("elsewhere"), GetPath("a"));
  List({Entry("a", "data")});
  EXPECT_THROW(Extract(Stream({{"a", "data"}})), FileIOError);
  EXPECT_EQ(archive_test::ReadAll(folder.PathOf("elsewhere")), "untouched");
}

struct Malformed {
  char const* label;
  std::string stream;
  bool diff;
};
void PrintTo(Malformed const& c, std::ostream* out) { *out << c.label; }

class MalformedArchive : public Extraction, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedArchive, IsAFormatErrorAndLeavesNoFileOfThatRecord) {
  List({Entry("a", "data")});
  if (GetParam().diff)
    EXPECT_THROW(ApplyDiff(GetParam().stream), FormatError);
  else
    EXPECT_THROW(Extract(GetParam().stream), FormatError);
  EXPECT_EQ(StagedNames(), Strings{});
}

Record WithTime(std::string time) {
  Record record{"a", "data"};
  record.time = std::move(time);
  return record;
}

INSTANTIATE_TEST_SUITE_P(
    Records, MalformedArchive,
    ::testing::Values(Malformed{"MarkerX", std::string("X\x01" "a"), false},
                      Malformed{"MarkerAfterUTF8Mark", std::string("2X"), false},
                      Malformed{"LongMarkerInDiff", std::string("1\x01" "a"), true},
                      Malformed{"NoTime", RecordBytes(WithTime("")) + archive_test::EndRecord(), false}));

TEST_F(Extraction, ATimeThatDoesNotParseFails) {
  List({Entry("a", "data")});
  EXPECT_ANY_THROW(Extract(Stream({WithTime("not a time")})));
  EXPECT_EQ(StagedNames(), Strings{});
}

TEST_F(Extraction, AStreamEndingInsideARecordFailsWithTheReadersError) {
  List({Entry("a", "complete"), Entry("b", "cut short")});
  std::string const whole = RecordBytes({"a", "complete"}) + RecordBytes({"b", "cut short"});
  for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(12)}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(Extract(whole.substr(0, whole.size() - cut)), NoMoreData);
    // The record settled before stays; the one cut short leaves nothing behind, since a file
    // in the gather folder counts as staged.
    EXPECT_EQ(StagedNames(), Strings{"a"});
  }
}

TEST_F(Extraction, RefusesMoreRecordsThanTheLimit) {
  List({Entry("a", "a")});
  site.limits.maxRecords = 2;
  EXPECT_NO_THROW(Extract(Stream({{"x", "1"}, {"a", "a"}})));
  EXPECT_THROW(Extract(Stream({{"x", "1"}, {"y", "2"}, {"a", "a"}})), ArchiveHasTooManyRecords);
}

TEST_F(Extraction, RefusesALengthBeyondTheExpansionAllowanceBeforeWriting) {
  List({Entry("a", "a")});
  site.limits.maxExpansionRatio = 1;
  site.limits.minExpandedBytes = 1000;
  // The length claims far more than the archive could hold: nothing is written.
  std::string head = RecordBytes({"a", ""});
  head.replace(head.size() - 4, 4, archive_test::LittleEndian(5000, 4));
  EXPECT_THROW(Extract(head + std::string(5000, 'z')), ArchiveExpandsTooFar);
  EXPECT_EQ(StagedNames(), Strings{});
  // A record within the allowance passes.
  EXPECT_NO_THROW(Extract(Stream({{"a", "a"}})));
}

TEST_F(Extraction, ByDefaultASmallArchiveMayExpandTo64MiB) {
  List({Entry("a", "a")});
  // Claims exactly 64 MiB in an archive of a few bytes: beyond the allowance by the record's
  // head, and refused before anything is written.
  std::string head = RecordBytes({"a", ""});
  head.replace(head.size() - 4, 4, archive_test::LittleEndian(std::uint64_t(64) << 20, 4));
  EXPECT_THROW(Extract(head), ArchiveExpandsTooFar);
  EXPECT_EQ(StagedNames(), Strings{});
  // Just within: read until the stream runs dry.
  head.replace(head.size() - 4, 4, archive_test::LittleEndian((std::uint64_t(64) << 20) - head.size(), 4));
  EXPECT_THROW(Extract(head), NoMoreData);
}

TEST_F(Extraction, RefusesAStreamThatExpandsBeyondTheAllowance) {
  List({Entry("a", "a"), Entry("b", "b")});
  site.limits.maxExpansionRatio = 1;
  site.limits.minExpandedBytes = 1000;
  // Each record fits on its own; their sum does not.
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) records.push_back({"x" + std::to_string(i), std::string(100, 'q')});
  EXPECT_THROW(Extract(Stream(records)), ArchiveExpandsTooFar);
}

TEST_F(Extraction, FullExtractionGivesWayToTheBudgetAndDiffsDoNot) {
  CountingBudget budget;
  site.budget = &budget;
  List({Entry("a", "a")});
  Extract(Stream({{"a", "a"}}));
  // Four times for the record, once before the end record.
  EXPECT_EQ(budget.calls, 5);
  budget.calls = 0;
  ApplyDiff(Stream({{"a", "a"}}));
  EXPECT_EQ(budget.calls, 0);
}

// Whatever the budget throws ends the extraction; a file of the record it interrupts must not
// stay unless it was settled as kept, for a file left in the gather folder counts as staged.
class InterruptingBudget : public CpuBudget {
 public:
  struct Interrupted {};
  explicit InterruptingBudget(int at) : m_at(at) {}
  void Balance() override {
    if (++calls == m_at) throw Interrupted();
  }
  int calls = 0;

 private:
  int m_at;
};

TEST_F(Extraction, AnInterruptionByTheBudgetLeavesOnlySettledFiles) {
  // "bad" has the listed length but other bytes: only its digest tells it apart.
  List({Entry("bad", "vouched!"), Entry("good", "good", 1700000123)});
  bool finished = false;
  for (int at = 1; at <= 50 && !finished; ++at) {
    SCOPED_TRACE(at);
    std::filesystem::remove_all(folder.PathOf("site/__Local/Get"));
    std::filesystem::create_directories(folder.PathOf("site/__Local/Get"));
    InterruptingBudget budget(at);
    site.budget = &budget;
    try {
      Extract(Stream({{"good", "good"}, {"bad", "forged!!"}}));
      finished = true;
    } catch (InterruptingBudget::Interrupted const&) {
    }
    for (std::string const& name : StagedNames()) {
      EXPECT_EQ(name, "good");
      EXPECT_EQ(Staged(name), "good");
      struct stat info {};
      ASSERT_EQ(::stat(GetPath(name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mtime, 1700000123) << "a staged file carries the listed time";
    }
  }
  site.budget = nullptr;
  EXPECT_TRUE(finished);
  EXPECT_EQ(StagedNames(), Strings{"good"});
}

// A whole file of another length than listed could never be kept: it is read past without
// anything being opened (a folder stands where it would go, which an open would fail on), and the
// records after it are still read.
TEST_F(Extraction, AWholeFileOfAnotherLengthThanListedIsNeverWritten) {
  struct Case {
    char const* label;
    bool diff;
    std::string data;
  };
  Case const cases[] = {{"longer, full", false, std::string(100000, '\0')},
                        {"shorter, full", false, "dat"},
                        {"longer, difference archive", true, "data and more"},
                        {"shorter, difference archive", true, ""}};
  std::filesystem::create_directories(GetPath("a"));
  List({Entry("a", "data"), Entry("after", "after")});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    log.lines.clear();
    std::filesystem::remove(GetPath("after"));
    std::string const stream = Stream({{"a", c.data}, {"after", "after"}});
    if (c.diff)
      EXPECT_NO_THROW(ApplyDiff(stream));
    else
      EXPECT_NO_THROW(Extract(stream));
    EXPECT_TRUE(std::filesystem::is_directory(GetPath("a")));
    EXPECT_EQ(Staged("after"), "after");
    std::string const operation = c.diff ? "ApplyDiffFile" : "ExtractFiles";
    EXPECT_EQ(log.lines, (Strings{operation + ": Failed to extract a", operation + ": Successfully extracted after"}));
  }
}

// A file the agent keeps decoded comes by file, which decodes it: the archive's copy, as
// published, would be staged in the wrong form although it matches the listed digest.
TEST_F(Extraction, LeavesFilesWithAnAgentTransformToTheFileByFilePass) {
  // Each mark alone is enough: a transform, the decoded form's digests, or metadata still
  // encrypted.
  STDFileItem transformed = Entry("transformed", "published bytes");
  transformed.SetAgentTransform(STDFileTransform::Compressed(), 7, {});
  STDFileItem digested = Entry("digested", "published bytes");
  digested.SetAgentTransform(STDFileTransform::Plain(), 7, {archive_test::Sha256Value("decoded")});
  STDFileItem encrypted = Entry("encrypted", "published bytes");
  encrypted.SetEncryptedData({1, 2, 3, 4});
  List({digested, encrypted, Entry("plain", "published bytes"), transformed});
  Extract(Stream({{"digested", "published bytes"},
                  {"encrypted", "published bytes"},
                  {"plain", "published bytes"},
                  {"transformed", "published bytes"}}));
  EXPECT_EQ(StagedNames(), Strings{"plain"});
  EXPECT_EQ(log.lines, Strings{"ExtractFiles: Successfully extracted plain"});
}

// ---------------------------------------------------------------------------------------------
// Difference archives.

std::string Command(unsigned char kind, std::uint64_t count, unsigned width = 0) {
  if (width == 0) width = count < 0x100 ? 1 : count < 0x10000 ? 2 : count < 0x1000000 ? 3 : 4;
  return std::string(1, char(kind | width)) + archive_test::LittleEndian(count, width);
}
std::string Insert(std::string const& bytes) { return Command(0x10, bytes.size()) + bytes; }
std::string Skip(std::uint64_t count) { return Command(0x20, count); }
std::string Copy(std::uint64_t count) { return Command(0x40, count); }

TEST_F(Extraction, RebuildsAFileFromItsCurrentCopy) {
  Current("a.fxf", "0123456789abcdef");
  std::string const rebuilt = "0123" "NEW" "89ab" "TAIL";
  List({Entry("a.fxf", rebuilt)});
  ApplyDiff(Stream({{"__dif_a.fxf", Copy(4) + Insert("NEW") + Skip(4) + Copy(4) + Insert("TAIL")}}));
  EXPECT_EQ(Staged("a.fxf"), rebuilt);
  EXPECT_EQ(log.lines, Strings{"ApplyDiffFile: Successfully extracted a.fxf"});
}

TEST_F(Extraction, RebuildsLargeFilesAcrossPieces) {
  std::string current;
  for (int i = 0; i < 100000; ++i) current += char('a' + i % 23);
  Current("big", current);
  std::string const inserted(70000, 'N');
  std::string const rebuilt = current.substr(0, 50000) + inserted + current.substr(60000);
  List({Entry("big", rebuilt)});
  ApplyDiff(Stream({{"__dif_big", Copy(50000) + Insert(inserted) + Skip(10000) + Copy(40000)}}));
  EXPECT_EQ(Staged("big"), rebuilt);
}

// A valid file of the site is staged as a second name of the same bytes: what an archive writes
// under that name must never reach the site's file, whether the record is kept or refused.
TEST_F(Extraction, AStagedNameSharingTheSiteFilesBytesIsReplacedNotWrittenThrough) {
  struct Case {
    char const* label;
    bool diff;
    std::string record;
    std::string listed;
    bool kept;
  };
  Case const cases[] = {
      {"kept whole file", false, "the new bytes", "the new bytes", true},
      {"refused whole file", false, "damaged bytes", "the new bytes", false},
      {"kept difference", true, Copy(4) + Insert(" bytes, longer"), "held bytes, longer", true},
      {"refused difference", true, Copy(4) + Insert("!"), "held bytes, longer", false},
  };
  for (Case const& c : cases) {
    list = STDFileList();
    Current("a", "held bytes");
    std::filesystem::remove(GetPath("a"));
    std::filesystem::create_hard_link(folder.PathOf("site/a"), GetPath("a"));
    List({Entry("a", c.listed)});
    if (c.diff)
      ApplyDiff(Stream({{"__dif_a", c.record}}));
    else
      Extract(Stream({{"a", c.record}}));
    EXPECT_EQ(archive_test::ReadAll(folder.PathOf("site/a")), "held bytes") << c.label;
    EXPECT_EQ(IsStaged("a"), c.kept) << c.label;
    if (c.kept) EXPECT_EQ(Staged("a"), c.listed) << c.label;
  }
}

TEST_F(Extraction, TellsDifferenceEntriesByTheirPrefixIgnoringCase) {
  Current("x", "current");
  List({Entry("_dif_x", "whole"), Entry("x", "cur")});
  ApplyDiff(Stream({{"__DIF_x", Copy(3)}, {"_dif_x", "whole"}}));
  EXPECT_EQ(Staged("x"), "cur");
  EXPECT_EQ(Staged("_dif_x"), "whole");
}

TEST_F(Extraction, AnEmptyDifferenceIsAnEmptyFileButNeedsItsCurrentCopy) {
  List({Entry("x", "")});
  EXPECT_THROW(ApplyDiff(Stream({{"__dif_x", ""}})), FileNotFoundError);
  EXPECT_EQ(StagedNames(), Strings{});
  Current("x", "current");
  ApplyDiff(Stream({{"__dif_x", ""}}));
  EXPECT_EQ(StagedNames(), Strings{"x"});
  EXPECT_EQ(Staged("x"), "");
}

TEST_F(Extraction, ACopyBeyondTheCurrentFileFailsWithItsEndOfFileError) {
  Current("x", "short");
  List({Entry("x", "short!")});
  EXPECT_THROW(ApplyDiff(Stream({{"__dif_x", Copy(6)}})), EndOfFileError);
  EXPECT_THROW(ApplyDiff(Stream({{"__dif_x", Skip(3) + Copy(3)}})), EndOfFileError);
  EXPECT_EQ(StagedNames(), Strings{});
}

TEST_F(Extraction, DifferenceNamesAreCheckedLikeAnyOther) {
  archive_test::WriteAll(folder.PathOf("secret"), "not for the archive");
  List({Entry("..", "x"), Entry("after", "after")});
  for (std::string const& name : {std::string("__dif_"), std::string("__dif_.."), std::string("a/__dif_.."),
                                  std::string("__dif_../secret")}) {
    SCOPED_TRACE(name);
    ApplyDiff(Stream({{name, Copy(19)}, {"after", "after"}}));
    EXPECT_EQ(StagedNames(), Strings{"after"});
  }
}

struct BadCommands {
  char const* label;
  std::string commands;
};
void PrintTo(BadCommands const& c, std::ostream* out) { *out << c.label; }

class MalformedDifference : public Extraction, public ::testing::WithParamInterface<BadCommands> {};

TEST_P(MalformedDifference, IsAFormatErrorAndLeavesNoFile) {
  Current("x", std::string(64, 'c'));
  List({Entry("x", "anything")});
  EXPECT_THROW(ApplyDiff(Stream({{"__dif_x", GetParam().commands}})), FormatError);
  EXPECT_EQ(StagedNames(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MalformedDifference,
    ::testing::Values(BadCommands{"NoCountBytes", std::string("\x10", 1)},
                      BadCommands{"FiveCountBytes", std::string("\x15") + std::string(5, '\0')},
                      BadCommands{"KindThree", std::string("\x31\x01", 2)},
                      BadCommands{"HighBit", std::string("\x81\x01", 2)},
                      BadCommands{"InsertAndCopy", std::string("\x51\x01", 2)},
                      BadCommands{"CountOf2To31", Command(0x20, std::uint64_t(1) << 31, 4)},
                      BadCommands{"CountBytesPastEntry", std::string("\x12\x01", 2)},
                      BadCommands{"InsertPastEntry", Command(0x10, 5) + "abc"}));

// A difference entry may expand far beyond its archive; the file stops at its listed size, and
// the archive is refused as soon as it would go further.
TEST_F(Extraction, ADifferenceRebuildingMoreThanTheListedSizeIsRefused) {
  struct Case {
    char const* label;
    std::string commands;
  };
  Case const cases[] = {{"copy", Copy(4)},
                        {"insert", Insert("abcd")},
                        {"copy then insert", Copy(3) + Insert("d")},
                        {"large insert", Insert(std::string(200000, 'z'))}};
  Current("x", "abcdef");
  List({Entry("x", "abc")});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(ApplyDiff(Stream({{"__dif_x", c.commands}})), ArchiveFileLongerThanListed);
    EXPECT_EQ(StagedNames(), Strings{});
  }
  // Exactly the listed size is rebuilt as before.
  ApplyDiff(Stream({{"__dif_x", Copy(2) + Insert("c")}}));
  EXPECT_EQ(Staged("x"), "abc");
}

TEST_F(Extraction, TheLargestCountIsAccepted) {
  Current("x", "abc");
  List({Entry("x", "abc")});
  ApplyDiff(Stream({{"__dif_x", Copy(3) + Skip((std::uint64_t(1) << 31) - 1)}}));
  EXPECT_EQ(Staged("x"), "abc");
}

// A copy command writes a whole file for five bytes of the archive: were every record of one
// name played, an archive repeating it would rewrite a large file once per record. Each listed
// file comes from the first record that writes it, kept or refused; later records of its name are
// read past.
TEST_F(Extraction, ProducesEachListedFileFromOneRecordOnly) {
  struct Case {
    char const* label;
    bool diff;
    std::vector<Record> records;
    Strings lines;
    bool kept;
  };
  std::string const held = "the held copy";
  Case const cases[] = {
      {"difference repeated", true,
       {{"__dif_x", Copy(13)}, {"__dif_x", Copy(13)}, {"__DIF_X", Copy(13)}},
       {"ApplyDiffFile: Successfully extracted x"}, true},
      {"refused difference, then a good one", true,
       {{"__dif_x", Insert("not the copy!")}, {"__dif_x", Copy(13)}},
       {"ApplyDiffFile: Failed to extract x"}, false},
      {"whole file, then a difference", true,
       {{"x", held}, {"__dif_x", Copy(13)}},
       {"ApplyDiffFile: Successfully extracted x"}, true},
      {"whole file repeated", false,
       {{"x", held}, {"X", held}, {"x", held}},
       {"ExtractFiles: Successfully extracted x"}, true},
  };
  Current("x", held);
  List({Entry("x", held)});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(GetPath("x"));
    log.lines.clear();
    if (c.diff)
      ApplyDiff(Stream(c.records));
    else
      Extract(Stream(c.records));
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(IsStaged("x"), c.kept);
  }
}

// The list is looked up ignoring case; the staged file must carry the list's spelling, which is
// the name the file-by-file pass looks for.
TEST_F(Extraction, StagesUnderTheListsSpellingOfTheName) {
  Current("b.fxf", "current");
  List({Entry("a.fxf", "A"), Entry("b.fxf", "cur")});
  Extract(Stream({{"A.FXF", "A"}}));
  ApplyDiff(Stream({{"__dif_B.Fxf", Copy(3)}}));
  EXPECT_EQ(StagedNames(), (Strings{"a.fxf", "b.fxf"}));
  EXPECT_EQ(log.lines, (Strings{"ExtractFiles: Successfully extracted a.fxf", "ApplyDiffFile: Successfully extracted b.fxf"}));
}

}  // namespace archive_extractor_test
