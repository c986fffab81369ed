#pragma once
// The values several UI messages share, and the document form every "ClientToUI" message takes:
// the declaration, the root "ClientToUI", the message element indented by one tab and its
// children by two, one value per child, no attribute and no line feed after the root.
//
// Each message class T has two free functions found by argument-dependent lookup:
//   XMLSave(XMLWriter&, T const&)       writes T's children into the open element;
//   XMLLoad(XMLElement const&, T&)      reads them back from the element, for the UI program:
//                                       an absent child keeps the default, of repeated children
//                                       the last counts, a 16-bit field above 65535 throws
//                                       NumeralTooLarge.
// and the element name T::kElement. The UI program reads the same classes the agent writes, so
// this library depends on no agent manager.

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Files/FileLocation.h"
#include "Formats/XML/XMLElement.h"
#include "Formats/XML/XMLSerialize.h"
#include "Formats/XML/XMLWriter.h"
#include "Strings/TextReceivers.h"

using UIText = CopiedUString<UTF8>;

// One run of one action: its ID and the number of its attempt. The two flags are set only by
// the UI program for its own keys and never travel.
struct ProgressID {
  std::uint64_t id = 0;
  std::uint16_t tryCount = 0;
  // Among equal IDs, sorts before a key without it (an entry made before the agent reported a
  // try count).
  bool firstSorting = false;
  // Matches every try of its ID.
  bool anyTry = false;

  // Negative, zero or positive.
  static int Compare(ProgressID const& a, ProgressID const& b);
  friend bool operator<(ProgressID const& a, ProgressID const& b) { return Compare(a, b) < 0; }
  friend bool operator==(ProgressID const& a, ProgressID const& b);
  friend bool operator!=(ProgressID const& a, ProgressID const& b) { return !(a == b); }
};
void XMLSave(XMLWriter& writer, ProgressID const& value);
void XMLLoad(XMLElement const& element, ProgressID& value);

// A name the file would be written under is refused: empty where a name is needed, ".", "..",
// or holding "/" or a zero byte.
class UnsafeTransferName : public DebuggableException {};
// The "Content" is not Base64.
class InvalidTransferContent : public DebuggableException {};
// The file could not be written; carries the error number.
class FileTransferWriteError : public DebuggableException {
 public:
  explicit FileTransferWriteError(int error) : m_error(error) {}
  int Error() const { return m_error; }

 private:
  int m_error;
};

// A file carried inside a message, its bytes held as Base64 text.
struct FileTransfer {
  UIText fileName;
  // Empty when the file belongs in the base folder.
  UIText subFolder;
  std::string content;

  FileTransfer() = default;
  // From bytes in memory: their Base64 in one piece.
  FileTransfer(std::string const& bytes, UIText name, UIText folder);
  // The file's current bytes, under its own name and no subfolder, as Base64 lines of 64
  // characters each ended by a line feed (an empty file gives one line feed); file errors
  // propagate.
  static FileTransfer FromFile(FileLocation const& location);
  // The decoded bytes, line breaks skipped; InvalidTransferContent when the rest is not Base64.
  std::vector<unsigned char> Decode() const;
  // Writes the decoded bytes to "base/[subfolder/]filename", creating or replacing the file.
  // Throws UnsafeTransferName before anything is written when a name could lead outside the base
  // folder, InvalidTransferContent when the content does not decode.
  void WriteToFile(std::string const& baseFolder) const;
};
void XMLSave(XMLWriter& writer, FileTransfer const& value);
void XMLLoad(XMLElement const& element, FileTransfer& value);

// The tags of an action or offer: one "Tag" child each.
struct ActionTags {
  std::vector<UIText> tags;
};
void XMLSave(XMLWriter& writer, ActionTags const& value);
void XMLLoad(XMLElement const& element, ActionTags& value);

// Asks the UI to drop a request, offer or message it shows.
struct RemoveRequest {
  static constexpr char kElement[] = "RemoveRequest";
  enum Type : std::uint32_t { kAction = 0, kOffer = 1, kMessage = 2, kAll = 3 };

  std::uint64_t id = 0;
  std::uint32_t type = kAll;
  bool deleted = false;
};
void XMLSave(XMLWriter& writer, RemoveRequest const& value);
void XMLLoad(XMLElement const& element, RemoveRequest& value);

// Writes the whole document of several messages of one kind under the root, one message
// element each, in order.
template <typename Messages>
AutoUString<UTF8> ConvertListToXML(Messages const& messages, char const* root) {
  UStringBuilder<UTF8> text;
  XMLWriter writer(text, XMLWriter::XMLFormatStyle{0});
  writer.BeginDocument(XMLWriter::kWithEncoding).BeginElement(root);
  for (auto const& message : messages) {
    writer.BeginElement(std::remove_cvref_t<decltype(message)>::kElement);
    XMLSave(writer, message);
    writer.EndElement();
  }
  writer.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
  return text.Release();
}

// Writes the whole document of one message.
template <typename Message>
AutoUString<UTF8> ConvertToXML(Message const& message) {
  return ConvertListToXML(std::span<Message const>(&message, 1), "ClientToUI");
}

// Reads one message from its message element.
template <typename Message>
Message LoadMessage(XMLElement const& element) {
  Message message{};
  XMLLoad(element, message);
  return message;
}
