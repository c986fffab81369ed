/*
 * Parses and verifies a masthead in one pass, then pulls out the parts whose byte ranges that pass
 * recorded. Both Load overloads go through Read first, since the operator list and description can
 * be located only once m_parts is filled, and a masthead that fails verification throws before
 * they are touched. The file overload reads the parts back from the file, while the text overload
 * cuts them out of the caller's text. The id and description accessors work on what the last Load
 * left in the members.
 */
#include "Client/Sites/MastheadLoading/MastheadItem.h"

#include <openssl/x509.h>

#include <string_view>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/X509/X509Certificates.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Files/FileOperations.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

// A range from 10 to 15 gives five bytes. An empty or reversed range, or one that ends past the
// text, gives an empty string, so both iterators stay inside the text.
std::string TextPart(ConstData text, std::uint64_t part) {
  Range<unsigned long long> const bytes = MastheadPartSet::Bytes(part);
  if (bytes.End() <= bytes.Start() || bytes.End() > text.size()) return std::string();
  return std::string(text.begin() + bytes.Start(), text.begin() + bytes.End());
}

bool IsEmptyPart(std::uint64_t part) {
  return MastheadPartSet::Bytes(part).End() <= MastheadPartSet::Bytes(part).Start();
}

}  // namespace

void MastheadItem::Read(DataReader& input, MastheadTypeSet const& kinds) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  // The policy keeps a pointer to m_headers, not a copy, so its signer checks compare against what
  // the headers hold when the checks run.
  ReadMasthead(input, headerMaker(m_headers, MastheadHeaderSet::kSupportedVersion), locator(m_parts), m_signatures,
               policy(m_headers, kinds));
}

void MastheadItem::Load(FileLocation const& file, MastheadTypeSet const& kinds) {
  FileReadingPath path(file);
  FileReader reader(path, 0);
  Read(reader, kinds);
  // Without this, reloading with a masthead that has no operator list would leave the previous
  // operators in place.
  m_operators.Clear();
  if (HasOperatorSet()) ReadOperatorSet(file, m_operators);
  m_description = Masthead::ReadPart(file, m_parts.description);
}

void MastheadItem::Load(UStringRef<UTF8> const& text, MastheadTypeSet const& kinds) {
  ConstDataReader reader{ConstData(text)};
  Read(reader, kinds);
  m_operators.Clear();
  if (HasOperatorSet()) ReadOperatorSet(text, m_operators);
  m_description = TextPart(ConstData(text), m_parts.description);
}

bool MastheadItem::HasOperatorSet() const { return !IsEmptyPart(m_parts.operatorList); }
bool MastheadItem::HasIcon() const { return !IsEmptyPart(m_parts.icon); }

bool MastheadItem::ReadOperatorSet(FileLocation const& file, MastheadOperatorSet& operators) const {
  std::string const text = Masthead::ReadPart(file, m_parts.operatorList);
  return operators.LoadMastheadOperatorSet(ConstData(std::string_view(text)), true);
}

bool MastheadItem::ReadOperatorSet(UStringRef<UTF8> const& text, MastheadOperatorSet& operators) const {
  std::string const part = TextPart(ConstData(text), m_parts.operatorList);
  return operators.LoadMastheadOperatorSet(ConstData(std::string_view(part)), true);
}

void MastheadItem::ReadIcon(FileLocation const& file, FileLocation const& output) const {
  std::string const encoded = Masthead::ReadPart(file, m_parts.icon);
  std::string icon;
  StringAppender out;
  Base64DecodingDataMaker decoder;
  LineMaker lines(decoder(out(icon)));
  StartReceiveAndEnd(lines, ConstData(std::string_view(encoded)));
  // The icon is decoded completely in memory first, so an exception while decoding leaves the
  // output file untouched.
  int const error = ReplaceFileContents(std::string(AsStringView(output.Path())), icon, 0644);
  if (error != 0) MacintoshPlatform::FileWriter::ThrowError(error, &output);
}

void MastheadItem::ClearSignatures() { m_signatures.PKCS7().Clear(); }

std::uint32_t MastheadItem::GetUniqueSiteID() const {
  std::uint32_t id = m_headers.uniqueSiteID;
  if (id == 0) id = m_headers.serialNumber;
  if (id == 0 && m_signatures.AuthorizedSignerCount() > 0) {
    stack_st_X509* const chain = m_signatures.AuthorizedSigner(0);
    if (sk_X509_num(chain) > 0) id = static_cast<std::uint32_t>(SerialNumber(sk_X509_value(chain, 0)));
  }
  // Applied last, so it covers every source of the id: a certificate serial number of 5 on an
  // action site gives 0x80000005.
  if (IsActionSiteType(GetMastheadType(m_signatures))) id |= 0x8000'0000u;
  return id;
}

std::string MastheadItem::CleanDescription() const {
  // The loop tests for empty before it calls back(), so text of nothing but line ends becomes
  // empty; breaks inside the text stay.
  std::string text = m_description;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}
