#include "Inspectors/Mac/Network/WifiBridge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "Files/SystemRoot.h"
#include "Processes/ToolRunner/ToolRunner.h"

namespace WifiBridge {

namespace {

constexpr char kTool[] = "/usr/sbin/iw";
constexpr std::size_t kOutputLimit = 1 << 20;
constexpr std::chrono::seconds kTimeLimit{30};

// An interface name the kernel could have given: it becomes one element of a path under
// /sys/class/net and one argument of the tool.
bool PlausibleName(std::string const& name) {
  return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string InterfaceFolder(std::string const& name) { return SystemRoot::ResolveMachine("/sys/class/net/" + name); }

bool Exists(std::string const& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// "1" or "0" at the start of a small kernel file; absent or unreadable counts as not blocked.
bool FlagFileSet(std::string const& path) {
  int const fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char first = '0';
  ssize_t const got = read(fd, &first, 1);
  close(fd);
  return got == 1 && first == '1';
}

// The tool's output, or empty when it cannot be run or does not end in time. Its exit status
// says nothing the output does not: what it printed is read either way.
std::string RunIw(std::vector<std::string> const& arguments) {
  try {
    return RunTool(kTool, arguments, kOutputLimit, kTimeLimit).output;
  } catch (ToolRunFailed const&) {
    return {};
  } catch (ToolTimedOut const&) {
    return {};
  }
}

// The reading of a leading integer: white space skipped, an optional sign, decimal digits, 0
// without any; stops at the first other character (so "-45.00" reads -45).
std::int32_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7fffffff) value = 0x7fffffff;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The lines of the output without their "\n".
template <typename Each>
void WifiBridgeForEachLine(std::string_view output, Each each) {
  while (!output.empty()) {
    std::size_t const end = output.find('\n');
    each(output.substr(0, end));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// What the key-management suites of one RSN or WPA element offer.
struct Suites {
  bool present = false;
  bool psk = false;
  bool enterprise = false;
};

std::int64_t SecurityOf(Suites const& rsn, Suites const& wpa, bool privacy) {
  if (!rsn.present && !wpa.present) return privacy ? 1 : 0;
  bool const psk = rsn.psk || wpa.psk;
  bool const enterprise = rsn.enterprise || wpa.enterprise;
  if (!psk && !enterprise) return 5;
  std::int64_t const base = psk ? 2 : 7;
  if (rsn.present && wpa.present) return base + 1;
  return rsn.present ? base + 2 : base;
}

std::vector<ScannedNetwork> ScanOf(std::string const& name) {
  return ParseScanDump(RunIw({"dev", name, "scan", "dump"}));
}

}  // namespace

std::string UnescapeSsid(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
        hex(text[i + 3]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
      i += 3;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

void SetChannel(VisibleNetwork& network, std::int32_t frequency) {
  if (frequency >= 2412 && frequency <= 2472) {
    network.channel = (frequency - 2407) / 5;
    network.band = "2.4GHz";
  } else if (frequency >= 5000 && frequency < 5955) {
    network.channel = (frequency - 5000) / 5;
    network.band = "5GHz";
  } else if (frequency >= 5955 && frequency <= 7125) {
    network.channel = (frequency - 5950) / 5;
    network.band = "Unknown";
  } else {
    network.channel = -1;
    network.band.clear();
  }
}

std::int32_t SignalStrengthOf(std::int32_t rssi) {
  std::int32_t const bounded = rssi < -100 ? -100 : rssi > -50 ? -50 : rssi;
  return 2 * bounded + 200;
}

char const* SecurityName(std::int64_t security) {
  static constexpr char const* kNames[] = {"Unsecured", "WEP",        "WPA-PSK", "WPA/WPA2-PSK",
                                           "WPA2-PSK",  "Unknown",    "WEP-Dynamic", "WPA",
                                           "WPA/WPA2",  "WPA2",       "Unknown"};
  if (security == kNoInformation) return "Unknown";
  if (security < 0 || security > 10) return "Unavailable";
  return kNames[security];
}

LinkState ParseLink(std::string_view output) {
  LinkState state;
  WifiBridgeForEachLine(output, [&state](std::string_view line) {
    if (StartsWith(line, "Connected to ")) {
      state.associated = true;
      state.bssid = LowerCase(line.substr(13, 17));
    } else if (!state.associated) {
      return;
    } else if (StartsWith(line, "\tSSID: ")) {
      state.ssid = UnescapeSsid(line.substr(7));
    } else if (StartsWith(line, "\tfreq: ")) {
      state.frequency = LeadingInteger(line.substr(7));
    } else if (StartsWith(line, "\tsignal: ")) {
      state.rssi = LeadingInteger(line.substr(9));
    }
  });
  return state;
}

std::vector<ScannedNetwork> ParseScanDump(std::string_view output) {
  std::vector<ScannedNetwork> networks;
  struct Current {
    ScannedNetwork record;
    Suites rsn, wpa;
    bool privacy = false;
    Suites* section = nullptr;
  };
  std::optional<Current> current;
  auto finish = [&networks, &current] {
    if (!current) return;
    ScannedNetwork& record = current->record;
    record.security = SecurityOf(current->rsn, current->wpa, current->privacy);
    record.network.secured = record.security != 0 && record.security != 5;
    record.network.signalStrength = SignalStrengthOf(record.network.rssi);
    if (!record.network.ssid.empty() && networks.size() < kMaxScannedNetworks) networks.push_back(std::move(record));
    current.reset();
  };
  WifiBridgeForEachLine(output, [&](std::string_view line) {
    if (StartsWith(line, "BSS ")) {
      finish();
      current.emplace();
      current->record.network.bssid = LowerCase(line.substr(4, 17));
      current->record.associated = line.find("-- associated") != std::string_view::npos;
      return;
    }
    if (!current) return;
    if (StartsWith(line, "\t\t")) {
      if (current->section && line.find("Authentication suites:") != std::string_view::npos) {
        current->section->psk = current->section->psk || line.find("PSK") != std::string_view::npos ||
                                line.find("SAE") != std::string_view::npos;
        current->section->enterprise = current->section->enterprise || line.find("802.1X") != std::string_view::npos;
      }
      return;
    }
    current->section = nullptr;
    if (StartsWith(line, "\tRSN:")) {
      current->section = &current->rsn;
    } else if (StartsWith(line, "\tWPA:")) {
      current->section = &current->wpa;
    } else if (StartsWith(line, "\tSSID:")) {
      std::string_view value = line.substr(6);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      current->record.network.ssid = UnescapeSsid(value);
      return;
    } else if (StartsWith(line, "\tfreq: ")) {
      SetChannel(current->record.network, LeadingInteger(line.substr(7)));
      return;
    } else if (StartsWith(line, "\tsignal: ")) {
      current->record.network.rssi = LeadingInteger(line.substr(9));
      return;
    } else if (StartsWith(line, "\tcapability: ")) {
      std::string_view const flags = line.substr(12);
      current->privacy = flags.find(" Privacy") != std::string_view::npos;
      current->record.network.ibss = flags.find(" IBSS") != std::string_view::npos;
      return;
    } else {
      return;
    }
    current->section->present = true;
    if (line.find("Authentication suites:") != std::string_view::npos) {
      current->section->psk = line.find("PSK") != std::string_view::npos || line.find("SAE") != std::string_view::npos;
      current->section->enterprise = line.find("802.1X") != std::string_view::npos;
    }
  });
  finish();
  return networks;
}

bool AdapterIsWifi(std::string const& name) {
  if (!PlausibleName(name)) return false;
  std::string const folder = InterfaceFolder(name);
  return Exists(folder + "/wireless") || Exists(folder + "/phy80211");
}

bool AdapterIsEnabled(std::string const& name, bool up) {
  if (!up || !AdapterIsWifi(name)) return false;
  std::string const phy = InterfaceFolder(name) + "/phy80211";
  DIR* const folder = opendir(phy.c_str());
  if (!folder) return true;
  bool blocked = false;
  while (dirent const* entry = readdir(folder)) {
    if (std::string_view(entry->d_name).substr(0, 6) != "rfkill") continue;
    std::string const rfkill = phy + "/" + entry->d_name;
    if (FlagFileSet(rfkill + "/soft") || FlagFileSet(rfkill + "/hard")) blocked = true;
  }
  closedir(folder);
  return !blocked;
}

namespace {

// The associated network's security; kNoInformation when there is none or it is not listed.
std::int64_t SecurityOfAdapter(std::string const& name) {
  LinkState const link = ParseLink(RunIw({"dev", name, "link"}));
  if (!link.associated) return kNoInformation;
  for (ScannedNetwork const& scanned : ScanOf(name))
    if (scanned.associated || scanned.network.bssid == link.bssid) return scanned.security;
  return kNoInformation;
}

}  // namespace

bool AdapterIsSecured(std::string const& name) {
  if (!AdapterIsWifi(name)) return false;
  std::int64_t const security = SecurityOfAdapter(name);
  return security != 0 && security != kNoInformation;
}

bool GetEncryptionTypeStringOfAdapter(std::string& text, std::string const& name) {
  text = "Unavailable";
  if (!AdapterIsWifi(name)) return false;
  text = SecurityName(SecurityOfAdapter(name));
  return true;
}

bool GetSSIDOfAdapter(std::string& ssid, std::string const& name) {
  if (!AdapterIsWifi(name)) return false;
  LinkState const link = ParseLink(RunIw({"dev", name, "link"}));
  ssid = link.ssid;
  return link.associated && !ssid.empty();
}

std::vector<VisibleNetwork> GetVisibleNetworksOfAdapter(std::string const& name) {
  std::vector<VisibleNetwork> networks;
  if (!AdapterIsWifi(name)) return networks;
  for (ScannedNetwork& scanned : ScanOf(name)) networks.push_back(std::move(scanned.network));
  return networks;
}

bool GetCurrentNetworkOf(VisibleNetwork& network, std::string const& name) {
  if (!AdapterIsWifi(name)) return false;
  LinkState const link = ParseLink(RunIw({"dev", name, "link"}));
  if (!link.associated) return false;
  for (ScannedNetwork& scanned : ScanOf(name)) {
    if (scanned.associated || scanned.network.bssid == link.bssid) {
      network = std::move(scanned.network);
      return true;
    }
  }
  // Not in the last scan: what the link itself tells.
  network = VisibleNetwork{};
  network.ssid = link.ssid;
  network.bssid = link.bssid;
  network.rssi = link.rssi;
  network.signalStrength = SignalStrengthOf(link.rssi);
  SetChannel(network, link.frequency);
  return !network.ssid.empty();
}

}  // namespace WifiBridge
