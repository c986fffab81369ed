#include "Client/Reports/Archives/ArchiveBuild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"

namespace archive_build_test {

using namespace archive_manager_test;

class ArchiveBuild : public ArchiveFixture {
 protected:
  void Build(std::size_t maxChosen = kMaxChosenFiles) {
    ArchiveFolders const folders(Global());
    ArchiveBuilder builder(folders, server, [this](ArchiveState s) { states.push_back(s); });
    builder.SetMaxChosenFiles(maxChosen);
    builder.BuildArchive(42, {"sha256"});
  }
  // Builds, then plays delivery: the data file goes and the build is merged into the baseline.
  void BuildAndDeliver() {
    Build();
    fs::remove(Next() / "Archive.dat");
    ArchiveManager manager(Global(), server, upload);
    manager.Resolve();
  }
  // The entries of the data file, unpacked.
  std::vector<std::string> DataEntries() {
    fs::path const out = fs::path(m_root) / "unpacked";
    fs::remove_all(out);
    fs::create_directories(out);
    ReadArchive(FileLocation(UTF8Ref((Next() / "Archive.dat").string())), FileLocation(UTF8Ref(out.string())), 1 << 24);
    return Names(out);
  }
  std::string Index() const { return ReadAll(Next() / "Index.txt"); }

  std::vector<ArchiveState> states;
};

TEST_F(ArchiveBuild, SetNamesThatBreakTheRulesSelectNothingAndAreNotListed) {
  WriteAll(tree / "f.txt", "x");
  for (std::string const& name : std::vector<std::string>{"_x", "a..b", std::string(101, 'n'), "a:b"}) FileSet(name, (tree / "f.txt").string());
  FileSet("good", (tree / "f.txt").string());
  Build();
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt", "good_0_f.txt"}));
  std::string const index = Index();
  EXPECT_NE(index.find("FileSet-good: " + (tree / "f.txt").string() + "\r\n"), std::string::npos);
  EXPECT_EQ(index.find("FileSet-_x"), std::string::npos);
  EXPECT_EQ(index.find("FileSet-a..b"), std::string::npos);
  EXPECT_EQ(index.find("FileSet-nnn"), std::string::npos);
  EXPECT_EQ(states, (std::vector<ArchiveState>{Selecting, Indexed}));
}

TEST_F(ArchiveBuild, FolderSetTakesDirectRegularFilesAndAPatternOnlyMatches) {
  WriteAll(tree / "dir/a", "a");
  WriteAll(tree / "dir/sub/deep", "deep");
  WriteAll(tree / "secret", "target of a planted link");
  fs::create_symlink(tree / "secret", tree / "dir/link");
  WriteAll(tree / "logs/one.log", "1");
  WriteAll(tree / "logs/two.txt", "2");
  fs::create_symlink(tree / "secret", tree / "logs/planted.log");
  WriteAll(tree / "named", "n");
  fs::create_symlink(tree / "named", tree / "named-link");
  FileSet("d", (tree / "dir").string());
  FileSet("l", (tree / "logs/*.log").string());
  FileSet("n", (tree / "named-link").string());
  FileSet("missing", (tree / "nothing-here").string());
  Build();
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt", "d_0_a", "l_0_one.log", "n_0_named-link"}));
  EXPECT_EQ(DataEntries(), (std::vector<std::string>{"Index.txt", "d_0_a", "l_0_one.log", "n_0_named-link"}));
  EXPECT_EQ(ReadAll(Next() / "n_0_named-link"), "n");
  EXPECT_EQ(Index().find("secret"), std::string::npos);
}

TEST_F(ArchiveBuild, BasesKeepOnlyNameCharactersAndCollidingBasesCount) {
  WriteAll(tree / "s/my file (1).txt", "a");
  WriteAll(tree / "s/myfile1.txt", "b");
  WriteAll(tree / "s/Az-Z_0 9+z@.log", "c");
  FileSet("s", (tree / "s").string());
  Build();
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt", "s_0_Az-Z_09z.log", "s_0_myfile1.txt",
                                                     "s_1_myfile1.txt"}));
}

TEST_F(ArchiveBuild, NamesAreKeptAcrossBuildsAndMovingToAnotherSetRenames) {
  WriteAll(tree / "one/f", "f");
  WriteAll(tree / "one/g", "g");
  FileSet("a", (tree / "one").string());
  BuildAndDeliver();
  EXPECT_EQ(Names(Last()), (std::vector<std::string>{"Index.txt", "a_0_f", "a_0_g"}));
  // A new file whose base collides with nothing keeps its own number; the old ones keep theirs.
  WriteAll(tree / "one/f", "changed");
  Build();
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt", "a_0_f"}));
  fs::remove(Next() / "Archive.dat");
  ArchiveManager(Global(), server, upload).Resolve();
  Set("_ZLNClient_ArchiveManager_FileSet-a", "");
  FileSet("b", (tree / "one/g").string());
  Build();
  EXPECT_NE(Index().find("NAME: b_0_g\r\n"), std::string::npos);
}

TEST_F(ArchiveBuild, ChosenFilesAreBoundedAndATamperedBaselineNameIsNotReused) {
  WriteAll(tree / "s/a", "a");
  WriteAll(tree / "s/b", "b");
  WriteAll(tree / "s/c", "c");
  FileSet("s", (tree / "s").string());
  Build(2);
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt", "s_0_a", "s_0_b"}));
  EXPECT_TRUE(server.Logged("ArchiveManager: BuildArchive: skipping file"));
  fs::remove(Next() / "Archive.dat");
  ArchiveManager(Global(), server, upload).Resolve();
  // A baseline name that is no archive name of this set ("a b" holds a blank) is replaced.
  std::string index = ReadAll(Last() / "Index.txt");
  for (auto [from, to] : {std::pair<std::string, std::string>{"NAME: s_0_a\r\n", "NAME: s_7_a b\r\n"},
                          {"UTF8NAME: s_0_a\r\n", "UTF8NAME: s_7_a%20b\r\n"}}) {
    std::size_t const at = index.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    index.replace(at, from.size(), to);
  }
  WriteAll(Last() / "Index.txt", index);
  WriteAll(tree / "s/a", "changed");
  Build();
  EXPECT_NE(Index().find("NAME: s_0_a\r\n"), std::string::npos) << Index();
  EXPECT_EQ(Index().find("s_7_"), std::string::npos);
}

TEST_F(ArchiveBuild, UnchangedFilesAreSentOnlyWhenSendAllIsSet) {
  WriteAll(tree / "s/a", "aaa");
  WriteAll(tree / "s/b", "bb");
  FileSet("s", (tree / "s").string());
  BuildAndDeliver();
  Build();
  EXPECT_EQ(DataEntries(), std::vector<std::string>{"Index.txt"});
  EXPECT_NE(Index().find("SIZE: 3\r\n"), std::string::npos);
  EXPECT_NE(Index().find("HASHINFO: sha256," + Sha256Hex("aaa") + "\r\n"), std::string::npos);
  Set("_ZLNClient_ArchiveManager_SendAll", "1");
  Build();
  EXPECT_EQ(DataEntries(), (std::vector<std::string>{"Index.txt", "s_0_a", "s_0_b"}));
  EXPECT_NE(Index().find("SendAll: 1\r\n"), std::string::npos);
}

TEST_F(ArchiveBuild, OverTheSizeLimitOnlyTheIndexIsSent) {
  WriteAll(tree / "s/a", std::string(500000, 'a'));
  WriteAll(tree / "s/b", std::string(500001, 'b'));
  FileSet("s", (tree / "s").string());
  Build();
  EXPECT_NE(Index().find("Archive-Size: 1000001\r\nMaxArchiveSize: Exceeded\r\n"), std::string::npos);
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt"}));
  EXPECT_EQ(DataEntries(), std::vector<std::string>{"Index.txt"});
  // At the limit the contents go.
  fs::resize_file(tree / "s/b", 500000);
  Build();
  EXPECT_EQ(Index().find("MaxArchiveSize"), std::string::npos);
  EXPECT_EQ(DataEntries(), (std::vector<std::string>{"Index.txt", "s_0_a", "s_0_b"}));
}

TEST_F(ArchiveBuild, RequiredEncryptionAgainstAnIncompatibleServerEmptiesBothFolders) {
  WriteAll(tree / "s/a", "a");
  FileSet("s", (tree / "s").string());
  BuildAndDeliver();
  ASSERT_FALSE(Names(Last()).empty());
  server.encryptionMode = "required";
  try {
    Build();
    FAIL() << "the build went on";
  } catch (ArchiveManagerBuildArchiveError const& error) {
    EXPECT_STREQ(error.what(), "Not sending archive; encryption required and server is not compatible");
  }
  EXPECT_TRUE(Names(Last()).empty());
  EXPECT_TRUE(Names(Next()).empty());
  EXPECT_EQ(server.clientLog,
            std::vector<std::string>{"Encryption: encryption required and server is not compatible; archive not sent"});
  EXPECT_EQ(states.back(), Idle);
  server.encryption = true;
  EXPECT_THROW(Build(), ArchiveManagerBuildArchiveError);
  EXPECT_EQ(server.clientLog.back(), "Encryption: encryption required and no certificate; archive not sent");
}

TEST_F(ArchiveBuild, IndexHasTheHeaderAndOnePartPerFile) {
  WriteAll(tree / "s/a b", "content");
  ::truncate((tree / "s/a b").c_str(), 7);
  fs::last_write_time(tree / "s/a b", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1600000000}}));
  FileSet("s", (tree / "s").string());
  Set("_ZLNClient_ArchiveManager_KeepFileSet-k", "/kept");
  Build();
  std::string const url = "file://" + (tree / "s/a%20b").string();
  std::regex const expected(
      "MIME-Version: 1\\.0\r\nContent-Type: multipart/x-directory2; boundary=\"===\"\r\nUnique-ID: 42\r\n"
      "Archive-Size: 7\r\nSendAll: 0\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n"
      "FileSet-s: [^\r]*\r\nKeepFileSet-k: /kept\r\n\r\n--===\r\n\r\n"
      "URL: file://[^\r]*a%20b\r\nUTF8URL: file://[^\r]*a%20b\r\nNAME: s_0_ab\r\nUTF8NAME: s_0_ab\r\nSIZE: 7\r\n"
      "TYPE: FILE\r\nHASHINFO: sha256," +
      Sha256Hex("content") + "\r\nMODIFIED: Sun, 13 Sep 2020 12:26:40 \\+0000\r\n\r\n--===--\r\n");
  EXPECT_TRUE(std::regex_match(Index(), expected)) << Index();
}

// Names outside ASCII are written in the deployment's code page; a name with a character the
// code page lacks leaves "NAME:" empty and its kept set unlisted.
TEST_F(ArchiveBuild, NamesAreWrittenInTheContentEncoding) {
  std::string const before = GetVKFEncodingName();
  InitializeEncoding("ISO-8859-1", false);
  struct Restore {
    std::string name;
    ~Restore() { InitializeEncoding(name, false); }
  } const restore{before};
  WriteAll(tree / "f.txt", "x");
  FileSet("caf\xC3\xA9", (tree / "f.txt").string());
  FileSet("\xE2\x82\xAC", (tree / "f.txt").string());
  Set("_ZLNClient_ArchiveManager_KeepFileSet-k\xC3\xBC", "/kept/\xC3\xBC");
  Set("_ZLNClient_ArchiveManager_KeepFileSet-euro", "/kept/\xE2\x82\xAC");
  Build();
  std::string const index = Index();
  EXPECT_NE(index.find("NAME: caf\xE9_0_f.txt\r\nUTF8NAME: caf%c3%a9_0_f.txt\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("NAME: \r\nUTF8NAME: %e2%82%ac_0_f.txt\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("KeepFileSet-k\xFC: /kept/\xFC\r\n"), std::string::npos) << index;
  EXPECT_EQ(index.find("KeepFileSet-euro"), std::string::npos) << index;
}

}  // namespace archive_build_test
