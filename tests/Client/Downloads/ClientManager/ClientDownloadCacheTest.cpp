/*
 * Exercises the cache side of the download manager against real folders: naming and finding cached
 * files, adding or touching them, making room, proving listed targets by hash, and sharing
 * finished files with peers. Tests plant files with chosen bytes, lengths and ages, call one
 * manager operation, then compare the folder's names and the notices recorded in kintra.
 * Modification time serves as the time of last use, so ageing a file makes it an early candidate
 * for deletion and a touch shows as a recent time. The later parts check descriptor use during
 * cleaning and how work files and cached copies decide what must still be downloaded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files/FileErrors.h"
#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"

namespace client_download_cache_test {

namespace {

using client_manager_support::kDay;
using client_manager_support::ModifiedSeconds;
using client_manager_support::NowSeconds;
using job_support::Exists;
using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Disposition = ClientDownloadManager::SourceDisposition;

// One day as a count of microseconds: 86,400 seconds times 1,000,000.
constexpr TimeInterval kOneDay = TimeInterval(86'400'000'000);
// The largest count there is. Passed as the maximum age, it keeps age alone from ever deleting a
// file.
constexpr TimeInterval kForever = TimeInterval(INT64_MAX);

struct NameCase {
  char const* value;
  char const* algorithm;
  char const* name;
};

// The sha1 comparison ignores case and gives the bare value. An empty algorithm still puts the
// underscore in front, "_ab01", so such a name cannot be mistaken for a sha1 name.
TEST(MakeFilenameFromHash, LowerCasesTheValueAndPrefixesEveryAlgorithmButSha1) {
  for (NameCase const& c : {NameCase{"AB01", "sha1", "ab01"}, NameCase{"ab01", "SHA1", "ab01"},
                            NameCase{"AB01", "sha256", "sha256_ab01"}, NameCase{"ab01", "", "_ab01"}})
    EXPECT_EQ(ClientDownloadManager::MakeFilenameFromHash(c.value, c.algorithm), c.name)
        << c.value << " " << c.algorithm;
}

class CacheFolders : public client_manager_support::ClientManagerFolders {
 protected:
  // A file of the length without its bytes.
  static void Sparse(std::string const& path, std::uint64_t length) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed assertion here returns from this helper only; the calling test goes on.
    ASSERT_GE(fd, 0);
    // The length is set without writing data, so a file of 200 MB is made at once. The manager's
    // size rules can be tested this way because they go by the file's length.
    ASSERT_EQ(::ftruncate(fd, off_t(length)), 0);
    ::close(fd);
  }
  // The order of a directory iteration is unspecified, so the names are sorted to let tests
  // compare whole vectors.
  std::vector<std::string> Names(std::string const& folder) const {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A list of one ordinal download, "right.pkg", of the bytes given.
  static DownloadList RightPackage(std::string const& bytes) {
    DownloadList list;
    list.AddOrdinal("http://origin.invalid/r", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes), "right.pkg",
                    true, false);
    return list;
  }
  // Builds the input CleanLRU takes: location, name, length and modification time of each file in
  // the folder. The total is set afresh and not added to, so listing a second folder needs a
  // variable of its own.
  std::vector<ClientDownloadManager::CacheFile> Listed(std::string const& folder, std::uint64_t& total) {
    std::vector<ClientDownloadManager::CacheFile> files;
    total = 0;
    for (std::string const& name : Names(folder)) {
      struct stat info {};
      ::lstat((folder + "/" + name).c_str(), &info);
      // The time is in nanoseconds: 2 seconds and 5 nanoseconds become 2'000'000'005. The files
      // come in name order, which says nothing about their age.
      files.push_back({Location(folder + "/" + name), name, std::uint64_t(info.st_size),
                       std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
      total += std::uint64_t(info.st_size);
    }
    return files;
  }
};

TEST_F(CacheFolders, SetsUpItsFolders) {
  EXPECT_TRUE(std::filesystem::is_directory(UtilityCache()));
  EXPECT_TRUE(std::filesystem::is_directory(DownloadCache()));
  EXPECT_TRUE(std::filesystem::is_directory(PeerCache()));
  EXPECT_EQ(AsStringView(manager.KintraCacheFolder().Path()), PeerCache());
}

// Only the agent reads its caches; one an older agent made open to others is narrowed.
TEST_F(CacheFolders, TheCachesAreTheAgentsAloneAndAnOpenOneIsNarrowed) {
  // Answers the permission bits, or 0777 when the folder cannot be examined. As 0777 is not the
  // expected 0700, a folder that is absent fails the check too.
  auto const mode = [](std::string const& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0777u;
  };
  for (std::string const& folder : {CacheRoot(), UtilityCache(), DownloadCache(), PeerCache()}) {
    EXPECT_EQ(mode(folder), 0700u) << folder;
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
  // Setting the same locations again must narrow folders that exist already, not only create new
  // ones with the right mode.
  manager.SetCacheLoc(Location(CacheRoot()));
  manager.SetKintraCacheLoc(Location(PeerCache()));
  for (std::string const& folder : {CacheRoot(), UtilityCache(), DownloadCache(), PeerCache()})
    EXPECT_EQ(mode(folder), 0700u) << folder;
}

// The utility and download caches are searched under the name made from hash and algorithm: "AB01"
// with sha256 becomes sha256_ab01, "CD02" with SHA1 becomes cd02. The same name lies in both
// caches for the first lookup, and the utility copy wins. Peer files carry no prefix and keep
// their case.
TEST_F(CacheFolders, FindsTheUtilityCacheFirstAndPeerFilesUnderTheExactValue) {
  WriteAll(UtilityCache() + "/sha256_ab01", "utility");
  WriteAll(DownloadCache() + "/sha256_ab01", "download");
  WriteAll(DownloadCache() + "/cd02", "download sha1");
  WriteAll(PeerCache() + "/EF03", "peer");
  FileLocation found;
  ASSERT_TRUE(manager.FindFileInCache("AB01", "sha256", found));
  EXPECT_EQ(AsStringView(found.Path()), UtilityCache() + "/sha256_ab01");
  ASSERT_TRUE(manager.FindFileInCache("CD02", "SHA1", found));
  EXPECT_EQ(AsStringView(found.Path()), DownloadCache() + "/cd02");
  ASSERT_TRUE(manager.FindFileInCache("EF03", "sha256", found));
  EXPECT_EQ(AsStringView(found.Path()), PeerCache() + "/EF03");
  EXPECT_FALSE(manager.FindFileInCache("ef03", "sha256", found))
      << "a peer file only under the value as given";
  // Hash texts that would name something else than a cached file.
  WriteAll(Data() + "/__Global/secret", "not cached");
  EXPECT_FALSE(manager.FindFileInCache("secret", "../../", found));
  EXPECT_FALSE(manager.FindFileInCache("../secret", "", found));
  EXPECT_FALSE(manager.FindFileInCache("ab01", "sha256/..", found));
}

// 200 MB can never fit into a limit of 100 MB, so the refusal has to come before any room is made;
// otherwise "aa" would be lost for nothing. The peers get no notice either.
TEST_F(CacheFolders, AFileLargerThanThePeerCacheLimitChangesNothing) {
  WriteAll(PeerCache() + "/aa", "kept");
  Sparse(m_root + "/big", 200u << 20);
  EXPECT_FALSE(manager.AddOrTouchFile(Location(m_root + "/big"), Location(PeerCache() + "/bb"), 100u << 20, 0,
                                      0, Disposition::Move, TimeInterval(), kForever, true));
  EXPECT_EQ(Names(PeerCache()), std::vector<std::string>{"aa"});
  EXPECT_TRUE(Exists(m_root + "/big")) << "a moved source that did not fit stays";
  EXPECT_TRUE(kintra.notAvailable.empty());
}

TEST_F(CacheFolders, AFileThatWouldLeaveLessThanTheFreeFloorChangesNothing) {
  WriteAll(PeerCache() + "/aa", "kept");
  WriteAll(m_root + "/new", "new");
  // 2^62 bytes are to stay free, more than the disk can offer. Deleting "aa" would not help, so it
  // has to stay.
  EXPECT_FALSE(manager.AddOrTouchFile(Location(m_root + "/new"), Location(PeerCache() + "/bb"), 0,
                                      std::uint64_t(1) << 62, 0, Disposition::Move, TimeInterval(), kForever, true));
  EXPECT_EQ(Names(PeerCache()), std::vector<std::string>{"aa"});
  EXPECT_TRUE(Exists(m_root + "/new"));
}

// The cache holds 600 + 600 = 1200 bytes and 500 more would make 1700. Deleting "aa", the older
// file, leaves 600 + 500 = 1100, within the limit of 1200, so "bb" is spared. Peers are told about
// the file that went.
TEST_F(CacheFolders, MakesRoomInThePeerCacheOldestFirst) {
  WriteAll(PeerCache() + "/aa", std::string(600, 'a'));
  WriteAll(PeerCache() + "/bb", std::string(600, 'b'));
  job_support::Age(PeerCache() + "/aa", -20);
  job_support::Age(PeerCache() + "/bb", -10);
  WriteAll(m_root + "/new", std::string(500, 'n'));
  EXPECT_TRUE(manager.AddOrTouchFile(Location(m_root + "/new"), Location(PeerCache() + "/cc"), 1200, 0, 0,
                                     Disposition::Move, TimeInterval(), kForever, true));
  EXPECT_EQ(Names(PeerCache()), (std::vector<std::string>{"bb", "cc"}));
  EXPECT_EQ(kintra.notAvailable, std::vector<std::string>{"aa"});
  EXPECT_FALSE(Exists(m_root + "/new")) << "a moved source is consumed";
  EXPECT_EQ(ReadAll(PeerCache() + "/cc"), std::string(500, 'n'));
}

TEST_F(CacheFolders, TouchesWhatIsCachedAndConsumesAMovedSource) {
  WriteAll(DownloadCache() + "/sha256_ab", "cached");
  job_support::Age(DownloadCache() + "/sha256_ab", -3 * kDay);
  WriteAll(m_root + "/action/file", "cached");
  manager.AddOrTouchPostActionFile(Location(m_root + "/action/file"), false, "AB", "sha256");
  // The file was three days old; the few seconds of slack allow for a slow run.
  EXPECT_GE(ModifiedSeconds(DownloadCache() + "/sha256_ab"), NowSeconds() - 5);
  EXPECT_TRUE(Exists(m_root + "/action/file")) << "the action's file stays";
  manager.AddOrTouchPostActionFile(Location(m_root + "/action/file"), true, "cd", "");
  EXPECT_TRUE(Names(UtilityCache()).empty()) << "no algorithm, no cache";
  // The flag selects the cache: true puts the file in the utility cache, false in the download
  // cache.
  manager.AddOrTouchPostActionFile(Location(m_root + "/action/file"), true, "CD", "sha1");
  EXPECT_EQ(ReadAll(UtilityCache() + "/cd"), "cached");
  // The target exists, so nothing is added and the answer is false. The source is consumed all the
  // same, because Move promises that the caller no longer has to deal with it.
  EXPECT_FALSE(manager.AddOrTouchFile(Location(m_root + "/action/file"), Location(UtilityCache() + "/cd"), 0,
                                      0, 1, Disposition::Move, kOneDay, kForever, false));
  EXPECT_FALSE(Exists(m_root + "/action/file"));
}

// Four passes over one folder, each with a different rule deciding: the number of newest files to
// keep, the minimum age, the size limit and the maximum age. CleanLRU answers whether the total
// ended within the limit, which is a separate matter from whether it deleted something.
TEST_F(CacheFolders, LeastRecentlyUsedKeepsTheNewestAndTheYoung) {
  for (auto const& [name, age] : std::vector<std::pair<std::string, int>>{{"c", 4}, {"a", 6}, {"b", 5}}) {
    WriteAll(UtilityCache() + "/" + name, "12345");
    job_support::Age(UtilityCache() + "/" + name, -int(age * kDay));
  }
  std::uint64_t total = 0;
  auto files = Listed(UtilityCache(), total);
  // With a limit of 0 all 15 bytes are too many, but one file is to be kept. "a" at 6 days and "b"
  // at 5 go; "c" leaves 5 bytes over the limit, hence false.
  EXPECT_FALSE(manager.CleanLRU(files, 0, total, 1, kOneDay, kForever, false));
  EXPECT_EQ(Names(UtilityCache()), std::vector<std::string>{"c"}) << "the two oldest go, the newest stays";

  WriteAll(UtilityCache() + "/young", "12345");
  files = Listed(UtilityCache(), total);
  // No file is kept by count now, so "c" at 4 days goes. "young" is below the minimum age of one
  // day and stays, so the total is still over 0.
  EXPECT_FALSE(manager.CleanLRU(files, 0, total, 0, kOneDay, kForever, true));
  EXPECT_EQ(Names(UtilityCache()), std::vector<std::string>{"young"})
      << "nothing younger than the minimum age goes";
  // Only "c" is reported, because this pass had the last argument true; "a" and "b" went in a pass
  // with false.
  EXPECT_EQ(kintra.notAvailable, std::vector<std::string>{"c"});

  for (char const* name : {"p", "q", "r"}) {
    WriteAll(UtilityCache() + "/" + name, "12345");
    job_support::Age(UtilityCache() + "/" + name, -int(3 * kDay));
  }
  files = Listed(UtilityCache(), total);
  // Four files of 5 bytes make 20 against a limit of 10. Two of p, q and r go, and at exactly 10
  // the cleaning stops. Which of them is left is not fixed, since they are about equally old.
  EXPECT_TRUE(manager.CleanLRU(files, 10, total, 0, kOneDay, kForever, false));
  EXPECT_EQ(Names(UtilityCache()).size(), 2u) << "cleaning stops once the total is within the limit, equal included";
  // Removing a path that is already gone is no error, so all three names can be tried.
  for (char const* name : {"p", "q", "r"}) std::filesystem::remove(UtilityCache() + "/" + name);

  WriteAll(UtilityCache() + "/old", "123");
  job_support::Age(UtilityCache() + "/old", -int(30 * kDay));
  files = Listed(UtilityCache(), total);
  // The total of 8 bytes is far below 1000 and the count of 5 would cover both files, yet "old" at
  // 30 days is past the maximum of 20 and goes.
  EXPECT_TRUE(manager.CleanLRU(files, 1000, total, 5, kOneDay, TimeInterval::FromSeconds(20 * kDay), false));
  EXPECT_EQ(Names(UtilityCache()), std::vector<std::string>{"young"})
      << "past the maximum age, whatever the room";
}

// File 0 is the oldest at 10 days and file 5 the youngest at 5. Within 1 MB fit two downloads of
// 400 KB, as a third would make 1200 KB, and three utilities of 300 KB, as a fourth would make
// 1200 KB.
TEST_F(CacheFolders, CleaningKeepsEachCacheWithinItsLimitOldestFirst) {
  Setting("_ZLNClient_Download_DownloadsCacheLimitMB", "1");
  Setting("_ZLNClient_Download_UtilitiesCacheLimitMB", "1");
  for (int i = 0; i < 6; ++i) {
    std::string const name = "sha256_0" + std::to_string(i);
    Sparse(DownloadCache() + "/" + name, 400u << 10);
    job_support::Age(DownloadCache() + "/" + name, -int((10 - i) * kDay));
    Sparse(UtilityCache() + "/" + name, 300u << 10);
    job_support::Age(UtilityCache() + "/" + name, -int((10 - i) * kDay));
  }
  // This leftover is new and tiny, so neither age nor room would remove it; cleaning deletes it
  // for its name.
  WriteAll(DownloadCache() + "/.zlncopy-0badf00d", "an interrupted add");
  manager.CleanUpOldCacheFiles();
  EXPECT_EQ(Names(DownloadCache()), (std::vector<std::string>{"sha256_04", "sha256_05"}));
  EXPECT_EQ(Names(UtilityCache()), (std::vector<std::string>{"sha256_03", "sha256_04", "sha256_05"}));
}

// The two files hold 3 bytes each, far below the size limit, so only the age rule can act: "a1" at
// 3 days is past the maximum of 2.
TEST_F(CacheFolders, ThePeerCacheObeysItsDaySettings) {
  Setting("_ZLNClient_Kintra_MaximumCacheDays", "2");
  Setting("_ZLNClient_Kintra_DownloadsCacheLimitMB", "1");
  WriteAll(PeerCache() + "/a1", "old");
  job_support::Age(PeerCache() + "/a1", -int(3 * kDay));
  WriteAll(PeerCache() + "/b2", "new");
  EXPECT_TRUE(manager.CleanKintraCache(1u << 20));
  EXPECT_EQ(Names(PeerCache()), std::vector<std::string>{"b2"});
  EXPECT_EQ(kintra.notAvailable, std::vector<std::string>{"a1"});
}

// Three names are listed but only two files exist. The missing one is not counted as examined, the
// wrong one is deleted after its hash was calculated, and the right one is the single match
// returned.
TEST_F(CacheFolders, ProvesTheListedTargetsAndKeepsOnlyTheRightNames) {
  std::string const good = SourceBytes(5000, 1);
  DownloadList list = RightPackage(good);
  DownloadListRelator const relator(list);
  RelatedFilenameInfo const& row = relator.infos[0];
  std::string const job = JobFolder(7);
  WriteAll(job + "/named/right.pkg", good);
  WriteAll(job + "/named/wrong.pkg", good + "x");
  RelatedFilenameInfo listed;
  listed.Add("right.pkg", 0);
  listed.Add("wrong.pkg", 1);
  listed.Add("missing.pkg", 2);
  // The list is saved in the job folder under the entry's redirect name, where
  // VerifyHashOfRedirectFile finds the target names to check.
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(listed, Location(job), row.redirectNames.front()));
  std::uint32_t examined = 0;
  std::string calculated;
  TemporaryCpuKick kick(0);
  EXPECT_EQ(manager.VerifyHashOfRedirectFile(Location(job), row, Location(job + "/named"), examined,
                                             calculated, kick),
            1u);
  EXPECT_EQ(examined, 2u);
  EXPECT_EQ(calculated, Sha256Hex(good) + ", " + Sha256Hex(good + "x"));
  EXPECT_FALSE(Exists(job + "/named/wrong.pkg"));
  EXPECT_TRUE(Exists(job + "/named/right.pkg"));
  // Read back from disk to show that the shortened list was saved, so a later pass no longer meets
  // the names that dropped out.
  RelatedFilenameInfo const kept =
      ReadDownloadInfoFileListFromFile(Location(job), row.redirectNames.front(), true);
  ASSERT_EQ(kept.names.size(), 1u);
  EXPECT_EQ(kept.names[0].name, "right.pkg");
}

// A listed name is reached below the target folder without following a link: a link there to a
// file of the right bytes proves nothing, and the file it names stays.
TEST_F(CacheFolders, AListedTargetThatIsALinkProvesNothing) {
  std::string const good = SourceBytes(5000, 1);
  DownloadList list = RightPackage(good);
  DownloadListRelator const relator(list);
  RelatedFilenameInfo const& row = relator.infos[0];
  std::string const job = JobFolder(7);
  WriteAll(m_root + "/elsewhere/right.pkg", good);
  std::filesystem::create_directories(job + "/named");
  std::filesystem::create_symlink(m_root + "/elsewhere/right.pkg", job + "/named/right.pkg");
  RelatedFilenameInfo listed;
  listed.Add("right.pkg", 0);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(listed, Location(job), row.redirectNames.front()));
  std::uint32_t examined = 0;
  std::string calculated;
  TemporaryCpuKick kick(0);
  // Declared outside the try block so that it is still 0 when the call throws. Both outcomes count
  // as a refusal: no match, or a file error.
  std::uint32_t matches = 0;
  try {
    matches = manager.VerifyHashOfRedirectFile(Location(job), row, Location(job + "/named"), examined, calculated,
                                               kick);
  } catch (FileIOError const&) {
    // Refusing the link is refusing it as proof.
  }
  EXPECT_EQ(matches, 0u);
  EXPECT_EQ(calculated, "");
  EXPECT_EQ(ReadAll(m_root + "/elsewhere/right.pkg"), good);
}

// A hash text that is no single name names no cached file: neither found nor written outside the
// cache folders.
TEST_F(CacheFolders, AHashTextOfSeveralComponentsNamesNoCachedFile) {
  WriteAll(Data() + "/__Global/secret", "not cached");
  FileLocation found;
  // The algorithm is sha1 because it adds no prefix: the value alone would become the path below
  // the cache folder.
  EXPECT_FALSE(manager.FindFileInCache("../../secret", "sha1", found));
  WriteAll(m_root + "/action/file", "planted");
  manager.AddOrTouchPostActionFile(Location(m_root + "/action/file"), false, "../../planted", "sha1");
  manager.AddOrTouchPostActionFile(Location(m_root + "/action/file"), true, "../planted", "sha1");
  EXPECT_FALSE(Exists(Data() + "/__Global/planted"));
  EXPECT_FALSE(Exists(CacheRoot() + "/planted"));
  EXPECT_TRUE(Names(DownloadCache()).empty());
  EXPECT_TRUE(Names(UtilityCache()).empty());
}

// Of the three entries only a.pkg qualifies: the hash of b.pkg is not hexadecimal, and c.pkg has
// the flag after its name set to false. All three files exist, so a missing file cannot be the
// reason for leaving one out.
TEST_F(CacheFolders, OffersAFinishedListToThePeersUnderItsHash) {
  std::string const bytes = SourceBytes(3000, 2);
  std::string const hash = Sha256Hex(bytes);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", "3000", "sha256:" + hash, "a.pkg", true, false);
  list.AddOrdinal("http://origin.invalid/b", "3", "sha256:../../x", "b.pkg", true, false);
  list.AddOrdinal("http://origin.invalid/c", "3", "sha256:cc", "c.pkg", false, false);
  WriteAll(JobFolder(9) + "/named/a.pkg", bytes);
  WriteAll(JobFolder(9) + "/named/b.pkg", "bbb");
  WriteAll(JobFolder(9) + "/named/c.pkg", "ccc");
  manager.AddListToKintraCache("site", 9, list, int(Disposition::Copy));
  EXPECT_TRUE(Names(PeerCache()).empty()) << "nothing while this agent shares no files";
  // The same call is repeated with sharing on, so this switch alone explains the different result.
  kintra.peerClientActive = true;
  manager.AddListToKintraCache("site", 9, list, int(Disposition::Copy));
  EXPECT_EQ(Names(PeerCache()), std::vector<std::string>{hash})
      << "a hash that is no hexadecimal text names nothing";
  EXPECT_EQ(ReadAll(PeerCache() + "/" + hash), bytes);
  EXPECT_EQ(kintra.completed, std::vector<std::string>{hash});
  EXPECT_TRUE(Exists(JobFolder(9) + "/named/a.pkg"));
  manager.AddListToKintraCache("site", 9, list, int(Disposition::Copy));
  EXPECT_EQ(kintra.completed.size(), 1u) << "content already shared is only touched";
}

}  // namespace

}  // namespace client_download_cache_test

namespace client_download_cache_test {

namespace {

// Reads the process's own descriptor folder, which exists on Linux. The iteration holds a
// descriptor itself, but it does so in each call, so two counts can be compared.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(CacheFolders, CleaningFilesOfTwoFoldersDeletesThemAllAndLeavesNoDescriptorOpen) {
  // Oldest first the files alternate between the folders.
  std::vector<std::string> const folders{UtilityCache(), DownloadCache(), UtilityCache()};
  // The ages are 10, 9 and 8 days, so deleting in order of age goes from the utility cache to the
  // download cache and back.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::string const path = folders[i] + "/sha1_" + std::to_string(i);
    WriteAll(path, "12345");
    job_support::Age(path, -int((10 - i) * kDay));
  }
  std::uint64_t total = 0;
  auto files = Listed(UtilityCache(), total);
  std::uint64_t more = 0;
  auto const others = Listed(DownloadCache(), more);
  files.insert(files.end(), others.begin(), others.end());
  // Counted after the listing, so that only descriptors left behind by CleanLRU can change the
  // number.
  std::size_t const before = OpenDescriptors();
  // With a limit of 0, no file kept by count and all of them older than a day, nothing holds a
  // file back; the total reaches 0 and the answer is true.
  EXPECT_TRUE(manager.CleanLRU(files, 0, total + more, 0, kOneDay, kForever, false));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Names(UtilityCache()).empty());
  EXPECT_TRUE(Names(DownloadCache()).empty());
}

// What the files of one group in the job folder and the caches make of its item.
struct NeedCase {
  char const* name;
  char const* work;      // the work file's bytes; nullptr for none
  bool verified;         // the entry's hash was proven already
  char const* cached;    // the download cache's copy; nullptr for none
  bool needed;
  bool workKept;
  bool cacheKept;
  bool named;            // the target name holds the content afterwards
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(NeedCase const& c, std::ostream* out) { *out << c.name; }

class NeedToDownload : public CacheFolders, public ::testing::WithParamInterface<NeedCase> {};

// Puts the work file and the cached copy of the case in place, lets BuildNeedToDownloadFiles
// decide, and then looks at what is left on disk. An item in the resulting vector means that the
// file still has to be fetched.
TEST_P(NeedToDownload, FollowsWhatIsPresent) {
  std::string const right = "the right content";
  std::string const hash = Sha256Hex(right);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(right.size()), "sha256:" + hash, "a.pkg", true, false);
  list.GetDownloadFileInfo(0).hashVerified = GetParam().verified;
  std::string const job = JobFolder(5);
  std::filesystem::create_directories(job);
  // The work file of an ordinal download is named by its number, "1" for the first entry.
  if (GetParam().work) WriteAll(job + "/1", GetParam().work);
  std::string const cached = DownloadCache() + "/sha256_" + hash;
  if (GetParam().cached) {
    WriteAll(cached, GetParam().cached);
    // Aged by a day so that the touch of a served copy can be seen at the end.
    job_support::Age(cached, -int(kDay));
  }
  std::vector<RelevantDownloadItem> items;
  manager.BuildNeedToDownloadFiles(Location(job), Location(job + "/named"), list, items, 0);
  EXPECT_EQ(items.size(), GetParam().needed ? 1u : 0u);
  EXPECT_EQ(Exists(job + "/1"), GetParam().workKept);
  EXPECT_EQ(Exists(cached), GetParam().cacheKept);
  // The existence check comes first, so a target that is not there is never read.
  EXPECT_EQ(Exists(job + "/named/a.pkg") && ReadAll(job + "/named/a.pkg") == right, GetParam().named);
  if (GetParam().named && GetParam().cacheKept)
    EXPECT_GE(ModifiedSeconds(cached), NowSeconds() - 5) << "a served cache copy is used now";
}

// Only proven content reaches the target name. A work file with the right bytes but without the
// verified mark stays in place while its item remains needed; with the mark it moves to its target
// name. A cached copy is checked on the spot: the right one is served and kept, the wrong one is
// deleted and its item is needed.
INSTANTIATE_TEST_SUITE_P(
    Groups, NeedToDownload,
    ::testing::Values(NeedCase{"wrong_work_file", "wrong", false, nullptr, true, false, false, false},
                      NeedCase{"right_work_file_not_yet_proven", "the right content", false, nullptr, true, true,
                               false, false},
                      NeedCase{"proven_work_file", "the right content", true, nullptr, false, false, false, true},
                      NeedCase{"right_cached_copy", nullptr, false, "the right content", false, false, true, true},
                      NeedCase{"wrong_cached_copy", nullptr, false, "tampered", true, false, false, false},
                      NeedCase{"nothing", nullptr, false, nullptr, true, false, false, false}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace client_download_cache_test
