#pragma once
// The streaming reader of the RFC 822 message shape: header fields (name, colon, value, possibly
// folded over several lines), an empty line, a body of lines. Nothing of the message is held but
// the name of the field being read: values and body lines pass through as they arrive, each
// event carrying its byte position in the stream. The writer implements the same receiver, so a
// reader can be connected straight to a writer.

#include <cstdint>

#include "Core/Ascii/ByteSet.h"
#include "Core/Bytes.h"
#include "Core/Range.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/UStringRef.h"
#include "Strings/IANANamedTextEncoding.h"

class MessageReceiver {
 public:
  virtual ~MessageReceiver();
  virtual void Start(unsigned long long position) = 0;
  // A field begins at the first byte of its first line. The name, lower-cased, is valid only
  // during the call; the answer receives the value (Start, the text, ReceiveEnd).
  virtual DataReceiver& StartField(unsigned long long position, ConstData name) = 0;
  // The end of the field's last text, before the break that closes it.
  virtual void EndField(unsigned long long position) = 0;
  // The first byte after the empty line; the answer receives the body lines unchanged.
  virtual LineReceiver& StartBody(unsigned long long position) = 0;
  virtual void ReceiveEnd(unsigned long long position) = 0;

  // The shared receiver that ignores every message.
  static MessageReceiver& Ignore();
};

class IgnoreMessageReceiver : public MessageReceiver {
 public:
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;
};

// The header-field state machine: lines of the header in, field events out.
class HeaderMaker : public LineReceiver {
 public:
  HeaderMaker();
  explicit HeaderMaker(MessageReceiver& target);
  LineReceiver& operator()(MessageReceiver& target);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  // Longer names do not fit: their fields are skipped whole.
  static constexpr unsigned nameCapacity = 48;

 private:
  using State = void (HeaderMaker::*)(ConstBuffer& input);
  void StartHeaderLine(ConstBuffer& input);
  void HandleFieldName(ConstBuffer& input);
  void EatWhiteSpace(ConstBuffer& input);
  void PassText(ConstBuffer& input);

  MessageReceiver* m_target;
  ByteSet const& m_linearWhiteSpace;
  State m_state = &HeaderMaker::StartHeaderLine;
  unsigned char m_name[nameCapacity];
  unsigned m_nameLength = 0;
  DataReceiver* m_value;
  unsigned long long m_lineBreakPosition = 0;
  unsigned long long m_lineStartPosition = 0;
  bool m_fieldOpen = false;
};

// Lines of a message in, header and body events out.
class MessageMaker : public LineReceiver {
 public:
  MessageMaker();
  explicit MessageMaker(MessageReceiver& target);
  LineReceiver& operator()(MessageReceiver& target);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;
  // A body line goes to the body receiver whole.
  void ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) override;
  // In the body, when the body receiver ignores the rest.
  bool IgnoresRest() const override;
  // Body lines, as many as the body receiver takes.
  std::size_t ReceiveLines(ConstData text, unsigned long long position) override;

 private:
  MessageReceiver* m_target;
  HeaderMaker m_header;
  bool m_atLineStart = true;
  bool m_inHeader = true;
  LineReceiver* m_current;
};

// StartBody, then Start and ReceiveEnd on the body receiver, all at the position.
void PutEmptyBody(MessageReceiver& receiver, unsigned long long position);

// One whole field: StartField at the first position, the value as one stream (through the filter
// when one is given), EndField at the end position; without a range both positions are 0.
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, ConstData name,
                    ConstData value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, ConstData name,
                    ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, char const* name,
                    ConstData value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, char const* name,
                    ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, ConstData name,
                    ConstDataRopeReference value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, ConstData name,
                    ConstDataRopeReference value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, char const* name,
                    ConstDataRopeReference value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions, char const* name,
                    ConstDataRopeReference value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions,
                    UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions,
                    UStringRef<UTF8> const& name, UStringRef<UTF8> const& value, DataFilter& filter);

void PutEntireField(MessageReceiver& receiver, ConstData name, ConstData value);
void PutEntireField(MessageReceiver& receiver, ConstData name, ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, char const* name, ConstData value);
void PutEntireField(MessageReceiver& receiver, char const* name, ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, ConstData name, ConstDataRopeReference value);
void PutEntireField(MessageReceiver& receiver, ConstData name, ConstDataRopeReference value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, char const* name, ConstDataRopeReference value);
void PutEntireField(MessageReceiver& receiver, char const* name, ConstDataRopeReference value,
                    DataFilter& filter);
// The value is converted from UTF-8 to the local 8-bit encoding first.
void PutEntireField(MessageReceiver& receiver, char const* name, UStringRef<UTF8> const& value);
void PutEntireField(MessageReceiver& receiver, char const* name, UStringRef<UTF8> const& value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
void PutEntireField(MessageReceiver& receiver, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value,
                    DataFilter& filter);
// Values in a named character set are written as their bytes.
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions,
                    UStringRef<UTF8> const& name, UStringRef<IANANamedTextEncoding> const& value);
void PutEntireField(MessageReceiver& receiver, Range<unsigned long long> positions,
                    UStringRef<UTF8> const& name, UStringRef<IANANamedTextEncoding> const& value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, char const* name,
                    UStringRef<IANANamedTextEncoding> const& value);
void PutEntireField(MessageReceiver& receiver, char const* name,
                    UStringRef<IANANamedTextEncoding> const& value, DataFilter& filter);
void PutEntireField(MessageReceiver& receiver, UStringRef<UTF8> const& name,
                    UStringRef<IANANamedTextEncoding> const& value);
void PutEntireField(MessageReceiver& receiver, UStringRef<UTF8> const& name,
                    UStringRef<IANANamedTextEncoding> const& value, DataFilter& filter);
