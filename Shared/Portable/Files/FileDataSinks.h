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

class FileAppendingDataSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  FileAppendingDataSink() = default;
  FileAppendingDataSink(FileAppendingDataSink const&) = delete;
  FileAppendingDataSink& operator=(FileAppendingDataSink const&) = delete;
  // Reset; a failure there is ignored.
  ~FileAppendingDataSink() override;

  // Resets, then binds the sink to the file.
  FileAppendingDataSink& operator()(FileLocation const& target);
  // Cuts an unfinished stream's file back to its length at Start and closes it.
  void Reset();

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  FileLocation m_target;
  FileWritingPath m_path;
  FileWriter m_writer;
  unsigned long long m_startLength = 0;
};

class NewFileDataSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  NewFileDataSink() = default;
  NewFileDataSink(NewFileDataSink const&) = delete;
  NewFileDataSink& operator=(NewFileDataSink const&) = delete;
  ~NewFileDataSink() override;

  NewFileDataSink& operator()(FileLocation const& location);
  // Closes and deletes the file of an unfinished stream.
  void Reset();

  // Anything at the location throws FileFoundError and is left as it is.
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  FileLocation m_location;
  FileWritingPath m_path;
  FileWriter m_writer;
};

class FileReplacingDataSink : public DataReceiver {
 public:
  // Opening a temporary file is tried this many times, each with a new name.
  static constexpr int kOpenAttempts = 6;

  using DataReceiver::Receive;
  FileReplacingDataSink() = default;
  FileReplacingDataSink(FileReplacingDataSink const&) = delete;
  FileReplacingDataSink& operator=(FileReplacingDataSink const&) = delete;
  ~FileReplacingDataSink() override;

  // The destination, then the folder where the temporary file is made (or a file in that
  // folder): on the destination's volume, so that the final move is a rename.
  FileReplacingDataSink& operator()(FileLocation const& destination, FileLocation const& folder);
  // Closes and deletes the temporary file of an unfinished stream.
  void Reset();

  // Makes a unique file named "zelnor..." in the folder and opens it; the sixth failure to open
  // one passes on.
  void Start() override;
  void Receive(ConstData data) override;
  // Closes the temporary file and moves it over the destination. When the move fails the
  // temporary file is deleted before the failure passes on.
  void ReceiveEnd() override;

 private:
  FileLocation m_destination;
  FileLocation m_folder;
  FileLocation m_temporary;
  FileWritingPath m_path;
  FileWriter m_writer;
};
