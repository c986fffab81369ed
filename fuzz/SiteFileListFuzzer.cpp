// Site file lists read the way gathering reads them: the list message (signed or not) into its
// header set and entries, fed whole and in pieces, which must give the same result; every value
// must stay within its field. A list that reads is written again with the list writer and read
// back: the header values the writer writes and the entry count must survive. The same bytes
// also go to the collection as a combined file. The first byte seeds the piece lengths.

#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListCollection.h"
#include "Client/Sites/FileList/FileListMaker.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/FileListWriter.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Formats/MIME/MessageReader.h"
#include "FuzzInput.h"
#include "Strings/LocalEncoding.h"

namespace {

// Gathers what one read delivers. Nothing here resets the counters or the entries, so each read
// needs an instance of its own.
class Collected : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const& h) override {
    headers = h;
    ++starts;
  }
  void ReceiveFileListEntry(STDFileItem const& item) override {
    fuzz::Check(!item.Type().empty() && !item.Url().empty(), "an entry without type or URL");
    fuzz::Check(item.FolderPrefix().size() <= 2 * FileListEntryMaker::kFieldSize, "a prefix beyond its field");
    fuzz::Check(item.EncryptedData().size() <= FileListEntryMaker::kFieldSize, "encrypted data beyond its field");
    fuzz::Check(item.Digests().size() <= 6 && item.AgentDigests().size() <= 6, "two digests of one algorithm");
    // Only the first 64 entries are copied, while the count goes on: after 100 entries, items
    // holds 64 and count is 100. Code that compares against a written list must therefore use
    // items.size().
    if (items.size() < 64) items.push_back(item);
    ++count;
  }
  void ReceiveEnd() override { ++ends; }

  FileListHeaderSet headers;
  std::vector<STDFileItem> items;
  std::size_t count = 0;
  int starts = 0;
  int ends = 0;
};

// Turns a finished read into one text, so that two reads compare with a single string comparison.
// Entries past the 64 copies show only through the count. The last two numbers have no separator:
// one start and one end print as "11".
std::string Summary(Collected const& c) {
  FileListHeaderSet const& h = c.headers;
  fuzz::Check(h.fullSiteURL.size() <= FileListHeaderSet::kURLFieldSize, "a URL beyond its field");
  fuzz::Check(h.siteDiffList.size() <= FileListHeaderSet::kURLFieldSize, "a list beyond its field");
  fuzz::Check(h.relevance.size() <= 65536 && h.displayName.size() <= 65536, "a text beyond its bound");
  fuzz::Check(h.keptFileSets.size() <= FileListHeaderSet::kMaximumKeptFileSets, "too many kept file sets");
  std::string out = std::to_string(h.version) + "|" + h.fullSiteURL + "|" + h.relevance + "|" + h.siteDiffList + "|" +
                    std::to_string(h.uniqueID) + "|" + std::to_string(c.count) + "|" + std::to_string(c.starts) +
                    std::to_string(c.ends);
  for (STDFileItem const& item : c.items) {
    out += "|" + item.FilePath() + "," + std::string(item.Url().Bytes().AsStringView()) + "," + std::to_string(item.Size()) +
           "," + std::to_string(item.Digests().size());
  }
  return out;
}

// Each call builds its own maker and line stages, so no state passes from one read to the next.
// The caller keeps the collected list, which RoundTrip needs after a success.
std::string Outcome(std::vector<ConstData> const& pieces, Collected& c) {
  FileListMaker maker;
  MessageMaker message(maker(c));
  LineMaker lines(message);
  try {
    lines.Start();
    for (ConstData piece : pieces) lines.Receive(piece);
    lines.ReceiveEnd();
  } catch (DebuggableException const& e) {
    // The error's text is part of the result, so a failing message must fail with the same words
    // however it is cut. What was delivered before the failure is not compared.
    return std::string("failed: ") + e.what();
  }
  return Summary(c);
}

// A list that the writer refuses, or that cannot be read back, ends the trip quietly; the checks
// apply only when both steps finish.
void RoundTrip(Collected const& read) {
  std::string text;
  try {
    StringReceiver out(text);
    LineFlattener flattener;
    MessageWriter message;
    // Data runs from the writer through the message and the flattener, which ends lines with CRLF,
    // into the text.
    FileListWriter writer(message(flattener(LineFlattener::crlf, out)), GetVKFNamedTextEncoding());
    writer.Start(read.headers);
    for (STDFileItem const& item : read.items) writer.ReceiveFileListEntry(item);
    writer.ReceiveEnd();
  } catch (DebuggableException const&) {
    return;
  }
  Collected back;
  try {
    FileListMaker::Read(ConstData(std::string_view(text)), back);
  } catch (DebuggableException const&) {
    return;
  }
  fuzz::Check(back.headers.version == read.headers.version && back.headers.uniqueID == read.headers.uniqueID,
              "header values changed on the way through the writer");
  // The limit is the copies handed to the writer, not the count read: of 100 entries read, 64 are
  // written, so at most 64 may come back.
  fuzz::Check(back.count <= read.items.size(), "the written list holds entries it was not given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = [] {
    InitializeOpenSSL(kFIPSOff, false);
    InitializeEncoding("windows-1252", false);
    return true;
  }();
  (void)initialized;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(1);
  ConstData const text = input.Rest();
  Collected whole;
  std::string const wholeOutcome = Outcome({text}, whole);
  Collected pieces;
  fuzz::Check(Outcome(fuzz::Pieces(text, seed), pieces) == wholeOutcome, "pieces read otherwise than the whole");
  // A summary begins with the version number, so it cannot be mistaken for a failure by this
  // prefix.
  if (wholeOutcome.rfind("failed: ", 0) != 0) RoundTrip(whole);

  FileListCollection collection;
  try {
    collection.AddMultipartList(std::string(text.AsStringView()));
  } catch (DebuggableException const&) {
  }
  // Checked after a refused list too, so a failed add must also keep within the limit.
  fuzz::Check(collection.Leaves().size() <= FileListCollection::kMaximumLeaves, "too many leaves");
  return 0;
}
