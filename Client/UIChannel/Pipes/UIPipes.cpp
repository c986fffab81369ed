/*
 * Carries XML documents between the agent and a UI process as frames: a 32-bit length in host byte
 * order, then that many bytes. A launched reader thread parses each frame into a tree and queues
 * it in m_messages; a launched writer thread drains m_texts to its descriptor. The abort and
 * finished flags are shared with those threads under m_lock, and each destructor requests an
 * abort, waits a limited time and then closes its descriptor. UISender builds one document and
 * queues it for the writer.
 */
#include "Client/UIChannel/Pipes/UIPipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "Core/PortableThread.h"
#include "Formats/XML/XMLTreeParser.h"

namespace MacintoshPlatform {

int GetInputHandle() { return 0; }
int GetOutputHandle() { return 1; }

// Zero stands for "no descriptor": standard input is therefore never closed here, and a second
// call does nothing.
void ClosePipe(int& descriptor) {
  if (descriptor != 0) close(descriptor);
  descriptor = 0;
}

// A write may take only part of the bytes: if 4 of 10 go out, next advances by 4 and the loop
// retries the remaining 6.
bool WritePipe(int descriptor, void const* bytes, std::size_t length) {
  auto const* next = static_cast<unsigned char const*>(bytes);
  while (length > 0) {
    ssize_t const put = write(descriptor, next, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    next += put;
    length -= std::size_t(put);
  }
  return true;
}

PipeReader::~PipeReader() { SetFinished(); }

// Creates the pipe whose only use is to wake a waiting ReadPipe: closing its write end makes poll
// report the read end.
bool PipeReader::PreLaunchThread(int input) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  m_abortRead.store(ends[0]);
  m_abortWrite.store(ends[1]);
  return input >= 0;
}

// Waits for input or an abort, then reads until count bytes are in. False means the input ended or
// failed first; read then holds how many bytes did arrive.
bool PipeReader::ReadPipe(int input, void* buffer, std::size_t count, std::size_t& read, bool& anyBytes) {
  read = 0;
  anyBytes = false;
  for (;;) {
    pollfd waiting[2] = {{input, POLLIN, 0}, {m_abortRead.load(), POLLIN, 0}};
    int const ready = poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // An abort wins even when input is waiting too.
    if (ready <= 0 || waiting[1].revents != 0 || waiting[0].revents == 0) throw PipeAbortRead();
    break;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (read < count) {
    ssize_t const got = ::read(input, bytes + read, count - read);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    read += std::size_t(got);
    anyBytes = true;
  }
  return true;
}

// The exchange lets just one caller obtain the descriptor, so repeated aborts cannot close it
// twice.
void PipeReader::Abort() {
  int const end = m_abortWrite.exchange(-1);
  if (end >= 0) close(end);
}

void PipeReader::SetFinished() {
  Abort();
  int const end = m_abortRead.exchange(-1);
  if (end >= 0) close(end);
}

}  // namespace MacintoshPlatform

PipeReader::~PipeReader() {
  bool running = !ThreadFinished();
  if (running && !CheckAbort()) Abort();
  if (!ThreadFinished()) usleep(500'000);
  MacintoshPlatform::ClosePipe(m_input);
}

void PipeReader::LaunchDefaultReadThread() { LaunchReadThread(MacintoshPlatform::GetInputHandle()); }

void PipeReader::LaunchReadThread(int descriptor) {
  m_input = descriptor;
  if (!m_platform.PreLaunchThread(descriptor)) return;
  {
    // Cleared before the thread starts; done afterwards, it could overwrite the flag of a thread
    // that had already ended.
    AccessLocker const hold(m_lock);
    m_threadFinished = false;
  }
  // Without a thread nothing else would set the flag, and the destructor would wait for nobody.
  if (!PortableThread::RunPortableThread(&PipeReader::Run, this)) SetThreadFinished();
}

void PipeReader::Abort() {
  AccessLocker const hold(m_lock);
  m_abortRequested = true;
  m_platform.Abort();
}

bool PipeReader::CheckAbort() {
  AccessLocker const hold(m_lock);
  return m_abortRequested;
}

bool PipeReader::ThreadFinished() {
  AccessLocker const hold(m_lock);
  return m_threadFinished;
}

void PipeReader::SetThreadFinished() {
  AccessLocker const hold(m_lock);
  m_threadFinished = true;
  m_platform.SetFinished();
}

// An abort, the end of input and a bad frame all arrive here as exceptions and end the thread; the
// finished flag is set on each of these paths.
void PipeReader::Run(void* reader) {
  auto* self = static_cast<PipeReader*>(reader);
  try {
    self->ReadFrames();
  } catch (...) {
  }
  self->SetThreadFinished();
}

void PipeReader::ReadFrames() {
  constexpr std::size_t kChunk = 2048;
  unsigned char chunk[kChunk];
  std::string body;
  while (!CheckAbort()) {
    std::uint32_t length = 0;
    std::size_t got = 0;
    bool any = false;
    // Input that ends between two frames takes this path too.
    if (!m_platform.ReadPipe(m_input, &length, sizeof length, got, any)) throw UnexpectedInput();
    // A length is never trusted with a reservation beyond what a UI document can be.
    if (length > kMaximumFrameLength) throw UnexpectedInput();
    body.clear();
    body.reserve(length);
    while (body.size() < length) {
      // A body of 5000 bytes is read as 2048, 2048 and 904.
      std::size_t const wanted = std::min<std::size_t>(kChunk, length - body.size());
      bool const complete = m_platform.ReadPipe(m_input, chunk, wanted, got, any);
      body.append(reinterpret_cast<char const*>(chunk), got);
      if (!complete || body.size() > length) throw UnexpectedInput();
      if (!any) usleep(100'000);
    }
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(UTF8Ref(body));
    if (root) m_messages.Push(std::unique_ptr<XMLElement const>(root.release()));
    // Swapping releases the storage, which clear() would keep while the thread waits for the next
    // frame.
    std::string().swap(body);
  }
}

// Looks up to ten times, half a second apart, so a stuck write delays destruction by about five
// seconds at most.
PipeWriter::~PipeWriter() {
  if (!ThreadFinished() && !CheckAbort()) Abort();
  for (int look = 0; look < 10 && !ThreadFinished(); ++look) usleep(500'000);
  MacintoshPlatform::ClosePipe(m_output);
}

void PipeWriter::LaunchDefaultWriteThread() { LaunchWriteThread(MacintoshPlatform::GetOutputHandle()); }

void PipeWriter::LaunchWriteThread(int descriptor) {
  {
    // Abort reads m_output under the same lock.
    AccessLocker const hold(m_lock);
    m_output = descriptor;
    m_threadFinished = false;
  }
  if (!PortableThread::RunPortableThread(&PipeWriter::Run, this)) SetThreadFinished();
}

void PipeWriter::Abort() {
  AccessLocker const hold(m_lock);
  m_aborted = true;
  m_abortEvent.SetEvent();
  // What was queued is dropped; a frame being written is cut off at once by shutting the
  // connection down. The descriptor itself closes with the writer, once no write can use it.
  m_texts.Clear();
  if (m_output > 0) shutdown(m_output, SHUT_RDWR);
}

bool PipeWriter::CheckAbort() {
  AccessLocker const hold(m_lock);
  return m_aborted;
}

bool PipeWriter::ThreadFinished() {
  AccessLocker const hold(m_lock);
  return m_threadFinished;
}

void PipeWriter::SetThreadFinished() {
  AccessLocker const hold(m_lock);
  m_threadFinished = true;
}

void PipeWriter::Run(void* writer) {
  auto* self = static_cast<PipeWriter*>(writer);
  try {
    self->WriteFrames();
  } catch (...) {
  }
  self->SetThreadFinished();
}

// Drains the queue, then pauses a tenth of a second, so a text queued during the pause waits until
// it ends. A text popped after an abort is dropped.
void PipeWriter::WriteFrames() {
  for (;;) {
    if (CheckAbort()) return;
    while (std::unique_ptr<std::string> const text = m_texts.Pop()) {
      if (CheckAbort()) return;
      // A larger size would not fit the 32-bit length field.
      if (text->size() > UINT32_MAX) throw PipeOutputError();
      std::uint32_t const length = std::uint32_t(text->size());
      if (!MacintoshPlatform::WritePipe(m_output, &length, sizeof length) ||
          !MacintoshPlatform::WritePipe(m_output, text->data(), text->size()))
        throw PipeOutputError();
    }
    usleep(100'000);
  }
}

void SendToClient(PipeWriter& writer, std::string const& text) { writer.AddMessage(std::make_unique<std::string>(text)); }
void SendToUI(PipeWriter& writer, std::string const& text) { writer.AddMessage(std::make_unique<std::string>(text)); }

UISender::UISender(PipeWriter& writer) : m_writer(writer), m_xml(m_text, XMLWriter::XMLFormatStyle{0}) {
  m_xml.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI");
}

// Closes the root element the constructor opened and queues a copy of the text. Nothing reopens
// the document, so a sender serves one batch.
void UISender::SendBatch() {
  m_xml.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
  SendToUI(m_writer, std::string(AsStringView(m_text.Ref())));
}
