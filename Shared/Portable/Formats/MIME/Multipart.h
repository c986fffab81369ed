#pragma once
// Multipart bodies read line by line as they stream past: the splitter hands every part's lines
// to one part receiver; the boundary maker reports delimiter lines, and the multipart maker turns
// those reports into part events. Only the beginning of a line that may still be a delimiter and
// one line break are ever held back.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/UStringRef.h"

// Part content to be written holds a delimiter line of its multipart.
class MIMEPartContainsMultipartBoundary : public DebuggableException {};

namespace zln_detail {
// Two hyphens, the boundary cut to fit, and optionally the closing hyphens as far as they fit.
class DelimiterText {
 public:
  static constexpr unsigned capacity = 80;
  void Fill(ConstData boundary, bool closingHyphens);
  ConstData Text() const { return ConstData(m_text, m_length); }
  // The text matched from `from` on by the front of `input`: the count of matching bytes.
  unsigned Match(unsigned from, ConstData input) const;
  // The length of two hyphens and the boundary: a line matching that much is a delimiter line.
  unsigned DelimiterLength() const { return m_delimiterLength; }
  unsigned Length() const { return m_length; }
  // Appends the closing hyphens as far as they fit.
  void AppendClosingHyphens();

 private:
  unsigned char m_text[capacity];
  unsigned m_length = 0;
  unsigned m_delimiterLength = 0;
};
}  // namespace zln_detail

class MultipartSplitter : public LineReceiver {
 public:
  MultipartSplitter();
  MultipartSplitter(LineReceiver& partReceiver, UStringRef<UTF8> const& boundary);
  LineReceiver& operator()(LineReceiver& partReceiver, UStringRef<UTF8> const& boundary);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;
  // A line that cannot be a delimiter is passed on without matching; for a receiver that
  // ignores the rest it only moves the held break along.
  void ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) override;
  // For a receiver that ignores the rest, the run of lines up to one that may be a delimiter.
  std::size_t ReceiveLines(ConstData text, unsigned long long position) override;

 private:
  enum : std::uint32_t { preamble = 0, inPart = 1, epilogue = 2 };
  bool Matched() const { return m_match >= m_delimiter.DelimiterLength(); }
  void FailMatch();
  void FinishLine(Range<unsigned long long> lineBreak);

  zln_detail::DelimiterText m_delimiter;
  unsigned m_match = 0;
  bool m_mayBeDelimiter = true;
  bool m_noBreakWaiting = true;
  std::uint32_t m_state = preamble;
  Range<unsigned long long> m_waitingBreak;
  LineReceiver* m_partReceiver;
  LineReceiver* m_current;
  // The current receiver was seen to ignore the rest of its stream; cleared whenever the
  // current receiver changes, starts or ends.
  bool m_currentIgnores = false;
  // The line just offered as a run was declined because the current receiver does not ignore
  // the rest; the line then comes without a second question. A stale answer would only pass
  // lines to a receiver that ignores them.
  bool m_askedForThisLine = false;
};

class MultipartBoundaryReceiver : public LineReceiver {
 public:
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  // A delimiter line; the range runs from the break before it to the end of its own break.
  virtual void ReceiveBoundary(Range<unsigned long long> range);
  virtual void ReceiveFinalBoundary(Range<unsigned long long> range);
  void ReceiveEnd(unsigned long long position) override;

  static MultipartBoundaryReceiver& Ignore();
};

class MultipartBoundaryMaker : public LineReceiver {
 public:
  LineReceiver& operator()(ConstData boundary, MultipartBoundaryReceiver& target);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  bool Matched() const { return m_match >= m_delimiter.DelimiterLength(); }
  void Flush();
  void FinishLine(unsigned long long end, bool atEnd);

  MultipartBoundaryReceiver* m_target = &MultipartBoundaryReceiver::Ignore();
  zln_detail::DelimiterText m_delimiter;
  unsigned m_match = 0;
  Range<unsigned long long> m_lastBreak;
  bool m_holdingBreak = false;
  bool m_notDelimiter = false;
  bool m_closingSeen = false;
};

class MultipartReceiver {
 public:
  virtual ~MultipartReceiver();
  virtual void Start(unsigned long long position) = 0;
  virtual LineReceiver& StartPart(unsigned long long position) = 0;
  virtual void EndPart(unsigned long long position) = 0;
  virtual void ReceiveEnd(unsigned long long position) = 0;

  static MultipartReceiver& Ignore();
};

class MultipartReceiverIgnore : public MultipartReceiver {
 public:
  void Start(unsigned long long position) override;
  LineReceiver& StartPart(unsigned long long position) override;
  void EndPart(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;
};

class MultipartMaker : public MultipartBoundaryReceiver {
 public:
  LineReceiver& operator()(ConstData boundary, MultipartReceiver& target);
  void StartSection(unsigned long long position, LineReceiver& receiver);
  void EndSection(unsigned long long position);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveBoundary(Range<unsigned long long> range) override;
  void ReceiveFinalBoundary(Range<unsigned long long> range) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartReceiver* m_target = &MultipartReceiver::Ignore();
  MultipartBoundaryMaker m_boundaryMaker;
  LineReceiver* m_current = &LineReceiver::Ignore();
  bool m_partOpen = false;
};

// Passes lines on, refusing any that begins with two hyphens and the boundary.
class MultipartBoundaryRejector : public LineReceiver {
 public:
  LineReceiver& operator()(LineReceiver& output, ConstData boundary);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_output = &LineReceiver::Ignore();
  zln_detail::DelimiterText m_delimiter;
  unsigned m_match = 0;
  bool m_mayBeDelimiter = true;
};
