#pragma once
// Writes site file lists in the form the list reader reads: the list message's header section
// (fixed fields, then the header set), then one part per entry, each an entry message in the
// list's character set. An entry whose URL the character set cannot hold is left out (and
// logged); a name is written with the characters it cannot hold substituted.

#include <string>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Writers.h"
#include "Strings/IANANamedTextEncoding.h"

class FileListWriterLog;

// The header fields of the set that the writer writes, in their order, each only when set. The
// relevance is written without its comments, so that a site author's comments do not travel in
// every list; one left open throws UnterminatedRelevanceComment.
void PutFileListHeaderSet(MessageReceiver& receiver, FileListHeaderSet const& headers);

// The entry's name and URL converted to the character set, ready for its header fields.
struct FileListEntryTexts {
  std::string name;
  std::string url;
};
// Throws the conversion's error when the URL cannot be held by the character set.
FileListEntryTexts ConvertFileListEntryTexts(STDFileItem const& item, IANANamedTextEncoding const& encoding);
void PutFileListEntryHeaders(MessageReceiver& receiver, STDFileItem const& item, FileListEntryTexts const& texts);
// One entry message: header fields and an empty body.
void WriteFileListEntryMessage(MessageReceiver& receiver, STDFileItem const& item, FileListEntryTexts const& texts);
// One part of a list body: an empty header section, then the entry message.
void WriteFileListPart(LineReceiver& part, STDFileItem const& item, FileListEntryTexts const& texts);

class FileListWriter : public FileListReceiver {
 public:
  explicit FileListWriter(MessageReceiver& output, IANANamedTextEncoding encoding, FileListWriterLog* log = nullptr);

  void Start(FileListHeaderSet const& headers) override;
  void ReceiveFileListEntry(STDFileItem const& item) override;
  void ReceiveEnd() override;

 private:
  MessageReceiver& m_output;
  IANANamedTextEncoding m_encoding;
  FileListWriterLog* m_log;
  MultipartWriter m_multipart;
};

// Writes the whole list through a fresh writer.
class FileListEntryWriter : public FileListEntryReceiver {
 public:
  FileListEntryWriter(MessageReceiver& output, IANANamedTextEncoding encoding)
      : m_output(output), m_encoding(encoding) {}
  void ReceiveFileListEntry(STDFileItem const& item) override;

 private:
  MessageReceiver& m_output;
  IANANamedTextEncoding m_encoding;
};
