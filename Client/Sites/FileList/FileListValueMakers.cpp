#include "Client/Sites/FileList/FileListValueMakers.h"

#include "Client/Sites/FileList/FileListErrors.h"
#include "Core/Streams/HexCoder.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

namespace zln_detail {

namespace {

void AppendLatin1(std::string& out, ConstData bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace

FileListDecimalMaker& FileListDecimalMaker::operator()(std::uint64_t& target, std::uint64_t maximum) {
  m_target = &target;
  m_maximum = maximum;
  return *this;
}

void FileListDecimalMaker::Start() {
  m_value = 0;
  m_digits = false;
  m_bad = false;
}

void FileListDecimalMaker::Receive(ConstData data) {
  for (unsigned char c : data) {
    if (m_bad) return;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c < '0' || c > '9') {
      m_bad = true;
      return;
    }
    unsigned const digit = c - '0';
    if (m_value > (m_maximum - digit) / 10) {
      m_bad = true;
      return;
    }
    m_value = m_value * 10 + digit;
    m_digits = true;
  }
}

void FileListDecimalMaker::ReceiveEnd() {
  if (m_target && m_digits && !m_bad) *m_target = m_value;
}

FileListHeaderTextMaker::FileListHeaderTextMaker() : m_run(*this), m_runs(m_run) {}

FileListHeaderTextMaker& FileListHeaderTextMaker::operator()(std::string& target) {
  m_target = &target;
  return *this;
}

void FileListHeaderTextMaker::Start() {
  m_text.clear();
  m_decoder(m_runs);
  m_decoder.Start();
}

void FileListHeaderTextMaker::Receive(ConstData data) {
  // Decoding never makes a value longer than twice its bytes (ISO-8859-1 to UTF-8) and never
  // much shorter than a quarter, so the raw length bounds what is held while a run is open.
  if (m_text.size() + data.size() > kCapacity * 4) throw FileListValueTooLarge();
  m_decoder.Receive(data);
}

void FileListHeaderTextMaker::ReceiveEnd() {
  m_decoder.ReceiveEnd();
  if (m_target) *m_target = m_text;
}

void FileListHeaderTextMaker::Append(std::string_view utf8) {
  if (m_text.size() + utf8.size() > kCapacity) throw FileListValueTooLarge();
  m_text.append(utf8);
}

DataReceiver& FileListHeaderTextMaker::Runs::UseDefaultCharacterSet() { return m_run.Begin(true, ConstData()); }

DataReceiver& FileListHeaderTextMaker::Runs::UseCharacterSet(ConstData name) { return m_run.Begin(false, name); }

DataReceiver& FileListHeaderTextMaker::Run::Begin(bool latin1, ConstData name) {
  m_latin1 = latin1;
  m_charset.assign(name.AsStringView());
  return *this;
}

void FileListHeaderTextMaker::Run::Start() { m_bytes.clear(); }

void FileListHeaderTextMaker::Run::Receive(ConstData data) {
  if (m_bytes.size() + data.size() > kCapacity * 2) throw FileListValueTooLarge();
  m_bytes.append(data.AsStringView());
}

void FileListHeaderTextMaker::Run::ReceiveEnd() {
  std::string utf8;
  if (!m_latin1) {
    try {
      IANANamedTextEncoding const encoding{std::string_view(m_charset)};
      UStringRef<IANANamedTextEncoding> const text(reinterpret_cast<unsigned char const*>(m_bytes.data()),
                                                   reinterpret_cast<unsigned char const*>(m_bytes.data()) + m_bytes.size(),
                                                   encoding);
      AutoUString<UTF8> const converted =
          Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters);
      utf8.assign(reinterpret_cast<char const*>(converted.begin()), converted.SizeInUnits());
      m_owner.Append(utf8);
      return;
    } catch (FileListValueTooLarge const&) {
      throw;
    } catch (...) {
      // A character set the converter does not know: the bytes read as ISO-8859-1, like the
      // plain text around them.
      utf8.clear();
    }
  }
  AppendLatin1(utf8, ConstData(std::string_view(m_bytes)));
  m_owner.Append(utf8);
}

std::vector<unsigned char> DecodeFileListHex(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw InvalidHexDigit();
  };
  if (text.size() % 2 != 0) throw InvalidHexDigit();
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) bytes.push_back(static_cast<unsigned char>(value(text[i]) << 4 | value(text[i + 1])));
  return bytes;
}

std::vector<unsigned char> DecodeFileListBase64(std::string_view text, std::size_t limit) {
  std::vector<unsigned char> bytes;
  std::uint32_t accumulator = 0;
  unsigned bits = 0;
  for (unsigned char c : text) {
    unsigned char const v = Base64Decoder::characterValues[c];
    if (v == 255) continue;
    accumulator = (accumulator << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (bytes.size() < limit) bytes.push_back(static_cast<unsigned char>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  return bytes;
}

}  // namespace zln_detail
