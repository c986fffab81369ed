#pragma once
// A fixture root for the Wi-Fi readings: wlan0 is listed as wireless and "/usr/sbin/iw" is a
// script printing a fixed link and scan. home (5 GHz, -45 dBm, RSN with a pre-shared key) is
// associated; cafe (2.4 GHz, -101 dBm) is open; a third network hides its SSID.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files/SystemRoot.h"
#include "tests/TestRoot.h"

namespace wifi_fixture {

inline constexpr char kLink[] =
    "Connected to 02:00:00:00:00:aa (on wlan0)\n"
    "\tSSID: home\n"
    "\tfreq: 5180\n"
    "\tsignal: -45 dBm\n"
    "\ttx bitrate: 6.0 MBit/s\n";

inline constexpr char kScan[] =
    "BSS 02:00:00:00:00:aa(on wlan0) -- associated\n"
    "\tTSF: 0 usec (0d, 00:00:00)\n"
    "\tfreq: 5180.0\n"
    "\tbeacon interval: 100 TUs\n"
    "\tcapability: ESS Privacy ShortSlotTime (0x0411)\n"
    "\tsignal: -45.00 dBm\n"
    "\tSSID: home\n"
    "\tRSN:\t * Version: 1\n"
    "\t\t * Group cipher: CCMP\n"
    "\t\t * Pairwise ciphers: CCMP\n"
    "\t\t * Authentication suites: PSK\n"
    "\t\t * Capabilities: 16-PTKSA-RC 1-GTKSA-RC (0x000c)\n"
    "BSS 02:00:00:00:00:bb(on wlan0)\n"
    "\tfreq: 2437\n"
    "\tcapability: ESS ShortSlotTime (0x0401)\n"
    "\tsignal: -101.00 dBm\n"
    "\tSSID: cafe\n"
    "BSS 02:00:00:00:00:cc(on wlan0)\n"
    "\tfreq: 2412\n"
    "\tcapability: ESS Privacy (0x0011)\n"
    "\tsignal: -60.00 dBm\n"
    "\tSSID: \n";

class Root {
 public:
  Root() {
    std::string folderPath = zln_test::TestRootPattern("zln-wifi-XXXXXX");
    char* const folder = folderPath.data();
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    m_root = folder;
    std::filesystem::create_directories(m_root + "/usr/sbin");
    std::filesystem::create_directories(m_root + "/sys/class/net/wlan0/wireless");
    std::filesystem::create_directories(m_root + "/sys/class/net/ve0");
    std::ofstream(m_root + "/link.txt", std::ios::binary) << kLink;
    std::ofstream(m_root + "/scan.txt", std::ios::binary) << kScan;
    WriteTool(
        "#!/bin/sh\n"
        "here=\"$(dirname \"$0\")/../..\"\n"
        "[ \"$1 $2\" = \"dev wlan0\" ] || exit 1\n"
        "case \"$3 $4\" in\n"
        "  'link ') cat \"$here/link.txt\" ;;\n"
        "  'scan dump') cat \"$here/scan.txt\" ;;\n"
        "  *) exit 2 ;;\n"
        "esac\n");
    SystemRoot::Reset(m_root);
  }
  ~Root() {
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  Root(Root const&) = delete;
  Root& operator=(Root const&) = delete;

  std::string const& Path() const { return m_root; }

  void WriteTool(std::string const& script) const {
    std::string const tool = m_root + "/usr/sbin/iw";
    std::ofstream(tool, std::ios::binary | std::ios::trunc) << script;
    chmod(tool.c_str(), 0755);
  }
  void Write(std::string const& relative, std::string const& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_root + "/" + relative).parent_path());
    std::ofstream(m_root + "/" + relative, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string m_root;
};

}  // namespace wifi_fixture
