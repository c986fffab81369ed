// The file and folder commands and the file content commands, run line by line through the
// executor as the running action runs them, over real files under a system root of their own
// whose data folder holds the action's site folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ArchiveReaderPort.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/PortableThread.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"
#include "tests/TestRoot.h"

namespace file_commands_test {

namespace {

namespace fs = std::filesystem;
using context_doubles::FakeSite;

// Records each archive it is asked to unpack and writes one file into the destination.
class RecordingArchiveReader final : public ArchiveReaderPort {
 public:
  void ReadArchive(FileLocation const& archive, FileLocation const& destination, std::uint64_t limit) override {
    std::string const folder(AsStringView(destination.Path()));
    calls.push_back(std::string(AsStringView(archive.Path())) + " -> " + folder + " limit " + std::to_string(limit) +
                    (fs::is_directory(folder) ? "" : " (no folder)"));
    if (fails) throw std::runtime_error("unreadable archive");
    if (fileError) throw FileNotFoundError(archive, 0);
    if (formatError) throw FormatError();
    std::ofstream(folder + "/unpacked") << "content";
  }
  std::vector<std::string> calls;
  bool fails = false;
  bool fileError = false;
  bool formatError = false;
};

int g_pauses = 0;
int CountPause(std::uint32_t) {
  ++g_pauses;
  return 0;
}

class FilesTest : public zln_test::RecordsFolder, public context_doubles::ContextPorts {
 protected:
  FilesTest() { m_rootOnDisk = true; }
  void SetUp() override {
    zln_test::RecordsFolder::SetUp();
    FileRetry::SetSleep(&CountPause);
    g_pauses = 0;
    content.actionSite = &actionSite;
    content.sites = {&actionSite};
    context.SetAction(&parameters, &actionSite);
    m_site = std::string(AsStringView(StoragePath::SiteAdviceLocation(FileName(UTF8Ref("actionsite"))).Path()));
    fs::create_directories(m_site);
    command.siteFolder = FileLocation(UTF8Ref(m_site));
    m_previousReader = ActionShellCommand::InstallArchiveReader(&archives);
  }
  void TearDown() override {
    ActionShellCommand::InstallArchiveReader(m_previousReader);
    zln_test::RecordsFolder::TearDown();
  }

  // "{root}", "{site}" and "{local}" replaced by the system root, the site folder and the
  // machine's character set.
  std::string Expand(std::string text) const {
    for (auto const& [from, to] : {std::pair<std::string, std::string>{"{root}", m_root}, {"{site}", m_site}, {"{local}", GetLocalEncodingName()}})
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }

  // Lays out an item: a path ending in "/" is a folder, content beginning with "->" a link to
  // the rest, any other content a file's bytes.
  void Make(std::string const& path, std::string const& bytes) const {
    std::string const full = Expand(path);
    if (full.back() == '/') {
      fs::create_directories(full);
      return;
    }
    fs::create_directories(fs::path(full).parent_path());
    if (bytes.rfind("->", 0) == 0)
      fs::create_symlink(Expand(bytes.substr(2)), full);
    else
      WriteFile(full, bytes);
  }

  // Runs the script's lines as the running action does, until one fails: the answers of the
  // commands executed. `remaining` is left with the text not yet read.
  std::vector<bool> RunScript(std::string const& script) {
    remaining = CopiedUString<UTF8>(UTF8Ref(script));
    std::vector<bool> answers;
    while (command.GetCommand(remaining)) {
      std::uint16_t skipped = 0;
      bool downloadItem = false;
      bool relevancePrefetchItem = false;
      if (command.ProcessBlockControl(remaining, skipped, downloadItem, relevancePrefetchItem, false)) continue;
      PortableThread* thread = nullptr;
      bool pause = false;
      std::uint32_t delay = 0;
      bool restart = false;
      bool const answer = command.Execute(thread, pause, delay, restart, false, remaining, skipped);
      EXPECT_EQ(thread, nullptr);
      EXPECT_FALSE(pause);
      answers.push_back(answer);
      linesRead += skipped;
      if (!answer) break;
    }
    return answers;
  }
  std::string Log() const {
    std::string all;
    for (std::string const& line : log.lines) all += line + "\n";
    return all;
  }
  std::string Site(std::string const& name) const { return m_site + "/" + name; }

  FakeSite actionSite{"actionsite", "http://relay:52311/cgi-bin/zngather/actionsite", true};
  ActionParameterTable parameters;
  ClientEvaluationContext context{{control, report, registration, scanner, manager, content}, log, nullptr};
  ActionShellCommand command{context, 1, 3, 9};
  RecordingArchiveReader archives;
  CopiedUString<UTF8> remaining;
  unsigned linesRead = 0;
  std::string m_site;
  ArchiveReaderPort* m_previousReader = nullptr;
};

// One script against laid-out items: the answers, the echo lines and what is there after.
struct ScriptCase {
  char const* name;
  std::vector<std::pair<std::string, std::string>> items;
  std::string script;
  std::vector<bool> answers;
  std::string log;  // the echo lines, each followed by a line feed
  std::vector<std::pair<std::string, std::string>> after = {};  // path, bytes ("" for a folder, "-" for nothing)
  int pauses = 0;
  std::string remaining = "";
};

void PrintTo(ScriptCase const& c, std::ostream* out) { *out << c.name; }

class ScriptTest : public FilesTest, public ::testing::WithParamInterface<ScriptCase> {
 protected:
  void Check(ScriptCase const& c) {
    for (auto const& [path, bytes] : c.items) Make(path, bytes);
    EXPECT_EQ(RunScript(Expand(c.script)), c.answers);
    EXPECT_EQ(Log(), Expand(c.log));
    for (auto const& [path, bytes] : c.after) {
      std::string const full = Expand(path);
      if (bytes == "-")
        EXPECT_FALSE(fs::exists(fs::symlink_status(full))) << full;
      else if (bytes.empty())
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(full))) << full;
      else
        EXPECT_EQ(ReadFile(full), bytes) << full;
    }
    EXPECT_EQ(g_pauses, c.pauses);
    EXPECT_EQ(std::string(AsStringView(remaining.Ref())), Expand(c.remaining));
  }
};

class FileFamilyTest : public ScriptTest {};

TEST_P(FileFamilyTest, AnswersEchoesAndLeavesTheFiles) { Check(GetParam()); }

std::string const kOdd = " contains odd number of characters. Hexadecimal parameter must contain even number of characters.";
std::string const kBadHex = " contains character not valid as hexadecimal.";

ScriptCase const kFileCases[] = {
    {"DeleteMissing", {}, "delete missing.txt", {true},
     "success||No '{site}/missing.txt' exists to delete, no failure reported|0\n"},
    {"DeleteWithoutPath", {}, "delete", {true}, "success||No '<no path>' exists to delete, no failure reported|0\n"},
    {"DeleteFile", {{"{site}/f", "x"}}, "delete f", {true}, "success||f|0\n", {{"{site}/f", "-"}}},
    {"DeleteDanglingLink", {{"{site}/l", "->{site}/none"}}, "delete l", {true}, "success||l|0\n", {{"{site}/l", "-"}}},
    {"DeleteLinkToFileKeepsTheFile", {{"{root}/keep", "k"}, {"{site}/l", "->{root}/keep"}}, "delete l", {true},
     "success||l|0\n", {{"{site}/l", "-"}, {"{root}/keep", "k"}}},
    {"DeleteLinkToFolderKeepsTheFolder", {{"{root}/d/keep", "k"}, {"{site}/l", "->{root}/d"}}, "delete l", {true},
     "success||l|0\n", {{"{site}/l", "-"}, {"{root}/d/keep", "k"}}},
    {"DeleteEmptyFolder", {{"{site}/empty/", ""}}, "delete empty", {true}, "success||empty|0\n", {{"{site}/empty", "-"}}},
    {"DeleteFolderWithContent", {{"{site}/full/x", "x"}}, "delete full", {false},
     "failure|Delete of '{site}/full' failed (39)|full|0\n", {{"{site}/full/x", "x"}}, 8},
    {"DeleteAbsoluteIsUnderTheRoot", {{"{root}/etc/x", "x"}}, "delete /etc/x", {true}, "success||/etc/x|0\n",
     {{"{root}/etc/x", "-"}}},
    {"DeleteSubstitutionFailureGoesOn", {{"{site}/f", "x"}}, "delete {1 +}\ndelete f", {true, true},
     "subfail||{1 +}|0\nsuccess||f|0\n", {{"{site}/f", "-"}}},
    {"CopySubstitutionFailureFails", {{"{site}/f", "x"}}, "copy {1 +} g\ndelete f", {false}, "subfail||{1 +} g|0\n",
     {{"{site}/f", "x"}, {"{site}/g", "-"}}, 0, "delete f"},
    {"CopyOneArgument", {{"{site}/a", "x"}}, "copy a", {false}, "failure|Missing source '{site}/a' or '<no path>'|a|0\n",
     {}},
    {"CopyQuotedNameWithSpace", {{"{site}/a b", "bytes"}}, "copy \"a b\" c", {true}, "success||\"a b\" c|0\n",
     {{"{site}/c", "bytes"}, {"{site}/a b", "bytes"}}},
    {"MoveOneArgument", {{"{site}/a", "x"}}, "move a", {false},
     "failure|Missing source '{site}/a' or '<no path>'|a|0\n", {{"{site}/a", "x"}}},
    {"MoveInOneFolder", {{"{site}/a", "x"}}, "move a b", {true}, "success||a b|0\n",
     {{"{site}/a", "-"}, {"{site}/b", "x"}}},
    {"FolderCreateExisting", {{"{site}/d/", ""}}, "folder create d", {true}, "success||d|0\n", {{"{site}/d", ""}}},
    {"FolderCreateWithParents", {}, "folder create d/e/f", {true}, "success||d/e/f|0\n", {{"{site}/d/e/f", ""}}},
    {"FolderCreateOfFile", {{"{site}/f", "x"}}, "folder create f", {false},
     "failure|Folder create of '{site}/f' failed (0)|f|0\n", {{"{site}/f", "x"}}},
    {"FolderCreateWithoutPath", {}, "folder create", {false}, "failure|Missing destination '<no path>'||0\n"},
    {"FolderDeleteOfFile", {{"{site}/f", "x"}}, "folder delete f", {false},
     "failure|Destination '{site}/f' is not a directory|f|0\n", {{"{site}/f", "x"}}},
    {"FolderDeleteOfLinkToFile", {{"{site}/f", "x"}, {"{site}/l", "->{site}/f"}}, "folder delete l", {false},
     "failure|Destination '{site}/l' is not a directory|l|0\n", {{"{site}/f", "x"}}},
    {"FolderDeleteMissing", {}, "folder delete none", {true},
     "success||No '{site}/none' exists to delete, no failure reported|0\n"},
    {"FolderDeleteWithoutPath", {}, "folder delete", {false}, "failure|Missing destination '<no path>'||0\n"},
    {"FolderDeleteTree", {{"{site}/t/a/b", "x"}, {"{site}/t/c", "y"}}, "folder delete t", {true},
     "success||t|0\n", {{"{site}/t", "-"}}},
    {"BinaryDeleteUnderTheRoot", {{"{root}/tmp/a", "x"}}, "binary name delete 2F746D702F61", {true},
     "success||2F746D702F61|0\n", {{"{root}/tmp/a", "-"}}},
    {"BinaryDeleteMissing", {}, "binary name delete 6E6F6E65", {true},
     "success||No '{site}/none' exists to delete, no failure reported|0\n"},
    {"BinaryDeleteEmpty", {}, "binary name delete", {true},
     "success||No '<no path>' exists to delete, no failure reported|0\n"},
    {"BinaryDeleteOddLength", {}, "binary name delete 2F7", {false},
     "failure|File name '2F7'" + kOdd + "|2F7|0\n"},
    {"BinaryCopyBadSourceFirst", {}, "binary name copy 2G 41", {false},
     "failure|Copy source '2G'" + kBadHex + "|2G 41|0\n"},
    {"BinaryCopyDestinationNeverTested", {}, "binary name copy 2G 4", {false},
     "failure|Copy source '2G'" + kBadHex + "|2G 4|0\n"},
    {"BinaryCopyBadDestination", {{"{site}/a", "x"}}, "binary name copy 61 6", {false},
     "failure|Copy destination '6'" + kOdd + "|61 6|0\n", {{"{site}/6", "-"}}},
    {"BinaryCopy", {{"{site}/a", "x"}}, "binary name copy 61 62", {true}, "success||61 62|0\n",
     {{"{site}/b", "x"}}},
    {"BinaryCopyOneArgument", {{"{site}/a", "x"}}, "binary name copy 61", {false},
     "failure|Missing source '{site}/a' or '<no path>'|61|0\n"},
    {"BinaryMove", {{"{site}/a", "x"}}, "binary name move 61 62", {true}, "success||61 62|0\n",
     {{"{site}/a", "-"}, {"{site}/b", "x"}}},
    {"BinaryMoveBadSource", {}, "binary name move x 62", {false}, "failure|Move source 'x'" + kBadHex + "|x 62|0\n"},
    {"BinaryMoveBadDestination", {}, "binary name move 61 623", {false},
     "failure|Move destination '623'" + kOdd + "|61 623|0\n"},
    {"BinaryFolderCreate", {}, "binary name folder create 6E6577", {true}, "success||6E6577|0\n",
     {{"{site}/new", ""}}},
    {"BinaryFolderCreateBadName", {}, "binary name folder create 6Z", {false},
     "failure|Folder name '6Z'" + kBadHex + "|6Z|0\n"},
    {"BinaryFolderCreateEmpty", {}, "binary name folder create", {false},
     "failure|Missing destination '<no path>'||0\n"},
    {"BinaryFolderCreateOfFile", {{"{site}/f", "x"}}, "binary name folder create 66", {false},
     "failure|Folder create '{site}/f' failed (0 - FileFoundError: \"{site}/f\")|66|0\n"},
    {"BinaryFolderDelete", {{"{site}/d/x", "x"}}, "binary name folder delete 64", {true}, "success||64|0\n",
     {{"{site}/d", "-"}}},
    {"BinaryFolderDeleteOfFile", {{"{site}/f", "x"}}, "binary name folder delete 66", {false},
     "failure|Destination '{site}/f' is not a directory|66|0\n"},
    {"BinaryFolderDeleteBadName", {}, "binary name folder delete 6", {false},
     "failure|Folder name '6'" + kOdd + "|6|0\n"},
    {"CopyOntoDanglingLinkNeverFollowsIt", {{"{site}/a", "x"}, {"{site}/l", "->{site}/target"}}, "copy a l", {false},
     "failure|Copy of '{site}/a' to '{site}/l' failed (0 - FileExistsError: \"{site}/l\")|a l|0\n",
     {{"{site}/target", "-"}}, 8},
};

INSTANTIATE_TEST_SUITE_P(Commands, FileFamilyTest, ::testing::ValuesIn(kFileCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(FilesTest, ACopyOntoAFileFailsAfterNineAttemptsAndLeavesItsBytes) {
  Make("{site}/a", "new");
  Make("{site}/b", "old");
  std::string const reason(AsStringView(FileExistsError(FileLocation(UTF8Ref(Site("b"))), 0).uwhat()));
  EXPECT_EQ(RunScript("copy a b"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Copy of '" + Site("a") + "' to '" + Site("b") + "' failed (0 - " + reason + ")|a b|0\n");
  EXPECT_EQ(ReadFile(Site("b")), "old");
  EXPECT_EQ(g_pauses, 8);
  EXPECT_EQ(context.LastErrorText(), "Copy of '" + Site("a") + "' to '" + Site("b") + "' failed (0 - " + reason + ")");
}

TEST_F(FilesTest, ACopyKeepsTheModificationTime) {
  Make("{site}/a b", "bytes");
  struct timespec const times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Site("a b").c_str(), times, 0), 0);
  EXPECT_EQ(RunScript("copy \"a b\" c"), std::vector<bool>{true});
  struct stat copied {};
  ASSERT_EQ(::stat(Site("c").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'000'000'000);
}

TEST_F(FilesTest, AMoveFromAMemoryFileSystemToADiskCopiesAndRemovesTheSource) {
  struct stat memoryFolder {};
  struct stat rootFolder {};
  ASSERT_EQ(::stat(m_root.c_str(), &rootFolder), 0);
  if (::stat("/dev/shm", &memoryFolder) != 0 || memoryFolder.st_dev == rootFolder.st_dev)
    GTEST_SKIP() << "/dev/shm is on the same file system as the temporary root";
  // The memory folder is reached through a link under the root, as a system path would be.
  zln_test::TestRoot const memoryRoot("zln-move", "/dev/shm");
  ASSERT_FALSE(memoryRoot.Path().empty());
  std::string const& pattern = memoryRoot.Path();
  WriteFile(pattern + "/file", "moved bytes");
  Make("{root}/shm", "->" + pattern);
  EXPECT_EQ(RunScript("move /shm/file moved"), std::vector<bool>{true});
  EXPECT_EQ(Log(), "success||/shm/file moved|0\n");
  EXPECT_FALSE(fs::exists(pattern + "/file"));
  EXPECT_EQ(ReadFile(Site("moved")), "moved bytes");
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

TEST_F(FilesTest, FolderDeleteOfALinkRemovesTheLinkAndLeavesTheFolderItLeadsTo) {
  Make("{root}/outside/keep", "kept");
  Make("{site}/link", "->{root}/outside");
  EXPECT_EQ(RunScript("folder delete link"), std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(fs::symlink_status(Site("link"))));
  EXPECT_EQ(ReadFile(m_root + "/outside/keep"), "kept");
}

TEST_F(FilesTest, FolderDeleteRemovesLinksInsideWithoutFollowingThem) {
  Make("{root}/outside/keep", "kept");
  Make("{site}/tree/inner/x", "x");
  Make("{site}/tree/inner/link", "->{root}/outside");
  Make("{site}/tree/file-link", "->{root}/outside/keep");
  EXPECT_EQ(RunScript("folder delete tree"), std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(fs::symlink_status(Site("tree"))));
  EXPECT_EQ(ReadFile(m_root + "/outside/keep"), "kept");
}

TEST_F(FilesTest, DeleteRemovesAPipe) {
  ASSERT_EQ(::mkfifo(Site("pipe").c_str(), 0600), 0);
  EXPECT_EQ(RunScript("delete pipe"), std::vector<bool>{true});
  EXPECT_EQ(Log(), "success||pipe|0\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Site("pipe"))));
}

TEST_F(FilesTest, ARetriedDeletionThatFinallyFailsRecordsItsMessageAsTheLastError) {
  Make("{site}/full/x", "x");
  EXPECT_EQ(RunScript("delete full"), std::vector<bool>{false});
  EXPECT_EQ(context.LastErrorText(), "Delete of '" + Site("full") + "' failed (39)");
  EXPECT_TRUE(context.ErrorFlag());
}

TEST_F(FilesTest, ABinaryNameThatIsNoPathHereFailsNamingItsBytes) {
  EXPECT_EQ(RunScript("binary name delete FF"), std::vector<bool>{false});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("failure|Delete of 'FF' failed - ", 0), 0u) << log.lines[0];
  EXPECT_NE(log.lines[0].find("|FF|0"), std::string::npos) << log.lines[0];
}

// ---------------------------------------------------------------------------------------------
// File content.

class ContentFamilyTest : public ScriptTest {};

TEST_P(ContentFamilyTest, AnswersEchoesAndWritesTheFiles) { Check(GetParam()); }

std::string const kAppend = "{site}/__appendfile";
std::string const kCreate = "{site}/__createfile";
std::string const kDownloads = "{site}/__Download";

ScriptCase const kContentCases[] = {
    {"TwoLinesAppended", {}, "appendfile a\nappendfile b", {true, true},
     "success||a|0\nsuccess|file created|a|0\nsuccess||a|0\nsuccess||b|0\n", {{kAppend, "a\nb\n"}}},
    {"AnOldAppendFileIsReplaced", {{kAppend, "old\n"}}, "appendfile a", {true},
     "success||a|0\nsuccess|file created|a|0\nsuccess||a|0\n", {{kAppend, "a\n"}}},
    {"AnOldAppendLinkIsRemovedNotFollowed", {{"{root}/target", "keep"}, {kAppend, "->{root}/target"}},
     "appendfile a", {true}, "success||a|0\nsuccess|file created|a|0\nsuccess||a|0\n",
     {{kAppend, "a\n"}, {"{root}/target", "keep"}}},
    {"AnOldAppendFolderCannotBeRemoved", {{kAppend + "/x", "x"}}, "appendfile a", {false},
     "failure|Can't remove old '__appendfile'|a|0\n", {{kAppend + "/x", "x"}}, 8},
    {"AnOldCreateFolderCannotBeRemoved", {{kCreate + "/x", "x"}}, "createfile until END\na\nEND", {false},
     "failure|Can't remove old '__createfile'|END|0\n", {{kCreate + "/x", "x"}}, 8, "a\nEND"},
    {"AppendSubstitutionFailure", {}, "appendfile {1 +}", {false}, "subfail||{1 +}|0\n", {{kAppend, "-"}}},
    {"Utf8WithMark", {}, "action uses file encoding utf-8\nappendfile a\nappendfile b", {true, true, true},
     "echo|Encoding specified for writing file: utf-8 (with BOM) - |utf-8|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\nsuccess||b|0\n",
     {{kAppend, "\xEF\xBB\xBF" "a\nb\n"}}},
    {"Utf8WithoutMark", {}, "action uses file encoding utf-8 NoBOM\nappendfile a", {true, true},
     "echo|Encoding specified for writing file: utf-8 (without BOM) - |utf-8 NoBOM|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, "a\n"}}},
    {"Utf8NameWithoutHyphen", {}, "action uses file encoding UTF8\nappendfile a", {true, true},
     "echo|Encoding specified for writing file: UTF8 (with BOM) - |UTF8|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, "\xEF\xBB\xBF" "a\n"}}},
    {"Utf16OneMark", {}, "action uses file encoding utf-16\nappendfile a\nappendfile b", {true, true, true},
     "echo|Encoding specified for writing file: utf-16 (with BOM) - |utf-16|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\nsuccess||b|0\n",
     {{kAppend, std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10)}}},
    {"Utf16WithoutMark", {}, "action uses file encoding utf-16 nobom\nappendfile a", {true, true},
     "echo|Encoding specified for writing file: utf-16 (without BOM) - |utf-16 nobom|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, std::string("a\0\n\0", 4)}}},
    {"Utf16NameWithoutHyphen", {}, "action uses file encoding UTF16\nappendfile a\nappendfile b", {true, true, true},
     "echo|Encoding specified for writing file: UTF16 (with BOM) - |UTF16|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\nsuccess||b|0\n",
     {{kAppend, std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10)}}},
    {"Utf32NameWithoutHyphen", {}, "action uses file encoding utf32\nappendfile a\nappendfile b", {true, true, true},
     "echo|Encoding specified for writing file: utf32 (with BOM) - |utf32|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\nsuccess||b|0\n",
     {{kAppend, std::string("\xFF\xFE\0\0" "a\0\0\0\n\0\0\0" "b\0\0\0\n\0\0\0", 20)}}},
    {"Utf32WithoutMark", {}, "action uses file encoding utf-32 NoBOM\nappendfile a", {true, true},
     "echo|Encoding specified for writing file: utf-32 (without BOM) - |utf-32 NoBOM|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, std::string("a\0\0\0\n\0\0\0", 8)}}},
    {"QuotedNoBOM", {}, "action uses file encoding \"utf-8\" \"NoBOM\"\nappendfile a", {true, true},
     "echo|Encoding specified for writing file: utf-8 (without BOM) - |\"utf-8\" \"NoBOM\"|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, "a\n"}}},
    {"Utf32OneMark", {}, "action uses file encoding utf-32\nappendfile a\nappendfile b", {true, true, true},
     "echo|Encoding specified for writing file: utf-32 (with BOM) - |utf-32|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\nsuccess||b|0\n",
     {{kAppend, std::string("\xFF\xFE\0\0" "a\0\0\0\n\0\0\0" "b\0\0\0\n\0\0\0", 20)}}},
    {"Latin1OptionIgnored", {}, "action uses file encoding latin1 NoBOM\nappendfile \xC3\xA9\xE2\x82\xAC", {true, true},
     "echo|Encoding specified for writing file: latin1 (BOM option ignored) - |latin1 NoBOM|0\n"
     "success||\xC3\xA9\xE2\x82\xAC|0\nsuccess|file created|\xC3\xA9\xE2\x82\xAC|0\nsuccess||\xC3\xA9\xE2\x82\xAC|0\n",
     {{kAppend, "\xE9?\n"}}},
    {"Latin1WithoutOption", {}, "action uses file encoding latin1", {true},
     "echo|Encoding specified for writing file: latin1 - |latin1|0\n"},
    {"LocalAgain", {}, "action uses file encoding utf-8\naction uses file encoding LOCAL\nappendfile a",
     {true, true, true},
     "echo|Encoding specified for writing file: utf-8 (with BOM) - |utf-8|0\n"
     "echo|Local encoding specified for writing file: {local} - |LOCAL|0\nsuccess||a|0\n"
     "success|file created|a|0\nsuccess||a|0\n",
     {{kAppend, "a\n"}}},
    {"Utf8OtherOption", {}, "action uses file encoding utf-8 other", {false},
     "failure|Invalid BOM option specified for encoding: utf-8|utf-8 other|0\n"},
    {"NoEncodingName", {}, "action uses file encoding", {false}, "failure|No encoding name specified.||0\n"},
    {"UnknownEncoding", {}, "action uses file encoding no-such-set-here", {false},
     "failure|Invalid encoding name specified: no-such-set-here|no-such-set-here|0\n"},
    {"EncodingSubstitutionFailure", {}, "action uses file encoding {1 +}", {false}, "subfail||{1 +}|0\n"},
    {"CreateFileUntilEnd", {{"{site}/gone", "x"}}, "createfile until END\nx\ny\nEND\ndelete gone", {true, true},
     "success|||0\nsuccess||gone|0\n", {{kCreate, "x\ny\n"}, {"{site}/gone", "-"}}},
    {"CreateFileReplacesTheOldOne", {{kCreate, "old"}}, "createfile until END\nnew\nEND", {true}, "success|||0\n",
     {{kCreate, "new\n"}}},
    {"CreateFileDelimiterInALine", {}, "createfile until END\nabENDcd\n// next", {true, true}, "success||ab|0\n",
     {{kCreate, "ab"}}},
    {"CreateFileInUtf16", {}, "action uses file encoding utf-16\ncreatefile until END\nx\nEND", {true, true},
     "echo|Encoding specified for writing file: utf-16 (with BOM) - |utf-16|0\nsuccess|||0\n",
     {{kCreate, std::string("\xFF\xFE" "x\0\n\0", 6)}}},
    {"CreateFileTwoLinesInUtf16", {}, "action uses file encoding utf-16\ncreatefile until END\nx\ny\nEND", {true, true},
     "echo|Encoding specified for writing file: utf-16 (with BOM) - |utf-16|0\nsuccess|||0\n",
     {{kCreate, std::string("\xFF\xFE" "x\0\n\0y\0\n\0", 10)}}},
    {"CreateFileInUtf8WithMark", {}, "action uses file encoding utf-8\ncreatefile until END\nx\ny\nEND", {true, true},
     "echo|Encoding specified for writing file: utf-8 (with BOM) - |utf-8|0\nsuccess|||0\n",
     {{kCreate, "\xEF\xBB\xBF" "x\ny\n"}}},
    {"CreateFileMissingDelimiter", {}, "createfile until END\nx\ny", {false},
     "failure|Missing delimiter in script|END|0\n", {{kCreate, "-"}}, 0, "x\ny"},
    {"CreateFileWithoutDelimiter", {}, "createfile until\nx", {false},
     "failure|Missing delimiter in command||0\n", {{kCreate, "-"}}, 0, "x"},
    {"CreateFileLineSubstitutionFails", {{"{site}/x", "kept"}}, "createfile until END\na\nb {1 +}\ndelete x\nEND",
     {false}, "failure|Substitution failed while writing file|END|0\n", {{"{site}/x", "kept"}, {kCreate, "a\n"}}, 0,
     "delete x\nEND"},
    {"ExtractNameNotDownloaded", {{kDownloads + "/", ""}}, "extract none.zip", {false},
     "failure|Unable to extract file.  Named file not found in __Download folder|none.zip|0\n"},
    {"ExtractNameWithSlash", {{"{site}/a.arc", "x"}, {kDownloads + "/", ""}}, "extract ../a.arc", {false},
     "failure|Unable to extract file.  Named file not found in __Download folder|../a.arc|0\n"},
    {"ExtractDotDot", {{kDownloads + "/", ""}}, "extract ..", {false},
     "failure|Unable to extract file.  Named file not found in __Download folder|..|0\n"},
    {"ExtractDot", {{kDownloads + "/", ""}}, "extract .", {false},
     "failure|Unable to extract file.  Named file not found in __Download folder|.|0\n"},
    {"ExtractWithoutName", {}, "extract", {false}, "failure|Missing source '<no path>'||0\n"},
    {"ExtractOntoAFile", {{kDownloads + "/a.arc", "x"}, {"{site}/f", "x"}}, "extract a.arc f", {false},
     "failure|Destination Directory invalid '{site}/f'|a.arc f|0\n"},
    {"ExtractMakesTheDestination", {{kDownloads + "/a.arc", "x"}}, "extract a.arc out/deep", {true},
     "success||a.arc out/deep|0\n", {{"{site}/out/deep/unpacked", "content"}}},
    {"ExtractToAQuotedFolder", {{kDownloads + "/a.arc", "x"}}, "extract a.arc \"out dir\"", {true},
     "success||a.arc \"out dir\"|0\n", {{"{site}/out dir/unpacked", "content"}}},
    {"ExtractIntoTheDownloadFolder", {{kDownloads + "/a b.arc", "x"}}, "extract \"a b.arc\"", {true},
     "success||\"a b.arc\"|0\n", {{kDownloads + "/unpacked", "content"}}},
    {"ExtractToAnAbsoluteFolder", {{kDownloads + "/a.arc", "x"}, {"{root}/opt/", ""}}, "extract a.arc /opt/app",
     {true}, "success||a.arc /opt/app|0\n", {{"{root}/opt/app/unpacked", "content"}}},
    {"ExtractThroughALinkInTheSite", {{kDownloads + "/a.arc", "x"}, {"{root}/elsewhere/", ""},
                                      {"{site}/lnk", "->{root}/elsewhere"}},
     "extract a.arc lnk/x", {false}, "failure|Unable to extract archive file.|a.arc lnk/x|0\n",
     {{"{root}/elsewhere/x", "-"}}},
    {"ExtractRelativeNeverClimbsOutOfTheSite", {{kDownloads + "/a.arc", "x"}}, "extract a.arc ../../up", {true},
     "success||a.arc ../../up|0\n", {{"{site}/up/unpacked", "content"}, {"{site}/../../up", "-"}}},
    {"ExtractSubstitutionFailure", {}, "extract {1 +}", {false}, "subfail||{1 +}|0\n"},
};

INSTANTIATE_TEST_SUITE_P(Commands, ContentFamilyTest, ::testing::ValuesIn(kContentCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(FilesTest, TheArchiveReaderIsCalledOnceWithTheMadeFolder) {
  Make(kDownloads + "/a.arc", "x");
  EXPECT_EQ(RunScript("extract a.arc out/deep"), std::vector<bool>{true});
  EXPECT_EQ(archives.calls,
            std::vector<std::string>{Site("__Download/a.arc") + " -> " + Site("out/deep") + " limit 0"});
}

TEST_F(FilesTest, AnArchiveThatCannotBeReadFailsTheCommand) {
  Make(kDownloads + "/a.arc", "x");
  archives.fails = true;
  EXPECT_EQ(RunScript("extract a.arc"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Unable to extract archive file.|a.arc|0\n");
  EXPECT_EQ(context.LastErrorText(), "Unable to extract archive file.");
}

// The reader's failure as the debug log tells it, with the command's echo.
struct ReaderFailureCase {
  char const* name;
  bool fileError;
  bool formatError;
  std::string debugLine;  // empty: none
};

void PrintTo(ReaderFailureCase const& c, std::ostream* out) { *out << c.name; }

class ReaderFailureTest : public FilesTest, public ::testing::WithParamInterface<ReaderFailureCase> {
 protected:
  void TearDown() override {
    EMsg::Configure(0, 0, FileLocation());
    FilesTest::TearDown();
  }
};

TEST_P(ReaderFailureTest, IsWrittenToTheDebugLogByKind) {
  ReaderFailureCase const& c = GetParam();
  std::string const debugLog = m_root + "/debug.log";
  EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(debugLog)));
  Make(kDownloads + "/a.arc", "x");
  archives.fails = !c.fileError && !c.formatError;
  archives.fileError = c.fileError;
  archives.formatError = c.formatError;
  EXPECT_EQ(RunScript("extract a.arc"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Unable to extract archive file.|a.arc|0\n");
  std::string const written = ReadFile(debugLog);
  if (c.debugLine.empty())
    EXPECT_EQ(written.find("ExtractCommand caught"), std::string::npos) << written;
  else
    EXPECT_NE(written.find(c.debugLine), std::string::npos) << written;
}

ReaderFailureCase const kReaderFailures[] = {
    {"FileError", true, false, "ExtractCommand caught FileIOError: FileNotFoundError"},
    {"FormatError", false, true, "ExtractCommand caught DebuggableException: FormatError"},
    {"OtherException", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Reader, ReaderFailureTest, ::testing::ValuesIn(kReaderFailures),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(FilesTest, ExtractWithoutAReaderInstalledUsesTheArchiveStream) {
  ActionShellCommand::InstallArchiveReader(nullptr);
  Make(kDownloads + "/a.arc", "not an archive");
  EXPECT_EQ(RunScript("extract a.arc out"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Unable to extract archive file.|a.arc out|0\n");
  EXPECT_TRUE(archives.calls.empty());
}

TEST_F(FilesTest, ALinkPlantedAtTheAppendFileIsNeverWrittenThrough) {
  EXPECT_EQ(RunScript("appendfile a"), std::vector<bool>{true});
  Make("{root}/target", "keep");
  fs::remove(Site("__appendfile"));
  fs::create_symlink(m_root + "/target", Site("__appendfile"));
  log.lines.clear();
  EXPECT_EQ(RunScript("appendfile b"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Failed writing to file|b|0\n");
  EXPECT_EQ(ReadFile(m_root + "/target"), "keep");
}

// A character set that cannot be opened when the file is written, as one a later library
// version no longer has.
struct TranscodingCase {
  char const* name;
  std::string script;
  std::string log;
  std::string remaining;  // past the lines read
};

void PrintTo(TranscodingCase const& c, std::ostream* out) { *out << c.name; }

class TranscodingFailureTest : public FilesTest, public ::testing::WithParamInterface<TranscodingCase> {};

TEST_P(TranscodingFailureTest, FailsTheCommandNamingTheEncoding) {
  command.fileEncoding = IANANamedTextEncoding(std::string_view("no-such-set"));
  EXPECT_EQ(RunScript(GetParam().script), std::vector<bool>{false});
  EXPECT_EQ(Log(), GetParam().log);
  EXPECT_EQ(context.LastErrorText(), "Transcoding error to no-such-set while writing file");
  EXPECT_EQ(std::string(AsStringView(remaining.Ref())), GetParam().remaining);
}

TranscodingCase const kTranscodingCases[] = {
    {"AppendFile", "appendfile a\n// after", "success||a|0\nfailure|Transcoding error to no-such-set while writing file|a|0\n",
     "// after"},
    {"CreateFile", "createfile until END\nx\ny\nEND\n// after",
     "failure|Transcoding error to no-such-set while writing file|x|0\n", "y\nEND\n// after"},
};

INSTANTIATE_TEST_SUITE_P(Commands, TranscodingFailureTest, ::testing::ValuesIn(kTranscodingCases),
                         [](auto const& info) { return std::string(info.param.name); });

// Without the site folder neither text file can be made.
TEST_F(FilesTest, TextFilesOutsideAnExistingFolderFailTheirCommands) {
  fs::remove_all(m_site);
  EXPECT_EQ(RunScript("createfile until END\nx\nEND"), std::vector<bool>{false});
  EXPECT_EQ(std::string(AsStringView(remaining.Ref())), "x\nEND");
  EXPECT_EQ(RunScript("appendfile a"), std::vector<bool>{false});
  EXPECT_EQ(Log(), "failure|Unable to create file|END|0\nsuccess||a|0\nfailure|Failed writing to file|a|0\n");
}

TEST_F(FilesTest, AnAppendFileRemovedDuringTheRunIsStartedAgain) {
  EXPECT_EQ(RunScript("appendfile a"), std::vector<bool>{true});
  fs::remove(Site("__appendfile"));
  log.lines.clear();
  EXPECT_EQ(RunScript("appendfile b"), std::vector<bool>{true});
  EXPECT_EQ(Log(), "success|file created|b|0\nsuccess||b|0\n");
  EXPECT_EQ(ReadFile(Site("__appendfile")), "b\n");
}

TEST_F(FilesTest, CreateFileCountsTheLinesItReadsAndLeavesTheRest) {
  EXPECT_EQ(RunScript("createfile until END\nx\ny\nEND tail\n// after"), (std::vector<bool>{true, true}));
  EXPECT_EQ(linesRead, 3u);
  EXPECT_EQ(ReadFile(Site("__createfile")), "x\ny\n");
}

TEST_F(FilesTest, AFileLineIsSubstitutedWithTheFlagSet) {
  // The flag is down again after each line and after the command.
  EXPECT_EQ(RunScript("appendfile a\ncreatefile until END\nb\nEND"), (std::vector<bool>{true, true}));
  EXPECT_FALSE(command.substitutingFileLine);
}

}  // namespace

}  // namespace file_commands_test
