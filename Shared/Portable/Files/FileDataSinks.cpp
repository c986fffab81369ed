/*
 * Writes received data to a file through one shared path and writer, and undoes the work when the
 * stream does not finish. Whether the path is open marks a running stream: Start opens it,
 * ReceiveEnd closes it, and Reset does nothing once it is closed. Start, rebinding and destruction
 * go through Reset first.
 */
#include "Files/FileDataSinks.h"

#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Files/TemporaryLocations.h"

namespace {

// Undoing runs in destructors and on the way out of failures: it must not throw there.
template <typename Sink>
void ResetQuietly(Sink& sink) noexcept {
  try {
    sink.Reset();
  } catch (...) {
  }
}

void DeleteQuietly(FileLocation const& location) noexcept {
  try {
    DeleteFile(location);
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FileWritingSink::~FileWritingSink() = default;

void FileWritingSink::Receive(ConstData data) { m_writer << data; }

void FileWritingSink::CloseAndDelete(FileLocation const& written) {
  if (!m_path.IsOpen()) return;
  m_path.Close();
  DeleteFile(written);
}

// ---------------------------------------------------------------------------------------------

FileAppendingDataSink::~FileAppendingDataSink() { ResetQuietly(*this); }

FileAppendingDataSink& FileAppendingDataSink::operator()(FileLocation const& target) {
  Reset();
  m_target = target;
  return *this;
}

void FileAppendingDataSink::Reset() {
  if (!m_path.IsOpen()) return;
  try {
    // With 100 bytes at Start and 40 received since, the file is cut from 140 back to 100.
    m_path.SetLength(static_cast<long long>(m_startLength));
  } catch (...) {
    // Closing here too leaves the sink idle, so a later Reset does not try the cut again.
    m_path.Close();
    throw;
  }
  m_path.Close();
}

void FileAppendingDataSink::Start() {
  Reset();
  m_path.OpenExistingOrNew(m_target);
  // Taken before the first write: the writer begins here and Reset cuts back to it.
  m_startLength = m_path.Length();
  m_writer.Start(m_path, m_startLength);
}

void FileAppendingDataSink::ReceiveEnd() { m_path.Close(); }

// ---------------------------------------------------------------------------------------------

NewFileDataSink::~NewFileDataSink() { ResetQuietly(*this); }

NewFileDataSink& NewFileDataSink::operator()(FileLocation const& location) {
  // Reset deletes by m_location, so it must run before the new location is stored.
  Reset();
  m_location = location;
  return *this;
}

void NewFileDataSink::Reset() { CloseAndDelete(m_location); }

void NewFileDataSink::Start() {
  Reset();
  m_path.OpenNew(m_location);
  m_writer.Start(m_path, 0);
}

void NewFileDataSink::ReceiveEnd() { m_path.Close(); }

// ---------------------------------------------------------------------------------------------

FileReplacingDataSink::~FileReplacingDataSink() { ResetQuietly(*this); }

FileReplacingDataSink& FileReplacingDataSink::operator()(FileLocation const& destination,
                                                         FileLocation const& folder) {
  Reset();
  m_destination = destination;
  m_folder = folder;
  return *this;
}

void FileReplacingDataSink::Reset() { CloseAndDelete(m_temporary); }

void FileReplacingDataSink::Start() {
  Reset();
  for (int attempt = 1;; ++attempt) {
    m_temporary = CreateUniqueFileLocationWithHint(m_folder, UTF8Ref("zelnor"));
    try {
      // The name was just made by this process; a link put there since is not followed.
      m_path.OpenNewOrAsNew(m_temporary, FinalLink::Refuse);
      break;
    } catch (...) {
      // The path did not open, so Reset would not delete this file. A failed delete is swallowed
      // to let the rethrow carry the failure to open.
      DeleteQuietly(m_temporary);
      if (attempt == kOpenAttempts) throw;
    }
  }
  m_writer.Start(m_path, 0);
}

void FileReplacingDataSink::ReceiveEnd() {
  m_path.Close();
  try {
    ForceMoveFile(m_temporary, m_destination);
  } catch (...) {
    // The path is closed by now, so Reset would leave the temporary file behind.
    DeleteQuietly(m_temporary);
    throw;
  }
}
