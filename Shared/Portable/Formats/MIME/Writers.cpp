#include "Formats/MIME/Writers.h"

#include <algorithm>
#include <cstring>

#include "Crypto/Base/SecureRandom.h"

namespace {
constexpr unsigned char fieldSeparator[] = {':', ' '};
constexpr unsigned char tab[] = {'\t'};
constexpr char boundaryCharacters[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";
constexpr unsigned boundaryAlphabetSize = sizeof boundaryCharacters - 1;
static_assert(boundaryAlphabetSize == 73);
constexpr unsigned randomCharacters = 32;

// The characters a multipart boundary may hold.
bool IsBoundaryByte(unsigned char byte) {
  if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
    return true;
  return std::strchr("'()+_,-./:=? ", byte) != nullptr && byte != 0;
}
}  // namespace

LineReceiver& MessageBodyWriter::operator()(LineReceiver& output) {
  m_output = &output;
  return *this;
}
void MessageBodyWriter::Start(unsigned long long) {}
void MessageBodyWriter::Receive(ConstData text) { m_output->Receive(text); }
void MessageBodyWriter::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_output->ReceiveLineBreak(lineBreak);
}
void MessageBodyWriter::ReceiveEnd(unsigned long long) {}

void HeaderLineWriter::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  MessageBodyWriter::ReceiveLineBreak(lineBreak);
  MessageBodyWriter::Receive(ConstData(tab, 1));
}

// ---------------------------------------------------------------------------------------------

MessageReceiver& MessageWriter::operator()(LineReceiver& output) {
  m_output = &output;
  m_valueLines(m_headerLines(output));
  m_body(output);
  return *this;
}

void MessageWriter::Start(unsigned long long position) { m_output->Start(position); }

DataReceiver& MessageWriter::StartField(unsigned long long, ConstData name) {
  m_output->Receive(name);
  m_output->Receive(ConstData(fieldSeparator, 2));
  return m_valueLines;
}

void MessageWriter::EndField(unsigned long long position) {
  m_output->ReceiveLineBreak(Range<unsigned long long>(position, position));
}

LineReceiver& MessageWriter::StartBody(unsigned long long position) {
  m_output->ReceiveLineBreak(Range<unsigned long long>(position, position));
  return m_body;
}

void MessageWriter::ReceiveEnd(unsigned long long position) { m_output->ReceiveEnd(position); }

// ---------------------------------------------------------------------------------------------

unsigned char BoundaryCharacter(unsigned char random) {
  return static_cast<unsigned char>(boundaryCharacters[random % boundaryAlphabetSize]);
}

void MultipartBoundary::ChooseNewBoundary(ConstData prefix, bool random) {
  unsigned char text[capacity];
  ConstData const cut = prefix.First(capacity);
  std::copy(cut.begin(), cut.end(), text);
  unsigned length = unsigned(cut.size());
  if (random) {
    if (length > 0 && length < capacity) text[length++] = ' ';
    unsigned const count = std::min(randomCharacters, capacity - length);
    if (count > 0) {
      unsigned char bytes[randomCharacters];
      // Throws when the generator fails, so unset memory never becomes a boundary.
      RandomBytes(bytes, std::int32_t(count));
      for (unsigned i = 0; i < count; ++i) text[length++] = BoundaryCharacter(bytes[i]);
    }
  }
  if (length == 0 || length > longest || text[length - 1] == ' ' ||
      !std::all_of(text, text + length, IsBoundaryByte))
    throw BadMultipartBoundary();
  std::copy(text, text + length, m_text);
  m_length = length;
}

// ---------------------------------------------------------------------------------------------

MultipartBoundaryWriter& MultipartBoundaryWriter::operator()(ConstData boundary, LineReceiver& output) {
  m_delimiter.Fill(boundary, false);
  m_output = &output;
  return *this;
}

void MultipartBoundaryWriter::WriteSeparator(Range<unsigned long long> range) {
  m_output->ReceiveLineBreak(range);
  m_output->Receive(m_delimiter.Text());
  m_output->ReceiveLineBreak(range);
}

void MultipartBoundaryWriter::Start(unsigned long long position) { m_output->Start(position); }
void MultipartBoundaryWriter::Receive(ConstData text) { m_output->Receive(text); }
void MultipartBoundaryWriter::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_output->ReceiveLineBreak(lineBreak);
}
void MultipartBoundaryWriter::ReceiveBoundary(Range<unsigned long long> range) { WriteSeparator(range); }
void MultipartBoundaryWriter::ReceiveFinalBoundary(Range<unsigned long long> range) {
  m_delimiter.AppendClosingHyphens();
  WriteSeparator(range);
}
void MultipartBoundaryWriter::ReceiveEnd(unsigned long long position) { m_output->ReceiveEnd(position); }

// ---------------------------------------------------------------------------------------------

MultipartPartValidator& MultipartPartValidator::operator()(MultipartBoundaryWriter& output,
                                                           MultipartBoundary& boundary) {
  m_output = &output;
  m_boundary = &boundary;
  return *this;
}

void MultipartPartValidator::Start(unsigned long long) {}

void MultipartPartValidator::Receive(ConstData text) {
  if (text.Contains(static_cast<unsigned char>('\r')) || text.Contains(static_cast<unsigned char>('\n')))
    throw LineContainsLineBreak();
  m_output->Receive(text);
}

void MultipartPartValidator::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_output->ReceiveLineBreak(lineBreak);
}

void MultipartPartValidator::ReceiveBoundary(Range<unsigned long long>) {
  m_boundary->ChooseNewBoundary(ConstData(), true);
  throw PartContainsPartBoundary();
}

void MultipartPartValidator::ReceiveFinalBoundary(Range<unsigned long long> range) { ReceiveBoundary(range); }

void MultipartPartValidator::ReceiveEnd(unsigned long long) {}

// ---------------------------------------------------------------------------------------------

MultipartWriter::MultipartWriter() { m_boundary.ChooseNewBoundary(ConstData(), true); }

void MultipartWriter::SetBoundary(ConstData boundary) { m_boundary.ChooseNewBoundary(boundary, false); }

MultipartReceiver& MultipartWriter::operator()(LineReceiver& output) {
  m_boundaryWriter(m_boundary.Text(), output);
  return *this;
}

void MultipartWriter::Start(unsigned long long position) { m_boundaryWriter.Start(position); }

LineReceiver& MultipartWriter::StartPart(unsigned long long position) {
  m_boundaryWriter.ReceiveBoundary(Range<unsigned long long>(position, position));
  m_validator(m_boundaryWriter, m_boundary);
  return m_boundaryMaker(m_boundary.Text(), m_validator);
}

void MultipartWriter::EndPart(unsigned long long) {}

void MultipartWriter::ReceiveEnd(unsigned long long position) {
  m_boundaryWriter.ReceiveFinalBoundary(Range<unsigned long long>(position, position));
  m_boundaryWriter.ReceiveEnd(position);
}
