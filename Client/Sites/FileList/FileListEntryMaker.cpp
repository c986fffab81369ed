/*
 * Turns the header fields of one entry message into an STDFileItem. A token table maps each field
 * name to the member that collects its value, EndField folds a finished digest-info value into a
 * digest list, and ReceiveEnd converts the collected texts and delivers the item. The members are
 * reused from entry to entry, so Start has to run before the fields of each. Names and URLs stay
 * raw text until ReceiveEnd, because the choice among them depends on fields that may arrive in
 * any order.
 */
#include "Client/Sites/FileList/FileListEntryMaker.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/InspectorTranscodeContext.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Parsing/TimeText.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

// The result is a view into the caller's text and lives no longer than that. Text made only of
// white space gives an empty view.
std::string_view Trim(std::string_view text) {
  auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ToStd(AutoUString<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// Keeps a list to one digest per algorithm: callers ask before adding, so the first one stays.
bool HasAlgorithm(std::vector<OpenSSLHashValue> const& list, std::int32_t nid) {
  return std::any_of(list.begin(), list.end(), [nid](OpenSSLHashValue const& v) { return v.GetAlgorithm() == nid; });
}

enum class Field {
  agentHashInfo,
  agentSHA1,
  agentSize,
  agentTransform,
  creationVersions,
  encryptedData,
  hash,
  hashInfo,
  haURLName,
  modificationVersions,
  modified,
  name,
  sha1,
  size,
  type,
  url,
  utf8Name,
  utf8URL
};

// Sorted for the binary search.
constexpr TokenTableAssociation<Field> kTokens[] = {
    {"agent-hashinfo", Field::agentHashInfo},
    {"agent-sha1", Field::agentSHA1},
    {"agent-size", Field::agentSize},
    {"agent-transform", Field::agentTransform},
    {"creation-versions", Field::creationVersions},
    {"encrypted-data", Field::encryptedData},
    {"hash", Field::hash},
    {"hashinfo", Field::hashInfo},
    {"haurlname", Field::haURLName},
    {"modification-versions", Field::modificationVersions},
    {"modified", Field::modified},
    {"name", Field::name},
    {"sha1", Field::sha1},
    {"size", Field::size},
    {"type", Field::type},
    {"url", Field::url},
    {"utf8name", Field::utf8Name},
    {"utf8url", Field::utf8URL},
};
// A new field needs an enumerator, a row at its sorted place and a case in StartField; a row out
// of order can be missed by the search.
constexpr TokenTable<Field> kTable(kTokens);

}  // namespace

// The receiver is kept by pointer and must outlive the reading. Without one, entries are still
// parsed, and can still fail, but go nowhere.
MessageReceiver& FileListEntryMaker::operator()(FileListEntryReceiver& receiver) {
  m_receiver = &receiver;
  return *this;
}

bool FileListEntryMaker::ValuesAreUTF8() const { return m_context && !m_context->RequiredForVkfAndUTF8(); }

// Clears what the last entry left, or an entry without a size would report its predecessor's. The
// receiver and the transcode context are kept.
void FileListEntryMaker::Start(unsigned long long) {
  for (auto* f : {&m_name, &m_utf8Name, &m_sha1, &m_url, &m_utf8URL, &m_relayName, &m_modified, &m_agentSHA1, &m_hashInfo,
                  &m_agentHashInfo}) {
    f->Clear();
  }
  m_type.Clear();
  m_encryptedData.Clear();
  m_agentTransform.Clear();
  m_size = 0;
  m_agentSize = 0;
  m_creation.Clear();
  m_modification.Clear();
  m_digests.clear();
  m_agentDigests.clear();
}

DataReceiver& FileListEntryMaker::StartField(unsigned long long, ConstData name) {
  Field const* const found = kTable.LookFor(name);
  if (found == nullptr) return DataReceiver::Ignore();
  constexpr std::uint64_t wide = std::numeric_limits<std::uint64_t>::max();
  switch (*found) {
    case Field::agentHashInfo: return m_agentHashInfo(false);
    case Field::agentSHA1: return m_agentSHA1(false);
    case Field::agentSize: return m_agentSizeMaker(m_agentSize, wide);
    case Field::agentTransform: return m_agentTransform(false);
    case Field::creationVersions: return m_creationMaker(m_creation);
    case Field::encryptedData: return m_encryptedData(false);
    // Both names fill the same member, and ReceiveEnd takes the value for a SHA-1 digest whichever
    // name brought it.
    case Field::hash:
    case Field::sha1: return m_sha1(false);
    case Field::hashInfo: return m_hashInfo(false);
    case Field::haURLName: return m_relayName(false);
    case Field::modificationVersions: return m_modificationMaker(m_modification);
    case Field::modified: return m_modified(false);
    case Field::name: return m_name(false);
    case Field::size: return m_sizeMaker(m_size, wide);
    case Field::type: return m_type(false);
    case Field::url: return m_url(false);
    case Field::utf8Name: return m_utf8Name(false);
    case Field::utf8URL: return m_utf8URL(false);
  }
  return DataReceiver::Ignore();
}

// Splits at the single comma: "sha256, ab12" gives the name "sha256" and the digest text "ab12".
// No comma or a second one throws BadHashInfo. An algorithm already in the list is skipped, so the
// first value for it counts.
void FileListEntryMaker::AddHashValue(std::string_view text, std::vector<OpenSSLHashValue>& list) {
  std::size_t const comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) throw BadHashInfo();
  std::string_view const algorithm = Trim(text.substr(0, comma));
  std::string_view const hex = Trim(text.substr(comma + 1));
  // Decoded before the algorithm is looked up, so digest text the decoder rejects fails the read
  // even when the algorithm is unknown.
  std::vector<unsigned char> const bytes = zln_detail::DecodeFileListHex(hex);
  std::int32_t nid = 0;
  try {
    nid = OpenSSLHashValue::GetAlgorithmByName(algorithm);
  } catch (...) {
    // An algorithm this agent does not know: the producer may list more than it checks.
    return;
  }
  if (nid == 0 || HasAlgorithm(list, nid)) return;
  OpenSSLHashValue value(ConstData(bytes.data(), bytes.data() + bytes.size()), nid);
  if (value.Length() == 0) return;
  list.push_back(value);
}

// Runs after every field, but does something only after a digest-info one, since both texts are
// emptied each time. That emptying lets one entry carry several such fields, each adding its own
// algorithm.
void FileListEntryMaker::EndField(unsigned long long) {
  if (!m_hashInfo.Text().empty()) {
    AddHashValue(m_hashInfo.Text(), m_digests);
  } else if (!m_agentHashInfo.Text().empty()) {
    AddHashValue(m_agentHashInfo.Text(), m_agentDigests);
  }
  m_hashInfo.Clear();
  m_agentHashInfo.Clear();
}

LineReceiver& FileListEntryMaker::StartBody(unsigned long long) { return LineReceiver::Ignore(); }

void FileListEntryMaker::ReceiveEnd(unsigned long long) {
  // Also true for an empty version, so a missing modification version and one of zeros alike fall
  // back to the creation version.
  if (std::all_of(m_modification.begin(), m_modification.end(), [](std::uint32_t c) { return c == 0; })) {
    m_modification = m_creation;
  }
  bool const utf8 = ValuesAreUTF8();
  std::string url;
  // The UTF-8 URL wins and is used as it stands; the plain one is converted only when the context
  // does not declare the values to be UTF-8.
  if (!m_utf8URL.Text().empty()) {
    url.assign(m_utf8URL.Text());
  } else if (!m_url.Text().empty()) {
    if (utf8) {
      url.assign(m_url.Text());
    } else {
      AutoUString<UTF8> const decoded = PercentDecodeToUTF8WithEncoding(
          UTF8Ref(m_url.Text()), GetVKFNamedTextEncoding(), CharacterSet::StopOnInvalidCharacter);
      // Escaped again before the URL is parsed: its parser takes only ASCII, and a decoded "%"
      // must not start an escape of its own.
      std::string escaped;
      for (unsigned char c : std::string_view(reinterpret_cast<char const*>(decoded.begin()), decoded.SizeInUnits())) {
        // Escapes controls, space, DEL, the percent sign and all non-ASCII bytes. A decoded "é" is
        // the bytes C3 A9 and becomes "%c3%a9"; a decoded "%" becomes "%25".
        if (c >= 0x80 || c <= 0x20 || c == 0x7F || c == '%') {
          static constexpr char kHex[] = "0123456789abcdef";
          escaped += '%';
          escaped += kHex[c >> 4];
          escaped += kHex[c & 15];
        } else {
          escaped += char(c);
        }
      }
      url = ToStd(PercentEncodeURL(URL(UTF8Ref(escaped))));
    }
  }
  // Checked before the name, plain SHA-1 and time are decoded, so bad values there cannot fail an
  // entry that is dropped anyway. The plain name field is required even when a UTF-8 name is
  // present.
  if (url.empty() || m_type.Text().empty() || m_name.Text().empty() || m_modified.Text().empty()) return;

  std::string name;
  // The same precedence as for the URL, except that percent escapes are decoded in every case.
  if (!m_utf8Name.Text().empty()) {
    name = ToStd(PercentDecodeUTF8(UTF8Ref(m_utf8Name.Text())));
  } else if (utf8) {
    name = ToStd(PercentDecodeUTF8(UTF8Ref(m_name.Text())));
  } else {
    name = ToStd(PercentDecodeToUTF8WithEncoding(UTF8Ref(m_name.Text()), GetVKFNamedTextEncoding(),
                                                 CharacterSet::StopOnInvalidCharacter));
  }

  // The separate SHA-1 field only fills a gap: a SHA-1 digest from a digest-info field has
  // precedence, and the plain text is then not even decoded.
  if (!m_sha1.Text().empty() && !HasAlgorithm(m_digests, NID_sha1)) {
    std::vector<unsigned char> const bytes = zln_detail::DecodeFileListHex(m_sha1.Text());
    OpenSSLHashValue value(ConstData(bytes.data(), bytes.data() + bytes.size()), NID_sha1);
    if (value.Length() != 0) m_digests.push_back(value);
  }
  Instant const modified(TextToTime(UTF8Ref(m_modified.Text())));

  STDFileItem item(m_type.Text(), URL(UTF8Ref(url)), name, modified, m_size, m_digests, m_creation, m_modification,
                   m_relayName.Text());
  // A transform record decides the form of the item: with one, the encrypted-data value is not
  // looked at; without one, the agent size and agent digests are not used.
  if (m_agentTransform.Text().empty()) {
    std::vector<unsigned char> encrypted = zln_detail::DecodeFileListBase64(m_encryptedData.Text(), kFieldSize);
    if (!encrypted.empty()) item.SetEncryptedData(std::move(encrypted));
  } else {
    // The agent digests follow the rule of the item's own: the separate field counts only when no
    // digest-info field gave a SHA-1.
    if (!m_agentSHA1.Text().empty() && !HasAlgorithm(m_agentDigests, NID_sha1)) {
      std::vector<unsigned char> const bytes = zln_detail::DecodeFileListHex(m_agentSHA1.Text());
      OpenSSLHashValue value(ConstData(bytes.data(), bytes.data() + bytes.size()), NID_sha1);
      if (value.Length() != 0) m_agentDigests.push_back(value);
    }
    std::vector<unsigned char> const record = zln_detail::DecodeFileListBase64(m_agentTransform.Text(), kFieldSize);
    // Only points into the record, which must therefore stay alive until the transform has been
    // read.
    ConstData input(record.data(), record.data() + record.size());
    item.SetAgentTransform(ReadSTDFileTransform(input), m_agentSize, m_agentDigests);
  }
  // The item is a local object, so a receiver that wants to keep it has to copy it during the
  // call.
  if (m_receiver) m_receiver->ReceiveFileListEntry(item);
}
