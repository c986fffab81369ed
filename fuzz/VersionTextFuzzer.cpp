// Version text from site content, files and servers: the reader never throws, accepts exactly
// what a plain recogniser of the version forms accepts, with the same components, and the text
// form of a version it reads reads back as an equal version.

#include <optional>
#include <string>

#include "Inspectors/Portable/Versions/Version.h"
#include "Inspectors/Portable/Versions/VersionText.h"
#include "fuzz/FuzzInput.h"

namespace {

using namespace MacintoshPlatform;

// Recognise fills this from the text on its own, and the entry point then compares it field by
// field with what TextToVersion gives. Parts the text lacks stay zero, so "7" compares as 7 with
// minor 0 and patch 0. A refused text is an empty optional, never a zeroed value, because the
// empty text is accepted with count 0.
struct Components {
  std::uint32_t numbers[4] = {};
  unsigned count = 0;
  std::uint8_t stage = 0;
  std::uint32_t build = 0;
  bool hasStage = false;
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Digits at p, at most 65535 in value; advances p.
bool ReadNumber(unsigned char const*& p, unsigned char const* end, std::uint32_t& value) {
  if (p == end || !IsDigit(*p)) return false;
  value = 0;
  for (; p != end && IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Testing after each digit keeps value at or below 65535 before the next multiplication, so a
    // long run of digits cannot wrap 32 bits. Leading zeros pass: "00012" reads as 12.
    if (value > 65535) return false;
  }
  return true;
}

std::uint8_t StageOf(unsigned char c) {
  // Setting bit 0x20 folds upper case to lower, so "B" and "b" give the same stage.
  switch (c | 0x20) {
    case 'a':
      return AlphaStage;
    case 'b':
      return BetaStage;
    case 'd':
      return DevelopmentStage;
    case 'f':
      return FinalStage;
    default:
      return 0;
  }
}

// N, N.N, N.N.N, N.N.N.N, N.Ns, N.N.Ns, N.NsN, N.N.NsN.
std::optional<Components> Recognise(ConstData text) {
  Components c;
  unsigned char const* p = text.begin();
  unsigned char const* const end = text.end();
  if (p == end) return c;  // the empty text: major 0
  for (;;) {
    // A number must follow each dot, so "1." is refused here.
    if (!ReadNumber(p, end, c.numbers[c.count])) return std::nullopt;
    ++c.count;
    if (p == end) return c;
    // The count limit also keeps the index into numbers below 4. A fifth part, as in "1.2.3.4.5",
    // falls through to the next test and is refused.
    if (*p == '.' && c.count < 4) {
      ++p;
      continue;
    }
    // A stage letter needs two or three numbers before it: "1.2b3" gives 1, 2 and build 3, while
    // "1b3" is refused.
    if (c.count < 2 || c.count > 3 || StageOf(*p) == 0) return std::nullopt;
    c.hasStage = true;
    c.stage = StageOf(*p++);
    if (p == end) return c;
    if (!ReadNumber(p, end, c.build) || p != end) return std::nullopt;
    return c;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const text(data, data + size);
  inspector_version const v = TextToVersion(text);
  std::optional<Components> const expected = Recognise(text);
  fuzz::Check(v.IsUnparsed() == !expected.has_value(), "the reader and the recogniser disagree");
  if (v.IsUnparsed()) {
    fuzz::Check(ConstData(reinterpret_cast<unsigned char const*>(v.Text().data()),
                          reinterpret_cast<unsigned char const*>(v.Text().data()) + v.Text().size()) == text,
                "an unparsed version changed its text");
    return 0;
  }
  // Relies on the agreement check above: a parsed version means expected holds a value.
  Components const& c = *expected;
  bool const fourth = c.count == 4;
  fuzz::Check(v.Major() == c.numbers[0] && v.Minor() == c.numbers[1] &&
                  v.Patch() == (c.count >= 3 ? c.numbers[2] : 0),
              "the reader gives other components");
  fuzz::Check(v.Build() == (fourth ? c.numbers[3] : c.build) &&
                  v.Stage() == (fourth ? std::uint8_t{FourthComponentStage} : c.stage),
              "the reader gives another stage or build");
  std::string const printed = VersionToString(v);
  // Four five-digit numbers and three separators make 20 + 3 = 23.
  fuzz::Check(printed.size() <= 23, "a read version prints longer than 23 characters");
  inspector_version const again =
      TextToVersion(ConstData(reinterpret_cast<unsigned char const*>(printed.data()),
                              reinterpret_cast<unsigned char const*>(printed.data()) + printed.size()));
  // Compared as versions, not characters, since "01.2" and "1.2" have the same components.
  fuzz::Check(!again.IsUnparsed() && CompareVersions(again, v) == 0,
              "the text form reads back as another version");
  // Padding may change the text but not the version's place in the order.
  std::string const padded = VersionToString(v.Padded());
  inspector_version const paddedAgain =
      TextToVersion(ConstData(reinterpret_cast<unsigned char const*>(padded.data()),
                              reinterpret_cast<unsigned char const*>(padded.data()) + padded.size()));
  fuzz::Check(!paddedAgain.IsUnparsed() && CompareVersions(paddedAgain, v) == 0,
              "the padded text form reads back as another version");
  return 0;
}
