#include "Client/Evaluation/ContentStore/Message.h"

#include <array>
#include <exception>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFieldReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"

namespace {

constexpr std::uint32_t kChunk = 1024;

}  // namespace

Message::Message(MessageLocation const& location)
    : m_headerStart(location.RangeStart()), m_bodyStart(location.RangeStart()), m_reading(true) {
  MessageFile* const file = location.File();
  try {
    MessageFieldReceiver fields(*this);
    MessageMaker message(fields);
    LineMaker lines(message);
    file->Open();
    try {
      lines.Start(location.RangeStart());
      std::array<unsigned char, kChunk> chunk{};
      FileReader reader(file->Path(), location.RangeStart());
      for (std::uint32_t at = location.RangeStart(); at < location.RangeEnd() && m_reading;) {
        std::uint32_t const count = std::min<std::uint32_t>(kChunk, location.RangeEnd() - at);
        reader >> Data(chunk.data(), chunk.data() + count);
        lines.Receive(ConstData(chunk.data(), chunk.data() + count));
        at += count;
      }
      // A header that ends with the message's last byte ends where its last line does.
      if (m_reading) lines.ReceiveEnd();
    } catch (...) {
      file->Close();
      throw;
    }
    file->Close();
  } catch (...) {
    MessageStorePorts::Log("MFE: Turning " + DescribeStoreError(std::current_exception()) +
                           " into MessageFileError in Message constructor");
    throw MessageFileError(file);
  }
}

void Message::AdviceStart(std::string_view subject, bool hasSubject, std::uint32_t headerStart, std::uint32_t bodyStart) {
  m_subject.assign(subject.substr(0, kSubjectCapacity));
  m_hasSubject = hasSubject;
  m_headerStart = headerStart;
  m_bodyStart = bodyStart;
  m_reading = false;
}
