#pragma once
// The message and multipart writers implement the reader-side receivers, so whatever produces
// message or multipart events can also produce text. Both write lines to a line receiver; the
// caller picks the line-break text by what it puts there (usually a CR LF flattener). Positions
// are only passed on.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"

// A boundary that is empty, longer than 70 bytes, ends with a space or holds a byte that a
// multipart boundary may not hold.
class BadMultipartBoundary : public DebuggableException {};
// Part text with a CR or LF inside a text run: line breaks must come as line breaks.
class LineContainsLineBreak : public DebuggableException {};
// A part holds a line that begins like a delimiter of the current boundary; the writer has
// already chosen a new boundary, so writing the message again from the start succeeds.
class PartContainsPartBoundary : public DebuggableException {};

// Body lines, passed on unchanged.
class MessageBodyWriter : public LineReceiver {
 public:
  LineReceiver& operator()(LineReceiver& output);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_output = &LineReceiver::Ignore();
};

// Value lines: each further line of a value becomes a continuation line.
class HeaderLineWriter : public MessageBodyWriter {
 public:
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
};

class MessageWriter : public MessageReceiver {
 public:
  MessageReceiver& operator()(LineReceiver& output);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_output = &LineReceiver::Ignore();
  LineMaker m_valueLines;
  HeaderLineWriter m_headerLines;
  MessageBodyWriter m_body;
};

class MultipartBoundary {
 public:
  static constexpr unsigned capacity = 80;
  static constexpr unsigned longest = 70;

  // The prefix, then (when random) a space after a non-empty prefix and up to 32 random
  // characters as far as they fit. Throws BadMultipartBoundary for an unusable result and then
  // keeps the boundary it had.
  void ChooseNewBoundary(ConstData prefix, bool random);
  ConstData Text() const { return ConstData(m_text, m_length); }

 private:
  unsigned char m_text[capacity];
  unsigned m_length = 0;
};

// The character of the random boundaries for a random byte.
unsigned char BoundaryCharacter(unsigned char random);

class MultipartBoundaryWriter : public MultipartBoundaryReceiver {
 public:
  MultipartBoundaryWriter& operator()(ConstData boundary, LineReceiver& output);
  void WriteSeparator(Range<unsigned long long> range);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveBoundary(Range<unsigned long long> range) override;
  void ReceiveFinalBoundary(Range<unsigned long long> range) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_output = &LineReceiver::Ignore();
  zln_detail::DelimiterText m_delimiter;
};

// Between a part's lines and the boundary writer: refuses breaks inside text and lines that look
// like delimiters.
class MultipartPartValidator : public MultipartBoundaryReceiver {
 public:
  MultipartPartValidator& operator()(MultipartBoundaryWriter& output, MultipartBoundary& boundary);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveBoundary(Range<unsigned long long> range) override;
  void ReceiveFinalBoundary(Range<unsigned long long> range) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartBoundaryWriter* m_output = nullptr;
  MultipartBoundary* m_boundary = nullptr;
};

class MultipartWriter : public MultipartReceiver {
 public:
  // With a new random boundary of 32 characters.
  MultipartWriter();
  void SetBoundary(ConstData boundary);
  MultipartBoundary const& Boundary() const { return m_boundary; }
  MultipartReceiver& operator()(LineReceiver& output);

  void Start(unsigned long long position) override;
  LineReceiver& StartPart(unsigned long long position) override;
  void EndPart(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartBoundary m_boundary;
  MultipartBoundaryMaker m_boundaryMaker;
  MultipartPartValidator m_validator;
  MultipartBoundaryWriter m_boundaryWriter;
};
