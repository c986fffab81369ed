#pragma once
// "computer name", "computer", "hostname", "dns name" and "country": the machine's names and the
// classic region codes that old content names as constants.

#include <cstdint>
#include <optional>
#include <string>

// The value of "computer": it holds nothing.
class Computer {
 public:
  // "computer".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// A region code.
class country {
 public:
  constexpr country() = default;
  constexpr explicit country(std::uint32_t code) : m_code(code) {}

  constexpr std::uint32_t Code() const { return m_code; }

  // "country".
  static char const* TypeName();

 private:
  std::uint32_t m_code = 0;
};

constexpr bool operator==(country const& a, country const& b) { return a.Code() == b.Code(); }

// The name a person gave the machine: "PRETTY_HOSTNAME" of "/etc/machine-info", else the first
// line of "/etc/hostname", else the kernel's host name; nothing when none can be read.
std::optional<std::string> ComputerName();
// The kernel's host name (gethostname); nothing when the call fails.
std::optional<std::string> HostName();

// The state of the global dependency "StableComputerNameProperties": the computer name's bytes,
// read afresh at every check.
class Fingerprinter;
void FingerprintComputerName(Fingerprinter& fingerprinter);

// The region code of the named constant ("verUS" is 0), compared byte for byte; nothing for a
// name the table lacks.
std::optional<std::uint32_t> CountryCode(std::string_view name);
// The rows of the table, in its order (for tests).
std::size_t CountryCount();
std::uint32_t CountryCodeAt(std::size_t row);
