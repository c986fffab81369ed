#include "Inspectors/Mac/ActiveDirectory/LdapDirectory.h"

#include <fstream>
#include <sstream>

#include "Files/SystemRoot.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Processes/ToolRunner/ToolRunner.h"
#include "Strings/SecurityIdentifier/SecurityIdentifierText.h"

namespace {

// The configuration files are small; a larger one is not read past this.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

std::string ReadSmallFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(kMaxConfigBytes, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The decoder skips what is not in its alphabet; a value that is not strict base64 is not read.
bool IsBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    bool const letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!letter || padding != 0) {
      return false;
    }
  }
  return padding <= 2;
}

// The directory sends a SID with 4-byte sub-authorities; the SID records here keep each in an
// 8-byte slot. A value whose length does not match its count is refused.
std::string SidText(std::vector<unsigned char> const& bytes) {
  if (bytes.size() < 8 || bytes.size() != 8 + std::size_t(bytes[1]) * 4) return {};
  std::vector<unsigned char> record(bytes.begin(), bytes.begin() + 8);
  for (std::size_t i = 8; i < bytes.size(); i += 4) {
    record.insert(record.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + 4));
    record.insert(record.end(), 4, 0);
  }
  try {
    AutoUString<UTF8> const text = ConvertSidToStringSid(ConstData(record.data(), record.size()));
    UStringRef<UTF8> const ref = text.Ref();
    return std::string(reinterpret_cast<char const*>(ref.begin()), ref.size());
  } catch (...) {
    return {};
  }
}

}  // namespace

DirectoryBinding ReadSystemDirectoryBinding() {
  return ReadDirectoryBinding(ReadSmallFile(SystemRoot::ResolveMachine(kSssdConf)),
                              ReadSmallFile(SystemRoot::ResolveMachine(kSmbConf)));
}

std::vector<DirectoryRecord> ReadLdif(std::string_view ldif) {
  std::vector<DirectoryRecord> records;
  bool inEntry = false;
  while (!ldif.empty()) {
    std::size_t const end = ldif.find('\n');
    std::string_view line = ldif.substr(0, end);
    ldif = end == std::string_view::npos ? std::string_view() : ldif.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      inEntry = false;
      continue;
    }
    if (line.front() == '#') continue;
    std::size_t const colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view const attribute = line.substr(0, colon);
    bool const base64 = colon + 1 < line.size() && line[colon + 1] == ':';
    std::string_view value = line.substr(colon + (base64 ? 2 : 1));
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::vector<unsigned char> decoded;
    if (base64) {
      if (!IsBase64(value)) continue;
      try {
        decoded = Base64Decode(ConstData(value.data(), value.size()));
      } catch (...) {
        continue;
      }
    }
    std::string const text = base64 ? std::string(decoded.begin(), decoded.end()) : std::string(value);
    if (EqualsIgnoringCase(attribute, "dn")) {
      records.emplace_back();
      inEntry = true;
      records.back().distinguishedName = text;
      continue;
    }
    if (!inEntry) continue;
    DirectoryRecord& record = records.back();
    if (EqualsIgnoringCase(attribute, "distinguishedName"))
      record.distinguishedName = text;
    else if (EqualsIgnoringCase(attribute, "objectCategory"))
      record.category = text;
    else if (EqualsIgnoringCase(attribute, "memberOf"))
      record.memberOf.push_back(text);
    else if (EqualsIgnoringCase(attribute, "objectSid"))
      // The directory sends the identifier's bytes; a plain value counts only as "S-" text.
      record.sid = base64 ? SidText(decoded) : (text.rfind("S-", 0) == 0 ? text : std::string());
  }
  return records;
}

LdapDirectory::LdapDirectory(DirectoryBinding binding, std::string accountName,
                             std::chrono::milliseconds timeLimit)
    : m_binding(std::move(binding)), m_account(std::move(accountName)), m_timeLimit(timeLimit) {}

std::string LdapDirectory::NodeName() {
  return m_binding.bound ? DirectoryNodeName(m_binding) : std::string();
}

std::string LdapDirectory::FilterFor(DirectoryRecordKind kind, std::string_view name) {
  std::string const value = EscapeFilterValue(name);
  switch (kind) {
    case DirectoryRecordKind::Computer:
      return "(&(objectClass=computer)(sAMAccountName=" + value + "))";
    case DirectoryRecordKind::User:
      return "(&(objectClass=user)(sAMAccountName=" + value + "))";
    case DirectoryRecordKind::Group:
      break;
  }
  return "(&(objectClass=group)(cn=" + value + "))";
}

std::optional<DirectoryRecord> LdapDirectory::Fetch(DirectoryRecordKind kind, std::string_view name) {
  if (!m_binding.bound || m_binding.domain.empty()) return std::nullopt;
  std::vector<std::string> const arguments = {"-LLL",
                                              "-o",
                                              "ldif-wrap=no",
                                              "-Q",
                                              "-Y",
                                              "GSSAPI",
                                              "-H",
                                              "ldap://" + m_binding.domain,
                                              "-b",
                                              SearchBaseOfDomain(m_binding.domain),
                                              FilterFor(kind, name),
                                              "objectCategory",
                                              "distinguishedName",
                                              "memberOf",
                                              "objectSid"};
  ToolOutput result;
  try {
    // The machine account's key only: never a credential cache some user left behind.
    result =
        RunTool(kLdapSearchTool, arguments, {"KRB5_CLIENT_KTNAME=/etc/krb5.keytab", "KRB5CCNAME=MEMORY:"},
                kMaxSearchOutput, m_timeLimit);
  } catch (ToolTimedOut const&) {
    throw DirectoryQueryFailed("The directory search did not finish in time.");
  } catch (ToolRunFailed const&) {
    throw DirectoryQueryFailed("The directory search tool could not be run.");
  }
  if (result.truncated) throw DirectoryQueryFailed("The directory search answered more than 4 MiB.");
  // ldapsearch ends with 32 (no such object) when the base itself is missing; an empty answer
  // with status 0 is a search that found nothing.
  if (result.exitStatus != 0 && result.exitStatus != 32)
    throw DirectoryQueryFailed("The directory search failed with status " +
                               std::to_string(result.exitStatus) + ".");
  std::vector<DirectoryRecord> records = ReadLdif(result.output);
  if (records.empty()) return std::nullopt;
  return std::move(records.front());
}
