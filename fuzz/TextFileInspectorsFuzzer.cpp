// Text files read by the relevance phrases of lines, content, INI sections and keys, and
// variables. The first byte picks the encoding the file value names, the second the key's
// length, the key follows and the rest is the file. Every evaluation runs under the harness's
// time limit; the lines must agree with their neighbours: every line but the last has a next
// line and every line but the first a previous one. A search of an ASCII file read as UTF-8,
// which goes a block of whole lines at a time, must answer as the line-by-line search of the
// same file read as ISO-8859-1.

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

constexpr std::array<char const*, 5> kEncodings = {"", "UTF-8", "ISO-8859-1", "UTF-16LE", "Shift_JIS"};
constexpr std::size_t kMaxFileBytes = 64 * 1024;

using fuzz::EvaluateJoined;

// The key as a relevance string: every byte percent-escaped.
std::string Quoted(ConstData bytes) {
  std::string text = "\"";
  for (unsigned char byte : bytes) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
    text += escaped;
  }
  return text + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, kMaxFileBytes)) return 0;
  fuzz::EngineHarness harness;
  fuzz::InputCursor input(data, size);
  char const* const encoding = kEncodings[input.TakeByte() % kEncodings.size()];
  std::string const key = Quoted(input.Take(input.TakeByte() % 8u));
  FileLocation const location = fuzz::TemporaryFile::The().Write(input.Rest());
  std::string file = "file \"" + std::string(AsStringView(location.Path())) + "\"";
  if (*encoding != '\0') file += " of encoding \"" + std::string(encoding) + "\"";

  std::optional<std::string> const counts = EvaluateJoined(
      harness, "(number of rawlines of " + file + ", number of next rawlines of rawlines of " + file +
                   ", number of previous rawlines of rawlines of " + file + ") as string");
  if (counts) {
    long lines = -1, next = -1, previous = -1;
    fuzz::Check(std::sscanf(counts->c_str(), "%ld, %ld, %ld", &lines, &next, &previous) == 3, "three counts");
    long const neighbours = lines > 0 ? lines - 1 : 0;
    if (next != neighbours || previous != neighbours) {
      std::fprintf(stderr, "counts: %s\n", counts->c_str());
      fuzz::Fail("lines disagree with their neighbours");
    }
  }
  std::optional<std::string> const searched =
      EvaluateJoined(harness, "content of " + file + " contains " + key);
  ConstData const rest = input.Rest();
  if (searched && std::string_view(encoding) == "UTF-8" &&
      std::all_of(rest.begin(), rest.end(), [](unsigned char byte) { return byte < 0x80; })) {
    std::string const lineByLine = "file \"" + std::string(AsStringView(location.Path())) +
                                   "\" of encoding \"ISO-8859-1\"";
    std::optional<std::string> const expected =
        EvaluateJoined(harness, "content of " + lineByLine + " contains " + key);
    if (expected && *expected != *searched) {
      std::fprintf(stderr, "blocks: %s, lines: %s\n", searched->c_str(), expected->c_str());
      fuzz::Fail("the block search and the line search disagree");
    }
  }
  for (std::string const& question :
       {"lines of " + file, "last rawlines 3 of " + file, "rawlines containing " + key + " of " + file,
        "content of " + file + " as lowercase contains " + key, "key " + key + " of " + file,
        "key " + key + " of section " + key + " of " + file, "variables of " + file, "byte 3 of " + file}) {
    (void)EvaluateJoined(harness, question);
  }
  return 0;
}
