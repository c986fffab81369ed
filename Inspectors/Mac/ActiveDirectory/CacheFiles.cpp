#include "Inspectors/Mac/ActiveDirectory/CacheFiles.h"

#include <charconv>
#include <vector>

#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Formats/XML/SimpleXMLParser.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"

namespace {

class VersionMismatch {};

void Element(std::string& out, char const* name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += EscapeMarkup(value);
  out += "</";
  out += name;
  out += '>';
}

void OptionalElement(std::string& out, char const* name, std::string_view value) {
  if (!value.empty()) Element(out, name, value);
}

std::string TimeText(Instant instant) {
  auto const text = TimeToText(instant, TimeZone::Local());
  return std::string(text.c_str(), text.size());
}

void CommonFields(std::string& out, std::string_view name, std::string_view distinguishedName,
                  std::string_view deviceId, std::string_view errorMessage, std::uint32_t errorCount,
                  std::string_view azureErrorMessage, Instant sampled) {
  OptionalElement(out, "Name", name);
  OptionalElement(out, "DistinguishedName", distinguishedName);
  OptionalElement(out, "DeviceId", deviceId);
  OptionalElement(out, "ErrorMessage", errorMessage);
  if (errorCount != 0) Element(out, "ErrorCount", std::to_string(errorCount));
  OptionalElement(out, "AzureErrorMessage", azureErrorMessage);
  if (sampled.Microseconds() != 0) Element(out, "SampleTime", TimeText(sampled));
}

template <typename Record>
std::string RecordToXml(Record const& record, char const* tag, bool withDevice) {
  std::string out;
  out += '<';
  out += tag;
  out += '>';
  Element(out, "Version", kCacheFileVersion);
  Element(out, "CacheState", std::to_string(record.cacheState));
  CommonFields(out, record.name, record.distinguishedName, withDevice ? record.deviceId : std::string(),
               record.errorMessage, record.errorCount, withDevice ? record.azureErrorMessage : std::string(),
               record.lastSample);
  OptionalElement(out, "GroupsErrorMessage", record.groupsErrorMessage);
  OptionalElement(out, "Domain", record.domain);
  if (!record.groups.empty()) {
    out += "<Groups>";
    for (ActiveDirectoryGroup const& group : record.groups) out += GroupToXml(group);
    out += "</Groups>";
  }
  out += "</";
  out += tag;
  out += '>';
  return out;
}

std::uint32_t ReadCount(std::string const& text) {
  std::uint32_t value = 0;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// An empty text is 0; a text that is not a time leaves the value as it was.
void ReadTime(std::string const& text, Instant& value) {
  if (text.empty()) {
    value = Instant(0);
    return;
  }
  try {
    value = static_cast<Instant>(TextToTime(UTF8Ref(text)));
  } catch (...) {
  }
}

enum class Field {
  None,
  Version,
  Name,
  Sid,
  DistinguishedName,
  Domain,
  ErrorMessage,
  GroupsErrorMessage,
  ErrorCount,
  SampleTime,
  CacheState,
  DeviceId,
  AzureErrorMessage,
  Count
};
enum class Container { None, Object, Groups, Group };

std::string ToString(UStringRef<UTF8> const& ref) {
  return std::string(reinterpret_cast<char const*>(ref.begin()), ref.size());
}

// Reads one record; `Record` is the computer or the user.
template <typename Record>
class RecordReader final : public SimpleXMLParserPL {
 public:
  RecordReader(Record& target, char const* tag, bool withDevice)
      : m_target(target), m_tag(tag), m_withDevice(withDevice) {}

  void StartElement(UStringRef<UTF8> const& nameRef, XMLAttributeList const&) override {
    std::string const name = ToString(nameRef);
    if (name == m_tag) {
      m_container = Container::Object;
      m_field = Field::None;
      for (Field f : {Field::Name, Field::DistinguishedName, Field::Domain, Field::ErrorMessage,
                      Field::GroupsErrorMessage, Field::ErrorCount, Field::SampleTime, Field::DeviceId,
                      Field::AzureErrorMessage})
        Text(f).clear();
      if (m_withDevice) Text(Field::CacheState).clear();
      return;
    }
    if (name == "Groups") {
      m_container = Container::Groups;
      m_field = Field::None;
      m_groups.clear();
      return;
    }
    if (name == "Group") {
      m_container = Container::Group;
      m_field = Field::None;
      for (Field f :
           {Field::Name, Field::DistinguishedName, Field::ErrorMessage, Field::SampleTime, Field::Sid})
        Text(f).clear();
      return;
    }
    Field const field = Known(name);
    if (field != Field::None) {
      m_field = field;
      return;
    }
    m_container = Container::None;
    m_field = Field::None;
  }

  void Characters(UStringRef<UTF8> const& text) override {
    if (m_field != Field::None) Text(m_field) += ToString(text);
  }

  void EndElement(UStringRef<UTF8> const& nameRef) override {
    std::string const name = ToString(nameRef);
    if (name == m_tag || name == "Version") {
      if (Text(Field::Version) != kCacheFileVersion) throw VersionMismatch();
      if (name == m_tag) {
        m_container = Container::None;
        m_whole = true;
      }
      m_field = Field::None;
      return;
    }
    if (name == "Group") {
      ActiveDirectoryGroup group;
      group.name = Text(Field::Name);
      group.distinguishedName = Text(Field::DistinguishedName);
      group.errorMessage = Text(Field::ErrorMessage);
      ReadTime(Text(Field::SampleTime), group.lastSample);
      group.sid = Text(Field::Sid);
      if (m_groups.size() < kMaxGroupsRead) m_groups.push_back(std::move(group));
      m_container = Container::Object;
      m_field = Field::None;
      return;
    }
    if (name == "Groups") {
      m_target.groups = m_groups;
      m_container = Container::Object;
      m_field = Field::None;
      return;
    }
    Field const field = Known(name);
    if (field == Field::Sid) {
      m_field = Field::None;
      return;
    }
    if (field != Field::None && field != Field::Version) {
      if (m_container == Container::Object) Store(field);
      m_field = Field::None;
      return;
    }
    m_container = Container::None;
    m_field = Field::None;
  }

  void DoProcessingInstructionElement(UStringRef<UTF8> const&, XMLAttributeList const&) override {}

  // The record's element has ended with this version's number in it.
  bool ReadWhole() const { return m_whole; }

 private:
  // A cache file is the agent's own, but a damaged one must not grow without end in memory.
  static constexpr std::size_t kMaxGroupsRead = 100000;

  std::string& Text(Field field) { return m_texts[std::size_t(field)]; }

  Field Known(std::string const& name) const {
    static constexpr std::pair<char const*, Field> kFields[] = {
        {"Version", Field::Version},
        {"Name", Field::Name},
        {"Sid", Field::Sid},
        {"DistinguishedName", Field::DistinguishedName},
        {"Domain", Field::Domain},
        {"ErrorMessage", Field::ErrorMessage},
        {"GroupsErrorMessage", Field::GroupsErrorMessage},
        {"ErrorCount", Field::ErrorCount},
        {"SampleTime", Field::SampleTime},
        {"CacheState", Field::CacheState},
        {"DeviceId", Field::DeviceId},
        {"AzureErrorMessage", Field::AzureErrorMessage}};
    for (auto const& [text, field] : kFields) {
      if (name != text) continue;
      if (!m_withDevice && (field == Field::DeviceId || field == Field::AzureErrorMessage))
        return Field::None;
      return field;
    }
    return Field::None;
  }

  void Store(Field field) {
    std::string const& text = Text(field);
    switch (field) {
      case Field::Name:
        m_target.name = text;
        break;
      case Field::DistinguishedName:
        m_target.distinguishedName = text;
        break;
      case Field::Domain:
        m_target.domain = text;
        break;
      case Field::ErrorMessage:
        m_target.errorMessage = text;
        break;
      case Field::GroupsErrorMessage:
        m_target.groupsErrorMessage = text;
        break;
      case Field::DeviceId:
        m_target.deviceId = text;
        break;
      case Field::AzureErrorMessage:
        m_target.azureErrorMessage = text;
        break;
      case Field::ErrorCount:
        m_target.errorCount = ReadCount(text);
        break;
      case Field::CacheState:
        m_target.cacheState = ReadCount(text);
        break;
      case Field::SampleTime:
        ReadTime(text, m_target.lastSample);
        break;
      default:
        break;
    }
  }

  Record& m_target;
  std::string m_tag;
  bool m_withDevice;
  Container m_container = Container::None;
  Field m_field = Field::None;
  bool m_whole = false;
  std::string m_texts[std::size_t(Field::Count)];
  std::vector<ActiveDirectoryGroup> m_groups;
};

}  // namespace

std::string GroupToXml(ActiveDirectoryGroup const& group) {
  std::string out = "<Group>";
  CommonFields(out, group.name, group.distinguishedName, {}, group.errorMessage, 0, {}, group.lastSample);
  OptionalElement(out, "Sid", group.sid);
  out += "</Group>";
  return out;
}

std::string ComputerToXml(ActiveDirectoryLocalComputer const& computer) {
  return RecordToXml(computer, "Computer", true);
}

std::string UserToXml(ActiveDirectoryLocalUser const& user) { return RecordToXml(user, "User", false); }

void ComputerFromXml(std::string_view text, ActiveDirectoryLocalComputer& computer) {
  RecordReader<ActiveDirectoryLocalComputer> reader(computer, "Computer", true);
  try {
    reader.Parse(UTF8Ref(text));
  } catch (VersionMismatch const&) {
    computer = ActiveDirectoryLocalComputer();
  }
}

bool UserFromXml(std::string_view text, ActiveDirectoryLocalUser& user) {
  RecordReader<ActiveDirectoryLocalUser> reader(user, "User", false);
  try {
    reader.Parse(UTF8Ref(text));
    user.refreshState = kRefreshValid;
  } catch (VersionMismatch const&) {
    user = ActiveDirectoryLocalUser();
    return false;
  }
  return reader.ReadWhole();
}
