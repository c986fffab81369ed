// Message files walked into advice entries. The first byte chooses how the bytes are cut into
// pieces; the entries made from the pieces must be those made from the whole file, each part
// after its parent, and every part's range beginning inside its parent's.

#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Core/Overflow.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzMessageFileSite.h"

namespace {

using FuzzSite = fuzz::MessageFileOnlySite;

// Makes an entry where each part's body starts and completes it where the part ends.
class EntryMaker : public AdviceListReceiver {
 public:
  EntryMaker(AdviceList& list, MessageFile& file) : AdviceListReceiver(list, file) {}
  // The base class takes the position first and supplies the receiver to return. The entry is made
  // before that receiver gets a line of the body.
  LineReceiver& StartBody(unsigned long long position) override {
    LineReceiver& body = AdviceListReceiver::StartBody(position);
    // Entries hold 32-bit offsets. 0xffffffff still fits, while 0x100000000 would be cut to 0 by
    // the casts below, so it throws instead.
    if (PartStart() > 0xffffffffu || position > 0xffffffffu) throw RequiredValueWouldOverflow();
    List().AdviceStart(*File(), AdviceListIndex(), static_cast<std::uint32_t>(PartStart()),
                       static_cast<std::uint32_t>(position), ParentAdviceListIndex(), AnalysisType(), Leaf(), false,
                       InspectionFingerprint::NotFingerprintable(), false, false, 0, false, false, true);
    return body;
  }
  void ReceiveEnd(unsigned long long position) override {
    AdviceListReceiver::ReceiveEnd(position);
    // The flags already on the entry are handed back together with the end position, so completing
    // a part does not replace them with a fresh set.
    MessageLocation& entry = List().Entry(AdviceListIndex());
    List().AdviceEnd(AdviceListIndex(), static_cast<std::uint32_t>(position), entry.Flags());
  }
};

// Plain copies of an entry's numbers, which outlive the list they came from. The defaulted
// comparison covers the four fields, so two walks match only if ranges, parents and flags all
// agree.
struct Entry {
  std::uint32_t start, end, parentOffset, flags;
  bool operator==(Entry const&) const = default;
};

std::vector<Entry> Walk(std::vector<ConstData> const& pieces) {
  FuzzSite site;
  // The path is only a name for the file object: the bytes come from the pieces, not from disk.
  auto* const file = new MessageFile(site, FileLocation(UTF8Ref("/nonexistent/fuzz/file")));
  AdviceList list;
  std::vector<Entry> entries;
  {
    // The inner scope destroys the pipeline and the maker before the entries are examined, and
    // while the list they write to still exists.
    EntryMaker maker(list, *file);
    AdviceListMaker pipeline(maker);
    pipeline.Start();
    for (ConstData piece : pieces) pipeline.Input().Receive(piece);
    pipeline.End();
  }
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    MessageLocation const& entry = list.Entry(i);
    entries.push_back({entry.RangeStart(), entry.RangeEnd(), entry.ParentOffset(), entry.Flags()});
    // A parent is stored as a distance back: entry 5 with offset 2 has parent 3, and offset 0
    // means no parent. This check must come before the subtraction below, where entry 5 with
    // offset 6 would wrap round to a huge index.
    fuzz::Check(entry.ParentOffset() <= i, "a part points before the file's first part");
    fuzz::Check(entry.Flag(kMessageComplete), "a part was never completed");
    if (entry.ParentOffset() != 0) {
      MessageLocation const& parent = list.Entry(i - entry.ParentOffset());
      // Only the start is held to the parent's range, both ends included; where the part ends is
      // not compared.
      fuzz::Check(entry.RangeStart() >= parent.RangeStart() && entry.RangeStart() <= parent.RangeEnd(),
                  "a part begins outside its parent");
      fuzz::Check(!parent.Flag(kMessageLeaf), "a leaf has parts");
    }
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  fuzz::InputCursor input(data, size);
  // The seed is 0 to 3 bytes long. A first byte of 7 gives 7 % 4 = 3, so the next three bytes
  // steer the cutting and the rest is the message file.
  ConstData const seed = input.Take(input.TakeByte() % 4);
  ConstData const text = input.Rest();
  std::vector<Entry> const whole = Walk({text});
  std::vector<Entry> const pieces = Walk(fuzz::Pieces(text, seed));
  fuzz::Check(whole == pieces, "the entries made from pieces differ from those made whole");
  return 0;
}
