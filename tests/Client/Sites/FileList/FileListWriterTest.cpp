// Writing site file lists and reading them back.

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "Client/Sites/FileList/FileListWriter.h"
#include "Client/Sites/FileList/FileListWriterLog.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/LineReceiver.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"

namespace file_list_writer_test {

// Writes file lists with FileListWriter, parses the text again with zln_test::Read, and compares
// what comes back with what went in. Write() drives the writer in the order it expects: the header
// set, the items one by one, then the end. The output collects in a string, so a test can also
// look at the raw header lines. RecordingLog keeps the lines the writer reports for entries it
// drops, and its constructor flag is what CriticalEnabled answers. The character set comes from
// the process-wide encoding that the test environment sets to windows-1252.
class RecordingLog : public FileListWriterLog {
 public:
  explicit RecordingLog(bool enabled) : m_enabled(enabled) {}
  bool CriticalEnabled() const override { return m_enabled; }
  void Write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;

 private:
  bool m_enabled;
};

// The streams are chained from the inside out: the writer feeds the message writer, which feeds
// the line flattener, which ends lines with CR LF for the receiver. Without a log the writer gets
// a null pointer.
std::string Write(FileListHeaderSet const& headers, std::vector<STDFileItem> const& items,
                  FileListWriterLog* log = nullptr) {
  zln_test::TextReceiver out;
  LineFlattener flattener;
  MessageWriter message;
  FileListWriter writer(message(flattener(LineFlattener::crlf, out)), GetVKFNamedTextEncoding(), log);
  writer.Start(headers);
  for (STDFileItem const& item : items) writer.ReceiveFileListEntry(item);
  writer.ReceiveEnd();
  return out.text;
}

// The value is one byte repeated, not a computed hash; callers pass the length that belongs to the
// algorithm, such as 32 for SHA-256 or 20 for SHA-1.
OpenSSLHashValue Digest(char fill, std::int32_t nid, std::size_t length) {
  std::string const bytes(length, fill);
  return OpenSSLHashValue(ConstData(std::string_view(bytes)), nid);
}

// A reader appends the "SHA1" value after the digest-info values, so SHA-1 comes last here.
STDFileItem Item(std::string const& type, std::string const& path, std::string const& url) {
  // The instant counts microseconds: 946730096 seconds is 1 January 2000, 12:34:56 UTC. It is a
  // whole second, as the date text in a list carries no fraction that could read back.
  return STDFileItem(type, URL(UTF8Ref(url)), path, Instant(946730096000000), 1234,
                     {Digest('b', NID_sha256, 32), Digest('a', NID_sha1, 20)}, ManyVersion{3, 4}, ManyVersion{},
                     "relay-name");
}

TEST(FileListWriterTest, AWrittenListReadsBackEqual) {
  FileListHeaderSet headers;
  headers.version = 12;
  headers.sourceVersions = ManyVersion{1, 2, 3};
  headers.actionSiteEpochText = "Sat, 01 Jan 2000 12:34:56 +0000";
  headers.uniqueID = 77;
  headers.fullSiteURL = "http://relay/full";
  headers.fullSiteSize = 4096;
  headers.relevance = "exists file \"x\" /* why */ and true";
  headers.siteDiffBaseURL = "http://relay/diff-";
  headers.siteDiffList = "0111";
  headers.displayName = "shown";
  headers.archiveSource = 5;
  headers.applicationFolder = "apps";
  headers.keptFileSets["foo"] = "bar";

  std::vector<STDFileItem> items;
  items.push_back(Item("FILE", "caf\xC3\xA9 one.txt", "http://relay/caf%C3%A9%20one.txt"));
  // This item covers the sparse case: no digests, an empty relay name, and modification versions
  // that differ from the creation versions.
  items.push_back(STDFileItem("FILE", URL(UTF8Ref("http://relay/b")), "b", Instant(946730096000000), 9, {},
                              ManyVersion{3}, ManyVersion{5}, ""));
  STDFileItem transformed = Item("FILE", "c", "http://relay/c");
  transformed.SetAgentTransform(STDFileTransform::Compressed(), 99, {Digest('d', NID_sha512, 64), Digest('c', NID_sha1, 20)});
  items.push_back(transformed);
  STDFileItem encrypted = Item("FILE", "d", "http://relay/d");
  encrypted.SetEncryptedData({1, 2, 3, 4, 5});
  items.push_back(encrypted);

  std::string const text = Write(headers, items);
  zln_test::CollectedList const back = zln_test::Read(text);
  FileListHeaderSet const& h = back.headers;
  EXPECT_EQ(h.version, 12u);
  EXPECT_EQ(ConstManyVersionRef(h.sourceVersions), ConstManyVersionRef(headers.sourceVersions));
  ASSERT_TRUE(h.UseActionSiteEpochFlag());
  EXPECT_EQ(Instant(h.ActionSiteEpoch()), Instant(TextToTime(UTF8Ref(headers.actionSiteEpochText))));
  EXPECT_EQ(h.uniqueID, 77u);
  EXPECT_EQ(h.FullSiteURLText(), "http://relay/full");
  EXPECT_EQ(h.fullSiteSize, 4096u);
  // The comment is replaced by one space, which together with the spaces on either side of it
  // makes the three seen here.
  EXPECT_EQ(h.relevance, "exists file \"x\"   and true");
  EXPECT_EQ(h.SiteDifferenceBaseURL(), "http://relay/diff-");
  EXPECT_EQ(h.SiteDifferenceList(), "0111");
  // Not written.
  EXPECT_EQ(h.displayName, "");
  EXPECT_EQ(h.archiveSource, 0u);
  EXPECT_EQ(h.applicationFolder, "");
  EXPECT_TRUE(h.keptFileSets.empty());

  // The sizes must match before the loop indexes both vectors, hence an assertion that stops the
  // test.
  ASSERT_EQ(back.items.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    STDFileItem const& a = items[i];
    STDFileItem const& b = back.items[i];
    EXPECT_EQ(a, b) << i;
    EXPECT_EQ(zln_test::NameOf(a), zln_test::NameOf(b)) << i;
    EXPECT_EQ(a.Type(), b.Type()) << i;
    EXPECT_EQ(a.RelayName(), b.RelayName()) << i;
    EXPECT_EQ(a.Modified(), b.Modified()) << i;
    EXPECT_EQ(ConstManyVersionRef(a.CreationVersions()), ConstManyVersionRef(b.CreationVersions())) << i;
    EXPECT_EQ(a.Transform(), b.Transform()) << i;
    EXPECT_EQ(a.AgentSize(), b.AgentSize()) << i;
    ASSERT_EQ(a.AgentDigests().size(), b.AgentDigests().size()) << i;
    for (std::size_t d = 0; d < a.AgentDigests().size(); ++d) EXPECT_TRUE(a.AgentDigests()[d] == b.AgentDigests()[d]);
    EXPECT_EQ(a.EncryptedData(), b.EncryptedData()) << i;
  }
  // The escapes come back with lower-case hex digits: %C3%A9 went in and %c3%a9 is read, while %20
  // has no letters to change.
  EXPECT_EQ(zln_test::URLOf(back.items[0]), "http://relay/caf%c3%a9%20one.txt");
  // Item() gives creation versions 3,4 and no modification versions, yet the entry reads back with
  // 3,4 as its modification versions too. Item 1, with 3 and 5, keeps its own 5.
  EXPECT_EQ(ManyVersionToText(back.items[0].ModificationVersions()).Content().AsStringView(), "3,4");
  EXPECT_EQ(ManyVersionToText(back.items[1].ModificationVersions()).Content().AsStringView(), "5");
  EXPECT_EQ(text.find("Modification-versions: \r\n"), std::string::npos);
}

TEST(FileListWriterTest, AnEmptyHeaderSetWritesOnlyTheFixedFields) {
  std::string const text = Write(FileListHeaderSet(), {});
  std::string const header = text.substr(0, text.find("\r\n\r\n"));
  std::vector<std::string> names;
  std::string contentType;
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find("\r\n", start);
    // The last header line has lost its CR LF to the cut at the blank line, so it runs to the end
    // of the text; start then passes the size and the loop ends.
    if (end == std::string::npos) end = header.size();
    std::string const line = header.substr(start, end - start);
    names.push_back(line.substr(0, line.find(':')));
    if (names.back() == "Content-Type") contentType = line.substr(line.find(':') + 2);
    start = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MIME-Version", "Character-Set", "Content-Type", "Date"}));
  std::string const prefix = "multipart/x-directory2; boundary = \"";
  ASSERT_EQ(contentType.substr(0, prefix.size()), prefix);
  EXPECT_EQ(contentType.back(), '"');
  // Longer than the prefix plus the closing quote means that the boundary between the quotes is
  // not empty.
  EXPECT_GT(contentType.size(), prefix.size() + 1);
  EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Character-Set: windows-1252\r\n"), std::string::npos);
  EXPECT_EQ(zln_test::Read(text).items.size(), 0u);
}

TEST(FileListWriterTest, AnEntryTheCharacterSetCannotHoldIsLeftOutOrSubstituted) {
  std::string const han = "\xE4\xB8\xAD";
  // The character has no place in windows-1252. In the URL it costs the first entry its place in
  // the list; in the name it only becomes a question mark, so the second entry stays.
  std::vector<STDFileItem> const items{Item("FILE", "a", "http://relay/" + han), Item("FILE", "b" + han, "http://relay/b")};
  RecordingLog log(true);
  zln_test::CollectedList const back = zln_test::Read(Write(FileListHeaderSet(), items, &log));
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(zln_test::NameOf(back.items[0]), "b?");
  ASSERT_EQ(log.lines.size(), 1u);
  std::string const expected = "File \"a\" at \"http://relay/" + han +
                               "\" skipped from generated file list because transcoding to \"windows-1252\" failed ";
  EXPECT_EQ(log.lines[0].substr(0, expected.size()), expected);
  EXPECT_GT(log.lines[0].size(), expected.size());

  // A log that answers false changes only the reporting: the first entry is still left out, but no
  // line is written.
  RecordingLog quiet(false);
  EXPECT_EQ(zln_test::Read(Write(FileListHeaderSet(), items, &quiet)).items.size(), 1u);
  EXPECT_TRUE(quiet.lines.empty());
}

// A list whose relevance would lose its end to an open comment is not written with a cut header.
TEST(FileListWriterTest, ARelevanceEndingInsideACommentIsRefused) {
  FileListHeaderSet headers;
  headers.relevance = "exists file \"x\" /* why";
  EXPECT_THROW(Write(headers, {}), UnterminatedRelevanceComment);
}

}  // namespace file_list_writer_test
