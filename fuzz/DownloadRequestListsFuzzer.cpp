// The itemized download request's lists: the relay's reply to the agent (response lists) and the
// agent's request as the relay reads it (target lists). The first byte picks the list and the
// line bound, the next bytes the lengths of the pieces a second reading is fed in. Both readings
// must come to the same outcome, and every target read must write a line that reads back as the
// same target and writes the same line again.

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Streams/HexCoder.h"
#include "Files/DataReader.h"
#include "fuzz/FuzzInput.h"

namespace {

// Hands the text out in the given pieces, one per read; an empty piece is passed over, since a
// reader that delivers nothing counts as run dry.
class PieceReader : public DataReader {
 public:
  explicit PieceReader(std::vector<ConstData> pieces) : m_pieces(std::move(pieces)) {}
  void Reset() override {
    m_next = 0;
    m_offset = 0;
  }
  bool Finished() const override {
    std::size_t next = m_next;
    while (next < m_pieces.size() && m_pieces[next].empty()) ++next;
    return next >= m_pieces.size();
  }
  void operator>>(Buffer& buffer) override {
    while (!Finished() && m_pieces[m_next].empty()) ++m_next;
    if (Finished()) return;
    ConstData const piece = m_pieces[m_next];
    std::size_t const n = std::min<std::size_t>(piece.size() - m_offset, buffer.RoomLength());
    std::copy(piece.begin() + m_offset, piece.begin() + m_offset + n, buffer.Cursor());
    buffer.Advance(n);
    m_offset += n;
    if (m_offset == piece.size()) {
      ++m_next;
      m_offset = 0;
    }
  }

 private:
  std::vector<ConstData> m_pieces;
  std::size_t m_next = 0;
  std::size_t m_offset = 0;
};

std::string ResponseText(DownloadResponse const& response) {
  std::string text = std::to_string(response.GetStatus());
  text += response.GetActionId() ? "," + std::to_string(*response.GetActionId()) : ",-";
  text += response.GetIndex() ? "," + std::to_string(*response.GetIndex()) : ",-";
  if (response.GetHash()) text += "," + response.GetHash()->GetAlgorithmName() + ":" + response.GetHash()->AsHexString();
  return text;
}

template <typename Read>
std::string Outcome(Read const& read) {
  try {
    return read();
  } catch (NotADownloadRequestTarget const&) {
    return "not a target";
  } catch (NotADownloadResponse const&) {
    return "not a response";
  } catch (DownloadListTooLong const&) {
    return "too long";
  } catch (NotANumeral const&) {
    return "not a numeral";
  } catch (NumeralTooLarge const&) {
    return "numeral too large";
  } catch (InvalidHexDigit const&) {
    return "not hex";
  } catch (DataOverflow const&) {
    return "hash too long";
  } catch (InvalidHashAlgorithmName const&) {
    return "no such algorithm";
  }
}

std::string ReadResponses(DataReader& reader, DownloadListLimits const& limits) {
  std::string text;
  for (DownloadResponse const& response : ReadDownloadResponse(reader, limits)) text += ResponseText(response) + "\n";
  return text;
}

std::string ReadTargets(DataReader& reader, DownloadListLimits const& limits) {
  std::string text;
  for (DownloadRequestTarget const& target : ReadDownloadRequest(reader, limits)) {
    std::string const line = DownloadRequestTargetToText(target);
    DownloadRequestTarget const again = TextToDownloadRequestTarget(line);
    fuzz::Check(again == target, "a target does not read back from its line");
    fuzz::Check(DownloadRequestTargetToText(again) == line, "a target read back writes another line");
    fuzz::Check(!(target < again) && !(again < target), "a target orders apart from its equal");
    text += line + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  ConstData const seed = input.Take(4);
  ConstData const text = input.Rest();
  DownloadListLimits limits;
  limits.lines = (mode >> 1) % 16 == 0 ? limits.lines : (mode >> 1) % 16;
  limits.lineBytes = (mode & 0x20) != 0 ? 64 : limits.lineBytes;
  bool const targets = (mode & 1) != 0;
  auto const read = [&](DataReader& reader) {
    return Outcome([&] { return targets ? ReadTargets(reader, limits) : ReadResponses(reader, limits); });
  };
  ConstDataReader whole(text);
  PieceReader pieces(fuzz::Pieces(text, seed));
  fuzz::CheckSameOutcome(read(whole), read(pieces), "the list read in pieces differs from the list read whole");
  return 0;
}
