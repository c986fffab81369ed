#pragma once
// Fixture roots: a fresh folder in the temporary folder for each test (or each program), removed
// with everything in it when the test ends, passed or failed. The test command points the
// temporary folder (TMPDIR) into the build folder and fails when a run leaves anything there.
// With ZLN_KEEP_TEST_ROOT set in the environment a root is kept, and its path printed, so that
// what a failing test left can be looked at.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace zln_test {

// Set by a test program in the environment of a child it starts from its own program file (a
// writer it kills, say) to its own process id: the child's roots, and the stand-in relay's
// folders, are then named after it, as a death-test child's are, and it removes them when it ends.
constexpr char kRootOwnerVariable[] = "ZLN_TEST_ROOT_OWNER";

namespace test_root_detail {

inline std::filesystem::path TemporaryFolder() {
  std::error_code error;
  std::filesystem::path const folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

// What the roots of the death-test children of the process `parent` begin with.
inline std::string ChildMark(long parent) { return "of-" + std::to_string(parent) + "."; }

// The test program that started this one as a child of its own (and may kill it), as the
// environment names it; 0 for none.
inline long StartingProgram() {
  char const* const owner = std::getenv(kRootOwnerVariable);
  return owner == nullptr ? 0 : std::strtol(owner, nullptr, 10);
}

// Removes, when the test program ends, the roots it made and what its death-test children made.
// A root removed when its test ended can come back: a folder the code under test fixes on its
// first use (the temporary folder, the storage folder) is made again by later tests under the
// root of the first. And a death test run in the "threadsafe" style runs its test again from
// the start in a new process, fixture and all, which ends without tearing the fixture down: its
// roots are named after the test program that started it.
// It runs after the program's static objects are destroyed (some of them write their files as
// they go): it is registered with atexit before any of them is made, and is never destroyed.
class RootSweep {
 public:
  RootSweep() : m_owner(::getpid()) {}
  RootSweep(RootSweep const&) = delete;
  RootSweep& operator=(RootSweep const&) = delete;
  pid_t Owner() const { return m_owner; }
  void Add(std::string const& root) {
    std::lock_guard<std::mutex> const lock(m_mutex);
    m_roots.push_back(root);
  }
  void Run() {
    if (::getpid() != m_owner || std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) return;
    std::lock_guard<std::mutex> const lock(m_mutex);
    std::error_code ignored;
    for (std::string const& root : m_roots) std::filesystem::remove_all(root, ignored);
    std::string const mark = ChildMark(static_cast<long>(m_owner));
    for (auto it = std::filesystem::directory_iterator(TemporaryFolder(), ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
      if (ignored) break;
      if (it->path().filename().string().rfind(mark, 0) == 0) std::filesystem::remove_all(it->path(), ignored);
    }
  }

 private:
  pid_t const m_owner;
  std::mutex m_mutex;
  std::vector<std::string> m_roots;
};

inline RootSweep& Sweep() {
  static RootSweep* const sweep = new RootSweep;
  return *sweep;
}

inline void SweepAtExit() { Sweep().Run(); }

// Before the program's own static objects are made (priority 101 runs first), once.
[[gnu::constructor(101)]] inline void RegisterRootSweep() {
  static bool const registered = [] {
    Sweep();
    return std::atexit(SweepAtExit) == 0;
  }();
  (void)registered;
}

}  // namespace test_root_detail

// "<temporary folder>/<name>": a pattern for mkdtemp when name ends in "XXXXXX". In a child of a
// test program (forked from it: a death test's child in the "fast" style, a test's own child; or
// started from its program file: a death test's child in the "threadsafe" style, a child named in
// kRootOwnerVariable), which may be killed or end without its fixtures' removal, the name is
// marked with the program's process id, whose sweep removes it.
inline std::string TestRootPattern(std::string const& name) {
  pid_t const program = test_root_detail::Sweep().Owner();
  bool const deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  long const starter = test_root_detail::StartingProgram();
  std::string mark;
  if (::getpid() != program) mark = test_root_detail::ChildMark(static_cast<long>(program));
  else if (deathTestChild) mark = test_root_detail::ChildMark(static_cast<long>(::getppid()));
  else if (starter > 0) mark = test_root_detail::ChildMark(starter);
  return (test_root_detail::TemporaryFolder() / (mark + name)).string();
}

// "<temporary folder>/<prefix>.XXXXXX" made fresh (or "<folder>/<prefix>.XXXXXX", for a root on
// another file system such as /dev/shm); empty when it cannot be made.
inline std::string MakeTestRoot(std::string const& prefix, std::string const& folder = "") {
  std::string pattern = folder.empty() ? TestRootPattern(prefix + ".XXXXXX") : folder + "/" + prefix + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  test_root_detail::Sweep().Add(pattern);
  return pattern;
}

// Removes the root and everything in it, unless ZLN_KEEP_TEST_ROOT asks to keep it. Folders a test
// took the permissions of are given them back first, so that they go too.
inline void RemoveTestRoot(std::string const& root) {
  if (root.empty()) return;
  if (std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) {
    std::fprintf(stderr, "kept the test root %s (ZLN_KEEP_TEST_ROOT is set)\n", root.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ignored))) return;
  ::chmod(root.c_str(), 0700);
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    if (ignored) break;
  }
  std::filesystem::remove_all(root, ignored);
}

// A root made when constructed and removed when destroyed, by the process that made it only: a
// child forked for a death test that ends through exit() leaves its parent's root in place.
class TestRoot {
 public:
  explicit TestRoot(std::string const& prefix, std::string const& folder = "")
      : m_path(MakeTestRoot(prefix, folder)), m_maker(::getpid()) {}
  TestRoot(TestRoot const&) = delete;
  TestRoot& operator=(TestRoot const&) = delete;
  ~TestRoot() {
    if (::getpid() == m_maker) RemoveTestRoot(m_path);
  }

  std::string const& Path() const { return m_path; }

 private:
  std::string m_path;
  pid_t m_maker;
};

}  // namespace zln_test
