#pragma once
// The UI program's end of the UI channel: PipeReader reads frames from the agent (or from a
// hosted child program), parses each one as an XML document and queues its root element for the
// UI's main thread; PipeWriter writes queued texts as frames. A frame is a 4-byte length in host
// byte order followed by that many bytes of UTF-8 XML.
//
// The agent's own end is IOChannel; this code links without any of the agent's managers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Client/UIChannel/Pipes/ThreadsafeOwnershipQueue.h"
#include "Core/AccessLock.h"
#include "Core/Event.h"
#include "Core/Exceptions/Exceptions.h"
#include "Formats/XML/XMLElement.h"
#include "Formats/XML/XMLWriter.h"
#include "Strings/TextReceivers.h"

// The wait for input was aborted or failed.
class PipeAbortRead : public DebuggableException {};
// The input ended early, overran a frame, or announced a frame longer than the reader takes.
class UnexpectedInput : public DebuggableException {};
// A frame was not written completely.
class PipeOutputError : public DebuggableException {};

namespace MacintoshPlatform {

int GetInputHandle();
int GetOutputHandle();
// Closes the descriptor when it is not 0 and sets it to 0.
void ClosePipe(int& descriptor);
// Writes every byte (a signal or a short write does not cut the frame); true when all went out.
bool WritePipe(int descriptor, void const* bytes, std::size_t length);

// Waits for input or for an abort, whichever comes first.
class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader();
  PipeReader(PipeReader const&) = delete;
  PipeReader& operator=(PipeReader const&) = delete;

  // Makes the abort pipe; false when it cannot be made.
  bool PreLaunchThread(int input);
  // Waits until the input or the abort pipe is readable (PipeAbortRead for an abort or a failed
  // wait), then reads until `count` bytes came or the input ended; true when all came.
  // `anyBytes` tells whether at least one byte was read.
  bool ReadPipe(int input, void* buffer, std::size_t count, std::size_t& read, bool& anyBytes);
  // Wakes a waiting ReadPipe for good.
  void Abort();
  void SetFinished();

 private:
  std::atomic<int> m_abortRead{-1};
  std::atomic<int> m_abortWrite{-1};
};

}  // namespace MacintoshPlatform

class PipeReader {
 public:
  // Announced lengths above this are refused rather than reserved.
  static constexpr std::uint32_t kMaximumFrameLength = 64u * 1024 * 1024;

  PipeReader() = default;
  virtual ~PipeReader();
  PipeReader(PipeReader const&) = delete;
  PipeReader& operator=(PipeReader const&) = delete;

  void LaunchDefaultReadThread();
  void LaunchReadThread(int descriptor);

  bool HasMessages() { return !m_messages.IsEmpty(); }
  // The oldest parsed document's root element, or null when none waits.
  std::unique_ptr<XMLElement const> GetFirstMessage() { return m_messages.Pop(); }
  MacintoshPlatform::Event& MessageEvent() { return m_messages.NotEmptyEvent(); }

  void Abort();
  bool CheckAbort();
  bool ThreadFinished();
  void SetThreadFinished();

 private:
  static void Run(void* reader);
  void ReadFrames();

  AccessLock m_lock;
  bool m_abortRequested = false;
  bool m_threadFinished = true;
  MacintoshPlatform::PipeReader m_platform;
  int m_input = 0;
  ThreadsafeOwnershipQueue<XMLElement const> m_messages;
};

class PipeWriter {
 public:
  PipeWriter() = default;
  virtual ~PipeWriter();
  PipeWriter(PipeWriter const&) = delete;
  PipeWriter& operator=(PipeWriter const&) = delete;

  void LaunchDefaultWriteThread();
  void LaunchWriteThread(int descriptor);
  void AddMessage(std::unique_ptr<std::string> text) { m_texts.Push(std::move(text)); }

  void Abort();
  bool CheckAbort();
  bool ThreadFinished();
  void SetThreadFinished();

 private:
  static void Run(void* writer);
  void WriteFrames();

  AccessLock m_lock;
  MacintoshPlatform::EventMaster m_abortEvent;
  bool m_aborted = false;
  bool m_threadFinished = true;
  int m_output = 0;
  ThreadsafeOwnershipQueue<std::string> m_texts;
};

// One message from the UI to the agent (root "UIToClient").
void SendToClient(PipeWriter& writer, std::string const& text);
// One "ClientToUI" document passed on to a hosted child program.
void SendToUI(PipeWriter& writer, std::string const& text);

// Builds one "ClientToUI" document from the elements its caller writes, and sends it as one frame.
class UISender {
 public:
  explicit UISender(PipeWriter& writer);
  XMLWriter& Writer() { return m_xml; }
  void SendBatch();

 private:
  PipeWriter& m_writer;
  UStringBuilder<UTF8> m_text;
  XMLWriter m_xml;
};
