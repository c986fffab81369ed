#pragma once
// What the message store needs of the parts built above or beside it: the notation storage of
// each message file, the advice list's group structure, the client log's entries about
// messages, and the opening of message files. Start-up installs the agent's implementations;
// until then the store opens files directly, logs nothing, knows of no groups, and refuses to
// read or write notations.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"

class FileReadingPath;
class MessageFile;
class MessageLocation;
class Notation;

// Notations were to be read or written before their storage was installed.
class NoNotationStorage : public DebuggableException {};

// The notation records of one message file, by the message's position in its file.
class NotationStorage {
 public:
  NotationStorage() = default;
  NotationStorage(NotationStorage const&) = delete;
  NotationStorage& operator=(NotationStorage const&) = delete;
  virtual ~NotationStorage() = default;

  // Fills the notation from the stored record at the index; a record that does not exist yet
  // leaves it as it is.
  virtual void Read(std::uint32_t index, Notation& notation) = 0;
  virtual void Write(std::uint32_t index, Notation const& notation) = 0;
  // How many records the file holds: the indexes below it can be read.
  virtual std::uint32_t NotationCount() const = 0;
  // The file keeps no notations while it is side-lined: its count and validity become 0.
  virtual void DiscardNotations() = 0;
  // The notations live in the site store from now on: takes the validity from the stored
  // state and closes the storage for good.
  virtual void KeepNotationsInSiteStore() = 0;
  virtual void Close() = 0;
};

class NotationStorageFactory {
 public:
  NotationStorageFactory() = default;
  NotationStorageFactory(NotationStorageFactory const&) = delete;
  NotationStorageFactory& operator=(NotationStorageFactory const&) = delete;
  virtual ~NotationStorageFactory() = default;

  // A storage of that location is registered already.
  virtual bool Find(FileLocation const& location) const = 0;
  // The storage of the file's notations at the location.
  virtual std::unique_ptr<NotationStorage> Open(MessageFile& file, FileLocation const& location) = 0;
};

class MessageStoreAdviceList {
 public:
  MessageStoreAdviceList() = default;
  MessageStoreAdviceList(MessageStoreAdviceList const&) = delete;
  MessageStoreAdviceList& operator=(MessageStoreAdviceList const&) = delete;
  virtual ~MessageStoreAdviceList() = default;

  virtual bool IsMultiActionGroupLeader(std::uint32_t adviceIndex) const = 0;
};

class MessageStoreLog {
 public:
  MessageStoreLog() = default;
  MessageStoreLog(MessageStoreLog const&) = delete;
  MessageStoreLog& operator=(MessageStoreLog const&) = delete;
  virtual ~MessageStoreLog() = default;

  // One line of the client log.
  virtual void Entry(std::string_view text) = 0;
  virtual void LocationRelevant(MessageLocation const& location, bool relevant, bool fixed, std::uint32_t reason) = 0;
  virtual void LocationUserRead(MessageLocation const& location, bool read) = 0;
  virtual void LocationDelete(MessageLocation const& location, bool deleted) = 0;
};

// How a message file's read handle is opened and closed.
class MessageFileOpener {
 public:
  MessageFileOpener() = default;
  MessageFileOpener(MessageFileOpener const&) = delete;
  MessageFileOpener& operator=(MessageFileOpener const&) = delete;
  virtual ~MessageFileOpener() = default;

  virtual void Open(FileReadingPath& path, FileLocation const& location) = 0;
  virtual void Close(FileReadingPath& path) = 0;
};

class MessageStorePorts {
 public:
  MessageStorePorts() = delete;

  // Null uninstalls.
  static void SetNotationStorage(NotationStorageFactory* factory);
  static void SetAdviceList(MessageStoreAdviceList const* adviceList);
  static void SetLog(MessageStoreLog* log);
  static void SetOpener(MessageFileOpener* opener);

  // Null when none is installed.
  static NotationStorageFactory* NotationStorages();
  static MessageStoreAdviceList const* AdviceList();
  // The installed opener, else the one that opens the file for reading.
  static MessageFileOpener& Opener();
  // Logs to the installed log; nothing without one. Never throws.
  static void Log(std::string_view text) noexcept;
  static MessageStoreLog* LogPort();
};
