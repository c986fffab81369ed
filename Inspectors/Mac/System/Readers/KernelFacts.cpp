/*
 * Reads processor, memory and boot time facts from the text the kernel publishes under "/proc" and
 * "/sys". Line readers collect the fields; the Read functions feed them from the live file and the
 * Of functions from a text in memory, so both go through the same parsing. Processor lists such as
 * "0-3,8" pass through one range walker, whose visitors count or expand them, and the topology
 * files then reduce processors to cores. A number that is malformed or too large is refused, never
 * clamped: it comes out as no value, or as -1 for a memory amount.
 */
#include "Inspectors/Mac/System/Readers/KernelFacts.h"

#include <set>
#include <utility>

#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"

namespace MacintoshPlatform {

namespace {

// A machine with thousands of processors writes a few hundred KiB of cpuinfo; the first entry,
// which is all that is read, sits at its start.
constexpr TextBudget kCpuInfoBudget{1024 * 1024, 64 * 1024};
constexpr TextBudget kMemInfoBudget{256 * 1024, 4096};
// "intr" lines of large machines run to many KiB; "btime" follows them.
constexpr TextBudget kStatBudget{16 * 1024 * 1024, 4096};
// The topology of at most this many processors is read for a core count.
constexpr std::size_t kMostWalkedProcessors = 8192;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal digits and nothing else, at most the largest 64-bit value.
std::optional<std::int64_t> Decimal(std::string_view text) {
  // Without this an empty text would pass the loop and read as 0.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int const digit = c - '0';
    // Checks for overflow before multiplying. After 922337203685477580 a final 7 is accepted and
    // gives INT64_MAX, while a final 8 is refused.
    if (value > (INT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// "key<blanks>: value" into its trimmed halves; false without a colon.
bool SplitField(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first colon splits the line, so the value may hold further colons. Both halves are views
  // into the line and last no longer than it does.
  std::size_t const colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  key = Trimmed(line.substr(0, colon));
  value = Trimmed(line.substr(colon + 1));
  return true;
}

// Hands over lines without their newline until the reader returns false. A last line without a
// newline is still delivered, and a newline at the very end adds no empty line.
template <typename Reader>
void FeedLines(std::string_view text, Reader& reader) {
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    if (!reader.Line(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The meminfo reader goes on to the end.
struct AllLines {
  // Gives the memory reader, whose Line returns nothing, the result FeedLines asks for. It holds a
  // reference, so the reader must outlive it.
  MemInfoReader& reader;
  bool Line(std::string_view line) {
    reader.Line(line);
    return true;
  }
};

// Takes a number off the front of the text and leaves the text at the first character after it. On
// failure neither argument is changed.
bool ReadNumber(std::string_view& text, std::int64_t& number) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  std::optional<std::int64_t> const value = Decimal(text.substr(0, digits));
  if (!value || *value > kLargestProcessorNumber) return false;
  number = *value;
  text.remove_prefix(digits);
  return true;
}

// Calls the visitor with each range of the list; false for a malformed list.
template <typename Visitor>
bool ForEachRange(std::string_view list, Visitor&& visitor) {
  if (list.empty()) return false;
  // "0-3,8" calls the visitor with (0, 3) and then (8, 8). After a comma the loop demands another
  // number, so "0-3," is malformed.
  for (;;) {
    std::int64_t first = 0;
    if (!ReadNumber(list, first)) return false;
    std::int64_t last = first;
    if (!list.empty() && list.front() == '-') {
      list.remove_prefix(1);
      if (!ReadNumber(list, last) || last < first) return false;
    }
    // Earlier ranges have already been visited when a later one proves malformed, so callers must
    // drop what they gathered on false.
    if (!visitor(first, last)) return false;
    if (list.empty()) return true;
    if (list.front() != ',') return false;
    list.remove_prefix(1);
  }
}

std::optional<std::int64_t> CountOfList(std::optional<std::string> const& list) {
  if (!list) return std::nullopt;
  return ProcessorListCount(*list);
}

std::optional<std::int64_t> CoreCountOfList(std::optional<std::string> const& list) {
  if (!list) return std::nullopt;
  // The limit bounds the work below, which reads two files for each processor.
  std::optional<std::vector<std::int64_t>> const processors = ListedProcessors(*list, kMostWalkedProcessors);
  if (!processors) return std::nullopt;
  std::set<std::pair<std::int64_t, std::int64_t>> cores;
  for (std::int64_t const processor : *processors) {
    std::string const folder = "/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/topology/";
    std::optional<std::string> const package = ReadSystemAttribute(folder + "physical_package_id");
    std::optional<std::string> const core = ReadSystemAttribute(folder + "core_id");
    // A processor whose topology cannot be read is left out and does not spoil the count.
    if (!package || !core) continue;
    // A package id is -1 where the firmware names none; the pair still tells cores apart.
    std::string_view packageText(*package);
    bool const negative = !packageText.empty() && packageText.front() == '-';
    if (negative) packageText.remove_prefix(1);
    std::optional<std::int64_t> const packageId = Decimal(packageText);
    std::optional<std::int64_t> const coreId = Decimal(*core);
    if (!packageId || !coreId) continue;
    // Core ids repeat between packages, so only the pair identifies a core. Two threads with the
    // pair (0, 0) count once, while (0, 0) and (1, 0) are two cores.
    cores.emplace(negative ? -*packageId : *packageId, *coreId);
  }
  // No readable topology at all means the count is unknown, not 0.
  if (cores.empty()) return std::nullopt;
  return static_cast<std::int64_t>(cores.size());
}

}  // namespace

bool CpuInfoReader::Line(std::string_view line) {
  // Blank lines before the first field are skipped; the first one after a field ends the entry and
  // the reading.
  if (Trimmed(line).empty()) return !m_inEntry;
  std::string_view key, value;
  if (!SplitField(line, key, value)) return true;
  m_inEntry = true;
  // The first value found for a key is kept, here and in the branches below.
  if (key == "vendor_id" && !m_entry.vendor) {
    m_entry.vendor = std::string(value);
  } else if (key == "model name" && !m_entry.brand) {
    m_entry.brand = std::string(value);
  } else if (key == "cpu cores" && !m_entry.cores) {
    m_entry.cores = Decimal(value);
  } else if (key == "siblings" && !m_entry.siblings) {
    m_entry.siblings = Decimal(value);
  } else if (key == "cpu MHz" && !m_entry.megahertz) {
    m_entry.megahertz = RoundedDecimal(value);
  }
  return true;
}

void MemInfoReader::Line(std::string_view line) {
  std::string_view key, value;
  if (!SplitField(line, key, value)) return;
  std::int64_t* slot = nullptr;
  if (key == "MemTotal") {
    slot = &m_amounts.memTotal;
  } else if (key == "MemFree") {
    slot = &m_amounts.memFree;
  } else if (key == "Active") {
    slot = &m_amounts.active;
  } else if (key == "Inactive") {
    slot = &m_amounts.inactive;
  } else if (key == "Unevictable") {
    slot = &m_amounts.unevictable;
  } else if (key == "SwapTotal") {
    slot = &m_amounts.swapTotal;
  } else if (key == "SwapFree") {
    slot = &m_amounts.swapFree;
  } else {
    return;
  }
  // The slot is set to -1 before the value is checked, so a line with a bad number or without the
  // unit does not leave an earlier amount standing. "16 kB" stores 16384.
  constexpr std::string_view kUnit = " kB";
  *slot = -1;
  if (value.size() <= kUnit.size() || value.substr(value.size() - kUnit.size()) != kUnit) return;
  std::optional<std::int64_t> const kibibytes = Decimal(Trimmed(value.substr(0, value.size() - kUnit.size())));
  if (!kibibytes || *kibibytes > INT64_MAX / 1024) return;
  *slot = *kibibytes * 1024;
}

bool BootTimeReader::Line(std::string_view line) {
  // The trailing blank is part of the key, so a longer word that begins with "btime" does not
  // match.
  constexpr std::string_view kKey = "btime ";
  if (line.substr(0, kKey.size()) != kKey) return true;
  m_seconds = Decimal(Trimmed(line.substr(kKey.size())));
  // Stops at the first match, even when its number cannot be read; the result is then no value.
  return false;
}

std::optional<std::int64_t> RoundedDecimal(std::string_view text) {
  std::size_t const point = text.find('.');
  std::optional<std::int64_t> whole = Decimal(text.substr(0, point));
  // Without a point the whole part is the answer. "2599.998" goes on with 2599 and "998" and gives
  // 2600.
  if (!whole || point == std::string_view::npos) return whole;
  std::string_view const fraction = text.substr(point + 1);
  // The fraction is parsed only to refuse anything but digits; its value is not used. "2400." is
  // refused too.
  if (fraction.empty() || !Decimal(fraction)) return std::nullopt;
  // The first digit alone decides: .4999 rounds down and .5 rounds up.
  if (fraction.front() < '5') return whole;
  if (*whole == INT64_MAX) return std::nullopt;
  return *whole + 1;
}

std::optional<std::int64_t> ProcessorListCount(std::string_view list) {
  std::int64_t count = 0;
  bool const read = ForEachRange(Trimmed(list), [&](std::int64_t first, std::int64_t last) {
    // Both ends are included: "0-3,8" counts 4 + 1 = 5. The sum relies on the ranges not
    // overlapping.
    count += last - first + 1;
    return true;
  });
  if (!read) return std::nullopt;
  return count;
}

std::optional<std::vector<std::int64_t>> ListedProcessors(std::string_view list, std::size_t most) {
  std::vector<std::int64_t> processors;
  bool const read = ForEachRange(Trimmed(list), [&](std::int64_t first, std::int64_t last) {
    // Tested before anything is added, so a huge range is never expanded. With room for 4, "0-3"
    // fits (3 is below 4) and "0-4" is refused. The size never exceeds the limit, so the
    // subtraction cannot wrap.
    if (static_cast<std::uint64_t>(last - first) >= most - processors.size()) return false;
    for (std::int64_t n = first; n <= last; ++n) processors.push_back(n);
    return true;
  });
  if (!read) return std::nullopt;
  return processors;
}

CpuInfoEntry CpuInfoOf(std::string_view text) {
  CpuInfoReader reader;
  FeedLines(text, reader);
  return reader.Entry();
}

MemInfoAmounts MemInfoOf(std::string_view text) {
  MemInfoReader reader;
  AllLines all{reader};
  FeedLines(text, all);
  return reader.Amounts();
}

std::optional<std::int64_t> BootTimeOf(std::string_view text) {
  BootTimeReader reader;
  FeedLines(text, reader);
  return reader.Seconds();
}

CpuInfoEntry ReadCpuInfo() {
  CpuInfoReader reader;
  // The reader returns false at the end of the first entry, so the entries of the other processors
  // are not parsed.
  ReadSystemLines("/proc/cpuinfo", kCpuInfoBudget, [&](std::string_view line) { return reader.Line(line); });
  return reader.Entry();
}

MemInfoAmounts ReadMemInfo() {
  MemInfoReader reader;
  ReadSystemLines("/proc/meminfo", kMemInfoBudget, [&](std::string_view line) {
    reader.Line(line);
    return true;
  });
  return reader.Amounts();
}

std::optional<std::int64_t> ReadBootTime() {
  BootTimeReader reader;
  ReadSystemLines("/proc/stat", kStatBudget, [&](std::string_view line) { return reader.Line(line); });
  return reader.Seconds();
}

// Present processors include those taken offline; the online list leaves them out.
std::optional<std::int64_t> PresentProcessors() {
  return CountOfList(ReadSystemAttribute("/sys/devices/system/cpu/present"));
}

std::optional<std::int64_t> OnlineProcessors() {
  return CountOfList(ReadSystemAttribute("/sys/devices/system/cpu/online"));
}

std::optional<std::int64_t> PresentCores() {
  return CoreCountOfList(ReadSystemAttribute("/sys/devices/system/cpu/present"));
}

std::optional<std::int64_t> OnlineCores() {
  return CoreCountOfList(ReadSystemAttribute("/sys/devices/system/cpu/online"));
}

std::optional<std::int64_t> MaximumFrequency() {
  // Processor 0 stands for the machine. The file exists only where the kernel has frequency
  // scaling for it.
  std::optional<std::string> const text = ReadSystemAttribute("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  if (!text) return std::nullopt;
  std::optional<std::int64_t> const kilohertz = Decimal(*text);
  // The kernel states kilohertz: 2600000 becomes 2600000000 hertz. A figure whose product would
  // not fit 64 bits is refused.
  if (!kilohertz || *kilohertz > INT64_MAX / 1000) return std::nullopt;
  return *kilohertz * 1000;
}

}  // namespace MacintoshPlatform
