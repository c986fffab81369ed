#include "Formats/MIME/StructuredFields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

StructuredFieldReceiver::~StructuredFieldReceiver() = default;

DataReceiver& StructuredFieldReceiver::StartQuotedString() { return StartAtom(); }
DataReceiver& StructuredFieldReceiver::StartDomainLiteral() { return DataReceiver::Ignore(); }
DataReceiver& StructuredFieldReceiver::StartComment() { return DataReceiver::Ignore(); }

ByteSet const& StructuredFieldMaker::Special() {
  static ByteSet const special(ConstData(std::string_view("),.:;<>@\\]")));
  return special;
}

ByteSet const& StructuredFieldMaker::Allowed() {
  static ByteSet const allowed = [] {
    ByteSet set;
    set.AddRange(33, 255);
    for (unsigned char const c : std::string_view("()<>@,;:\\\".[]")) set.Remove(c);
    return set;
  }();
  return allowed;
}

DataReceiver& StructuredFieldMaker::operator()(StructuredFieldReceiver& target) {
  m_target = &target;
  return *this;
}

void StructuredFieldMaker::Start() {
  m_lexeme = &DataReceiver::Ignore();
  m_state = State::startLexeme;
  m_escape = false;
  m_depth = 0;
  m_target->Start();
}

void StructuredFieldMaker::OpenLexeme(DataReceiver& receiver, State state) {
  m_lexeme = &receiver;
  m_state = state;
  m_escape = false;
  m_lexeme->Start();
}

void StructuredFieldMaker::CloseLexeme() {
  DataReceiver* const lexeme = std::exchange(m_lexeme, &DataReceiver::Ignore());
  m_state = State::startLexeme;
  lexeme->ReceiveEnd();
}

void StructuredFieldMaker::AddToDelimited(ConstData& data, unsigned char closing) {
  unsigned char const* runStart = data.begin();
  unsigned char const* p = data.begin();
  auto flush = [&](unsigned char const* end) {
    if (end > runStart) m_lexeme->Receive(ConstData(runStart, end));
  };
  while (p != data.end()) {
    unsigned char const c = *p;
    if (m_escape) {
      m_escape = false;
      ++p;
      continue;
    }
    if (c == '\\') {
      flush(p);
      m_escape = true;
      runStart = ++p;
      continue;
    }
    if (m_state == State::comment && c == '(') {
      ++m_depth;
    } else if (c == closing && (m_state != State::comment || --m_depth == 0)) {
      flush(p);
      data = ConstData(p + 1, data.end());
      CloseLexeme();
      return;
    }
    ++p;
  }
  flush(p);
  data = ConstData(data.end(), data.end());
}

void StructuredFieldMaker::Receive(ConstData data) {
  ByteSet const& special = Special();
  ByteSet const& allowed = Allowed();
  ByteSet const& extra = m_target->ExtraSpecial();
  // The bytes an atom goes on with, tested once per byte rather than twice.
  ByteSet const atomBytes = allowed - extra;
  while (!data.empty()) {
    switch (m_state) {
      case State::startLexeme: {
        unsigned char const c = *data.begin();
        if (c == ' ' || c == '\t') {
          data = ConstData(data.begin() + 1, data.end());
        } else if (special.Contains(c) || extra.Contains(c)) {
          data = ConstData(data.begin() + 1, data.end());
          m_target->ReceiveSpecialCharacter(c);
        } else if (c == '[') {
          data = ConstData(data.begin() + 1, data.end());
          OpenLexeme(m_target->StartDomainLiteral(), State::domainLiteral);
        } else if (c == '(') {
          data = ConstData(data.begin() + 1, data.end());
          m_depth = 1;
          OpenLexeme(m_target->StartComment(), State::comment);
        } else if (c == '"') {
          data = ConstData(data.begin() + 1, data.end());
          OpenLexeme(m_target->StartQuotedString(), State::quotedString);
        } else if (allowed.Contains(c)) {
          OpenLexeme(m_target->StartAtom(), State::atom);
        } else {
          throw InvalidMIMEData();
        }
        break;
      }
      case State::atom: {
        unsigned char const* p = data.begin();
        while (p != data.end() && atomBytes.Contains(*p)) ++p;
        if (p > data.begin()) m_lexeme->Receive(ConstData(data.begin(), p));
        data = ConstData(p, data.end());
        if (!data.empty()) CloseLexeme();
        break;
      }
      case State::quotedString:
        AddToDelimited(data, '"');
        break;
      case State::domainLiteral:
        AddToDelimited(data, ']');
        break;
      case State::comment:
        AddToDelimited(data, ')');
        break;
    }
  }
}

void StructuredFieldMaker::ReceiveEnd() {
  CloseLexeme();
  m_target->ReceiveEnd();
}

namespace {

struct Subtype {
  char const* name;
  std::vector<std::string_view> keys;  // empty: the name in lower case
};

struct SubtypeTable {
  std::vector<char const*> names;
  std::vector<std::pair<std::string, std::uint32_t>> keys;  // sorted by length, then by bytes
  // The keys of length n are keys[byLength[n]] up to keys[byLength[n + 1]].
  std::vector<std::uint32_t> byLength;

  explicit SubtypeTable(std::vector<Subtype> const& subtypes) {
    for (std::uint32_t i = 0; i < subtypes.size(); ++i) {
      names.push_back(subtypes[i].name);
      if (subtypes[i].keys.empty()) {
        std::string key = subtypes[i].name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        keys.emplace_back(std::move(key), i);
      } else {
        for (std::string_view key : subtypes[i].keys) keys.emplace_back(std::string(key), i);
      }
    }
    std::sort(keys.begin(), keys.end(), [](auto const& a, auto const& b) {
      return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a < b;
    });
    // A name is looked up once per part: only the few keys of its length are compared.
    std::size_t const longest = keys.empty() ? 0 : keys.back().first.size();
    byLength.assign(longest + 2, 0);
    for (std::size_t n = 0, i = 0; n <= longest + 1; ++n) {
      while (i < keys.size() && keys[i].first.size() < n) ++i;
      byLength[n] = std::uint32_t(i);
    }
  }
  // The place of the key, or the list's length.
  std::uint32_t Find(ConstData key) const {
    std::size_t const n = key.size();
    if (n + 1 < byLength.size()) {
      for (std::uint32_t i = byLength[n]; i < byLength[n + 1]; ++i) {
        if (n == 0 || std::memcmp(keys[i].first.data(), key.begin(), n) == 0) return keys[i].second;
      }
    }
    return std::uint32_t(names.size());
  }
};

SubtypeTable const& Table(MIMEMajorType::Type major) {
  static std::array<SubtypeTable, 7> const tables = {
      SubtypeTable({{"plain", {}},
                    {"RichText", {}},
                    {"tab-separated-values", {}},
                    {"HTML", {}},
                    {"enriched", {}},
                    {"RFC822-Headers", {}},
                    {"RTF", {}}}),
      SubtypeTable({{"JPEG", {}},
                    {"GIF", {}},
                    {"G3Fax", {}},
                    {"IEF", {}},
                    {"TIFF", {}},
                    {"x-PICT", {}},
                    {"x-BMP", {}}}),
      SubtypeTable({{"basic", {}}, {"x-AIFF", {}}, {"x-WAV", {}}, {"x-MPEG", {}}, {"x-MIDI", {}}}),
      SubtypeTable({{"MPEG", {"mpeg", "x-mpeg"}}, {"QuickTime", {}}, {"x-MSVideo", {}}}),
      SubtypeTable({{"octet-stream", {}},
                    {"PostScript", {}},
                    {"ODA", {}},
                    {"AtomicMail", {}},
                    {"Andrew-Inset", {}},
                    {"Slate", {}},
                    {"WITA", {}},
                    {"DEC-DX", {}},
                    {"DCA-RFT", {}},
                    {"ActiveMessage", {}},
                    {"RTF", {}},
                    {"AppleFile", {}},
                    {"Mac-BinHex40", {"mac-binhex40", "x-hqx"}},
                    {"News-Message-ID", {}},
                    {"News-Transmission", {}},
                    {"WordPerfect5.1", {}},
                    {"PDF", {"pdf", "x-pdf"}},
                    {"Zip", {"zip", "x-zip"}},
                    {"MacWriteII", {}},
                    {"MSWord", {}},
                    {"Remote-Printing", {}},
                    {"PGP-Encrypted", {}},
                    {"PGP-Keys", {}},
                    {"PGP-Signature", {}},
                    {"PKCS7-Signature", {"pkcs7-signature", "x-pkcs7-signature"}},
                    {"vnd.MS-Excel", {"vnd.ms-excel", "x-excel"}},
                    {"x-AppleScript", {}},
                    {"x-GZip", {}},
                    {"x-Stuffit", {}},
                    {"x-MacBinary", {}},
                    {"x-Compress", {"x-compress", "x-compressed"}},
                    {"x-Tar", {}},
                    {"x-Corvane-Windows-FindFile", {}},
                    {"x-Corvane-Windows-Shell", {}},
                    {"x-Corvane-Windows-Edit", {}},
                    {"x-Corvane-Windows-Registry", {}},
                    {"x-Corvane-Windows-Script", {}},
                    {"x-Zelnor-Analysis-Template", {}},
                    {"x-Zelnor-ItClient-Action", {}},
                    {"x-Zelnor-ItClient-Analysis", {}},
                    {"x-Zelnor-ItClient-Property", {}},
                    {"x-Zelnor-ItClient-Property-Reference", {}},
                    {"x-Sh", {}},
                    {"x-Python", {}},
                    // Each name is the one its key parses to, so a recorded name reads back.
                    {"x-Corvane-Windows-PowerShell", {}},
                    {"x-Corvane-Module", {}},
                    {"x-X509-User-Cert", {}},
                    {"x-Zelnor-ZNastInstructions", {}}}),
      SubtypeTable({{"mixed", {}},
                    {"alternative", {}},
                    {"digest", {}},
                    {"parallel", {}},
                    {"AppleDouble", {}},
                    {"byteRanges", {}},
                    {"header-set", {}},
                    {"encrypted", {}},
                    {"form-data", {}},
                    {"related", {}},
                    {"report", {}},
                    {"signed", {}},
                    {"voice-message", {}},
                    {"x-directory", {"x-directory2"}}}),
      SubtypeTable({{"RFC822", {}},
                    {"partial", {}},
                    {"external_body", {"external-body"}},
                    {"news", {}},
                    {"HTTP", {}},
                    {"delivery-status", {}}}),
  };
  return tables[major];
}

constexpr char const* kMajorNames[] = {"text",        "image",     "audio",  "video",
                                       "application", "multipart", "message"};

}  // namespace

MIMEMajorType::Type MIMEMajorType::Lookup(ConstData name) {
  std::string_view const wanted(reinterpret_cast<char const*>(name.begin()), name.size());
  for (Type i = 0; i < unrecognised; ++i) {
    if (wanted == kMajorNames[i]) return i;
  }
  return unrecognised;
}

char const* MIMEMajorType::Name() const { return m_type < unrecognised ? kMajorNames[m_type] : nullptr; }

MIMEType::Type MIMEType::Lookup(MIMEMajorType::Type major, ConstData subtype) {
  if (major >= MIMEMajorType::unrecognised) return unrecognisedMajor;
  return major * 4096 + Table(major).Find(subtype);
}

MIMEType::Type MIMEType::TextType(ConstData subtype) { return Lookup(MIMEMajorType::text, subtype); }
MIMEType::Type MIMEType::ImageType(ConstData subtype) { return Lookup(MIMEMajorType::image, subtype); }
MIMEType::Type MIMEType::AudioType(ConstData subtype) { return Lookup(MIMEMajorType::audio, subtype); }
MIMEType::Type MIMEType::VideoType(ConstData subtype) { return Lookup(MIMEMajorType::video, subtype); }
MIMEType::Type MIMEType::ApplicationType(ConstData subtype) {
  return Lookup(MIMEMajorType::application, subtype);
}
MIMEType::Type MIMEType::MultipartType(ConstData subtype) {
  return Lookup(MIMEMajorType::multipart, subtype);
}
MIMEType::Type MIMEType::MessageType(ConstData subtype) { return Lookup(MIMEMajorType::message, subtype); }

char const* MIMEType::Name() const {
  MIMEMajorType::Type const major = MajorOf(m_type);
  if (major >= MIMEMajorType::unrecognised) return nullptr;
  std::uint32_t const index = m_type % 4096;
  auto const& names = Table(major).names;
  return index < names.size() ? names[index] : nullptr;
}
