// Differences from elsewhere, and the calculation itself. The parser fails only with
// IllFormedDifferenceData and gives the same commands whether fed whole or in pieces; and the
// difference of two files made from the input, applied to the reference, rebuilds the target.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Files/Difference/Difference.h"
#include "fuzz/FuzzInput.h"

namespace {

// The commands as text; new data keeps its bytes, joined across pieces.
class CommandText : public DifferenceReceiver {
 public:
  void Start() override { text = 'S'; }
  void AddNewData(ConstData data) override {
    if (text.empty() || text.back() != ')')
      text += "N(";
    else
      text.pop_back();
    text.append(data.AsChars(), data.size());
    text += ")";
  }
  void SkipReferenceData(unsigned int count) override { Add('K', count); }
  void CopyReferenceData(unsigned int count) override { Add('C', count); }
  void ReceiveEnd() override { text += "E"; }
  std::string text;

 private:
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal joined
  // before a temporary string.
  void Add(char command, unsigned int count) {
    text += command;
    text += std::to_string(count);
  }
};

std::string Parse(std::vector<ConstData> const& pieces) {
  CommandText commands;
  DifferenceMaker maker(commands);
  try {
    maker.Start();
    for (ConstData piece : pieces) maker.Receive(piece);
    maker.ReceiveEnd();
  } catch (IllFormedDifferenceData const&) {
    commands.text += "!";
  }
  return commands.text;
}

// A folder of this process's own, removed at exit (held in a plain array, which outlives every
// exit handler).
char g_folder[] = "/tmp/DifferenceFuzz.XXXXXX";

std::string Folder() {
  static bool const made = [] {
    if (::mkdtemp(g_folder) == nullptr) fuzz::Fail("no temporary folder");
    std::atexit([] {
      ::unlink((std::string(g_folder) + "/target").c_str());
      ::unlink((std::string(g_folder) + "/reference").c_str());
      ::rmdir(g_folder);
    });
    return true;
  }();
  (void)made;
  return g_folder;
}

FileLocation Write(std::string const& name, ConstData bytes) {
  std::string const path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.AsChars(), std::streamsize(bytes.size()));
  return FileLocation(UTF8Ref(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  ConstData const seed = input.Take(mode % 8);
  ConstData const rest = input.Rest();

  fuzz::Check(Parse({rest}) == Parse(fuzz::Pieces(rest, seed)), "the parser fed in pieces differs");

  // The target: the second part, with pieces of the first copied in where it says "@<offset>".
  std::size_t const split = rest.size() * (mode >> 3) / 32;
  ConstData const reference = rest.First(split);
  std::string target;
  ConstData const tail = rest.From(split);
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] == '@' && i + 1 < tail.size() && !reference.empty()) {
      std::size_t const from = tail[i + 1] * reference.size() / 256;
      target += fuzz::AsString(reference.Middle(from, from + 40 + tail[i + 1]));
      ++i;
    } else {
      target += char(tail[i]);
    }
  }
  FileLocation const targetFile = Write("target", ConstData(target));
  FileLocation const referenceFile = Write("reference", reference);
  std::string difference;
  StringReceiver collector(difference);
  CalculateFileDifference(targetFile, referenceFile, collector);

  FileReadingPath path(referenceFile);
  FileReader referenceReader(path, 0);
  std::string rebuilt;
  StringReceiver out(rebuilt);
  ApplyFileDifference(ConstData(difference), referenceReader, out);
  fuzz::Check(rebuilt == target, "the difference does not rebuild the target");
  return 0;
}
