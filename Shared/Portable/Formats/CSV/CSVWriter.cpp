#include "Formats/CSV/CSVWriter.h"

#include <cstring>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/Transcoder.h"

void CSVWriter::Put(UStringRef<UTF8> const& text) {
  if (!text.empty()) m_receiver.Receive(ConstArrayOf<unsigned char>(text.begin(), text.SizeInUnits()));
}

void CSVWriter::Put(char const* text) {
  m_receiver.Receive(
      ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>(text), std::strlen(text)));
}

// ASCII is UTF-8 as it stands.
void CSVWriter::PutAscii(UStringRef<USAscii> const& text) { Put(UStringRef<UTF8>(text.begin(), text.end())); }

void CSVWriter::BeginDocument(int bom) {
  m_state = kDocumentStart;
  m_receiver.Start(UTF8());
  if (bom == WithBOM) WriteByteOrderMark(m_receiver);
}

void CSVWriter::BeginRow() {
  if (m_state != kDocumentStart) Put("\r\n");
  m_state = kRowStart;
}

void CSVWriter::BeginCell() {
  if (m_state == kAfterField) Put(",");
  m_state = kAfterField;
}

void CSVWriter::WriteString(UStringRef<UTF8> const& text) {
  BeginCell();
  WriteText(text);
}

void CSVWriter::WriteInteger(std::int64_t value) {
  BeginCell();
  Put(std::to_string(value).c_str());
}

void CSVWriter::WriteFloat(long double value) {
  BeginCell();
  PutAscii(MakeAsciiFloatingPoint(static_cast<double>(value)).Ref());
}

void CSVWriter::WriteFloat(long double value, long double resolution) {
  BeginCell();
  PutAscii(MakeAsciiFloatingPoint(static_cast<double>(value), static_cast<double>(resolution)).Ref());
}

void CSVWriter::WriteMultilineString(std::vector<CopiedUString<UTF8>> const& lines) {
  BeginCell();
  std::basic_string<unsigned char> joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) joined.append(reinterpret_cast<unsigned char const*>("\r\n"), 2);
    UStringRef<UTF8> line = lines[i].Ref();
    if (!line.empty()) joined.append(line.begin(), line.SizeInUnits());
  }
  WriteText(UStringRef<UTF8>(joined.data(), joined.data() + joined.size()));
}

bool CSVWriter::RequiresQuotes(UStringRef<UTF8> const& text) {
  if (text.empty()) return false;
  auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  if (isBlank(text.front()) || isBlank(text[text.SizeInUnits() - 1])) return true;
  for (unsigned char c : text) {
    if (c == '"' || c == ',' || c == '\n' || c == '\r') return true;
  }
  return false;
}

void CSVWriter::WriteText(UStringRef<UTF8> const& text) {
  if (!RequiresQuotes(text)) {
    Put(text);
    return;
  }
  Put("\"");
  // Each run up to and including a quote goes out in one piece, followed by the doubling quote.
  unsigned char const* run = text.begin();
  for (unsigned char const* p = text.begin(); p != text.end(); ++p) {
    if (*p == '"') {
      Put(UStringRef<UTF8>(run, p + 1));
      Put("\"");
      run = p + 1;
    }
  }
  Put(UStringRef<UTF8>(run, text.end()));
  Put("\"");
}

void CSVWriter::EndDocument(int lineEnding) {
  if (lineEnding == WithFinalLineEnding && m_state == kAfterField) Put("\r\n");
  m_receiver.ReceiveEnd();
}
