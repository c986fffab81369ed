#pragma once
// Receivers that write the stream they receive into a file, each undoing an unfinished stream
// when it is reset, rebound or destroyed, so that a stream that fails in the middle leaves no
// partial result:
//   - FileAppendingDataSink appends to a file (made when missing); undone, the file is cut
//     back to the length it had at Start;
//   - NewFileDataSink makes a file that must not exist yet; undone, the file is deleted;
//   - FileReplacingDataSink writes a temporary file beside the destination and moves it over
//     the destination at ReceiveEnd, so readers never see a half-written destination; undone,
//     the temporary file is deleted and the destination is untouched.
// A sink is idle until Start, writing until ReceiveEnd, then closed and reusable. Like every
// receiver it belongs to one thread.

#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

// What the three sinks share: the writing path of the stream that runs and its writer.
class FileWritingSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  FileWritingSink(FileWritingSink const&) = delete;
  FileWritingSink& operator=(FileWritingSink const&) = delete;

  void Receive(ConstData data) override;

 protected:
  FileWritingSink() = default;
  ~FileWritingSink() override;

  // Closes the path of an unfinished stream and deletes its file; nothing when no stream runs.
  void CloseAndDelete(FileLocation const& written);

  FileWritingPath m_path;
  FileWriter m_writer;
};

class FileAppendingDataSink : public FileWritingSink {
 public:
  FileAppendingDataSink() = default;
  // Reset; a failure there is ignored.
  ~FileAppendingDataSink() override;

  // Resets, then binds the sink to the file.
  FileAppendingDataSink& operator()(FileLocation const& target);
  // Cuts an unfinished stream's file back to its length at Start and closes it.
  void Reset();

  void Start() override;
  void ReceiveEnd() override;

 private:
  FileLocation m_target;
  unsigned long long m_startLength = 0;
};

class NewFileDataSink : public FileWritingSink {
 public:
  NewFileDataSink() = default;
  ~NewFileDataSink() override;

  NewFileDataSink& operator()(FileLocation const& location);
  // Closes and deletes the file of an unfinished stream.
  void Reset();

  // Anything at the location throws FileFoundError and is left as it is.
  void Start() override;
  void ReceiveEnd() override;

 private:
  FileLocation m_location;
};

class FileReplacingDataSink : public FileWritingSink {
 public:
  // Opening a temporary file is tried this many times, each with a new name.
  static constexpr int kOpenAttempts = 6;

  FileReplacingDataSink() = default;
  ~FileReplacingDataSink() override;

  // The destination, then the folder where the temporary file is made (or a file in that
  // folder): on the destination's volume, so that the final move is a rename.
  FileReplacingDataSink& operator()(FileLocation const& destination, FileLocation const& folder);
  // Closes and deletes the temporary file of an unfinished stream.
  void Reset();

  // Makes a unique file named "zelnor..." in the folder and opens it; the sixth failure to open
  // one passes on.
  void Start() override;
  // Closes the temporary file and moves it over the destination. When the move fails the
  // temporary file is deleted before the failure passes on.
  void ReceiveEnd() override;

 private:
  FileLocation m_destination;
  FileLocation m_folder;
  FileLocation m_temporary;
};
