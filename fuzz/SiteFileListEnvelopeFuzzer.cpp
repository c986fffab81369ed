// Whole list files read the way gathering reads them: through the compression remover into the
// envelope reader, which opens combined containers and signed leaves and merges the leaves. Fed
// whole and in pieces, an unsigned read must give the same result; a read either delivers one
// list, sorted by name ignoring case, or fails having delivered nothing. A
// signed read under a policy that authorises no signer always fails: every leaf needs an
// authorised signer, and a file of containers without a leaf has no signature at all.
// One reader serves every read, so that each read must forget the last. The first byte seeds
// the piece lengths.

#include <memory>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListMerger.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/MultipartFileListMaker.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/Containers/FileContainers.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/SignatureAcceptancePolicy.h"
#include "FuzzInput.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

class Collected : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const& h) override {
    fuzz::Check(starts == 0 && count == 0, "a second list delivered");
    version = h.version;
    ++starts;
  }
  void ReceiveFileListEntry(STDFileItem const& item) override {
    fuzz::Check(starts == 1 && ends == 0, "an entry outside the list");
    if (count > 0) fuzz::Check(!FileListMerger::FileItemNameIsLess(item, last), "entries out of order");
    last = item;
    if (names.size() < 64) names.push_back(std::string(item.Url().Bytes().AsStringView()));
    ++count;
  }
  void ReceiveEnd() override { ++ends; }

  std::uint32_t version = 0;
  STDFileItem last;
  std::vector<std::string> names;
  std::size_t count = 0;
  int starts = 0;
  int ends = 0;
};

std::string Outcome(MessageReceiver& reader, std::vector<ConstData> const& pieces, Collected const& c) {
  MessageMaker message(reader);
  LineMaker lines(message);
  CompressionRemover remover;
  DataReceiver& input = remover(lines);
  try {
    input.Start();
    for (ConstData piece : pieces) input.Receive(piece);
    input.ReceiveEnd();
  } catch (DebuggableException const& e) {
    fuzz::Check(c.starts == 0 && c.count == 0, "a failed read delivered a list");
    return std::string("failed: ") + e.what();
  }
  fuzz::Check(c.starts == 1 && c.ends == 1, "a read that succeeded delivered no whole list");
  std::string out = std::to_string(c.version) + "|" + std::to_string(c.count);
  for (std::string const& name : c.names) out += "|" + name;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = [] {
    InitializeOpenSSL(kFIPSOff, false);
    InitializeEncoding("windows-1252", false);
    return true;
  }();
  (void)initialized;
  if (fuzz::OverCap(size, 1u << 16)) return 0;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(1);
  ConstData const text = input.Rest();
  static auto* const reader = new MultipartFileListMaker();

  Collected whole;
  std::string const wholeOutcome = Outcome((*reader)(whole), {text}, whole);
  Collected pieces;
  fuzz::CheckSameOutcome(wholeOutcome, Outcome((*reader)(pieces), fuzz::Pieces(text, seed), pieces),
                         "pieces read otherwise than the whole");

  // Only a signature policy of the PKCS#7 kind can authorise a signer.
  SignatureAcceptancePolicy const nobody;
  Collected checked;
  std::string const signedOutcome = Outcome((*reader)(nobody, checked), {text}, checked);
  fuzz::Check(signedOutcome.rfind("failed: ", 0) == 0, "a signed read that no signer vouched for succeeded");
  return 0;
}
