/*
 * Holds file lists together with their source versions, keeping just those that add something to
 * the lists before them, and writes them out as one list. AddMultipartList uses LeafListFinder to
 * locate the single lists inside a combined file and passes each to AddLeafList, which decides its
 * place and drops lists made redundant. m_combined is kept as the least upper bound of the
 * versions held, and WriteCombinedList puts it in the header of a multipart result.
 */
#include "Client/Sites/FileList/FileListCollection.h"

#include <memory>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListMaker.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Core/Calendar.h"
#include "Core/Overflow.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Stacks.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/FileStrings.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"
#include "Formats/MIME/Writers.h"

namespace {

// Keeps only the source versions of the list it reads.
class VersionGetter : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const& headers) override { versions = headers.sourceVersions; }
  void ReceiveFileListEntry(STDFileItem const&) override {}
  void ReceiveEnd() override {}
  ManyVersion versions;
};

// The byte ranges of the leaf lists of a combined file: every message that is not
// "multipart/mixed", from the start of its header section to its end.
class LeafListFinder : public MessageReceiver {
 public:
  // Nested finders share the one vector, so leaves from all levels end up in a single flat list.
  LeafListFinder(std::vector<Range<unsigned long long>>& leaves, std::size_t depth)
      : m_leaves(leaves), m_depth(depth) {}

  void Start(unsigned long long position) override {
    m_start = position;
    // A finder sees one message after another, so the previous part's type must not carry over; a
    // part without a Content-Type counts as a leaf.
    m_contentType.Reset(MIMEType::textPlain);
  }
  DataReceiver& StartField(unsigned long long, ConstData name) override {
    if (name.AsStringView() == "content-type") return m_fieldMaker(m_contentType);
    return DataReceiver::Ignore();
  }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override {
    if (m_contentType.Type() != MIMEType::multipartMixed) return LineReceiver::Ignore();
    // The outermost finder has depth 0, so at most kMaximumNesting finders exist at once.
    if (m_depth + 1 >= FileListCollection::kMaximumNesting) throw StackFull();
    m_mixed = true;
    // Held as a member because the returned receiver goes on feeding it after this call returns.
    m_inner = std::make_unique<LeafListFinder>(m_leaves, m_depth + 1);
    return m_splitter(m_innerMessage(*m_inner), UTF8Ref(m_contentType.Boundary()));
  }
  void ReceiveEnd(unsigned long long position) override {
    // A multipart message records no range of its own, since its parts have recorded theirs.
    if (!m_mixed) {
      if (m_leaves.size() >= FileListCollection::kMaximumLeaves) throw FileListValueTooLarge();
      m_leaves.emplace_back(m_start, position);
    }
    m_mixed = false;
  }

 private:
  std::vector<Range<unsigned long long>>& m_leaves;
  std::size_t m_depth;
  unsigned long long m_start = 0;
  bool m_mixed = false;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  std::unique_ptr<LeafListFinder> m_inner;
  MessageMaker m_innerMessage;
  MultipartSplitter m_splitter;
};

}  // namespace

void FileListCollection::Clear() {
  m_leaves.clear();
  m_combined.Clear();
}

bool FileListCollection::AddLeafList(std::string const& bytes) {
  VersionGetter getter;
  FileListMaker::Read(ConstData(std::string_view(bytes)), getter);
  return AddLeafList(bytes, getter.versions);
}

// Places the list before the first one it covers, then drops later lists that add nothing. If
// versions differ in one source only and 5 is held, adding 7 puts it in front and erases 5; adding
// 6 after that returns false, as 7 already covers it.
bool FileListCollection::AddLeafList(std::string const& bytes, ManyVersion const& versions) {
  ManyVersion accumulated;
  std::size_t place = 0;
  while (place < m_leaves.size() && !(ConstManyVersionRef(m_leaves[place].first) <= ConstManyVersionRef(versions))) {
    accumulated = Sup(accumulated, m_leaves[place].first);
    ++place;
  }
  // This test and the limit below come before any change, so a refused list leaves the collection
  // as it was.
  if (Dominates(accumulated, versions)) return false;
  if (m_leaves.size() >= kMaximumLeaves) throw FileListValueTooLarge();
  m_leaves.insert(m_leaves.begin() + std::ptrdiff_t(place), {versions, bytes});
  accumulated = Sup(accumulated, versions);
  for (std::size_t i = place + 1; i < m_leaves.size();) {
    if (Dominates(accumulated, m_leaves[i].first)) {
      // The index stays, because the next list moves into this slot.
      m_leaves.erase(m_leaves.begin() + std::ptrdiff_t(i));
    } else {
      accumulated = Sup(accumulated, m_leaves[i].first);
      ++i;
    }
  }
  // The erased lists were dominated by this value, so leaving them out of it loses nothing.
  m_combined = accumulated;
  return true;
}

bool FileListCollection::AddMultipartList(std::string const& bytes) {
  std::vector<Range<unsigned long long>> leaves;
  {
    LeafListFinder finder(leaves, 0);
    MessageMaker message;
    LineMaker lines;
    StartReceiveAndEnd(lines(message(finder)), ConstData(std::string_view(bytes)));
  }
  bool added = false;
  for (Range<unsigned long long> const& leaf : leaves) {
    if (leaf.End() < leaf.Start() || leaf.End() > bytes.size()) continue;
    // With |= every leaf is offered even after one was added, where || would stop calling. If a
    // leaf throws, those added before it stay.
    added |= AddLeafList(bytes.substr(leaf.Start(), leaf.End() - leaf.Start()));
  }
  return added;
}

bool FileListCollection::AddMultipartList(FileLocation const& location) {
  std::string bytes;
  try {
    bytes = ReadFileIntoRawString(location, 4294967295ull);
  } catch (FileTooLargeToRead const&) {
    throw RequiredValueWouldOverflow();
  }
  return AddMultipartList(bytes);
}

void FileListCollection::WriteCombinedList(DataReceiver& receiver, IANANamedTextEncoding const& encoding) const {
  // A single list goes out byte for byte without a multipart wrapper; an empty collection takes
  // the path below and gets no parts.
  if (m_leaves.size() == 1) {
    StartReceiveAndEnd(receiver, ConstData(std::string_view(m_leaves.front().second)));
    return;
  }
  // A leaf that holds a line like the boundary makes the writer choose another: try again.
  MultipartWriter multipart;
  // Built in memory first, so the receiver sees nothing of an attempt that fails.
  std::string text;
  for (int attempt = 0;; ++attempt) {
    try {
      StringReceiver out(text);
      LineFlattener flattener;
      MessageWriter writer;
      MessageReceiver& message = writer(flattener(LineFlattener::crlf, out));
      message.Start(0);
      PutEntireField(message, "MIME-Version", ConstData(std::string_view("1.0")));
      PutEntireField(message, "Character-Set", encoding.Name());
      // Read anew in each attempt, because the header must name the boundary the parts are then
      // written with.
      std::string const contentType =
          "multipart/mixed; boundary = \"" + std::string(multipart.Boundary().Text().AsStringView()) + "\"";
      PutEntireField(message, "Content-Type", ConstData(std::string_view(contentType)));
      PutEntireField(message, "Date", ConstData(TimeToText(Instant::Now(), TimeZone::Local())));
      PutEntireField(message, "Source-Versions", ConstData(ManyVersionToText(m_combined)));
      MultipartReceiver& parts = multipart(message.StartBody(0));
      parts.Start(0);
      for (auto const& leaf : m_leaves) {
        LineMaker lines;
        StartReceiveAndEnd(lines(parts.StartPart(0)), ConstData(std::string_view(leaf.second)));
        parts.EndPart(0);
      }
      parts.ReceiveEnd(0);
      message.ReceiveEnd(0);
      break;
    } catch (PartContainsPartBoundary const&) {
      // Attempts run from 0 to 8, so the ninth failure is passed to the caller.
      if (attempt >= 8) throw;
    }
  }
  StartReceiveAndEnd(receiver, ConstData(std::string_view(text)));
}
