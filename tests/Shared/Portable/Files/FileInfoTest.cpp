/*
 * Exercises file metadata on real files, folders, links and sockets. The fixture gives each of its
 * tests a fresh temporary folder, and tests there build items from a name in that folder, change
 * the disk behind the item, then ask again to see whether the answer comes from a stored record or
 * from the path. The order of disk change and question is therefore the substance of many tests,
 * and moving a line can change what is checked. Tests that need no disk use plain TEST, and a
 * recording log captures what the retrying operation reports.
 */
#include "Files/FileInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/ReservedNames.h"
#include "tests/UStringText.h"

namespace file_info_test {

namespace {

using zln_test::Text;

// GoogleTest constructs a new fixture object for every test, so tests share no folder and may
// reuse names such as "file".
class FileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fileinfo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    // Assigned only once the folder exists. If mkdtemp fails, the test body is skipped but
    // TearDown still runs, and it then finds an empty path with nothing to remove.
    m_folder = pattern;
  }
  void TearDown() override {
    // The overload taking an error code reports failure there instead of throwing, so a failed
    // cleanup does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);  // removes links, never what they lead to
  }

  std::string PathOf(std::string const& name) const { return m_folder + "/" + name; }
  FileLocation LocationOf(std::string const& name) const { return FileLocation(UTF8Ref(PathOf(name))); }
  // The temporary stream closes at the end of its statement, so the content is written before the
  // path is returned. Opening truncates: a second call with the same name replaces the content,
  // and a call after unlink creates the file again.
  std::string MakeFile(std::string const& name, std::string const& content = "") const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
    return PathOf(name);
  }

  std::string m_folder;
};

// An instant counts microseconds from 1970, a file time counts ticks of 1/65,536 second from 1904.
// The two starts are 2,082,844,800 seconds apart, which times 65,536 gives the 136,501,316,812,800
// ticks of instant 0.
TEST(FileTimeTest, ConvertsInstantsToFileTimesAndBack) {
  struct Case {
    std::int64_t instant;
    std::int64_t fileTime;
    std::int64_t back;  // the instant at the precision of a file time
  };
  // One tick is about 15.26 microseconds, so 15,625 microseconds are exactly 1,024 ticks and
  // survive the round trip. 1 microsecond gives no tick and comes back as 0; 16 give one tick and
  // come back as 15. Zero for the rounding is 1904, not 1970: 16 microseconds before 1904 become
  // tick -1 and return as 15 before it. In the last row the ticks are a multiple of 128 and the
  // way back lands on a multiple of 125 microseconds after 1904, hence the loss of 333.
  Case const cases[] = {
      {0, 136'501'316'812'800, 0},
      {1, 136'501'316'812'800, 0},
      {15'625, 136'501'316'813'824, 15'625},
      {1'000'000, 136'501'316'812'800 + 65'536, 1'000'000},
      {-2'082'844'800'000'000, 0, -2'082'844'800'000'000},
      {-2'082'844'800'015'625, -1'024, -2'082'844'800'015'625},
      // Times that are no multiple of 1,024 ticks: both ways round toward zero.
      {16, 136'501'316'812'801, 15},
      {1'700'000'000'999'999, 247'912'516'878'335, 1'700'000'000'999'984},
      {-2'082'844'800'000'016, -1, -2'082'844'800'000'015},
      // Only three factors of 5 fit before the division on the way back.
      {574'377'907'503'435'833, 37'778'931'862'957'952, 574'377'907'503'435'500},
  };
  for (Case const& c : cases) {
    MacintoshPlatform::UTCDateTime const fileTime = MacintoshPlatform::InstantToFileTime(Instant(c.instant));
    EXPECT_EQ(fileTime.ticks, c.fileTime) << c.instant;
    EXPECT_EQ(MacintoshPlatform::FileTimeToInstant(fileTime).Microseconds(), c.back) << c.instant;
  }
  // From 2^62 microseconds after 1904 the factors of 2 no longer fit before the division.
  EXPECT_EQ(MacintoshPlatform::InstantToFileTime(Instant(4'609'603'173'627'387'904)).ticks, 302'231'454'903'656'448);
}

TEST_F(FileInfoTest, AnswersForTheKindOfItem) {
  MakeFile("file", "12345");
  ASSERT_EQ(::mkdir(PathOf("folder").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(PathOf("file").c_str(), PathOf("link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("folder").c_str(), PathOf("link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("missing").c_str(), PathOf("dangling").c_str()), 0);
  int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string const socketPath = PathOf("socket");
  // Strictly less, because the terminating null copied below needs a place in sun_path as well.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding is what creates the socket's entry in the folder. Closing the descriptor does not
  // remove that entry, so the item can still be made from it later.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);
  ::close(listener);

  struct Case {
    char const* name;
    bool isFile, isDirectory, isSocket, isLink;
    std::int64_t length;  // -1: whatever the file system says of a folder
  };
  Case const cases[] = {
      {"file", true, false, false, false, 5},
      {"folder", false, true, false, false, -1},
      {"socket", false, false, true, false, 0},
      {"link-to-file", true, false, false, true, 5},
      {"link-to-folder", false, true, false, true, -1},
      {"dangling", false, false, false, true, 0},
  };
  for (Case const& c : cases) {
    // Links are followed for kind and length while IsLink still tells of the link itself, so
    // "link-to-file" is both a file of length 5 and a link. A dangling link can be made into an
    // item, but is nothing except a link and has length 0.
    FileItem const item(LocationOf(c.name));
    EXPECT_EQ(item.IsFile(), c.isFile) << c.name;
    EXPECT_EQ(item.IsDirectory(), c.isDirectory) << c.name;
    EXPECT_EQ(item.IsSocket(), c.isSocket) << c.name;
    EXPECT_EQ(item.IsLink(), c.isLink) << c.name;
    if (c.length >= 0) {
      EXPECT_EQ(item.Length(), std::uint64_t(c.length)) << c.name;
    }
  }
}

TEST_F(FileInfoTest, AMissingItemCannotBeMade) {
  try {
    FileItem const item(LocationOf("missing"));
    ADD_FAILURE() << "made an item for a missing path";
  } catch (FileIOError const& e) {
    // The handler would also accept a derived class; comparing the type ids pins the exact one.
    EXPECT_EQ(typeid(e), typeid(FileIOError));
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(Text(e.uwhat()),
              "FileIOError: \"" + PathOf("missing") + "\" (ENOENT: No such file or directory)");
  }
}

TEST_F(FileInfoTest, AnswersFromTheSnapshot) {
  MakeFile("file", "abc");
  FileItem const item(LocationOf("file"));
  // The item is made before the unlink, so kind and length can only come from what its constructor
  // recorded.
  ASSERT_EQ(::unlink(PathOf("file").c_str()), 0);
  EXPECT_TRUE(item.IsFile());
  EXPECT_EQ(item.Length(), 3u);
  EXPECT_EQ(Text(item.Location().Path()), PathOf("file"));
}

TEST(FileItemTest, AnItemOfNoPathAnswersNothing) {
  MacintoshPlatform::FileItem const item;
  std::vector<std::function<void()>> const questions = {
      [&] { item.IsFile(); },      [&] { item.IsDirectory(); },        [&] { item.IsSocket(); },
      [&] { item.IsLink(); },      [&] { item.Length(); },             [&] { item.ModificationTime(); },
      [&] { item.IsInvisible(); }, [&] { item.IsLocked(); },           [&] { item.Type(); },
      [&] { item.IsAlias(); },     [&] { item.ResourceLength(); },     [&] { item.IsStationery(); },
      [&] { item.Creator(); },
  };
  // A default item has no record to answer from, and every question in the list must throw rather
  // than return a zero or false that could pass for a real answer.
  for (auto const& ask : questions) EXPECT_THROW(ask(), FileItemError);

  // The lower-level record differs: set from an empty location, it throws when validity is
  // required, yet answers IsLocked with false.
  MacintoshPlatform::MacFileInfo information;
  information.Set(FileLocation());
  EXPECT_THROW(information.RequireValid(), InvalidStats);
  EXPECT_FALSE(information.IsLocked());
}

// An entry whose kind its folder read reported is examined at its first other question, once
// for all its copies.
TEST_F(FileInfoTest, AReportedEntryIsExaminedWhenFirstAskedAndOnceForAllCopies) {
  using Kind = MacintoshPlatform::FileItem::ReportedKind;
  MakeFile("file", "ab");
  // The count belongs to no single item and may already have grown in earlier tests, so only
  // differences from this value are compared.
  std::size_t const before = MacintoshPlatform::ReportedEntryExaminations();
  FileItem const item(LocationOf("file"), Kind::File);
  FileItem const copy = item;
  // The four kind questions are answered from the reported kind alone. The second IsExamined check
  // below proves that none of them touched the disk.
  EXPECT_FALSE(item.IsExamined());
  EXPECT_TRUE(item.IsFile());
  EXPECT_FALSE(item.IsDirectory());
  EXPECT_FALSE(item.IsLink());
  EXPECT_FALSE(item.IsSocket());
  EXPECT_FALSE(item.IsExamined());

  MakeFile("file", "abcd");  // changed after the folder read: the examination sees it
  EXPECT_EQ(item.Length(), 4u);
  EXPECT_TRUE(item.IsExamined());
  EXPECT_TRUE(copy.IsExamined());
  MakeFile("file", "abcdefgh");  // changed after the examination: no copy sees it
  // The copy was made before the examination and was never asked itself, yet it gives 4, neither
  // the reported-time 2 nor the current 8.
  EXPECT_EQ(copy.Length(), 4u);
  EXPECT_EQ(copy.Stats().state, MacFileStats::Exists);
  EXPECT_EQ(MacintoshPlatform::ReportedEntryExaminations() - before, 1u);
  // A new item for the same path is not a copy, so it is examined by itself, sees 8 bytes and
  // raises the count to 2.
  EXPECT_EQ(FileItem(LocationOf("file"), Kind::File).Length(), 8u);
  EXPECT_EQ(MacintoshPlatform::ReportedEntryExaminations() - before, 2u);

  // Each way in examines: the questions that read the record, and those that go back to the path.
  struct Way {
    char const* name;
    std::function<void(FileItem const&)> ask;
  };
  std::filesystem::create_directory(PathOf("folder"));
  for (Way const& way : {Way{"length", [](FileItem const& i) { i.Length(); }},
                         Way{"time", [](FileItem const& i) { i.ModificationTime(); }},
                         Way{"valid", [](FileItem const& i) { EXPECT_TRUE(i.IsValid()); }},
                         Way{"require", [](FileItem const& i) { i.RequireValid(); }},
                         Way{"stats", [](FileItem const& i) { EXPECT_TRUE(S_ISDIR(i.Stats().followed.st_mode)); }},
                         Way{"flags", [](FileItem const& i) { EXPECT_EQ(i.FinderFlags(), 0u); }},
                         Way{"locked", [](FileItem const& i) { EXPECT_FALSE(i.IsLocked()); }},
                         Way{"invisible", [](FileItem const& i) { EXPECT_FALSE(i.IsInvisible()); }}}) {
    // A new entry for each way in, since one already examined would pass whatever the question
    // did.
    FileItem const entry(LocationOf("folder"), Kind::Folder);
    EXPECT_TRUE(entry.IsDirectory()) << way.name;
    EXPECT_FALSE(entry.IsFile()) << way.name;
    way.ask(entry);
    // This check has to come before the call to Stats below, which examines the entry too and
    // would hide a question that did not.
    EXPECT_TRUE(entry.IsExamined()) << way.name;
    EXPECT_EQ(entry.Stats().state, MacFileStats::Exists) << way.name;
  }

  // Unreported: examined at once, as any other item.
  EXPECT_TRUE(FileItem(LocationOf("file"), Kind::Unreported).IsExamined());
  // With no reported kind the constructor has to look at the disk, so a missing path throws here
  // instead of at a later question.
  EXPECT_THROW(FileItem(LocationOf("missing"), Kind::Unreported), FileIOError);
}

// An entry gone before its first examination keeps the kind its folder read reported, and every
// question that needs the examination names why it failed.
TEST_F(FileInfoTest, AReportedEntryGoneBeforeItsExaminationSaysSo) {
  using Kind = MacintoshPlatform::FileItem::ReportedKind;
  MakeFile("gone", "x");
  FileItem const item(LocationOf("gone"), Kind::File);
  // Copied before any examination, so the checks on it show that copies too report the failure.
  FileItem const copy = item;
  std::filesystem::remove(PathOf("gone"));
  EXPECT_TRUE(item.IsFile());
  try {
    item.Length();
    ADD_FAILURE() << "a gone entry gave a length";
  } catch (FileItemError const& error) {
    EXPECT_EQ(error.GetCode(), ENOENT);
  }
  // The failure shows differently by question: IsValid returns false, RequireValid and
  // ModificationTime throw different types, and Stats returns a record in state NotSet without
  // throwing. The kind questions go on answering from the report.
  EXPECT_FALSE(copy.IsValid());
  EXPECT_THROW(copy.RequireValid(), InvalidStats);
  EXPECT_THROW(copy.ModificationTime(), FileItemError);
  EXPECT_EQ(copy.Stats().state, MacFileStats::NotSet);
  EXPECT_FALSE(copy.IsDirectory());

  // Examining again forgets the reported kind: the location is a folder now.
  std::filesystem::create_directory(PathOf("gone"));
  // Get changes the item, so it needs a copy that is not const.
  FileItem fresh = item;
  fresh.Get(false);
  EXPECT_TRUE(fresh.IsDirectory());
  EXPECT_FALSE(fresh.IsFile());
}

TEST_F(FileInfoTest, FinderInformationReadsAsNothing) {
  MakeFile("file", "x");
  FileItem const item(LocationOf("file"));
  // Through this reference Type() is the platform's own, which compares with a number.
  MacintoshPlatform::FileItem const& platformItem = item;
  EXPECT_EQ(platformItem.Type(), 0u);
  EXPECT_EQ(platformItem.Creator(), 0u);
  EXPECT_EQ(platformItem.ResourceLength(), 0u);
  EXPECT_FALSE(item.IsInvisible());
  EXPECT_FALSE(item.IsStationery());
  EXPECT_FALSE(item.IsAlias());
  EXPECT_EQ(FileHelper::GetFileSize(UTF8Ref(PathOf("file"))), 1u);
  // A missing file has size 0 here and raises nothing, unlike making an item for it.
  EXPECT_EQ(FileHelper::GetFileSize(UTF8Ref(PathOf("missing"))), 0u);
}

TEST_F(FileInfoTest, LockedIsTheImmutableFlag) {
  std::string const path = MakeFile("file", "x");
  EXPECT_FALSE(FileItem(LocationOf("file")).IsLocked());

  // Setting the flag takes a file system that has it and the privilege to change it.
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // Setting replaces the whole set of flags, so the current ones are read first and the new bit is
  // added to them. The && stops before the write if the read failed.
  bool const settable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (settable) {
    // An EXPECT, not an ASSERT: the test must go on to clear the flag even if this fails.
    EXPECT_TRUE(FileItem(LocationOf("file")).IsLocked());
    // An immutable file cannot be unlinked, so leaving the flag set would keep TearDown from
    // removing the folder.
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  } else {
    std::printf("note: the immutable flag cannot be set here (%s); only the unlocked file was checked\n",
                std::strerror(errno));
  }
  ::close(fd);
}

TEST(MacFileInfoTest, KeepsModificationTimesInWholeSeconds) {
  struct Case {
    std::int64_t set;
    std::int64_t kept;
  };
  // The fraction is cut toward zero, not downward: -1.5 seconds are kept as -1, not -2.
  Case const cases[] = {
      {1'700'000'000'999'999, 1'700'000'000'000'000},
      {999'999, 0},
      {-1'500'000, -1'000'000},
  };
  for (Case const& c : cases) {
    MacintoshPlatform::MacFileInfo information;
    information.SetModificationTime(Instant(c.set));
    EXPECT_EQ(information.ModificationTime().Microseconds(), c.kept) << c.set;
  }
}

TEST_F(FileInfoTest, SetModificationTimeWritesWholeSecondsAndKeepsTheAccessTime) {
  std::string const path = MakeFile("file", "x");
  // The first element is the access time, the second the modification time.
  timeval const before[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), before), 0);

  FileItem item(LocationOf("file"));
  item.SetModificationTime(Instant(1'700'000'000'999'999));
  // The item's own record has to follow the write; the next line makes a new item to check what
  // reached the disk.
  EXPECT_EQ(item.ModificationTime(), Instant(1'700'000'000'000'000));
  EXPECT_EQ(FileItem(LocationOf("file")).ModificationTime(), Instant(1'700'000'000'000'000));
  struct stat information {};
  ASSERT_EQ(::stat(path.c_str(), &information), 0);
  EXPECT_EQ(information.st_atim.tv_sec, 1'600'000'000);
}

TEST_F(FileInfoTest, SetModificationTimeOfAVanishedFile) {
  MakeFile("file");
  FileItem item(LocationOf("file"));
  ASSERT_EQ(::unlink(PathOf("file").c_str()), 0);
  try {
    item.SetModificationTime(Instant(0));
    ADD_FAILURE() << "nothing thrown";
  } catch (FileNotFoundError const& e) {
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(Text(e.uwhat()),
              "FileNotFoundError: \"" + PathOf("file") + "\" (ENOENT: No such file or directory)");
  }
}

// Records what the retrying operations report.
class RecordingLog : public FileRetryLog {
 public:
  struct Report {
    std::string outcome;
    std::string operation;
    std::string first;
    bool hasSecond;
    unsigned int attempts;
  };

  // The first location is dereferenced unchecked and must not be null; the second may be null, and
  // only its presence is recorded. Text and path are copied, so a report outlives the call.
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override {
    reports.push_back({"success", Text(operation), Text(first->Path()), second != nullptr, attempts});
  }
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override {
    reports.push_back({"failure", Text(operation), Text(first->Path()), second != nullptr, attempts});
  }

  // Mutable because the overridden functions are const and still have to append.
  mutable std::vector<Report> reports;
};

TEST_F(FileInfoTest, SetModificationTimeWithRetryGivesUpAfterEightAttempts) {
  MakeFile("file");
  FileItem item(LocationOf("file"));
  ASSERT_EQ(::unlink(PathOf("file").c_str()), 0);
  RecordingLog log;
  auto const start = std::chrono::steady_clock::now();
  EXPECT_THROW(item.SetModificationTimeWithRetry(Instant(0), log), FileNotFoundError);
  auto const elapsed = std::chrono::steady_clock::now() - start;
  // Only a lower bound, as a busy machine may take longer. It equals seven waits between eight
  // attempts that double from 16 to 1,024 ms: 16 * 127 = 2,032.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2'032));
  // One report for the whole run, not one per attempt. The ASSERT also guards the indexing below.
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].outcome, "failure");
  EXPECT_EQ(log.reports[0].operation, "SetModificationTime");
  EXPECT_EQ(log.reports[0].first, PathOf("file"));
  EXPECT_FALSE(log.reports[0].hasSecond);
  EXPECT_EQ(log.reports[0].attempts, 8u);
}

TEST_F(FileInfoTest, SetModificationTimeWithRetryReportsALateSuccess) {
  MakeFile("file");
  FileItem item(LocationOf("file"));
  RecordingLog log;
  item.SetModificationTimeWithRetry(Instant(1'000'000), log);
  // Success at the first attempt is not reported; only a success that took retries is.
  EXPECT_TRUE(log.reports.empty());

  ASSERT_EQ(::unlink(PathOf("file").c_str()), 0);
  // The file returns while the call below is already retrying. The item holds a path, so the newly
  // created file serves as well as the old one.
  std::thread restore([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    MakeFile("file");
  });
  item.SetModificationTimeWithRetry(Instant(2'000'000), log);
  // Joined before the next ASSERT, which may return from the function: destroying a thread that is
  // still joinable ends the process.
  restore.join();
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].outcome, "success");
  EXPECT_EQ(log.reports[0].operation, "SetModificationTime");
  // A range, since the attempt that finds the file depends on scheduling.
  EXPECT_GE(log.reports[0].attempts, 2u);
  EXPECT_LE(log.reports[0].attempts, 8u);
  EXPECT_EQ(FileItem(LocationOf("file")).ModificationTime(), Instant(2'000'000));
}

TEST_F(FileInfoTest, ChecksumIsTheCRCOfTheContent) {
  struct Case {
    char const* content;
    std::uint32_t checksum;
  };
  // 0xFC891918 is the known check value of the CRC-32 that bzip2 uses, which does not reflect
  // bits. The CRC-32 of zlib gives 0xCBF43926 for the same digits, so it cannot be swapped in.
  Case const cases[] = {{"", 0}, {"123456789", 0xFC891918u}};
  for (Case const& c : cases) {
    MakeFile("file", c.content);
    EXPECT_EQ(FileItem(LocationOf("file")).Checksum(), c.checksum) << c.content;
  }
}

TEST_F(FileInfoTest, NameAndTypeComeFromTheLastComponent) {
  // The file is empty, so its type cannot come from the content.
  MakeFile("notes.txt");
  FileItem const item(LocationOf("notes.txt"));
  EXPECT_EQ(Text(item.Name().Ref()), "notes.txt");
  EXPECT_TRUE(item.Type() == AdviceFileTypes::Text());
}

TEST_F(FileInfoTest, LocationsAnswerForWhatTheyLeadTo) {
  MakeFile("file");
  ASSERT_EQ(::symlink(PathOf("file").c_str(), PathOf("link").c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("missing").c_str(), PathOf("dangling").c_str()), 0);
  EXPECT_TRUE(LocationOf("file").IsFile());
  EXPECT_TRUE(LocationOf("link").IsFile());
  // A dangling link is neither file nor folder and answers false, while a path with no entry at
  // all throws.
  EXPECT_FALSE(LocationOf("dangling").IsFile());
  EXPECT_FALSE(LocationOf("dangling").IsDirectory());
  EXPECT_TRUE(FileLocation(UTF8Ref(m_folder)).IsDirectory());
  EXPECT_FALSE(LocationOf("file").IsDirectory());
  EXPECT_THROW(LocationOf("missing").IsFile(), InvalidStats);
  EXPECT_THROW(LocationOf("missing").IsDirectory(), InvalidStats);
}

TEST_F(FileInfoTest, IsReadOnly) {
  std::string const path = MakeFile("file");
  EXPECT_FALSE(LocationOf("file").IsReadOnly());
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Root may write whatever the mode says.
  EXPECT_EQ(LocationOf("file").IsReadOnly(), ::geteuid() != 0);
  EXPECT_THROW(FileLocation().IsReadOnly(), EmptyFileLocationError);
  try {
    // A missing path raises FileIOError here, where IsFile and IsDirectory raise InvalidStats.
    LocationOf("missing").IsReadOnly();
    ADD_FAILURE() << "nothing thrown";
  } catch (FileIOError const& e) {
    EXPECT_EQ(typeid(e), typeid(FileIOError));
    EXPECT_EQ(e.GetCode(), ENOENT);
  }
}

}  // namespace

}  // namespace file_info_test
