/*
 * Turns a response into HTTP/1.1 bytes on a DataReceiver. The calls go in order: bind an output,
 * Start, InsertField, StartBody, the body bytes, ReceiveEnd; binding again resets the state for
 * another response. The body is chunked unless a Content-Length field was inserted, and
 * HTTPResponseChunker gathers small pieces into larger chunks. HTTPHeaderInserter stands before a
 * receiver, collects fields until the status arrives, then passes them on with defaults for those
 * not set.
 */
#include "Universe/HTTP/Legacy/HTTPResponseWriter.h"

#include <cstdio>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"

namespace {

ConstData Bytes(std::string_view text) { return ConstData(text); }
ConstData Bytes(UStringRef<UTF8> const& text) { return ConstData(text.begin(), text.end()); }

constexpr std::string_view kCRLF = "\r\n";

}  // namespace

// ---------------------------------------------------------------------------------------------

HTTPResponseChunker& HTTPResponseChunker::operator()(DataReceiver& output) {
  m_output = &output;
  return *this;
}

// One chunk carries the buffered bytes followed by the tail: 10 buffered and 20 in the tail give
// "1e", CRLF, the 30 bytes, CRLF.
void HTTPResponseChunker::WriteChunk(ConstData tail) {
  std::uint64_t const buffered = static_cast<std::uint64_t>(m_end - m_begin);
  // The size is formed in 32 bits: one Receive stays below 4 GiB.
  std::uint32_t const size = static_cast<std::uint32_t>(buffered + tail.size());
  // Eight hex digits, CR, LF and the closing NUL need 11 bytes.
  char digits[12];
  int const length = std::snprintf(digits, sizeof digits, "%x\r\n", size);
  m_output->Receive(ConstData(reinterpret_cast<unsigned char const*>(digits),
                              reinterpret_cast<unsigned char const*>(digits) + length));
  if (buffered != 0) m_output->Receive(ConstData(m_begin, m_end));
  if (!tail.empty()) m_output->Receive(tail);
  m_output->Receive(Bytes(kCRLF));
  m_end = m_begin;
}

void HTTPResponseChunker::Receive(ConstData data) {
  // A chunk of size zero would end the body early.
  if (data.empty()) return;
  std::uint64_t const room = static_cast<std::uint64_t>(m_limit - m_end);
  // With 100 bytes of room, 99 are stored, while 100 go out at once behind what is buffered,
  // without being copied.
  if (data.size() < room) {
    std::copy(data.begin(), data.end(), m_end);
    m_end += data.size();
    return;
  }
  WriteChunk(data);
}

void HTTPResponseChunker::ReceiveEnd() {
  // The zero-size chunk ends the body, so buffered bytes must go out before it.
  if (m_end != m_begin) WriteChunk(ConstData());
  m_output->Receive(Bytes(std::string_view("0\r\n\r\n")));
}

// ---------------------------------------------------------------------------------------------

HTTPResponseWriter::HTTPResponseWriter() = default;

HTTPResponseWriter& HTTPResponseWriter::operator()(DataReceiver& output) {
  m_output = &output;
  m_started = false;
  m_finished = false;
  m_chunked = true;
  m_expectedLength = 0;
  m_bodyCounter.Start();
  return *this;
}

DataReceiver& HTTPResponseWriter::Output() {
  if (m_output == nullptr) throw HTTPWriterOutputCannotBeNull();
  return *m_output;
}

void HTTPResponseWriter::Write(ConstData bytes) { Output().Receive(bytes); }

void HTTPResponseWriter::Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase) {
  DataReceiver& output = Output();
  m_started = true;
  output.Start();
  char line[32];
  int const length = std::snprintf(line, sizeof line, "HTTP/1.1 %d ", static_cast<int>(status));
  Write(ConstData(reinterpret_cast<unsigned char const*>(line), reinterpret_cast<unsigned char const*>(line) + length));
  Write(Bytes(reasonPhrase));
  Write(Bytes(kCRLF));
}

void HTTPResponseWriter::InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  Output();
  if (Ascii::EqualIgnoringCase(Bytes(name), Bytes(std::string_view("Content-Length")))) {
    // StartBody reads this flag to choose the framing, so a Content-Length has to be inserted
    // before it.
    m_chunked = false;
    unsigned long long length = 0;
    // A value that is not a number still ends chunking; the length keeps its value.
    if (TryReadAsciiDecimalNumeral(Bytes(value), length) == ReadNumeralResult::Read) m_expectedLength = length;
  }
  Write(Bytes(name));
  Write(Bytes(std::string_view(": ")));
  Write(Bytes(value));
  Write(Bytes(kCRLF));
}

DataReceiver& HTTPResponseWriter::StartBody() {
  Output();
  if (m_chunked) Write(Bytes(std::string_view("Transfer-Encoding: chunked\r\n")));
  Write(Bytes(kCRLF));
  return Body();
}

DataReceiver& HTTPResponseWriter::Body() {
  if (m_output != nullptr) m_appender(*m_output);
  if (m_chunked) return m_chunker(m_tee);
  return m_tee;
}

// Before Start there is no head for a body to follow, so the caller gets a receiver that ignores
// the data.
DataReceiver& HTTPResponseWriter::Resume() { return m_started ? Body() : DataReceiver::Ignore(); }

void HTTPResponseWriter::ReceiveEnd() {
  if (m_output == nullptr) return;
  DataReceiver* const output = m_output;
  // Cleared before the call, so a repeated end does nothing, a later Write throws, and an
  // exception from the output leaves m_finished false.
  m_output = nullptr;
  output->ReceiveEnd();
  // With a Content-Length of 100 and a count of 60 the response is unfinished; a chunked one has
  // no announced length to compare.
  m_finished = m_chunked || m_bodyCounter.Count() >= m_expectedLength;
}

// ---------------------------------------------------------------------------------------------

HTTPHeaderInserter::HTTPHeaderInserter(HTTPResponseReceiver& receiver, HTTPHeaders& fields, bool secureHeaders)
    : m_receiver(&receiver), m_fields(&fields), m_secureHeaders(secureHeaders) {}

void HTTPHeaderInserter::Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase) {
  m_started = true;
  m_receiver->Start(status, reasonPhrase);
  PutAllFields(*m_receiver, *m_fields);
  // Added whatever m_secureHeaders says. This test and the ones below look at the collected
  // fields, so these are cleared only at the end.
  if (!m_fields->contains(UTF8Ref("Strict-Transport-Security"))) {
    m_receiver->InsertField(UTF8Ref("Strict-Transport-Security"), UTF8Ref("max-age=31536000; includeSubDomains"));
  }
  if (m_secureHeaders) {
    static constexpr std::string_view kSecure[][2] = {{"X-Content-Type-Options", "nosniff"},
                                                      {"X-Frame-Options", "SAMEORIGIN"},
                                                      {"Pragma", "no-cache"},
                                                      {"Cache-Control", "no-cache"},
                                                      {"Expires", "0"}};
    for (auto const& field : kSecure) {
      if (!m_fields->contains(UTF8Ref(field[0]))) m_receiver->InsertField(UTF8Ref(field[0]), UTF8Ref(field[1]));
    }
  }
  m_fields->clear();
}

void HTTPHeaderInserter::InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  // Once Start has run, the defaults are already out: a field meant to replace one must be
  // inserted earlier, or both are passed on.
  if (m_started) return m_receiver->InsertField(name, value);
  m_fields->Add(name, value);
}
