#pragma once
// Line streams: the text of each line in one or more pieces, then its break with the break's
// byte range in the stream. LineMaker turns a byte stream into a line stream; the other
// receivers here flatten, append, list and buffer lines.
//
// Positions are byte offsets in the stream, counted over text and breaks alike. CR, LF and
// CR LF each end a line; LF CR and CR CR are two breaks. The last line need not end with a
// break: ReceiveEnd closes it. None of these receivers throws by itself; failures of targets
// propagate.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Range.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"

class LineReceiver {
 public:
  virtual ~LineReceiver();
  // A stream begins; its first byte is at the given position.
  virtual void Start(unsigned long long position) = 0;
  // The next piece of the current line; it never contains CR or LF.
  virtual void Receive(ConstData text) = 0;
  // The current line ends; the half-open range of its break (1 byte, or 2 for CR LF).
  virtual void ReceiveLineBreak(Range<unsigned long long> lineBreak) = 0;
  // The stream ends; the position after its last byte.
  virtual void ReceiveEnd(unsigned long long position) = 0;

  // The rest of the current line (possibly empty) and its break in one call, so that a line
  // passed through several receivers costs one call at each rather than two. The same as
  // Receive of the text, when there is any, then ReceiveLineBreak; a receiver overriding it
  // must keep it so.
  virtual void ReceiveLine(ConstData text, Range<unsigned long long> lineBreak);
  // Until the stream ends, Receive, ReceiveLineBreak and ReceiveLine do nothing: a forwarding
  // receiver may keep such lines to itself. Once true it stays so until ReceiveEnd.
  virtual bool IgnoresRest() const;
  // Whole lines from the start of the text, which begins a line at the given position: a
  // receiver may take a run of them at once, as though each had come by ReceiveLine, and
  // answers the count of bytes it took. It takes a line only when the line's break has a byte
  // after it in the text or is a CR LF, as LineMaker would pass it whole. The default takes none.
  // Lines it does not take still come, so it may act at once on what their first byte shows.
  virtual std::size_t ReceiveLines(ConstData text, unsigned long long position);

  // The process-wide receiver that discards everything.
  static LineReceiver& Ignore();
};

// The first CR or LF in [p, end), or end.
unsigned char const* FindLineBreak(unsigned char const* p, unsigned char const* end);

class IgnoreLineReceiver : public LineReceiver {
 public:
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;
  void ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) override;
  bool IgnoresRest() const override;
};

namespace zln_detail {
extern constinit NeverDestroyed<IgnoreLineReceiver> gIgnoreLines;
}  // namespace zln_detail

inline LineReceiver& LineReceiver::Ignore() { return zln_detail::gIgnoreLines.object; }

// Splits a byte stream into lines. Text is passed on as slices of the received data, without
// copying; a line costs one Receive per data piece it spans, its last piece going with its
// break as one ReceiveLine where the piece holds a byte after the break. A break byte that ends
// one piece is held until the next piece shows whether an LF follows a CR, so the break of a
// CR LF split between two pieces is reported, as one break, during the second Receive.
class LineMaker : public DataReceiver {
 public:
  // A target must be bound before the stream starts.
  LineMaker() = default;
  explicit LineMaker(LineReceiver& target) : m_target(&target) {}
  LineMaker& operator()(LineReceiver& target);

  using DataReceiver::Receive;
  // Begins at position 0.
  void Start() override;
  void Start(unsigned long long position);
  void Receive(ConstData data) override;
  // Reports a pending break byte as a one-byte break, then ends the target.
  void ReceiveEnd() override;

  // The position of the next byte to be consumed.
  unsigned long long Position() const { return m_position; }

 private:
  void ReportBreak(unsigned length);

  LineReceiver* m_target = nullptr;
  unsigned long long m_position = 0;
  // 0, or the CR or LF seen last whose break length depends on the next byte.
  unsigned char m_pendingBreak = 0;
  // The next byte begins a line: the target is offered the lines from there on.
  bool m_atLineStart = true;
};

namespace zln_detail {
inline constexpr unsigned char kLineCR[] = {'\r'};
inline constexpr unsigned char kLineLF[] = {'\n'};
inline constexpr unsigned char kLineCRLF[] = {'\r', '\n'};
inline constexpr unsigned char kLineSpace[] = {' '};
}  // namespace zln_detail

// The texts a line break may be replaced by. The receivers that replace breaks derive from it, so
// that callers name the text as a member of the receiver they give it to (LineFlattener::crlf).
struct LineBreakReplacements {
  static constexpr ConstData cr{zln_detail::kLineCR, zln_detail::kLineCR + 1};
  static constexpr ConstData lf{zln_detail::kLineLF, zln_detail::kLineLF + 1};
  static constexpr ConstData crlf{zln_detail::kLineCRLF, zln_detail::kLineCRLF + 2};
  static constexpr ConstData space{zln_detail::kLineSpace, zln_detail::kLineSpace + 1};
  static constexpr ConstData nothing{};
};

// Re-emits the text as a byte stream with every break replaced by one separator (or removed,
// with `nothing`). ReceiveEnd ends the target and unbinds it.
class LineFlattener : public LineReceiver, public LineBreakReplacements {
 public:
  LineFlattener& operator()(ConstData separator, DataReceiver& target);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  ConstData m_separator;
  DataReceiver* m_target = nullptr;
};

// Appends the lines of one stream into a line stream that its producer has already started,
// without positions: breaks are passed on with the empty range [0, 0).
class LineAppender : public LineReceiver {
 public:
  LineAppender& operator()(LineReceiver& target);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_target = nullptr;
};

// Collects the lines into a list. The last line is added at the end also when it is empty, so
// a text ending with a break yields a last, empty element and an empty stream one empty element.
class LineListMaker : public LineReceiver {
 public:
  LineListMaker() = default;
  explicit LineListMaker(std::vector<CopiedUString<UTF8>>& list) : m_list(&list) {}
  LineListMaker& operator()(std::vector<CopiedUString<UTF8>>& list);

  // Empties the list and the current line.
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;
  // Appends text to the current line.
  virtual void Receive(UStringRef<UTF8> const& text);

 private:
  AutoUString<UTF8> m_line;
  std::vector<CopiedUString<UTF8>>* m_list = nullptr;
};

// Collects the text of a stream into a fixed buffer, the text through a filter and each break
// as a chosen replacement; what does not fit is dropped. A derived class decides in ReceiveEnd
// what to do with the buffered text.
class LineBufferer : public LineReceiver, public LineBreakReplacements {
 public:
  // Empties the buffer.
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;

  ConstData Buffered() const { return m_buffer.Filled(); }

 protected:
  // The storage, the break replacement and the filter must outlive the bufferer. Without a
  // filter the text is copied unchanged.
  LineBufferer(Data storage, ConstData breakReplacement);
  LineBufferer(Data storage, ConstData breakReplacement, DataFilter& filter);

 private:
  Buffer m_buffer;
  ConstData m_breakReplacement;
  DataFilter* m_filter;
};

// Records the extent of a stream, [start position, end position), in a range its owner holds.
// A derived class decides what to do with the text and the breaks.
class LineClockRangeMaker : public LineReceiver {
 public:
  explicit LineClockRangeMaker(Range<unsigned long long>& target) : m_target(&target) {}
  void Start(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  Range<unsigned long long>* m_target;
};
