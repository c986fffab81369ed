#include "Formats/MIME/Multipart.h"

#include <cstring>
#include <utility>

namespace {
constexpr unsigned char hyphens[] = {'-', '-'};
}

namespace zln_detail {

void DelimiterText::Fill(ConstData boundary, bool closingHyphens) {
  m_text[0] = '-';
  m_text[1] = '-';
  ConstData const cut = boundary.First(capacity - 2);
  std::copy(cut.begin(), cut.end(), m_text + 2);
  m_length = 2 + unsigned(cut.size());
  m_delimiterLength = m_length;
  if (closingHyphens) AppendClosingHyphens();
}

void DelimiterText::AppendClosingHyphens() {
  for (int i = 0; i < 2 && m_length < capacity; ++i) m_text[m_length++] = '-';
}

unsigned DelimiterText::Match(unsigned from, ConstData input) const {
  unsigned count = 0;
  unsigned const room = m_length - from;
  while (count < room && count < input.size() && input[count] == m_text[from + count]) ++count;
  return count;
}

}  // namespace zln_detail

// ---------------------------------------------------------------------------------------------

MultipartSplitter::MultipartSplitter()
    : m_partReceiver(&LineReceiver::Ignore()), m_current(&LineReceiver::Ignore()) {
  m_delimiter.Fill(ConstData(), true);
}

MultipartSplitter::MultipartSplitter(LineReceiver& partReceiver, UStringRef<UTF8> const& boundary)
    : MultipartSplitter() {
  operator()(partReceiver, boundary);
}

LineReceiver& MultipartSplitter::operator()(LineReceiver& partReceiver, UStringRef<UTF8> const& boundary) {
  m_partReceiver = &partReceiver;
  m_delimiter.Fill(ConstData(boundary), true);
  return *this;
}

void MultipartSplitter::Start(unsigned long long position) {
  m_mayBeDelimiter = true;
  m_noBreakWaiting = true;
  m_state = preamble;
  m_match = 0;
  m_waitingBreak = Range<unsigned long long>(position, position);
  m_current = &LineReceiver::Ignore();
  m_currentIgnores = false;
  m_askedForThisLine = false;
}

void MultipartSplitter::Receive(ConstData text) {
  if (m_mayBeDelimiter) {
    unsigned const matched = m_delimiter.Match(m_match, text);
    m_match += matched;
    text = text.From(matched);
    if (text.empty()) return;
    if (Matched()) {
      // Whatever follows a delimiter on its line is not content.
      m_mayBeDelimiter = false;
      m_currentIgnores = false;
      m_current->ReceiveEnd(m_waitingBreak.Start());
      m_current = &LineReceiver::Ignore();
      return;
    }
    FailMatch();
  }
  m_current->Receive(text);
}

void MultipartSplitter::FailMatch() {
  m_mayBeDelimiter = false;
  if (!m_noBreakWaiting) {
    m_noBreakWaiting = true;
    m_current->ReceiveLineBreak(m_waitingBreak);
  }
  if (m_match > 0) m_current->Receive(m_delimiter.Text().First(m_match));
}

void MultipartSplitter::FinishLine(Range<unsigned long long> lineBreak) {
  m_askedForThisLine = false;
  if (m_mayBeDelimiter && !Matched()) FailMatch();
  if (!Matched()) {
    m_noBreakWaiting = false;
    m_waitingBreak = lineBreak;
  } else {
    // The break before a delimiter line belongs to the delimiter.
    m_currentIgnores = false;
    m_current->ReceiveEnd(m_waitingBreak.Start());
    if (m_match < m_delimiter.Length() || m_delimiter.Length() == m_delimiter.DelimiterLength()) {
      m_current = m_partReceiver;
      m_state = inPart;
      m_current->Start(lineBreak.End());
    } else {
      m_state = epilogue;
      m_current = &LineReceiver::Ignore();
    }
    m_noBreakWaiting = true;
    m_waitingBreak = Range<unsigned long long>(lineBreak.End(), lineBreak.End());
  }
  m_mayBeDelimiter = m_state != epilogue;
  m_match = 0;
}

void MultipartSplitter::ReceiveLineBreak(Range<unsigned long long> lineBreak) { FinishLine(lineBreak); }

void MultipartSplitter::ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) {
  if (m_match != 0 || (m_mayBeDelimiter && !text.empty() && text[0] == '-')) {
    if (!text.empty()) Receive(text);
    FinishLine(lineBreak);
    return;
  }
  // Nothing of the line is matched, and it cannot begin a delimiter (or no longer can): what
  // Receive and FinishLine would do, without matching. The waiting break and the text go to the
  // current receiver unless it ignores them, and this break is held.
  if (!m_currentIgnores && !std::exchange(m_askedForThisLine, false)) m_currentIgnores = m_current->IgnoresRest();
  if (!m_currentIgnores) {
    if (m_mayBeDelimiter && !m_noBreakWaiting) {
      m_noBreakWaiting = true;
      m_current->ReceiveLineBreak(m_waitingBreak);
    }
    if (!text.empty()) m_current->Receive(text);
  }
  m_noBreakWaiting = false;
  m_waitingBreak = lineBreak;
  m_mayBeDelimiter = m_state != epilogue;
}

namespace {

bool IsBreakByte(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// The first line start in [begin, end) whose line begins with a hyphen, or null; begin is a line
// start.
unsigned char const* FirstHyphenLine(unsigned char const* begin, unsigned char const* end) {
  for (unsigned char const* p = begin; p != end;) {
    auto const* hyphen = static_cast<unsigned char const*>(std::memchr(p, '-', std::size_t(end - p)));
    if (hyphen == nullptr) return nullptr;
    if (hyphen == begin || IsBreakByte(hyphen[-1])) return hyphen;
    p = hyphen + 1;
  }
  return nullptr;
}

// The end of the last line in [begin, end) whose break is known whole: a break byte with a byte
// after it, or a CR LF that ends the text. Begin when there is none.
unsigned char const* LastWholeLineEnd(unsigned char const* begin, unsigned char const* end) {
  if (end - begin >= 2 && end[-2] == '\r' && end[-1] == '\n') return end;
  for (unsigned char const* p = end - 1; p > begin;) {
    --p;
    if (IsBreakByte(*p)) return p + 1;
  }
  return begin;
}

}  // namespace

std::size_t MultipartSplitter::ReceiveLines(ConstData text, unsigned long long position) {
  if (m_match != 0 || text.empty()) return 0;
  if (!m_currentIgnores) {
    // A line that cannot begin a delimiter releases the break held before it, whichever way the
    // line then comes: released now, it may show the current receiver that the rest of its part
    // is ignored (a header's last, empty line ends there), so that the part's first body line
    // joins the run instead of going alone.
    if (m_mayBeDelimiter && !m_noBreakWaiting && text[0] != '-') {
      m_noBreakWaiting = true;
      m_current->ReceiveLineBreak(m_waitingBreak);
    }
    m_currentIgnores = m_current->IgnoresRest();
    if (!m_currentIgnores) {
      m_askedForThisLine = true;
      return 0;
    }
  }
  // Each line as ReceiveLine's quick way would take it, which leaves only its break held: so
  // the whole run is taken at once, up to a line that may begin a delimiter, and no further
  // than the last line whose break is known whole.
  unsigned char const* const begin = text.begin();
  unsigned char const* const hyphenLine = m_mayBeDelimiter ? FirstHyphenLine(begin, text.end()) : nullptr;
  unsigned char const* const runEnd = hyphenLine != nullptr ? hyphenLine : LastWholeLineEnd(begin, text.end());
  if (runEnd == begin) return 0;
  // The break before the run's end: a CR LF, or one byte.
  unsigned const length = runEnd[-1] == '\n' && runEnd - begin >= 2 && runEnd[-2] == '\r' ? 2 : 1;
  unsigned long long const breakEnd = position + std::uint64_t(runEnd - begin);
  m_noBreakWaiting = false;
  m_waitingBreak = Range<unsigned long long>(breakEnd - length, breakEnd);
  m_mayBeDelimiter = m_state != epilogue;
  return std::size_t(runEnd - begin);
}

void MultipartSplitter::ReceiveEnd(unsigned long long position) {
  FinishLine(Range<unsigned long long>(position, position));
  m_currentIgnores = false;
  m_current->ReceiveEnd(position);
  m_current = &LineReceiver::Ignore();
}

// ---------------------------------------------------------------------------------------------

void MultipartBoundaryReceiver::Start(unsigned long long) {}
void MultipartBoundaryReceiver::Receive(ConstData) {}
void MultipartBoundaryReceiver::ReceiveLineBreak(Range<unsigned long long>) {}
void MultipartBoundaryReceiver::ReceiveBoundary(Range<unsigned long long>) {}
void MultipartBoundaryReceiver::ReceiveFinalBoundary(Range<unsigned long long>) {}
void MultipartBoundaryReceiver::ReceiveEnd(unsigned long long) {}

MultipartBoundaryReceiver& MultipartBoundaryReceiver::Ignore() {
  static MultipartBoundaryReceiver ignore;
  return ignore;
}

// ---------------------------------------------------------------------------------------------

LineReceiver& MultipartBoundaryMaker::operator()(ConstData boundary, MultipartBoundaryReceiver& target) {
  m_delimiter.Fill(boundary, true);
  m_target = &target;
  return *this;
}

void MultipartBoundaryMaker::Start(unsigned long long position) {
  m_match = 0;
  m_lastBreak = Range<unsigned long long>(position, position);
  m_holdingBreak = false;
  m_notDelimiter = false;
  m_closingSeen = false;
  m_target->Start(position);
}

void MultipartBoundaryMaker::Receive(ConstData text) {
  if (m_notDelimiter) {
    if (!Matched()) m_target->Receive(text);
    return;
  }
  unsigned const matched = m_delimiter.Match(m_match, text);
  m_match += matched;
  text = text.From(matched);
  if (text.empty()) return;
  m_notDelimiter = true;
  if (Matched()) return;  // the rest of a delimiter line is not content
  Flush();
  m_target->Receive(text);
}

void MultipartBoundaryMaker::Flush() {
  if (m_holdingBreak) {
    m_holdingBreak = false;
    m_target->ReceiveLineBreak(m_lastBreak);
  }
  if (m_match > 0) m_target->Receive(m_delimiter.Text().First(m_match));
  m_match = 0;
}

void MultipartBoundaryMaker::FinishLine(unsigned long long end, bool atEnd) {
  if (!Matched()) {
    Flush();
    m_holdingBreak = !atEnd;
    return;
  }
  Range<unsigned long long> const range(m_lastBreak.Start(), end);
  bool const closing =
      m_match == m_delimiter.Length() && m_delimiter.Length() > m_delimiter.DelimiterLength();
  m_match = 0;
  m_holdingBreak = false;
  if (closing) {
    m_closingSeen = true;
    m_target->ReceiveFinalBoundary(range);
  } else {
    m_target->ReceiveBoundary(range);
  }
}

void MultipartBoundaryMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  bool const delimiterLine = Matched();
  FinishLine(lineBreak.End(), false);
  // A delimiter line's own break belongs to it: a delimiter right after it (an empty part) has
  // no break before it, so that the empty part ends where it starts, never before.
  m_lastBreak = delimiterLine ? Range<unsigned long long>(lineBreak.End(), lineBreak.End()) : lineBreak;
  m_notDelimiter = m_closingSeen;
}

void MultipartBoundaryMaker::ReceiveEnd(unsigned long long position) {
  FinishLine(position, true);
  m_target->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------------

MultipartReceiver::~MultipartReceiver() = default;

MultipartReceiver& MultipartReceiver::Ignore() {
  static MultipartReceiverIgnore ignore;
  return ignore;
}

void MultipartReceiverIgnore::Start(unsigned long long) {}
LineReceiver& MultipartReceiverIgnore::StartPart(unsigned long long) { return LineReceiver::Ignore(); }
void MultipartReceiverIgnore::EndPart(unsigned long long) {}
void MultipartReceiverIgnore::ReceiveEnd(unsigned long long) {}

// ---------------------------------------------------------------------------------------------

LineReceiver& MultipartMaker::operator()(ConstData boundary, MultipartReceiver& target) {
  m_target = &target;
  return m_boundaryMaker(boundary, *this);
}

void MultipartMaker::StartSection(unsigned long long position, LineReceiver& receiver) {
  m_current = &receiver;
  m_current->Start(position);
}

void MultipartMaker::EndSection(unsigned long long position) {
  m_current->ReceiveEnd(position);
  if (m_partOpen) {
    m_partOpen = false;
    m_target->EndPart(position);
  }
}

void MultipartMaker::Start(unsigned long long position) {
  m_partOpen = false;
  m_target->Start(position);
  StartSection(position, LineReceiver::Ignore());
}

void MultipartMaker::Receive(ConstData text) { m_current->Receive(text); }

void MultipartMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_current->ReceiveLineBreak(lineBreak);
}

void MultipartMaker::ReceiveBoundary(Range<unsigned long long> range) {
  EndSection(range.Start());
  StartSection(range.End(), m_target->StartPart(range.End()));
  m_partOpen = true;
}

void MultipartMaker::ReceiveFinalBoundary(Range<unsigned long long> range) {
  EndSection(range.Start());
  StartSection(range.End(), LineReceiver::Ignore());
}

void MultipartMaker::ReceiveEnd(unsigned long long position) {
  EndSection(position);
  m_current = &LineReceiver::Ignore();
  m_target->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------------

LineReceiver& MultipartBoundaryRejector::operator()(LineReceiver& output, ConstData boundary) {
  m_output = &output;
  m_delimiter.Fill(boundary, false);
  return *this;
}

void MultipartBoundaryRejector::Start(unsigned long long position) {
  m_mayBeDelimiter = true;
  m_match = 0;
  m_output->Start(position);
}

void MultipartBoundaryRejector::Receive(ConstData text) {
  if (m_mayBeDelimiter) {
    unsigned const matched = m_delimiter.Match(m_match, text);
    if (m_match + matched == m_delimiter.Length()) throw MIMEPartContainsMultipartBoundary();
    if (matched == text.size()) {
      m_match += matched;
    } else {
      m_mayBeDelimiter = false;
    }
  }
  m_output->Receive(text);
}

void MultipartBoundaryRejector::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_mayBeDelimiter = true;
  m_match = 0;
  m_output->ReceiveLineBreak(lineBreak);
}

void MultipartBoundaryRejector::ReceiveEnd(unsigned long long position) { m_output->ReceiveEnd(position); }
