#pragma once
// The sites the stand-in relay publishes: their content by version, and what is made of it —
// the signed masthead, the signed file list (plain or in the "##SC001" container), the
// full-site archive and the difference archives from earlier versions, in the record form the
// agent extracts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Relay/RelayPKI.h"

namespace test_relay {

// One version of a site: file names and their bytes.
struct SiteVersion {
  std::uint32_t version = 1;
  std::map<std::string, std::string> files;
};

struct SiteSpec {
  std::string name;
  SiteKind kind = SiteKind::Enterprise;
  // In ascending order; the last is the version served. Earlier ones give difference archives.
  std::vector<SiteVersion> versions;
  std::string organization = "Test Relay Organization";
  // The list in the "##SC001" container.
  bool compressedList = false;
  // "X-Relevant-When" of the list; none when empty.
  std::string relevance;
  // Action site: the operator's number (its certificate's serial); 0 for no operator.
  std::uint32_t operatorNumber = 0;
  // The list signed by the operator instead of the owner.
  bool signedByOperator = false;
  bool encryptionCertificate = false;
  // Files of the served version whose bytes the site's owner signs (S/MIME) at publication, as
  // the message files of a site are served.
  std::vector<std::string> ownerSigned;
  // More masthead header lines ("name: value"), such as the download mirror's URL.
  std::vector<std::string> mastheadHeaders;
  // Its message files (names ending in ".vkf", any case) signed by the site's owner, as the
  // messages of an action site are signed, in every version.
  bool signedMessages = false;
  // The list signed by the owner of this site, published before, instead of an owner of its
  // own: a custom site, which the action site's masthead vouches for. Empty for none.
  std::string signedByOwnerOf;
};

// Where the relay answers, known before any site is made.
struct RelayAddress {
  std::uint16_t httpPort = 0;
  std::uint16_t httpsPort = 0;
  // The IPv4 address the URLs name.
  std::string host = "127.0.0.1";
  std::string HttpBase() const { return "http://" + host + ":" + std::to_string(httpPort); }
};

struct PublishedEntry {
  std::string name;
  std::string haurlName;
  // The publisher's URL of the file, served by the relay too.
  std::string url;
  std::string sha256Hex;
  std::uint64_t size = 0;
  std::string bytes;
  std::uint32_t creation = 0;
  std::uint32_t modification = 0;
};

struct PublishedSite {
  std::string name;
  SiteKind kind = SiteKind::Enterprise;
  std::string organization;
  // The name as it stands in paths: lower case, characters other than letters, digits, "-", "_"
  // and "." replaced by "_".
  std::string pathName;
  std::string gatherURL;
  // Path of the gather URL, lower case.
  std::string gatherPath;
  // The relay's gather program with "?url=" and the gather URL.
  std::string mirrorURL;
  // Value of "x-zln-http-local-addr:", lower case, ending in "/".
  std::string fileBase;
  std::uint32_t version = 0;
  std::vector<PublishedEntry> entries;

  std::string masthead;
  std::vector<std::string> mastheadHeaders;
  // Where the relay wrote it: "actionsite.avkm" for the first action site, "{path name}.avkm"
  // for later ones, "{path name}.vkm" for the others.
  std::string mastheadFile;
  // The list as served: signed by the owner (or operator), compressed when asked.
  std::string list;
  // The same list unsigned and uncompressed, as the writer wrote it.
  std::string listMessage;
  std::string foreignList;
  std::string revokedList;

  std::string fullSitePath;
  std::string fullSite;
  // Difference archives by the version they start from, and their paths.
  std::map<std::uint32_t, std::string> differences;
  std::map<std::uint32_t, std::string> differencePaths;

  Identity owner;
  Identity revokedOwner;
  Identity foreignOwner;
  Identity operatorIdentity;
  Identity encryption;
  std::string operatorList;
};

// Makes everything the relay serves of the site. Throws std::runtime_error for a site without
// versions or with a file name the archives cannot hold (over 255 bytes, or with "/"). The
// signing site, when given, is the published site of `spec.signedByOwnerOf`. With `sameKeys`, the
// site's identities are those of that earlier publication (a new version of the same site),
// shared rather than made again.
std::shared_ptr<PublishedSite> PublishSite(SiteSpec const& spec, RelayPKI const& pki,
                                           RelayAddress const& address, long ownerSerial,
                                           PublishedSite const* signingSite = nullptr,
                                           PublishedSite const* sameKeys = nullptr);

// The message signed by the identity in the S/MIME form of action files, with the chain's
// certificates after the signer's.
std::string SignedMessage(std::string const& content, Identity const& signer, std::vector<x509_st*> const& chain);

// The archive records: an optional "2" (UTF-8 name), "_" (4-byte length) or "1" (8-byte length),
// the name's length and name, the time text's length and text, the data length little-endian and
// the data; a zero name length ends the archive. The result is the uncompressed stream.
std::string ArchiveRecord(std::string const& name, std::string const& timeText, std::string const& data,
                          bool longLength = false);
std::string ArchiveEnd();
// The difference commands that make `target` from `current`: copy of the common beginning,
// then insertion of the rest.
std::string DifferenceCommands(std::string const& current, std::string const& target);
// The stream in the "##SC001" container.
std::string Compressed(std::string const& stream);

std::string PathName(std::string const& name);
std::string LowerCase(std::string text);
std::string PercentDecoded(std::string const& text);

}  // namespace test_relay
