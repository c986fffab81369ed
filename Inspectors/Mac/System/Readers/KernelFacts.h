#pragma once
// What the kernel publishes about processors, memory and the last boot, read from /proc and
// /sys under the system root. Each parser takes the file's lines one at a time, so the same code
// reads the files and the texts that tests and fuzzing hand over whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacintoshPlatform {

// The first processor's entry of "/proc/cpuinfo" (every entry of one machine describes the same
// model); a field the entry lacks stays empty.
struct CpuInfoEntry {
  std::optional<std::string> vendor;     // "vendor_id"
  std::optional<std::string> brand;      // "model name"
  std::optional<std::int64_t> cores;     // "cpu cores": cores per package
  std::optional<std::int64_t> siblings;  // "siblings": logical processors per package
  std::optional<std::int64_t> megahertz;  // "cpu MHz", rounded to the nearest whole number
};

class CpuInfoReader {
 public:
  // False once the first entry has ended.
  bool Line(std::string_view line);
  CpuInfoEntry const& Entry() const { return m_entry; }

 private:
  CpuInfoEntry m_entry;
  bool m_inEntry = false;
};

// The amounts of "/proc/meminfo", in bytes; -1 where the line is missing, malformed or too large.
struct MemInfoAmounts {
  std::int64_t memTotal = -1;
  std::int64_t memFree = -1;
  std::int64_t active = -1;
  std::int64_t inactive = -1;
  std::int64_t unevictable = -1;
  std::int64_t swapTotal = -1;
  std::int64_t swapFree = -1;
};

class MemInfoReader {
 public:
  void Line(std::string_view line);
  MemInfoAmounts const& Amounts() const { return m_amounts; }

 private:
  MemInfoAmounts m_amounts;
};

// "btime" of "/proc/stat": the boot time in seconds since 1970.
class BootTimeReader {
 public:
  // False once the line has been found.
  bool Line(std::string_view line);
  std::optional<std::int64_t> Seconds() const { return m_seconds; }

 private:
  std::optional<std::int64_t> m_seconds;
};

// A decimal number with an optional fraction ("2600.000"), rounded half up to a whole number;
// nothing for any other text or a number beyond 64 bits.
std::optional<std::int64_t> RoundedDecimal(std::string_view text);

// Processor numbers beyond this are taken for damage: no machine numbers its processors so high.
inline constexpr std::int64_t kLargestProcessorNumber = 65535;

// The count of processors in a kernel processor list ("0-7,9", "0"); nothing for an empty,
// malformed or out-of-range list. Ranges are counted as written, as the kernel writes no overlap.
std::optional<std::int64_t> ProcessorListCount(std::string_view list);
// The numbers of a kernel processor list in order, when ProcessorListCount accepts it and it
// holds at most `most` of them.
std::optional<std::vector<std::int64_t>> ListedProcessors(std::string_view list, std::size_t most);

// The texts split into lines and read by the parsers above.
CpuInfoEntry CpuInfoOf(std::string_view text);
MemInfoAmounts MemInfoOf(std::string_view text);
std::optional<std::int64_t> BootTimeOf(std::string_view text);

// The files themselves; every reading is bounded.
CpuInfoEntry ReadCpuInfo();
MemInfoAmounts ReadMemInfo();
std::optional<std::int64_t> ReadBootTime();
// "present" and "online" of "/sys/devices/system/cpu".
std::optional<std::int64_t> PresentProcessors();
std::optional<std::int64_t> OnlineProcessors();
// The distinct (package, core) pairs of the present or of the online processors, from their
// topology ids; nothing when no listed processor's ids can be read.
std::optional<std::int64_t> PresentCores();
std::optional<std::int64_t> OnlineCores();
// "cpufreq/cpuinfo_max_freq" of the first processor, in hertz.
std::optional<std::int64_t> MaximumFrequency();

}  // namespace MacintoshPlatform
