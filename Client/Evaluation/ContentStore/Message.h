#pragma once
// The summary of a message read from its own header: its subject (at most 256 bytes) and
// where its header and body begin.

#include <cstdint>
#include <string>
#include <string_view>

class MessageLocation;

class Message {
 public:
  static constexpr std::size_t kSubjectCapacity = 256;

  Message() = default;
  // Reads the message's header from its file. A failure logs the cause and throws
  // MessageFileError for the file.
  explicit Message(MessageLocation const& location);

  // Empty when the message has no subject.
  std::string_view Subject() const { return m_subject; }
  bool HasSubject() const { return m_hasSubject; }
  std::uint32_t HeaderStart() const { return m_headerStart; }
  std::uint32_t BodyStart() const { return m_bodyStart; }
  std::uint32_t HeaderLength() const { return m_bodyStart - m_headerStart; }
  bool Reading() const { return m_reading; }

  // The header is read: the summary is complete. The subject ends at its first NUL.
  void AdviceStart(std::string_view subject, bool hasSubject, std::uint32_t headerStart, std::uint32_t bodyStart);

 private:
  std::string m_subject;
  bool m_hasSubject = false;
  std::uint32_t m_headerStart = 0;
  std::uint32_t m_bodyStart = 0;
  bool m_reading = false;
};
