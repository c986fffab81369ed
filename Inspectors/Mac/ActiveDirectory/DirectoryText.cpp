#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"

#include <vector>

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Section names keep their case; keys are compared in lower case. Comment lines start with
// "#" or ";".
std::vector<IniEntry> ReadIni(std::string_view text) {
  std::vector<IniEntry> entries;
  std::string section;
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t const close = line.find(']');
      section =
          std::string(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      continue;
    }
    std::size_t const equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    entries.push_back(
        {section, Lower(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
  }
  return entries;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

}  // namespace

DirectoryBinding ReadDirectoryBinding(std::string_view sssdConf, std::string_view smbConf) {
  DirectoryBinding binding;
  std::vector<IniEntry> const sssd = ReadIni(sssdConf);
  for (IniEntry const& entry : sssd) {
    if (entry.key != "id_provider" || Lower(entry.value) != "ad") continue;
    if (entry.section.rfind("domain/", 0) != 0) continue;
    binding.bound = true;
    binding.domain = Lower(entry.section.substr(7));
    for (IniEntry const& other : sssd)
      if (other.section == entry.section && other.key == "ad_domain" && !other.value.empty())
        binding.domain = Lower(other.value);
    break;
  }
  std::vector<IniEntry> const smb = ReadIni(smbConf);
  bool smbBound = false;
  std::string realm;
  std::string workgroup;
  for (IniEntry const& entry : smb) {
    if (Lower(entry.section) != "global") continue;
    if (entry.key == "security" && Lower(entry.value) == "ads") smbBound = true;
    if (entry.key == "realm") realm = Lower(entry.value);
    if (entry.key == "workgroup") workgroup = Upper(entry.value);
  }
  if (!binding.bound && smbBound) {
    binding.bound = true;
    binding.domain = realm;
  }
  if (binding.bound) {
    binding.netbiosName = workgroup;
    if (binding.netbiosName.empty())
      binding.netbiosName = Upper(binding.domain.substr(0, binding.domain.find('.')));
  }
  return binding;
}

std::string DirectoryNodeName(DirectoryBinding const& binding) {
  return "/Active Directory/" + binding.netbiosName + "/" + binding.domain;
}

std::string DomainFromCategory(std::string_view category) {
  std::string const lower = Lower(category);
  std::string domain;
  std::size_t at = 0;
  while ((at = lower.find("dc=", at)) != std::string::npos) {
    std::size_t const start = at + 3;
    std::size_t const comma = category.find(',', start);
    if (!domain.empty()) domain += '.';
    if (comma == std::string_view::npos) {
      // The last component counts on its own too: a single "DC=corp" names the domain "corp".
      domain += category.substr(start);
      break;
    }
    domain += category.substr(start, comma - start);
    at = comma + 1;
  }
  return domain;
}

std::string SearchBaseOfDomain(std::string_view domain) {
  std::string base;
  while (!domain.empty()) {
    std::size_t const dot = domain.find('.');
    if (!base.empty()) base += ',';
    base += "DC=";
    base += domain.substr(0, dot);
    domain = dot == std::string_view::npos ? std::string_view() : domain.substr(dot + 1);
  }
  return base;
}

std::string AccountNameOfHost(std::string_view hostName) {
  std::string name = Lower(hostName.substr(0, hostName.find('.')));
  if (name.size() > 15) name.resize(15);
  return name + "$";
}

std::string EscapeFilterValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      unsigned char const u = static_cast<unsigned char>(c);
      out += '\\';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool FirstComponentValue(std::string_view distinguishedName, std::string& value) {
  std::size_t const equals = distinguishedName.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  value.clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = equals + 1; i < distinguishedName.size(); ++i) {
    char const c = distinguishedName[i];
    if (c == ',' || c == '+') break;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (i + 1 >= distinguishedName.size()) return false;
    int const high = hex(distinguishedName[i + 1]);
    int const low = i + 2 < distinguishedName.size() ? hex(distinguishedName[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      value += char(high * 16 + low);
      i += 2;
    } else {
      value += distinguishedName[i + 1];
      i += 1;
    }
  }
  return true;
}

void SplitLoginName(std::string_view login, std::string& name, std::string& domain) {
  std::size_t const at = login.rfind('@');
  if (at == std::string_view::npos) {
    name = std::string(login);
    domain.clear();
    return;
  }
  name = std::string(login.substr(0, at));
  domain = std::string(login.substr(at + 1));
}

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}
