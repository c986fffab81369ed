#pragma once
// The language's "version": up to five components (major, minor, patch, a release stage and a
// build number) with the count of them its text named, so that 10.5 equals 10.5.8; or, for text
// the version grammar does not accept, that text, compared with digit runs taken by value.
// Operating-system, application, library and server versions are all values of this type.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"

class Fingerprinter;
class inspector_string;

namespace MacintoshPlatform {

// Release stage codes, also the values of the "stage" type.
enum StageCode : std::uint8_t {
  NoStage = 0,
  DevelopmentStage = 0x20,
  AlphaStage = 0x40,
  BetaStage = 0x60,
  FinalStage = 0x80,
  // Not a release stage: the build number followed a fourth ".".
  FourthComponentStage = 0xA0,
};

class inspector_version {
 public:
  // Major 0 with precision 1: what the empty text reads as.
  inspector_version() = default;
  // The unparsed version of a text: every number 0, precision 1, the bytes kept as they are.
  explicit inspector_version(ConstData text);
  // The version the text reads as (TextToVersion); never fails.
  explicit inspector_version(inspector_string const& text);
  inspector_version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint8_t stage,
                    std::uint32_t build, std::uint8_t precision);

  std::uint32_t Major() const { return m_major; }
  std::uint32_t Minor() const { return m_minor; }
  std::uint32_t Patch() const { return m_patch; }
  std::uint32_t Build() const { return m_build; }
  std::uint8_t Stage() const { return m_stage; }
  // How many leading components of major, minor, patch, stage, build are significant: 1 to 5.
  std::uint8_t Precision() const { return m_precision; }
  // The text of an unparsed version; empty for every parsed one.
  std::string const& Text() const { return m_text; }
  bool IsUnparsed() const { return !m_text.empty(); }
  bool IsPadded() const { return m_padded; }

  // Precision 5 and every component printed; an unparsed version stays as it is.
  inspector_version Padded() const;

  // "version".
  static char const* TypeName();

 private:
  // Builds the components of a parsed version in place.
  friend class VersionAutomaton;

  std::uint32_t m_major = 0;
  std::uint32_t m_minor = 0;
  std::uint32_t m_patch = 0;
  std::uint32_t m_build = 0;
  std::uint8_t m_stage = NoStage;
  std::uint8_t m_precision = 1;
  bool m_padded = false;
  std::string m_text;
};

// The "stage" value: one stage code, possibly one without a letter.
class stage {
 public:
  constexpr stage() = default;
  constexpr explicit stage(std::uint8_t code) : m_code(code) {}
  constexpr std::uint8_t Code() const { return m_code; }

  // "stage".
  static char const* TypeName();

 private:
  std::uint8_t m_code = NoStage;
};

constexpr bool operator==(stage a, stage b) { return a.Code() == b.Code(); }

// The stage's letter: "d", "a", "b", "f" or "."; empty for 0 and for codes outside the table.
ConstData StageLetter(std::uint8_t code);

// The text form as plain bytes: an unparsed version's text, else the components (‘1.2’,
// ‘1.2.0b3’, ‘1.2.3.4’). A parsed form longer than 24 characters, which only a version built
// from other data can reach, throws DataOverflow.
std::string VersionToString(inspector_version const& version);
// The text form in NFC, as the language shows it.
inspector_string AsString(inspector_version const& version);
inspector_version AsVersion(inspector_string const& text);

// Negative, 0 or positive. Two parsed versions compare component by component up to the smaller
// precision; otherwise their text forms are compared by LinuxCompareVersions.
int CompareVersions(inspector_version const& a, inspector_version const& b);

// Text comparison with digit runs taken by value (‘1.9’ < ‘1.10’), a run of leading zeros
// counting as a fraction (‘1.05’ < ‘1.5’), other bytes by value. Over NUL-terminated texts.
int LinuxCompareVersions(char const* s1, char const* s2);

bool operator==(inspector_version const& a, inspector_version const& b);
bool operator<(inspector_version const& a, inspector_version const& b);
bool operator<=(inspector_version const& a, inspector_version const& b);
// A string compared with a version is read as a version first.
bool operator==(inspector_version const& a, inspector_string const& b);
bool operator<(inspector_version const& a, inspector_string const& b);
bool operator<=(inspector_version const& a, inspector_string const& b);
bool operator==(inspector_string const& a, inspector_version const& b);
bool operator<(inspector_string const& a, inspector_version const& b);
bool operator<=(inspector_string const& a, inspector_version const& b);

// The text form in NFC, as a string.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_version const& version);

}  // namespace MacintoshPlatform
