#include "Client/Sites/FileList/FileListWriter.h"

#include <openssl/obj_mac.h>

#include <algorithm>

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "Client/Sites/FileList/FileListWriterLog.h"
#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/HexCoder.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/CharacterSet.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

void Put(MessageReceiver& receiver, char const* name, std::string_view value) {
  PutEntireField(receiver, name, ConstData(value));
}

bool AllZero(ManyVersion const& v) {
  return std::all_of(v.begin(), v.end(), [](std::uint32_t c) { return c == 0; });
}

std::string Base64(std::vector<unsigned char> const& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t const n = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (std::size_t const rest = bytes.size() - i) {
    std::uint32_t n = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) n |= std::uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "SHA1"/"HashInfo" or "Agent-SHA1"/"Agent-HashInfo" for each digest of a list.
void PutDigests(MessageReceiver& receiver, std::vector<OpenSSLHashValue> const& digests, char const* sha1Name,
                char const* infoName) {
  for (OpenSSLHashValue const& digest : digests) {
    if (digest.Length() == 0) continue;
    std::int32_t nid = 0;
    std::string name;
    try {
      nid = digest.GetAlgorithm();
      name = digest.GetAlgorithmName();
    } catch (...) {
      continue;
    }
    if (nid == NID_sha1) {
      Put(receiver, sha1Name, digest.AsHexString());
    } else {
      Put(receiver, infoName, name + "," + digest.AsHexString());
    }
  }
}

std::string FileListWriterToStd(UStringRef<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

std::string LocalTimeText(Instant instant) {
  return std::string(ConstData(TimeToText(instant, TimeZone::Local())).AsStringView());
}

}  // namespace

void PutFileListHeaderSet(MessageReceiver& receiver, FileListHeaderSet const& h) {
  if (h.version != 0) Put(receiver, "Version", std::to_string(h.version));
  if (!AllZero(h.sourceVersions)) {
    Put(receiver, "Source-versions", ConstData(ManyVersionToText(h.sourceVersions)).AsStringView());
  }
  if (h.UseActionSiteEpochFlag()) Put(receiver, "ActionSiteEpoch", ConstData(TimeToText(h.ActionSiteEpoch())).AsStringView());
  if (h.uniqueID != 0) Put(receiver, "Unique-ID", std::to_string(h.uniqueID));
  std::string const full = h.FullSiteURLText();
  if (!full.empty()) {
    Put(receiver, "FullSiteURL", full);
    Put(receiver, "FullSiteURLSize", std::to_string(h.fullSiteSize));
  }
  if (!h.relevance.empty()) Put(receiver, "X-Relevant-When", StripRelevanceComments(ConstData(std::string_view(h.relevance))));
  std::string const base = h.SiteDifferenceBaseURL();
  if (!base.empty()) {
    Put(receiver, "SiteDiffBaseURL", base);
    Put(receiver, "SiteDiffList", h.siteDiffList);
  }
}

FileListEntryTexts ConvertFileListEntryTexts(STDFileItem const& item, IANANamedTextEncoding const& encoding) {
  FileListEntryTexts texts;
  AutoUString<IANANamedTextEncoding> const name =
      Transcoder<IANANamedTextEncoding, UTF8>(encoding)(item.Name().Ref(), CharacterSet::SubstituteInvalidCharacters);
  texts.name = PercentEncode(ConstData(name.begin(), name.end()), URLEncoder::PlainTextNoPercent());
  if (!item.Url().empty()) {
    AutoUString<IANANamedTextEncoding> const url =
        PercentEncodedUTF8ToEncoding(item.Url().UText(), encoding, CharacterSet::StopOnInvalidCharacter);
    texts.url.assign(reinterpret_cast<char const*>(url.begin()), url.SizeInUnits());
  }
  return texts;
}

void PutFileListEntryHeaders(MessageReceiver& receiver, STDFileItem const& item, FileListEntryTexts const& texts) {
  Put(receiver, "Name", texts.name);
  Put(receiver, "Type", item.Type());
  Put(receiver, "Size", std::to_string(item.Size()));
  PutDigests(receiver, item.Digests(), "SHA1", "HashInfo");
  if (!texts.url.empty()) Put(receiver, "URL", texts.url);
  if (!item.RelayName().empty()) Put(receiver, "HAURLNAME", item.RelayName());
  Put(receiver, "Modified", LocalTimeText(item.Modified()));
  if (!AllZero(item.CreationVersions())) {
    Put(receiver, "Creation-versions", ConstData(ManyVersionToText(item.CreationVersions())).AsStringView());
  }
  // All zero reads back as the creation versions: nothing to write.
  if (!AllZero(item.ModificationVersions()) &&
      !(ConstManyVersionRef(item.ModificationVersions()) == ConstManyVersionRef(item.CreationVersions()))) {
    Put(receiver, "Modification-versions", ConstData(ManyVersionToText(item.ModificationVersions())).AsStringView());
  }
  if (!item.EncryptedData().empty()) {
    Put(receiver, "Encrypted-Data", Base64(item.EncryptedData()));
  } else if (!item.Transform().IsPlain()) {
    Put(receiver, "Agent-Transform", Base64(WriteSTDFileTransform(item.Transform())));
    Put(receiver, "Agent-Size", std::to_string(item.AgentSize()));
    PutDigests(receiver, item.AgentDigests(), "Agent-SHA1", "Agent-HashInfo");
  }
}

void WriteFileListEntryMessage(MessageReceiver& receiver, STDFileItem const& item, FileListEntryTexts const& texts) {
  receiver.Start(0);
  PutFileListEntryHeaders(receiver, item, texts);
  PutEmptyBody(receiver, 0);
  receiver.ReceiveEnd(0);
}

void WriteFileListPart(LineReceiver& part, STDFileItem const& item, FileListEntryTexts const& texts) {
  part.Start(0);
  part.ReceiveLineBreak(Range<unsigned long long>(0, 0));
  LineAppender appender;
  MessageWriter writer;
  WriteFileListEntryMessage(writer(appender(part)), item, texts);
  part.ReceiveEnd(0);
}

FileListWriter::FileListWriter(MessageReceiver& output, IANANamedTextEncoding encoding, FileListWriterLog* log)
    : m_output(output), m_encoding(encoding), m_log(log) {}

void FileListWriter::Start(FileListHeaderSet const& headers) {
  m_output.Start(0);
  Put(m_output, "MIME-Version", "1.0");
  Put(m_output, "Character-Set", m_encoding.Name().AsStringView());
  Put(m_output, "Content-Type",
      "multipart/x-directory2; boundary = \"" + std::string(m_multipart.Boundary().Text().AsStringView()) + "\"");
  Put(m_output, "Date", LocalTimeText(Instant::Now()));
  PutFileListHeaderSet(m_output, headers);
  LineReceiver& body = m_output.StartBody(0);
  m_multipart(body).Start(0);
}

void FileListWriter::ReceiveFileListEntry(STDFileItem const& item) {
  FileListEntryTexts texts;
  try {
    texts = ConvertFileListEntryTexts(item, m_encoding);
  } catch (std::exception const& e) {
    if (m_log && m_log->CriticalEnabled()) {
      auto const* debuggable = dynamic_cast<DebuggableException const*>(&e);
      std::string const why = debuggable ? FileListWriterToStd(debuggable->uwhat()) : std::string(e.what());
      m_log->Write("File \"" + FileListWriterToStd(item.Name().Ref()) + "\" at \"" +
                   std::string(item.Url().Bytes().AsStringView()) +
                   "\" skipped from generated file list because transcoding to \"" +
                   std::string(m_encoding.Name().AsStringView()) + "\" failed " + why);
    }
    return;
  }
  WriteFileListPart(m_multipart.StartPart(0), item, texts);
  m_multipart.EndPart(0);
}

void FileListWriter::ReceiveEnd() {
  m_multipart.ReceiveEnd(0);
  m_output.ReceiveEnd(0);
}

void FileListEntryWriter::ReceiveFileListEntry(STDFileItem const& item) {
  WriteFileListEntryMessage(m_output, item, ConvertFileListEntryTexts(item, m_encoding));
}
