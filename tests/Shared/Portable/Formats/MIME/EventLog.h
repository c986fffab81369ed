/*
 * Turns the callbacks of the data, line, message and multipart receivers into a flat list of
 * strings that a test can compare with a literal. The receivers share one EventLog through a
 * pointer, so the log must outlive them, and nested receivers write into it in the order in which
 * they are called. FeedLines drives a receiver with text cut at chosen places, and EveryCut
 * supplies the places to try.
 */
#pragma once
// Receivers that write every event they get into one log, text pieces joined, so that two runs
// compare equal exactly when they produced the same events with the same text, however the
// input was cut.

#include <string>
#include <vector>

#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"

namespace mime_test {

class EventLog {
 public:
  // Text waits here until another event or a call of Events ends it, so "ab" followed by "c"
  // becomes the single entry text 'abc'.
  void Text(ConstData text) { m_text.append(text.AsChars(), text.size()); }
  void Event(std::string event) {
    // Waiting text came before this event, so it has to enter the list first.
    Close();
    m_events.push_back(std::move(event));
  }
  // Not const, because text still waiting is moved into the list first. The reference is to the
  // log's own list, which later events and Clear change.
  std::vector<std::string> const& Events() {
    Close();
    return m_events;
  }
  void Clear() {
    m_events.clear();
    // Without this, text from an abandoned run would turn up in the first entry of the next.
    m_text.clear();
  }

 private:
  void Close() {
    // An empty piece leaves no trace, so a cut that produces one does not change the log.
    if (m_text.empty()) return;
    m_events.push_back("text '" + m_text + "'");
    m_text.clear();
  }
  std::vector<std::string> m_events;
  std::string m_text;
};

inline std::string At(char const* what, unsigned long long position) {
  return std::string(what) + " " + std::to_string(position);
}
// Gives for example "break 10-11" for a line break one byte long.
inline std::string At(char const* what, Range<unsigned long long> range) {
  return std::string(what) + " " + std::to_string(range.Start()) + "-" + std::to_string(range.End());
}

class LoggingData : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit LoggingData(EventLog& log) : m_log(&log) {}
  void Start() override { m_log->Event("data start"); }
  void Receive(ConstData data) override { m_log->Text(data); }
  void ReceiveEnd() override { m_log->Event("data end"); }

 private:
  EventLog* m_log;
};

class LoggingLines : public LineReceiver {
 public:
  explicit LoggingLines(EventLog& log) : m_log(&log) {}
  void Start(unsigned long long position) override { m_log->Event(At("lines start", position)); }
  void Receive(ConstData text) override { m_log->Text(text); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    m_log->Event(At("break", lineBreak));
  }
  void ReceiveEnd(unsigned long long position) override { m_log->Event(At("lines end", position)); }

 private:
  EventLog* m_log;
};

// One data receiver serves the fields in turn and one line receiver the body. The references
// handed out point into this object, so it must live as long as the reader uses them.
class LoggingMessage : public MessageReceiver {
 public:
  explicit LoggingMessage(EventLog& log) : m_log(&log), m_data(log), m_lines(log) {}
  void Start(unsigned long long position) override { m_log->Event(At("message start", position)); }
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    m_log->Event(At("field", position) + " '" + std::string(name.AsStringView()) + "'");
    return m_data;
  }
  void EndField(unsigned long long position) override { m_log->Event(At("field end", position)); }
  LineReceiver& StartBody(unsigned long long position) override {
    m_log->Event(At("body", position));
    return m_lines;
  }
  void ReceiveEnd(unsigned long long position) override { m_log->Event(At("message end", position)); }

 private:
  EventLog* m_log;
  LoggingData m_data;
  LoggingLines m_lines;
};

class LoggingMultipart : public MultipartReceiver {
 public:
  explicit LoggingMultipart(EventLog& log) : m_log(&log), m_lines(log) {}
  void Start(unsigned long long position) override { m_log->Event(At("multipart start", position)); }
  LineReceiver& StartPart(unsigned long long position) override {
    m_log->Event(At("part", position));
    return m_lines;
  }
  void EndPart(unsigned long long position) override { m_log->Event(At("part end", position)); }
  void ReceiveEnd(unsigned long long position) override { m_log->Event(At("multipart end", position)); }

 private:
  EventLog* m_log;
  LoggingLines m_lines;
};

// Feeds the text through a line maker in pieces that end at the given cuts.
inline void FeedLines(LineReceiver& receiver, std::string const& text,
                      std::vector<std::size_t> const& cuts = {}) {
  LineMaker maker(receiver);
  maker.Start();
  std::size_t from = 0;
  // The cuts must be in ascending order and within the text, or cut - from would wrap around. A
  // cut at 0 or a repeated cut sends an empty piece.
  for (std::size_t cut : cuts) {
    maker.Receive(ConstData(text.data() + from, cut - from));
    from = cut;
  }
  maker.Receive(ConstData(text.data() + from, text.size() - from));
  maker.ReceiveEnd();
}

// Every way of cutting the text once, and the cut before every byte.
inline std::vector<std::vector<std::size_t>> EveryCut(std::string const& text) {
  std::vector<std::vector<std::size_t>> cuts;
  std::vector<std::size_t> everyByte;
  // The end of the text counts as a cut too, which makes the last piece empty. For "ab" the result
  // is {0}, {1}, {2} and {0, 1, 2}.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    cuts.push_back({at});
    everyByte.push_back(at);
  }
  cuts.push_back(everyByte);
  return cuts;
}

inline std::string Text(ConstData data) { return std::string(data.AsStringView()); }
inline ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }
inline ConstData Bytes(char const* text) { return ConstData(std::string_view(text)); }

}  // namespace mime_test
