// The kernel's and the distribution's text files that the system inspectors read: processor
// entries, memory amounts, the boot time, processor lists and os-release. The input is read both
// as text and as each file under a private system root, and the two readings must agree.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/OSVersionInfo.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/System/MemoryInspectors.h"
#include "Inspectors/Mac/System/OperatingSystemInspectors.h"
#include "Inspectors/Mac/System/ProcessorInspectors.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"
#include "fuzz/FuzzInput.h"

namespace {

using namespace MacintoshPlatform;

// A system root made at the first run and removed when the process ends.
class FuzzRoot {
 public:
  FuzzRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fuzz-root.XXXXXX").string();
    fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "a private system root");
    m_root = pattern;
    for (char const* folder : {"/proc", "/etc", "/sys/devices/system/cpu"})
      std::filesystem::create_directories(m_root + folder);
    SystemRoot::Reset(m_root);
  }
  ~FuzzRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  void Write(char const* name, std::string const& text) const {
    std::ofstream(m_root + name, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  std::string m_root;
};

bool IsAmount(std::int64_t amount) { return amount == -1 || (amount >= 0 && amount % 1024 == 0); }

bool SameEntry(CpuInfoEntry const& a, CpuInfoEntry const& b) {
  return a.vendor == b.vendor && a.brand == b.brand && a.cores == b.cores && a.siblings == b.siblings &&
         a.megahertz == b.megahertz;
}

bool SameAmounts(MemInfoAmounts const& a, MemInfoAmounts const& b) {
  return a.memTotal == b.memTotal && a.memFree == b.memFree && a.active == b.active && a.inactive == b.inactive &&
         a.unevictable == b.unevictable && a.swapTotal == b.swapTotal && a.swapFree == b.swapFree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // Below every reader's line budget, so the file readings see the same lines as the text.
  if (size > 4000) return 0;
  static FuzzRoot const root;
  std::string const text(reinterpret_cast<char const*>(data), size);

  CpuInfoEntry const entry = CpuInfoOf(text);
  MemInfoAmounts const amounts = MemInfoOf(text);
  std::optional<std::int64_t> const bootTime = BootTimeOf(text);
  fuzz::Check(!bootTime || *bootTime >= 0, "a boot time is not negative");
  fuzz::Check(!entry.megahertz || *entry.megahertz >= 0, "a clock rate is not negative");
  for (std::int64_t const amount : {amounts.memTotal, amounts.memFree, amounts.active, amounts.inactive,
                                    amounts.unevictable, amounts.swapTotal, amounts.swapFree}) {
    fuzz::Check(IsAmount(amount), "an amount is -1 or whole kibibytes");
  }
  RAMInspector const ram(amounts);
  SwapInfo const swap(amounts);
  fuzz::Check((ram.Used() == -1) == (ram.Free() == -1), "used and free memory are known together");
  fuzz::Check(swap.Used() >= -1 && swap.Used() <= std::max<std::int64_t>(swap.Total(), 0),
              "swap in use is within the swap");

  std::optional<std::int64_t> const count = ProcessorListCount(text);
  std::optional<std::vector<std::int64_t>> const listed = ListedProcessors(text, 1u << 20);
  fuzz::Check(count.has_value() == listed.has_value(), "the list reads the same both ways");
  if (count) fuzz::Check(static_cast<std::size_t>(*count) == listed->size(), "the count is the list's length");

  if (entry.brand) {
    fuzz::Check(FamilyNameOfBrand(*entry.brand).size() <= entry.brand->size(), "a family name is no longer");
  }
  for (unsigned index = 0; index < 3; ++index) (void)BuildVersion::NumberOf(text, index);
  std::optional<std::string> const version = OSVersionInfo::ChooseVersion(text, text);
  std::optional<std::string> const name = OSVersionInfo::ValueOf(text, "NAME");
  fuzz::Check(!name || !name->empty(), "a value is never empty");

  root.Write("/proc/cpuinfo", text);
  root.Write("/proc/meminfo", text);
  root.Write("/proc/stat", text);
  root.Write("/etc/os-release", text);
  root.Write("/etc/debian_version", text);
  root.Write("/sys/devices/system/cpu/present", text);
  fuzz::Check(SameEntry(ReadCpuInfo(), entry), "the cpuinfo file reads as its text");
  fuzz::Check(SameAmounts(ReadMemInfo(), amounts), "the meminfo file reads as its text");
  fuzz::Check(ReadBootTime() == bootTime, "the stat file reads as its text");
  fuzz::Check(OSVersionInfo::ProductVersion() == version, "the version files read as their text");
  // An attribute file is its first line alone.
  fuzz::Check(PresentProcessors() == ProcessorListCount(text.substr(0, text.find('\n'))),
              "the processor list file reads as its first line");
  return 0;
}
