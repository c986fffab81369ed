#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"

#include <array>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/HexCoder.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/DataReader.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr std::string_view kNull = "null";
constexpr std::int32_t kSha1 = 64;  // NID_sha1

ConstData Bytes(std::string_view text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return ConstData(begin, begin + text.size());
}

// "null" or a decimal numeral of the target's width; anything else throws the numeral's error.
template <typename T>
std::optional<T> NullOrNumber(std::string_view text) {
  if (text == kNull) return std::nullopt;
  T value = 0;
  ThrowError(TryReadAsciiDecimalNumeral(Bytes(text), value));
  return value;
}

// A hash read from a line: an even, non-empty run of hexadecimal digits, so that what is read
// writes back as it was read.
OpenSSLHashValue HashFromHex(std::string_view hex, std::int32_t nid) {
  if (hex.empty() || hex.size() % 2 != 0) throw InvalidHexDigit();
  return MakeOpenSSLHashValueFromHex(hex, nid);
}

std::string HashAlgorithmName(OpenSSLHashValue const& hash) { return LookupHashAlgorithmName(hash.GetAlgorithm()); }

// One hash pair from the "," at `at`; answers where its value ends.
std::size_t ParseHashText(std::string_view line, std::size_t at, std::vector<OpenSSLHashValue>& hashes,
                          std::set<std::int32_t>& seen) {
  std::string_view const key = DownloadMirrorUtils::NextKey(line, at);
  std::size_t end = 0;
  std::string_view const value = DownloadMirrorUtils::NextValue(line, at, end);
  if (value == kNull) return end;
  std::int32_t const nid = LookupHashAlgorithmNID(key);
  if (nid == 0) throw InvalidHashAlgorithmName(key);
  if (!seen.insert(nid).second) throw DownloadRequestTargetHashAlgorithmsNotUnique();
  hashes.push_back(HashFromHex(value, nid));
  return end;
}

DownloadRequestTarget ReadTarget(std::string_view line) {
  std::size_t end = 0;
  std::optional<ActionID> const actionId = NullOrNumber<std::uint32_t>(DownloadMirrorUtils::NextValue(line, 0, end));
  std::optional<std::uint32_t> const index = NullOrNumber<std::uint32_t>(DownloadMirrorUtils::NextValue(line, end, end));
  std::vector<OpenSSLHashValue> hashes;
  std::set<std::int32_t> seen;
  end = ParseHashText(line, end, hashes, seen);
  std::optional<std::uint64_t> const size =
      NullOrNumber<unsigned long long>(DownloadMirrorUtils::NextValue(line, end, end));
  std::string_view const urlText = DownloadMirrorUtils::NextValue(line, end, end);
  std::optional<URL> url;
  if (urlText != kNull) url = URL(PercentDecodeUTF8(UTF8Ref(urlText)));
  while (end < line.size()) end = ParseHashText(line, end, hashes, seen);
  return DownloadRequestTarget(actionId, index, std::move(hashes), size, std::move(url));
}

DownloadResponse::Status StatusOfWord(std::string_view word, std::string_view line) {
  if (word == "Available") return DownloadResponse::Available;
  if (word == "InProcess" || word == "NotAvailable") return DownloadResponse::NotAvailable;
  if (word == "ActiveDownloadsNoSpace") return DownloadResponse::ActiveDownloadsNoSpace;
  throw NotADownloadResponse(line);
}

// The lines of a versioned list: the first is the version, which is not acted on; every later
// non-empty line is parsed into the result.
template <typename T, T (*Parse)(std::string_view)>
class VersionedObjectListReceiver : public LineReceiver {
 public:
  VersionedObjectListReceiver(std::vector<T>& result, DownloadListLimits const& limits)
      : m_result(result), m_limits(limits) {}

  void Start(unsigned long long) override {
    m_line.clear();
    m_versionRead = false;
    m_lines = 0;
  }
  void Receive(ConstData text) override {
    if (m_line.size() + text.size() > m_limits.lineBytes) {
      throw DownloadListTooLong("a line of the download list is longer than " + std::to_string(m_limits.lineBytes) +
                                " bytes");
    }
    m_line.append(reinterpret_cast<char const*>(text.begin()), text.size());
  }
  void ReceiveLineBreak(Range<unsigned long long>) override { EndLine(); }
  void ReceiveEnd(unsigned long long) override {
    if (!m_line.empty()) EndLine();
  }

 private:
  void EndLine() {
    if (!m_versionRead) {
      m_versionRead = true;
    } else {
      if (++m_lines > m_limits.lines) {
        throw DownloadListTooLong("the download list holds more than " + std::to_string(m_limits.lines) + " lines");
      }
      if (!m_line.empty()) m_result.push_back(Parse(m_line));
    }
    m_line.clear();
  }

  std::vector<T>& m_result;
  DownloadListLimits m_limits;
  std::string m_line;
  bool m_versionRead = false;
  std::size_t m_lines = 0;
};

template <typename T, T (*Parse)(std::string_view)>
std::vector<T> ReadList(DataReader& reader, DownloadListLimits const& limits) {
  std::vector<T> result;
  VersionedObjectListReceiver<T, Parse> receiver(result, limits);
  LineMaker lines(receiver);
  lines.Start();
  std::array<unsigned char, 16 * 1024> storage{};
  while (!reader.Finished()) {
    Buffer buffer(Data(storage.data(), storage.data() + storage.size()));
    reader >> buffer;
    if (buffer.FilledLength() == 0) break;
    lines.Receive(buffer.Filled());
  }
  lines.ReceiveEnd();
  return result;
}

}  // namespace

NotADownloadResponse::NotADownloadResponse(std::string_view line) : ExceptionPL(UTF8Ref(line)) {}

DownloadRequestTargetHashAlgorithmsNotUnique::DownloadRequestTargetHashAlgorithmsNotUnique()
    : ExceptionPL(UTF8Ref("The hash algorithms specified for a DownloadRequestTarget must be unique.")) {}

DownloadListTooLong::DownloadListTooLong(std::string const& what) : ExceptionPL(UTF8Ref(what)) {}

std::string_view DownloadMirrorUtils::NextKey(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == ',') ++at;
  std::size_t const equals = text.find('=', at);
  if (equals == std::string_view::npos) throw NextKeyOrValueException();
  return text.substr(at, equals - at);
}

std::string_view DownloadMirrorUtils::NextValue(std::string_view text, std::size_t at, std::size_t& end) {
  std::size_t const equals = text.find('=', at);
  if (equals == std::string_view::npos) throw NextKeyOrValueException();
  std::size_t const comma = text.find(',', equals + 1);
  end = comma == std::string_view::npos ? text.size() : comma;
  return text.substr(equals + 1, end - equals - 1);
}

std::string DownloadRequestTargetToText(DownloadRequestTarget const& target) {
  auto const numberOrNull = [](auto const& value) {
    return value ? std::to_string(*value) : std::string(kNull);
  };
  std::string text = "aid=" + numberOrNull(target.GetActionId()) + ",index=" + numberOrNull(target.GetIndex());
  std::vector<OpenSSLHashValue> const& hashes = target.GetHashes();
  std::size_t sha1 = hashes.size();
  for (std::size_t i = 0; i < hashes.size() && sha1 == hashes.size(); ++i) {
    if (hashes[i].GetAlgorithm() == kSha1) sha1 = i;
  }
  if (sha1 < hashes.size() && hashes[sha1].Length() > 0)
    text += ",sha1=" + hashes[sha1].AsHexString();
  else
    text += ",sha1=null";
  text += ",size=" + numberOrNull(target.GetSize()) + ",url=";
  if (target.GetURL()) {
    text += AsStringView(PercentEncodeUTF8(target.GetURL()->UText(), URLEncoder::Unreserved()).Ref());
  } else {
    text += kNull;
  }
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (i == sha1 || hashes[i].Length() == 0) continue;
    try {
      text += "," + HashAlgorithmName(hashes[i]) + "=" + hashes[i].AsHexString();
    } catch (OpenSSLNoAlgorithm const&) {
    }
  }
  return text;
}

DownloadRequestTarget TextToDownloadRequestTarget(std::string_view line) {
  try {
    return ReadTarget(line);
  } catch (NotADownloadRequestTarget const&) {
    throw;
  } catch (...) {
    throw NotADownloadRequestTarget();
  }
}

DownloadResponse TextToDownloadResponse(std::string_view line) {
  try {
    std::size_t end = 0;
    std::optional<ActionID> const actionId = NullOrNumber<std::uint32_t>(DownloadMirrorUtils::NextValue(line, 0, end));
    std::optional<std::uint32_t> const index =
        NullOrNumber<std::uint32_t>(DownloadMirrorUtils::NextValue(line, end, end));
    std::string_view const key = DownloadMirrorUtils::NextKey(line, end);
    std::string_view const hashText = DownloadMirrorUtils::NextValue(line, end, end);
    std::optional<OpenSSLHashValue> hash;
    if (hashText != kNull) {
      std::int32_t const nid = key == "hash" ? kSha1 : LookupHashAlgorithmNID(key);
      if (nid == 0) throw InvalidHashAlgorithmName(key);
      hash = HashFromHex(hashText, nid);
    }
    DownloadResponse::Status const status = StatusOfWord(DownloadMirrorUtils::NextValue(line, end, end), line);
    if (!(actionId && index) && !hash) throw NotADownloadResponse(line);
    return DownloadResponse(actionId, index, std::move(hash), status);
  } catch (NextKeyOrValueException const&) {
    throw NotADownloadResponse(line);
  }
}

void WriteDownloadRequest(std::vector<DownloadRequestTarget> const& targets, DataReceiver& receiver) {
  LineFlattener lines;
  lines(LineFlattener::lf, receiver);
  lines.Start(0);
  lines.ReceiveLine(Bytes("0"), Range<unsigned long long>());
  for (DownloadRequestTarget const& target : targets) {
    std::string const text = DownloadRequestTargetToText(target);
    lines.ReceiveLine(Bytes(text), Range<unsigned long long>());
  }
  lines.ReceiveEnd(0);
}

std::vector<DownloadRequestTarget> ReadDownloadRequest(DataReader& reader, DownloadListLimits const& limits) {
  return ReadList<DownloadRequestTarget, TextToDownloadRequestTarget>(reader, limits);
}

std::vector<DownloadResponse> ReadDownloadResponse(DataReader& reader, DownloadListLimits const& limits) {
  return ReadList<DownloadResponse, TextToDownloadResponse>(reader, limits);
}
