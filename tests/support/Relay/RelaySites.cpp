/*
 * Builds in memory what the relay serves for one site: file entries, a full archive, difference
 * archives, the signed file list with its revoked and foreign variants, and the signed masthead.
 * PublishSite drives it all, and the order matters: identities come first, then signed file
 * contents, then the digests and archives made from those bytes, then the list that names them,
 * and the masthead last. The helpers write the formats into strings and keep no state between
 * calls. Input that cannot be published is reported with std::runtime_error.
 */
#include "tests/support/Relay/RelaySites.h"

#include <openssl/obj_mac.h>

#include <stdexcept>
#include <string_view>
#include <utility>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListWriter.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/Containers/FileContainers.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "Formats/MIME/Writers.h"
#include "Strings/LocalEncoding.h"
#include "tests/support/Relay/RelayDownloads.h"

namespace test_relay {

namespace {

std::string Hex(ConstData bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  // The byte is unsigned, so the shift gives an index from 0 to 15; 0x0f becomes "0f", with its
  // leading zero.
  for (unsigned char const byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Letters, digits and "-._~" stand as they are in a path segment.
std::string PercentEncodedSegment(std::string const& text) {
  static char const digits[] = "0123456789ABCDEF";
  std::string encoded;
  // Works on single bytes, taken as unsigned so that those from 0x80 up index the digits
  // correctly. "a b" gives "a%20b", and a two-byte UTF-8 character gives two escapes.
  for (unsigned char const c : text) {
    bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return encoded;
}

// Another owner of the same key and certificate; empty for an empty one.
Identity Shared(Identity const& identity) {
  // The reference is added before the new owner is made, since each owner releases one when it is
  // destroyed. If adding it fails, that half stays empty.
  Identity shared;
  if (!identity.key.IsEmpty() && EVP_PKEY_up_ref(identity.key.Get()) == 1) shared.key = AutoEVP_PKEY(identity.key.Get());
  if (!identity.certificate.IsEmpty() && X509_up_ref(identity.certificate.Get()) == 1)
    shared.certificate = AutoX509(identity.certificate.Get());
  return shared;
}

// Every file of a version carries the time of the version that last changed it, so that a later
// run of the same folder gives the same lists.
Instant ModifiedAt(std::uint32_t version) {
  // Each version number is one hour later than the one before, counted in microseconds from a
  // fixed start. The product is computed in 64 bits, because even version 2 would overflow 32.
  return Instant(1704067200000000LL + std::int64_t(version) * 3600 * 1000000LL);
}

std::string TimeText(Instant instant) {
  return std::string(ConstData(TimeToText(instant, TimeZone(0))).AsStringView());
}

std::string Signed(std::string const& content, Identity const& signer, std::vector<x509_st*> const& chain) {
  std::string message;
  StringAppender out;
  out(message);
  // The extra certificates travel inside the message, so that a verifier can build the path from
  // the signer up to a root it already has.
  AutoX509Stack extra = CreateX509Stack();
  for (x509_st* const certificate : chain) PushX509(extra, certificate);
  PKCS7Signer writer;
  StartReceiveAndEnd(writer(out, signer.certificate.Get(), signer.key.Get(), "sha256", extra.Get()),
                     ConstData(std::string_view(content)));
  return message;
}

// Writes the lowest byte first: 0x1234 in 4 bytes gives 34 12 00 00. Higher bytes that do not fit
// are dropped, so the caller checks the range.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

std::string WriteList(FileListHeaderSet const& headers, std::vector<STDFileItem> const& items) {
  std::string text;
  StringAppender out;
  out(text);
  LineFlattener flattener;
  MessageWriter message;
  // The writer's text goes through the message writer and the flattener, set to CR LF, before it
  // is appended to the string. The list is complete only after ReceiveEnd.
  FileListWriter writer(message(flattener(LineFlattener::crlf, out)), GetVKFNamedTextEncoding());
  writer.Start(headers);
  for (STDFileItem const& item : items) writer.ReceiveFileListEntry(item);
  writer.ReceiveEnd();
  return text;
}

std::string MastheadEntity(PublishedSite const& site, std::uint32_t serial) {
  // The boundary is fixed, so no part's body may contain it as a line of its own.
  std::string const boundary = "test-relay-masthead-related";
  std::string text;
  auto const header = [&](std::string const& name, std::string const& value) {
    text += name + ": " + value + "\r\n";
  };
  header("MIME-Version", "1.0");
  // The current time goes into the signed entity, so mastheads of two runs differ even for the
  // same site.
  header("Date", TimeText(Instant::Now()));
  header("Organization", site.organization);
  // An action site's sender: the relay that serves it, whose host the owner's certificate names;
  // an agent takes an action-site masthead only from the owner of that host.
  if (site.kind == SiteKind::Action) header("From", site.gatherURL);
  header("Subject", site.name);
  // Where the agents of an action site fetch the downloads of its actions: the relay's mirror.
  if (site.kind == SiteKind::Action) {
    // The gather URL is the base followed by the gather path, so cutting off the path's length
    // leaves the base: "{base}/sites/test" without its last 11 characters.
    std::string const base = site.gatherURL.substr(0, site.gatherURL.size() - site.gatherPath.size());
    header("X-ZLN-Mirror-Download-URL", base + RelayDownloads::kMirror);
  }
  header("X-Corvane-Site-Name", site.name);
  header("X-Corvane-Site-Gather-URL", site.gatherURL);
  header("X-Corvane-Site-Update-Frequency", "day");
  header("X-Corvane-Site-Serial-Number", std::to_string(serial));
  header("x-corvane-site-masthead-version", "2");
  header("X-Relevant-When", "true");
  // The lines are copied as they are and get their CR LF here. An empty one would end the header
  // block early.
  for (std::string const& line : site.mastheadHeaders) text += line + "\r\n";
  text += "Content-Type: multipart/related; type=\"Application/x-Corvane-Site-Masthead\"; boundary=\"" +
          boundary + "\"\r\n\r\n";
  auto const part = [&](std::string const& headers, std::string const& body) {
    text += "--" + boundary + "\r\n" + headers + "\r\n" + body + "\r\n";
  };
  part("Content-Type: text/plain\r\n", "The " + site.name + " site, served by the test relay.");
  if (!site.operatorList.empty())
    part("Content-Type: text/plain\r\nContent-ID: Operator-List\r\n", site.operatorList);
  if (!site.encryption.certificate.IsEmpty()) {
    std::string pem = CertificatePEM(site.encryption.certificate.Get());
    // The part's lines end with CR LF like every other line of the signed entity.
    std::string crlf;
    for (char const c : pem) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // The final line end is taken off because part adds one after each body.
    if (crlf.size() >= 2) crlf.resize(crlf.size() - 2);
    part("Content-Type: text/plain\r\nContent-ID: Encryption-Certificate\r\n", crlf);
  }
  text += "--" + boundary + "--\r\n";
  return text;
}

}  // namespace

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters pass
// unchanged.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// "Test Site/1" becomes "test_site_1". Different names can meet in one result, as "A B" and "a_b"
// do, so sites served together need names that stay distinct here.
std::string PathName(std::string const& name) {
  std::string path = LowerCase(name);
  for (char& c : path) {
    bool const kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!kept) c = '_';
  }
  return path;
}

std::string PercentDecoded(std::string const& text) {
  auto const value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  // One pass, so decoded text is not decoded again: "%2541" gives "%41". A "%" without two hex
  // digits after it stays as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && value(text[i + 1]) >= 0 && value(text[i + 2]) >= 0) {
      decoded += char(value(text[i + 1]) * 16 + value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string ArchiveRecord(std::string const& name, std::string const& timeText, std::string const& data,
                          bool longLength) {
  // Each of the two lengths is stored in a single byte, hence the limit of 255. The text is
  // measured in bytes, not characters.
  if (name.empty() || name.size() > 255 || timeText.empty() || timeText.size() > 255) {
    throw std::runtime_error("test relay: an archive record cannot hold the name \"" + name + "\"");
  }
  // The layout is "2", the width mark, name length, name, time length, time, data length, data.
  // For the name "a.txt" and the data "abc" with the short width, the record starts "2_", 05,
  // "a.txt" and ends 03 00 00 00, "abc".
  std::string record = "2";
  record += longLength ? '1' : '_';
  record += char(name.size());
  record += name;
  record += char(timeText.size());
  record += timeText;
  if (!longLength && data.size() > 0xffffffffULL)
    throw std::runtime_error("test relay: archive data too long");
  PutLittleEndian(record, data.size(), longLength ? 8 : 4);
  record += data;
  return record;
}

// The explicit length keeps the zero byte, which a plain C string would lose.
std::string ArchiveEnd() { return std::string("_\0", 2); }

// Only the common prefix is reused; everything after the first difference is sent in full. From
// "abcd" to "abXY" the commands are 0x44 with count 2, then 0x14 with count 2 and "XY". A target
// that is a mere prefix of the current text needs the 0x44 command alone, and an empty target
// gives no commands.
std::string DifferenceCommands(std::string const& current, std::string const& target) {
  std::size_t common = 0;
  while (common < current.size() && common < target.size() && current[common] == target[common]) ++common;
  // Counts stay below 2^31.
  constexpr std::size_t kLargest = 0x7fffffff;
  std::string commands;
  // A prefix longer than kLargest is split over several commands, each with its own count.
  for (std::size_t done = 0; done < common;) {
    std::size_t const count = std::min(kLargest, common - done);
    commands += char(0x44);
    PutLittleEndian(commands, count, 4);
    done += count;
  }
  for (std::size_t done = common; done < target.size();) {
    std::size_t const count = std::min(kLargest, target.size() - done);
    commands += char(0x14);
    PutLittleEndian(commands, count, 4);
    commands.append(target, done, count);
    done += count;
  }
  return commands;
}

std::string Compressed(std::string const& stream) {
  std::string container;
  StringAppender out;
  out(container);
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(out), ConstData(std::string_view(stream)));
  return container;
}

std::string SignedMessage(std::string const& content, Identity const& signer, std::vector<x509_st*> const& chain) {
  AutoX509Stack extra = CreateX509Stack();
  for (x509_st* const certificate : chain) PushX509(extra, certificate);
  return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), signer.certificate.Get(),
                                        HashAlgorithmSet(NID_sha256), signer.key.Get(), extra.Get(), UTF8Ref(""),
                                        false, nullptr);
}

std::shared_ptr<PublishedSite> PublishSite(SiteSpec const& spec, RelayPKI const& pki,
                                           RelayAddress const& address, long ownerSerial,
                                           PublishedSite const* signingSite, PublishedSite const* sameKeys) {
  // The last version in the list is the one published, so there must be at least one.
  if (spec.versions.empty())
    throw std::runtime_error("test relay: the site \"" + spec.name + "\" has no version");
  // The signing site has to be published before this one, since its owner's key signs here.
  if (!spec.signedByOwnerOf.empty() && signingSite == nullptr)
    throw std::runtime_error("test relay: the site \"" + spec.name + "\" is to be signed by the owner of \"" +
                             spec.signedByOwnerOf + "\", which is not published");
  auto site = std::make_shared<PublishedSite>();
  site->name = spec.name;
  site->kind = spec.kind;
  site->organization = spec.organization;
  site->pathName = PathName(spec.name);
  site->mastheadHeaders = spec.mastheadHeaders;
  std::string const base = address.HttpBase();
  site->gatherPath = "/sites/" + site->pathName;
  site->gatherURL = base + site->gatherPath;
  site->mirrorURL = base + "/cgi-bin/znenterprise/ZLNGatherMirror.exe?url=" + site->gatherURL;
  site->fileBase = "/files/" + site->pathName + "/";
  site->fullSitePath = "/archives/" + site->pathName + "/__fullsite" + std::to_string(spec.versions.back().version);
  std::string const differenceBase = "/archives/" + site->pathName + "/__diffsite";

  // The owner's server is the relay's host: an agent takes an action-site masthead only from the
  // owner of the host its "from" names.
  OwnerNames const names{spec.name, site->gatherURL, spec.organization, address.host};
  // Sharing covers the operator and the encryption certificate too: with sameKeys set, the spec's
  // own wishes for them are not followed, and an identity the other site lacks stays empty here.
  if (sameKeys != nullptr) {
    site->owner = Shared(sameKeys->owner);
    site->revokedOwner = Shared(sameKeys->revokedOwner);
    site->foreignOwner = Shared(sameKeys->foreignOwner);
    site->operatorIdentity = Shared(sameKeys->operatorIdentity);
    site->encryption = Shared(sameKeys->encryption);
    site->operatorList = sameKeys->operatorList;
  } else {
    site->owner = pki.MakeOwner(spec.kind, names, ownerSerial);
    // An ordinary owner at this point; it counts as revoked only once a revocation list names
    // ownerSerial + 1. Each site thus uses two serial numbers, and the next site's must start
    // beyond them.
    site->revokedOwner = pki.MakeOwner(spec.kind, names, ownerSerial + 1);
    site->foreignOwner = pki.MakeForeignOwner(spec.kind, names, ownerSerial);
  }
  if (sameKeys == nullptr && spec.kind == SiteKind::Action && spec.operatorNumber != 0) {
    site->operatorIdentity = RelayPKI::MakeOperator(site->owner, spec.name, long(spec.operatorNumber));
    // The operator's number is used as the sequence number, in both names and as the certificate's
    // serial, so that the list entry and the certificate agree.
    site->operatorList = "version=2\r\n:seq=" + std::to_string(spec.operatorNumber) + ":cn=Operator " +
                         std::to_string(spec.operatorNumber) + " of " + spec.name +
                         ":type=Operator:dbname=operator" + std::to_string(spec.operatorNumber) +
                         ":actions=Enable:dbis=false:\r\n";
  }
  if (sameKeys == nullptr && spec.encryptionCertificate) site->encryption = pki.MakeEncryptionCertificate();
  // Who signs the list and the messages: the site's owner, or the owner of the site that
  // vouches for it, with that owner's registrar.
  Identity const& signer = signingSite != nullptr ? signingSite->owner : site->owner;
  SiteKind const signerKind = signingSite != nullptr ? signingSite->kind : spec.kind;
  std::vector<x509_st*> const ownerChain{pki.Registrar(signerKind).certificate.Get()};
  // Signing works on a copy, which leaves the spec unchanged. It is done in every version, so that
  // the comparisons and differences below see the bytes an agent would have received.
  std::vector<SiteVersion> versions = spec.versions;
  if (spec.signedMessages) {
    for (SiteVersion& version : versions) {
      for (auto& [name, bytes] : version.files) {
        // The ending is compared without regard to case, and a name that is just ".vkf" does not
        // match.
        if (name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".vkf")
          bytes = SignedMessage(bytes, signer, ownerChain);
      }
    }
  }
  SiteVersion const& current = versions.back();
  site->version = current.version;

  // The owner's signatures go into this copy only. The change tracking below still compares the
  // files as the versions hold them, while digests, sizes and archives use the signed bytes.
  std::map<std::string, std::string> served = current.files;
  for (std::string const& name : spec.ownerSigned) {
    auto const file = served.find(name);
    if (file == served.end()) throw std::runtime_error("test relay: no file \"" + name + "\" to sign");
    AutoX509Stack registrar = CreateX509Stack();
    PushX509(registrar, pki.Registrar(spec.kind).certificate.Get());
    file->second = OpenSSLUtility::MIMESignString(ConstData(std::string_view(file->second)),
                                                  site->owner.certificate.Get(), HashAlgorithmSet(NID_sha256),
                                                  site->owner.key.Get(), registrar.Get(), UTF8Ref(""), false, nullptr);
  }

  // Entries: each file with the version it appeared in and the version that last changed it.
  std::vector<STDFileItem> items;
  for (auto const& [name, bytes] : served) {
    if (name.empty() || name.size() > 255 || name.find('/') != std::string::npos) {
      throw std::runtime_error("test relay: the file name \"" + name + "\" cannot be published");
    }
    PublishedEntry entry;
    entry.name = name;
    entry.bytes = bytes;
    entry.size = bytes.size();
    // Points into the versions, which must not change while the entries are built. It is null when
    // the version before did not have the file.
    std::string const* previous = nullptr;
    for (SiteVersion const& version : versions) {
      auto const found = version.files.find(name);
      if (found == version.files.end()) {
        // A gap starts the file's history anew. Present in versions 1 and 3 but not in 2, it has
        // creation 3 and modification 3; present in all three and changed only in 3, it has
        // creation 1 and modification 3.
        previous = nullptr;
        entry.creation = 0;
        continue;
      }
      if (entry.creation == 0) entry.creation = version.version;
      if (previous == nullptr || *previous != found->second) entry.modification = version.version;
      previous = &found->second;
    }
    // Taken over the served bytes, after any signing, so that an agent's check of its download
    // matches the list.
    OpenSSLHashValue const digest = HashData(ConstData(std::string_view(bytes)), NID_sha256);
    entry.sha256Hex = Hex(digest.Bytes());
    entry.haurlName = entry.sha256Hex;
    entry.url = base + "/content/" + site->pathName + "/" + PercentEncodedSegment(name);
    // Must come before the entry is moved into the site, as it reads the entry's fields.
    items.emplace_back(STDFileItem::ClientFileType(), URL(UTF8Ref(entry.url)), name,
                       ModifiedAt(entry.modification), entry.size, std::vector<OpenSSLHashValue>{digest},
                       ManyVersion{entry.creation}, ManyVersion{entry.modification}, entry.haurlName);
    site->entries.push_back(std::move(entry));
  }

  // The full-site archive, and a difference archive from every earlier version.
  std::string stream;
  for (PublishedEntry const& entry : site->entries) {
    stream += ArchiveRecord(entry.name, TimeText(ModifiedAt(entry.modification)), entry.bytes);
  }
  site->fullSite = Compressed(stream + ArchiveEnd());
  std::string differenceList;
  // Runs from the second newest version down to the oldest; with a single version the body never
  // runs.
  for (std::size_t index = versions.size() - 1; index-- > 0;) {
    SiteVersion const& from = versions[index];
    // A version numbered like the current one or higher is no earlier state, so no difference is
    // offered from it.
    if (from.version >= current.version) continue;
    std::string records;
    for (PublishedEntry const& entry : site->entries) {
      auto const old = from.files.find(entry.name);
      std::string const time = TimeText(ModifiedAt(entry.modification));
      if (old == from.files.end()) {
        // A file the earlier version lacks goes in whole; a changed one goes in as commands under
        // the prefix "__dif_". The prefix counts towards the record's 255 bytes, so a changed
        // file's name can have 249 at most. Unchanged files get no record, nor do files that are
        // gone from the current version.
        records += ArchiveRecord(entry.name, time, entry.bytes);
      } else if (old->second != entry.bytes) {
        records += ArchiveRecord("__dif_" + entry.name, time, DifferenceCommands(old->second, entry.bytes));
      }
    }
    site->differences[from.version] = Compressed(records + ArchiveEnd());
    site->differencePaths[from.version] = differenceBase + std::to_string(from.version);
  }
  // Character i is "1" when a difference from version (version - i - 1) exists.
  for (std::uint32_t from = current.version; from-- > 1;) {
    // With current version 4 and differences from 3 and 1, the loop visits 3, 2 and 1 and gives
    // "101". For version 1 the text stays empty.
    differenceList += site->differences.count(from) != 0 ? '1' : '0';
  }

  FileListHeaderSet headers;
  headers.version = current.version;
  headers.sourceVersions = ManyVersion{current.version};
  headers.fullSiteURL = base + site->fullSitePath;
  headers.fullSiteSize = site->fullSite.size();
  headers.relevance = spec.relevance;
  // Both headers are left out when there is no difference, and an agent is then offered the full
  // archive only.
  if (!site->differences.empty()) {
    headers.siteDiffBaseURL = base + differenceBase;
    headers.siteDiffList = differenceList;
  }
  site->listMessage = WriteList(headers, items);

  // Differs from ownerChain when the signing site is of another kind: this chain goes with the
  // site's own owner, the other with whoever signs the list.
  std::vector<x509_st*> const ownChain{pki.Registrar(spec.kind).certificate.Get()};
  // Without an operator identity, as on an enterprise site with keys of its own, the request is
  // passed over and the signer chosen above signs. An operator takes precedence over a signing
  // site, and its chain includes the owner that issued it.
  bool const byOperator = spec.signedByOperator && !site->operatorIdentity.certificate.IsEmpty();
  std::string const signedList =
      byOperator ? Signed(site->listMessage, site->operatorIdentity,
                          {site->owner.certificate.Get(), pki.Registrar(spec.kind).certificate.Get()})
                 : Signed(site->listMessage, signer, ownerChain);
  // Compression wraps the finished signature, so a reader unpacks first and verifies afterwards.
  // The revoked and foreign lists below are never compressed.
  site->list = spec.compressedList ? Compressed(signedList) : signedList;
  // Same content as the valid list, so that only the signer's standing can make an agent refuse
  // it.
  site->revokedList = Signed(site->listMessage, site->revokedOwner, ownChain);
  site->foreignList =
      Signed(site->listMessage, site->foreignOwner, {pki.ForeignRegistrar(spec.kind).certificate.Get()});
  // Made last because it reads the URLs, the operator list and the encryption certificate from the
  // site. The site's own owner signs it even when another site's owner signs the list.
  site->masthead = Signed(MastheadEntity(*site, std::uint32_t(ownerSerial)), site->owner, ownChain);
  return site;
}

}  // namespace test_relay
