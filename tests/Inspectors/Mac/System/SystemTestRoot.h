/*
 * Gives each test its own temporary folder dressed as a machine's root, so that a question given
 * as text is answered from known files. SetUp makes the folder, points the process-wide SystemRoot
 * at it, installs the fixed processor identification and writes the files; TearDown resets that
 * shared state and deletes the folder. In between, a test changes files with Write and Remove and
 * asks through Evaluate. The counts in the text files and in the topology folders describe one
 * processor and have to be changed together.
 */
#pragma once
// A system root for the operating-system, processor and memory inspectors' tests: the files of a
// Debian 12 machine with eight logical processors on four cores, a fixed processor
// identification, and the evaluation of a question's text against it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/System/OperatingSystemInspectors.h"
#include "Inspectors/Mac/System/Readers/CpuidSource.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace system_test {

inline constexpr char kOsRelease[] =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
    "NAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\n"
    "VERSION=\"12 (bookworm)\"\n"
    "VERSION_CODENAME=bookworm\n"
    "ID=debian\n"
    "HOME_URL=\"https://www.debian.org/\"\n";

inline constexpr char kBrand[] = "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz";

// Writes entries for processors 0 and 1 only, both on core 0, while the siblings and cpu cores
// lines still speak of 8 and 4. Without siblings that line is left out altogether, not set to
// zero.
inline std::string CpuInfo(std::string const& brand, bool withSiblings = true) {
  std::string text;
  for (int processor = 0; processor < 2; ++processor) {
    text += "processor\t: " + std::to_string(processor) +
            "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\nmodel name\t: " + brand +
            "\nstepping\t: 10\n";
    if (withSiblings) text += "siblings\t: 8\n";
    text += "core id\t\t: 0\ncpu cores\t: 4\nflags\t\t: fpu vme de pse\n\n";
  }
  return text;
}

inline constexpr char kMemInfo[] =
    "MemTotal:       16384000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    9000000 kB\n"
    "Active:          4000000 kB\n"
    "Inactive:        3000000 kB\n"
    "Active(anon):    2000000 kB\n"
    "Unevictable:          24 kB\n"
    "SwapTotal:             0 kB\n"
    "SwapFree:              0 kB\n";

// Leaf 1 of the processor above (family 6, model 0x9E, stepping 10) and an extended leaf.
class FixedCpuid : public MacintoshPlatform::CpuidSource {
 public:
  // For a leaf that is not in the map, the caller's registers stay as they were.
  bool Read(std::uint32_t leaf, MacintoshPlatform::CpuidRegisters& registers) const override {
    auto const found = leaves.find(leaf);
    if (found == leaves.end()) return false;
    registers = found->second;
    return true;
  }
  // In 0x000906EA the last digit A is stepping 10, the 6 is the family, and the 9 and the E join
  // to model 0x9E, the 158 that CpuInfo writes.
  std::map<std::uint32_t, MacintoshPlatform::CpuidRegisters> leaves{
      {1u, {0x000906EAu, 0x05100800u, 0x7FFAFBBFu, 0xBFEBFBFFu}},
      {0x80000001u, {0u, 0u, 0x00000121u, 0x2C100800u}}};
};

class SystemRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-system-XXXXXX");
    // mkdtemp replaces the X's in place, so it needs a writable buffer.
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root);
    OSXVersionInfo::Forget();
    // The source is handed over by address, so TearDown has to take it out before m_cpuid is
    // destroyed.
    MacintoshPlatform::InstallCpuidSource(&m_cpuid);
    Write("etc/os-release", kOsRelease);
    Write("etc/debian_version", "12.11\n");
    Write("proc/stat", "cpu  1 2 3 4\nintr 12 0 0\nctxt 99\nbtime 1700000000\nprocesses 7\n");
    Write("proc/cpuinfo", CpuInfo(kBrand));
    Write("proc/meminfo", kMemInfo);
    Write("sys/devices/system/cpu/present", "0-7\n");
    Write("sys/devices/system/cpu/online", "0-7\n");
    for (int cpu = 0; cpu < 8; ++cpu) {
      std::string const topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      Write(topology + "physical_package_id", "0\n");
      // Integer division pairs the processors: 0 and 1 are on core 0, 6 and 7 on core 3.
      Write(topology + "core_id", std::to_string(cpu / 2) + "\n");
    }
    Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4500000\n");
    Write("sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F333532\n");
  }
  void TearDown() override {
    MacintoshPlatform::InstallCpuidSource(nullptr);
    SystemRoot::Reset("");
    OSXVersionInfo::Forget();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  void Write(std::string const& name, std::string const& text) const {
    std::filesystem::path const path = m_root + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    // Replaces the whole file; the temporary stream closes at the end of the statement, so a
    // question asked next sees the full text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void Remove(std::string const& name) const { std::filesystem::remove(m_root + "/" + name); }
  std::string PathOf(std::string const& name) const { return m_root + "/" + name; }

  // The values as text joined by "|", or "E: " and the error's text.
  static std::string Evaluate(std::string const& text) {
    evaluation_test::BudgetContext const patient(1'000'000'000);
    try {
      return evaluation_test::Evaluate(patient, text);
    } catch (DebuggableException const& e) {
      return "E: " + std::string(AsStringView(e.uwhat()));
    }
  }

  std::string m_root;
  FixedCpuid m_cpuid;
};

}  // namespace system_test
