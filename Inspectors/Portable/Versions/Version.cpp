/*
 * Builds, prints and compares version values. A value is either parsed, with five components and a
 * precision, or unparsed, with only its text; a non-empty text is what tells them apart. Strings
 * become versions through TextToVersion, and the mixed operators use that before comparing. Two
 * parsed values compare by component; as soon as one is unparsed, both are printed by
 * VersionToString and compared as text.
 */
#include "Inspectors/Portable/Versions/Version.h"

#include <algorithm>
#include <cstdio>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Versions/VersionText.h"

namespace MacintoshPlatform {

char const* inspector_version::TypeName() { return "version"; }

char const* stage::TypeName() { return "stage"; }

// An empty text yields the default version rather than an unparsed one, because IsUnparsed tests
// for a non-empty text.
inspector_version::inspector_version(ConstData text)
    : m_text(reinterpret_cast<char const*>(text.begin()), text.size()) {}

inspector_version::inspector_version(inspector_string const& text)
    : inspector_version(TextToVersion(text.Bytes())) {}

inspector_version::inspector_version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                                     std::uint8_t stage, std::uint32_t build, std::uint8_t precision)
    : m_major(major),
      m_minor(minor),
      m_patch(patch),
      m_build(build),
      m_stage(stage),
      m_precision(precision) {}

inspector_version inspector_version::Padded() const {
  if (IsUnparsed()) return *this;
  inspector_version padded(*this);
  padded.m_precision = 5;
  padded.m_padded = true;
  return padded;
}

ConstData StageLetter(std::uint8_t code) {
  switch (code) {
    case DevelopmentStage:
      return "d"_cd;
    case AlphaStage:
      return "a"_cd;
    case BetaStage:
      return "b"_cd;
    case FinalStage:
      return "f"_cd;
    case FourthComponentStage:
      return "."_cd;
    default:
      return ConstData();
  }
}

namespace {

constexpr std::size_t kTextFormCapacity = 24;

void AppendNumber(std::string& text, std::uint32_t value) {
  char digits[16];
  int const n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
  text.append(digits, static_cast<std::size_t>(n));
}

void AppendBytes(std::string& text, ConstData bytes) {
  text.append(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

}  // namespace

std::string VersionToString(inspector_version const& version) {
  if (version.IsUnparsed()) return version.Text();
  bool const padded = version.IsPadded();
  std::string text;
  AppendNumber(text, version.Major());
  text += '.';
  AppendNumber(text, version.Minor());
  // The patch is shown even when zero if a build follows, as in "1.2.0b3"; otherwise "1.2" would
  // be followed directly by the build part.
  if (padded || version.Patch() != 0 || version.Build() != 0) {
    text += '.';
    AppendNumber(text, version.Patch());
  }
  // The final stage without a build number is what a plain version means, so it is not shown.
  std::uint8_t const shownStage =
      version.Stage() == FinalStage && version.Build() == 0 ? std::uint8_t(NoStage) : version.Stage();
  if (shownStage != NoStage || padded) {
    bool const showBuild = padded || version.Stage() == FourthComponentStage || version.Build() != 0;
    ConstData letter = StageLetter(version.Stage());
    // A build number after a stage without letter (a padded version without stage, or a code
    // from other data) is separated as a fourth component: run together with the patch number
    // ("1.2.30") it would read back as another version.
    if (letter.empty() && showBuild) letter = "."_cd;
    AppendBytes(text, letter);
    if (showBuild) AppendNumber(text, version.Build());
  } else if (version.Build() != 0) {
    text += '.';
    AppendNumber(text, version.Build());
  }
  // Applies to the component form only; an unparsed text was returned above at whatever length it
  // has.
  if (text.size() > kTextFormCapacity) throw DataOverflow();
  return text;
}

inspector_string AsString(inspector_version const& version) {
  std::string const text = VersionToString(version);
  return string_of(reinterpret_cast<unsigned char const*>(text.data()),
                   static_cast<unsigned int>(text.size()));
}

inspector_version AsVersion(inspector_string const& text) { return TextToVersion(text.Bytes()); }

namespace {

// Compares instead of subtracting, since an unsigned difference would wrap.
int CompareComponent(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// Equality here is not transitive: 10.5 equals both 10.5.7 and 10.5.8, which differ from each
// other. Sorting or keying by these operators therefore needs values of one precision.
int CompareVersions(inspector_version const& a, inspector_version const& b) {
  if (!a.IsUnparsed() && !b.IsUnparsed()) {
    unsigned const precision = std::min(a.Precision(), b.Precision());
    // The stage precedes the build, and its codes rise from development to final, so 1.2.0b3 comes
    // before 1.2.0f1.
    std::uint32_t const left[] = {a.Major(), a.Minor(), a.Patch(), a.Stage(), a.Build()};
    std::uint32_t const right[] = {b.Major(), b.Minor(), b.Patch(), b.Stage(), b.Build()};
    for (unsigned i = 0; i < 5; ++i) {
      if (int const c = CompareComponent(left[i], right[i])) return c;
      // Stops after the last component both sides name: 10.5 against 10.5.8 has precision 2 and
      // ends after the minor number.
      if (precision <= i + 1) return 0;
    }
    return 0;
  }
  std::string const left = VersionToString(a);
  std::string const right = VersionToString(b);
  return LinuxCompareVersions(left.c_str(), right.c_str());
}

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

int LinuxCompareVersions(char const* s1, char const* s2) {
  // Besides saving work, this accepts two null pointers; otherwise both must point to text.
  if (s1 == s2) return 0;
  // Read as unsigned, so bytes above 127 sort after ASCII whatever the sign of char.
  auto const* p1 = reinterpret_cast<unsigned char const*>(s1);
  auto const* p2 = reinterpret_cast<unsigned char const*>(s2);
  bool inDigits = false;
  bool zerosOnly = true;
  // Skips the common prefix while noting whether it ends inside a digit run and whether that run
  // is all zeros so far.
  while (*p1 == *p2 && *p1 != 0) {
    unsigned char const c = *p1;
    inDigits = IsDigit(c);
    if (!inDigits) {
      zerosOnly = true;
    } else if (c != '0') {
      zerosOnly = false;
    }
    ++p1;
    ++p2;
  }
  unsigned char const c1 = *p1;
  unsigned char const c2 = *p2;
  if (c1 == c2) return 0;
  int const d = int(c1) - int(c2);
  // A digit facing a non-digit counts as numeric only if it continues a shared run: "1.20" against
  // "1.2b" does, "1.2" against "1.b" compares plain bytes.
  bool const numeric = IsDigit(c1) ? (inDigits || IsDigit(c2)) : inDigits;
  if (!numeric) return d;
  // With only zeros before it in the run, a further zero makes its side smaller: "1.05" comes
  // before "1.5".
  if (zerosOnly) {
    if (c1 == '0') return -1;
    if (c2 == '0') return 1;
  }
  if (IsDigit(c1)) {
    // The longer remaining run is the larger number; for equal lengths the first differing digit
    // decides. In "1.9" against "1.10" the second run is longer, so the result is -1.
    while (IsDigit(*p1)) {
      if (!IsDigit(*p2)) return 1;
      ++p1;
      ++p2;
    }
    return IsDigit(*p2) ? -1 : d;
  }
  return IsDigit(c2) ? -1 : d;
}

bool operator==(inspector_version const& a, inspector_version const& b) { return CompareVersions(a, b) == 0; }
bool operator<(inspector_version const& a, inspector_version const& b) { return CompareVersions(a, b) < 0; }
bool operator<=(inspector_version const& a, inspector_version const& b) { return CompareVersions(a, b) <= 0; }

// The string's precision counts too, so version 10.5.8 equals the string "10.5".
bool operator==(inspector_version const& a, inspector_string const& b) { return a == AsVersion(b); }
bool operator<(inspector_version const& a, inspector_string const& b) { return a < AsVersion(b); }
bool operator<=(inspector_version const& a, inspector_string const& b) { return a <= AsVersion(b); }
bool operator==(inspector_string const& a, inspector_version const& b) { return AsVersion(a) == b; }
bool operator<(inspector_string const& a, inspector_version const& b) { return AsVersion(a) < b; }
bool operator<=(inspector_string const& a, inspector_version const& b) { return AsVersion(a) <= b; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_version const& version) {
  // Built from the text, so versions that compare equal, such as 10.5 and 10.5.8, still feed in
  // different strings.
  return fingerprinter << AsString(version);
}

}  // namespace MacintoshPlatform
