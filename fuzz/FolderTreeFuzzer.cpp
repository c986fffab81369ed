// Folder trees as a hostile user makes them, walked by the descendant, item and text phrases: names
// of any bytes (not UTF-8 among them), links that loop, dangle or lead to a device, to
// "/proc/self/mem", to the folder itself or its parent, and FIFOs. The input is a list of steps
// that build the tree in a fresh folder. What the system says each made item is decides what
// the walks must count: the descendants are the files and the links to files, the descendant
// folders the real folders and the links to folders, never what lies behind a link. Every
// evaluation runs under the harness's time limit, and the text readers refuse what is not a
// regular file without opening it (a FIFO would block them).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr std::size_t kMaxInputBytes = 512;
constexpr std::size_t kMaxNameBytes = 16;

// Where a link may lead. "{self}" is the link's own name.
constexpr char const* kTargets[] = {".",      "..", "{self}", "nowhere", "/dev/zero", "/proc/self/mem",
                                    "loop-b", "/"};

using fuzz::EvaluateJoined;

// A name of 1 to 16 bytes from the input, with "/" and NUL made "x", never "." or "..".
std::string TakeName(fuzz::InputCursor& input) {
  ConstData const bytes = input.Take(1 + input.TakeByte() % kMaxNameBytes);
  std::string name;
  for (unsigned char byte : bytes) name.push_back(byte == '/' || byte == 0 ? 'x' : char(byte));
  if (name.empty()) name = "e";
  if (name == "." || name == "..") name = "n" + name;
  return name;
}

struct Tree {
  std::string top;
  // Every item made, and whether it lies in the top folder.
  std::vector<std::pair<std::string, bool>> made;
  std::size_t files = 0;
  std::size_t folders = 0;
  std::size_t topItems = 0;
};

// Counts what the system says each made item is once the tree is built, followed through a
// link (a link made before its target leads to it now).
void Count(Tree& tree) {
  for (auto const& [path, atTop] : tree.made) {
    if (atTop) ++tree.topItems;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;
    if (S_ISREG(status.st_mode)) ++tree.files;
    if (S_ISDIR(status.st_mode)) ++tree.folders;
  }
}

void Build(Tree& tree, fuzz::InputCursor& input) {
  std::vector<std::string> folders = {tree.top};
  while (input.Left() != 0) {
    unsigned const step = input.TakeByte() % 6;
    if (step == 2) {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    std::string const name = TakeName(input);
    std::string const path = folders.back() + "/" + name;
    bool const atTop = folders.size() == 1;
    bool made = false;
    switch (step) {
      case 0:
      case 1:
        made = ::mkdir(path.c_str(), 0700) == 0;
        if (made && step == 1) folders.push_back(path);
        break;
      case 3: {
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        made = fd >= 0;
        if (made) {
          ConstData const text = input.Take(input.TakeByte() % 32);
          (void)!::write(fd, text.begin(), text.size());
          ::close(fd);
        }
        break;
      }
      case 4: {
        std::string target = kTargets[input.TakeByte() % std::size(kTargets)];
        if (target == "{self}") target = name;
        made = ::symlink(target.c_str(), path.c_str()) == 0;
        break;
      }
      default:
        made = ::mkfifo(path.c_str(), 0600) == 0;
        break;
    }
    if (made) tree.made.emplace_back(path, atTop);
  }
  Count(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, kMaxInputBytes)) return 0;
  char pattern[] = "/tmp/zln-fuzz-tree-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 0;
  Tree tree;
  tree.top = pattern;
  fuzz::InputCursor input(data, size);
  Build(tree, input);

  fuzz::EngineHarness harness;
  std::string const top = "folder \"" + tree.top + "\"";
  std::optional<std::string> const counts =
      EvaluateJoined(harness, "(number of descendants of " + top + ", number of descendant folders of " +
                                  top + ", number of items of " + top + ") as string");
  if (counts) {
    std::string const expected = std::to_string(tree.files) + ", " + std::to_string(tree.folders) + ", " +
                                 std::to_string(tree.topItems);
    if (*counts != expected) {
      std::fprintf(stderr, "counts: %s, expected %s\n", counts->c_str(), expected.c_str());
      fuzz::Fail("a walk disagrees with what was made");
    }
  }
  // Names and readers of every item: they end within the limit, whatever the items are.
  for (char const* question :
       {"names of descendants of ", "binary names of descendant folders of ",
        "names of items ending in \"a\" of ", "(name of it, number of lines of it) of descendants of ",
        "(name of it, exists key \"k\" of it) of files of ",
        "(content of it contains \"x\") of descendants of ",
        "pathnames of ancestors of descendant folders of "})
    EvaluateJoined(harness, question + top);

  std::error_code ignored;
  std::filesystem::remove_all(tree.top, ignored);
  return 0;
}
