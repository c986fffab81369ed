// Peer messages in their three forms: the datagram bytes, the relay records (little-endian, read
// back equal, refused when cut short or out of bounds), the payload texts and their readers, and
// the log text.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Kintra/KintraMessage.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Formats/DataSerialize/DataSerialize.h"

namespace kintra_message_test {

// Takes ints so that values above 127, such as 0xFE, can be listed without a cast at each use.
// Bytes are appended one at a time, so zero bytes stay inside the string instead of ending it.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text += static_cast<char>(b);
  return text;
}

// The flag picks the record layout. False gives the file form; true gives the site form, which
// adds a payload type, a site version and a many-version, both for the payload and for each
// client. A record has to be read with the same flag it was written with.
std::string FileRecord(KintraMessagePayload const& payload) { return KintraRecordBytes(payload, false); }
std::string SiteRecord(KintraMessagePayload const& payload) { return KintraRecordBytes(payload, true); }
KintraMessagePayload ReadFileRecord(std::string const& bytes) { return ReadKintraRecord(bytes, false); }
KintraMessagePayload ReadSiteRecord(std::string const& bytes) { return ReadKintraRecord(bytes, true); }

// Comparing the log texts first gives a readable difference, but that text leaves out empty fields
// and the site version of a file payload. The fields are therefore compared one by one as well.
void ExpectSamePayload(KintraMessagePayload const& a, KintraMessagePayload const& b) {
  EXPECT_EQ(a.ToString(), b.ToString());
  EXPECT_EQ(a.messageType, b.messageType);
  EXPECT_EQ(a.payloadType, b.payloadType);
  EXPECT_EQ(a.computerId, b.computerId);
  EXPECT_EQ(a.deploymentId, b.deploymentId);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.priority, b.priority);
  EXPECT_EQ(a.siteVersion, b.siteVersion);
  EXPECT_TRUE(ConstManyVersionRef(a.siteManyVersion) == ConstManyVersionRef(b.siteManyVersion));
  // ASSERT leaves this helper on a size mismatch, so the loop never indexes past the end of
  // b.clients. The calling test itself goes on.
  ASSERT_EQ(a.clients.size(), b.clients.size());
  for (std::size_t i = 0; i < a.clients.size(); ++i) {
    EXPECT_EQ(a.clients[i].clientId, b.clients[i].clientId);
    EXPECT_EQ(a.clients[i].address, b.clients[i].address);
    EXPECT_EQ(a.clients[i].priority, b.clients[i].priority);
    EXPECT_EQ(a.clients[i].siteVersion, b.clients[i].siteVersion);
    EXPECT_TRUE(ConstManyVersionRef(a.clients[i].siteManyVersion) == ConstManyVersionRef(b.clients[i].siteManyVersion));
  }
  EXPECT_EQ(a.fileHashes, b.fileHashes);
  EXPECT_EQ(a.valid, b.valid);
}

TEST(KintraDatagram, IsTheGoldenFileDatagram) {
  std::string const text = BuildPeerFileText("ab12", 100, 7, 3);
  // The fields are hash, priority, client id, deployment id, site version, many-version and
  // payload kind, each closed by a comma. A file has site version -1, an empty many-version and
  // kind 8.
  EXPECT_EQ(text, "ab12,100,7,3,-1,,8,");
  KintraDatagramBuffer buffer;
  // Datagram numbers are big-endian, unlike those of the relay records: 0x01020304 must come out
  // as the bytes 1, 2, 3, 4.
  std::size_t const length = BuildKintraDatagram(buffer, 0x01020304u, 1, text);
  std::string const datagram(reinterpret_cast<char const*>(buffer.data()), length);
  // 45 is 5 bytes of "ZLNKT", four 4-byte numbers, 1 byte for the kind, 19 (0x13) bytes of text
  // and 4 bytes of "DONE". The last two numbers are the lengths of the kind and of the text.
  EXPECT_EQ(length, 45u);
  EXPECT_EQ(datagram, "ZLNKT" + Bytes({1, 2, 3, 4}) + Bytes({0, 0, 0, 0x1D}) + Bytes({0, 0, 0, 1}) +
                          Bytes({0, 0, 0, 0x13}) + "1" + "ab12,100,7,3,-1,,8," + "DONE");
}

TEST(KintraDatagram, AnOverlongTextIsCutWhileTheLengthsStayWhole) {
  std::string const text(600, 'a');
  KintraDatagramBuffer buffer;
  std::size_t const length = BuildKintraDatagram(buffer, 9, 4, text);
  EXPECT_EQ(length, kKintraDatagramCapacity);
  // L2 keeps 600, so the receiver's length test (L1 + L2 + 25 = 626) refuses the 512 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(buffer.data()) + 17, 4), Bytes({0, 0, 2, 0x58}));
  // The kind follows the 5-byte mark and four 4-byte numbers, so it sits at 5 + 16 = 21, with the
  // text starting at 22.
  EXPECT_EQ(buffer[21], '4');
  // The last byte is still text: 512 - 22 = 490 of the 600 letters fit, which leaves no room for
  // the closing "DONE".
  EXPECT_EQ(buffer[511], 'a');
}

TEST(KintraDatagram, ASiteTextWritesItsManyVersionWithSemicolons) {
  // The trailing zeroes are dropped, so {1, 2, 0, 0} is written as "1;2". Commas would split the
  // many-version into further fields, since the comma ends a field.
  ManyVersion const many{1, 2, 0, 0};
  EXPECT_EQ(BuildPeerSiteText("ab12", 100, 7, 3, 5, many), "ab12,100,7,3,5,1;2,9,");
  // An empty many-version still writes its empty field, and a zero priority is written as "0", so
  // the later fields keep their places.
  EXPECT_EQ(BuildPeerSiteText("ab12", 0, 7, 0, -1, ManyVersion()), "ab12,0,7,0,-1,,9,");
}

TEST(KintraRecord, FileFormIsLittleEndianAndReadsBackEqual) {
  KintraClientTuple client;
  // Every byte of the id differs, so a wrong byte order cannot go unnoticed: it has to appear as
  // 8, 7, 6 down to 1.
  client.clientId = 0x0102030405060708ull;
  client.address = "10.0.0.1";
  client.priority = 9;
  KintraMessagePayload payload = KintraMessagePayload::CreateFileAvailable(5, "ab", 2, {client});
  // CreateFileAvailable takes neither a deployment id nor file hashes, so both are set afterwards
  // to get non-empty values into the record.
  payload.deploymentId = 3;
  payload.fileHashes = {"cd"};
  std::string const bytes = FileRecord(payload);
  // The order is message type, 8-byte computer id, deployment id, hash, priority, clients, file
  // hashes. Texts carry a 4-byte length and lists a 4-byte count; a client is its 8-byte id,
  // address and priority.
  EXPECT_EQ(bytes, Bytes({4, 0, 0, 0}) + Bytes({5, 0, 0, 0, 0, 0, 0, 0}) + Bytes({3, 0, 0, 0}) + Bytes({2, 0, 0, 0}) +
                       "ab" + Bytes({2, 0, 0, 0}) + Bytes({1, 0, 0, 0}) + Bytes({8, 7, 6, 5, 4, 3, 2, 1}) +
                       Bytes({8, 0, 0, 0}) + "10.0.0.1" + Bytes({9, 0, 0, 0}) + Bytes({1, 0, 0, 0}) +
                       Bytes({2, 0, 0, 0}) + "cd");
  ExpectSamePayload(ReadFileRecord(bytes), payload);
}

TEST(KintraRecord, SiteFormIsLittleEndianAndReadsBackEqual) {
  ManyVersion const many{1, 2};
  KintraClientTuple client;
  client.clientId = 6;
  client.priority = 1;
  client.siteVersion = 4;
  client.siteManyVersion = ManyVersion{3};
  KintraMessagePayload const payload = KintraMessagePayload::CreateSiteAvailable(5, "ef", 2, {client}, -2, many);
  std::string const bytes = SiteRecord(payload);
  // Compared with the file form, the payload type follows the message type, and a site version and
  // many-version follow each priority. A many-version is one count byte and 4 bytes for each
  // component, so {1, 2} takes 9 bytes. The version -2 is written in two's complement as FE FF FF
  // FF.
  EXPECT_EQ(bytes, Bytes({4, 0, 0, 0}) + Bytes({1, 0, 0, 0}) + Bytes({5, 0, 0, 0, 0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) +
                       Bytes({2, 0, 0, 0}) + "ef" + Bytes({2, 0, 0, 0}) + Bytes({0xFE, 0xFF, 0xFF, 0xFF}) +
                       Bytes({2, 1, 0, 0, 0, 2, 0, 0, 0}) + Bytes({1, 0, 0, 0}) + Bytes({6, 0, 0, 0, 0, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0}) + Bytes({1, 0, 0, 0}) + Bytes({4, 0, 0, 0}) + Bytes({1, 3, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0}));
  ExpectSamePayload(ReadSiteRecord(bytes), payload);
}

TEST(KintraRecord, FileFormLeavesThePayloadTypeAtDownloadFile) {
  // The payload is a site one with version 4, but the file form has no place for the payload type
  // or the versions. Reading it back therefore gives a valid file payload with version -1.
  KintraMessagePayload const read =
      ReadFileRecord(FileRecord(KintraMessagePayload::CreateGatherSite(1, 2, "ab", 3, 4, ManyVersion{1})));
  EXPECT_EQ(read.payloadType, kKintraDownloadFile);
  EXPECT_EQ(read.siteVersion, -1);
  EXPECT_TRUE(read.valid);
}

TEST(KintraRecord, EveryCutOfARecordThrowsAndKeepsThePayload) {
  KintraClientTuple client;
  // The zone in the address matters here: cuts after the address must still end in NoMoreData, so
  // the reader has to accept "fe80::1%3" rather than refuse the record as invalid.
  client.address = "fe80::1%3";
  std::string const file = FileRecord(KintraMessagePayload::CreateFileAvailable(5, "ab", 2, {client}));
  std::string const site = SiteRecord(KintraMessagePayload::CreateSiteAvailable(5, "ab", 2, {client}, 1, ManyVersion{2}));
  // The loop stops one byte short of the full record, because the whole record reads without an
  // exception.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    ConstDataReader reader{ConstData(std::string_view(file).substr(0, cut))};
    // The payload starts as a response, a type the record does not hold. If the reader stored
    // fields while still reading, a late cut would leave type 4 here instead.
    KintraMessagePayload payload = KintraMessagePayload::CreateResponse(1);
    EXPECT_THROW(DataSerializeForFileDownload(reader, payload), NoMoreData) << cut;
    EXPECT_EQ(payload.messageType, kKintraResponse);
  }
  for (std::size_t cut = 0; cut < site.size(); ++cut) {
    ConstDataReader reader{ConstData(std::string_view(site).substr(0, cut))};
    KintraMessagePayload payload;
    EXPECT_THROW(DataSerializeForSiteGather(reader, payload), NoMoreData) << cut;
  }
}

struct BoundCase {
  char const* name;
  std::string record;
};
// GoogleTest finds PrintTo by the argument's namespace and shows the name on a failure; otherwise
// it would fall back to dumping the object's bytes.
void PrintTo(BoundCase const& c, std::ostream* os) { *os << c.name; }

class KintraRecordBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(KintraRecordBounds, RefusesWhatNoAgentSends) {
  ConstDataReader reader{ConstData(std::string_view(GetParam().record))};
  KintraMessagePayload payload;
  // The exception type is the point: a length or count beyond its bound has to be refused before
  // the bytes behind it are asked for. A hash length with nothing after it would otherwise end in
  // NoMoreData.
  EXPECT_THROW(DataSerializeForFileDownload(reader, payload), KintraRecordInvalid);
}

// Message type 4, computer id 5 and deployment id 3 make up the first 16 bytes. Each case goes on
// from the length of the hash.
std::string const kHead = Bytes({4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
// The counts are little-endian: 01 04 00 00 is 1025 clients, and FF FF FF FE is a length of
// 4278190079. The address case passes through an empty hash, priority 1, a count of 257 and one
// 8-byte client id before its length of 65. The last case has no clients and one listed hash, "/".
INSTANTIATE_TEST_SUITE_P(
    Fields, KintraRecordBounds,
    testing::Values(BoundCase{"a hash that names a path", kHead + Bytes({5, 0, 0, 0}) + "../ab"},
                    BoundCase{"a hash longer than any digest", kHead + Bytes({129, 0, 0, 0}) + std::string(129, 'a')},
                    BoundCase{"a hash length of four gigabytes", kHead + Bytes({0xFF, 0xFF, 0xFF, 0xFE})},
                    BoundCase{"more clients than a subnet has",
                              kHead + Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x04, 0, 0})},
                    BoundCase{"an address longer than any address",
                              kHead + Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x01, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 65, 0, 0, 0}) +
                                  std::string(65, '1')},
                    BoundCase{"a listed hash that is no digest",
                              kHead + Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) + "/"}));

// The cases fill these fields by position, so their order must stay as it is. The many-version is
// expected in its comma form, although the datagram text separates it with semicolons.
struct TextCase {
  char const* name;
  std::string text;
  KintraMessageType type;
  bool valid;
  KintraPayloadType payloadType;
  std::string hash;
  std::uint32_t priority;
  std::uint64_t clientId;
  std::uint32_t deploymentId;
  std::int32_t siteVersion;
  std::string manyVersion;
};
void PrintTo(TextCase const& c, std::ostream* os) { *os << c.name; }

class KintraTextReaders : public testing::TestWithParam<TextCase> {};

TEST_P(KintraTextReaders, TypeAndPayload) {
  TextCase const& c = GetParam();
  KintraMessageType const type = GetKintraMessageType(c.text);
  EXPECT_EQ(type, c.type);
  // The type found in the text chooses the reader, so a site text that fails the type test goes to
  // the file reader.
  KintraMessagePayload const payload = type == kKintraPeerSite ? ReadPeerGatherMessage(c.text) : ReadPeerMessage(c.text);
  EXPECT_EQ(payload.valid, c.valid);
  EXPECT_EQ(payload.payloadType, c.payloadType);
  EXPECT_EQ(payload.hash, c.hash);
  EXPECT_EQ(payload.priority, c.priority);
  EXPECT_EQ(payload.computerId, c.clientId);
  EXPECT_EQ(payload.deploymentId, c.deploymentId);
  EXPECT_EQ(payload.siteVersion, c.siteVersion);
  EXPECT_EQ(std::string(ManyVersionToText(payload.siteManyVersion).Content().AsStringView()), c.manyVersion);
  // A payload that was refused keeps the type kKintraUnknown, whatever the text looked like; a
  // readable one gets the peer type that matches its payload type.
  EXPECT_EQ(payload.messageType, c.valid ? (c.payloadType == kKintraGatherSite ? kKintraPeerSite : kKintraPeerFile)
                                         : kKintraUnknown);
}

// The prefix is 17 bytes and the ending ",8," is 3, so 380 nines bring the text to 400. Cut to 384
// it keeps 367 of the nines and loses the kind at the end.
std::string const k400 = "ab12,100,7,3,-1,," + std::string(400 - 17 - 3, '9') + ",8,";

// Hash, priority and client id must be readable and closed by a comma, or nothing is kept. The
// deployment id is optional and becomes 0 when missing or unreadable. 4294967295 is still a
// readable 32-bit number, 4294967296 is not. A site text whose version is unreadable or cut off
// counts as type 8 and keeps its first four fields.
INSTANTIATE_TEST_SUITE_P(
    Texts, KintraTextReaders,
    testing::Values(
        TextCase{"full file text", "ab12,100,7,3,-1,,8,", 8, true, 0, "ab12", 100, 7, 3, -1, ""},
        TextCase{"three fields", "ab12,100,7,", 8, true, 0, "ab12", 100, 7, 0, -1, ""},
        TextCase{"no comma after the client id", "ab12,100,7", 8, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"unreadable deployment id", "ab12,100,7,x3,", 8, true, 0, "ab12", 100, 7, 0, -1, ""},
        TextCase{"site text", "cd34,5,18446744073709551615,4294967295,12,1;2;3,9,", 9, true, 1, "cd34", 5,
                 18446744073709551615ull, 4294967295u, 12, "1,2,3"},
        TextCase{"site text without many-version", "cd34,5,6,7,12,,9,", 9, true, 1, "cd34", 5, 6, 7, 12, ""},
        TextCase{"site text with a bad site version", "cd34,5,6,7,v12,1;2,9,", 8, true, 0, "cd34", 5, 6, 7, -1, ""},
        TextCase{"priority beyond 32 bits", "ab12,4294967296,7,3,-1,,8,", 8, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"empty priority", "ab12,,7,3,-1,,8,", 8, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"a hash that names a path", "../../etc/passwd,1,7,3,-1,,8,", 8, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"an empty hash", ",1,7,3,-1,,8,", 8, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"a site text with a path hash", "a/b,1,7,3,2,,9,", 9, false, 0, "", 0, 0, 0, -1, ""},
        TextCase{"a site text cut before its many-version", "cd34,5,6,7,12", 8, true, 0, "cd34", 5, 6, 7, -1, ""},
        TextCase{"a text 2 of 400 bytes cut to 384", k400.substr(0, 384), 8, true, 0, "ab12", 100, 7, 3, -1, ""}));

TEST(KintraTextReaders, ASiteReaderRefusesACutSiteText) {
  // ReadPeerMessage accepts this same text as a file in the table above. The site reader needs the
  // version closed by a comma, and "12" ends without one.
  KintraMessagePayload const payload = ReadPeerGatherMessage("cd34,5,6,7,12");
  EXPECT_FALSE(payload.valid);
  EXPECT_EQ(payload.siteVersion, -1);
}

TEST(KintraTextReaders, NextKeyTakesFieldsUpToTheLastComma) {
  // Each call returns the text before the next comma and moves the view past it. An empty field is
  // a valid result; a rest without a comma throws, which is why a text ending in "7" loses its
  // client id.
  std::string_view rest = "a,,b";
  EXPECT_EQ(NextKey(rest), "a");
  EXPECT_EQ(NextKey(rest), "");
  EXPECT_EQ(rest, "b");
  EXPECT_THROW(NextKey(rest), UDPMessageException);
}

TEST(KintraHash, AcceptsOnlyOneTo128HexDigits) {
  EXPECT_TRUE(IsKintraHash("0123456789abcdefABCDEF"));
  // 128 hex digits are the 64 bytes of a SHA-512 digest, the longest length accepted.
  EXPECT_TRUE(IsKintraHash(std::string(128, 'f')));
  EXPECT_FALSE(IsKintraHash(std::string(129, 'f')));
  EXPECT_FALSE(IsKintraHash(""));
  EXPECT_FALSE(IsKintraHash("ab g"));
  // The slash comes directly before '0' in ASCII, so this tests the lower edge of the digit range
  // as well as refusing a path separator.
  EXPECT_FALSE(IsKintraHash("ab/"));
}

TEST(KintraTypeNames, NamesAndValues) {
  // The index is the message type. Types 8 and 9, the peer datagram kinds, have no name of their
  // own and share the one for unknown types.
  std::vector<std::string> const names = {"U-UNK-0", "U-ASK-1", "U-DFR-2", "U-DIP-3", "U-FAV-4",
                                          "U-FNA-5", "U-RES-6", "U-SVR-7", "U-UNK-0", "U-UNK-0"};
  for (std::uint32_t type = 0; type < names.size(); ++type) EXPECT_EQ(GetMessageTypeString(type), names[type]);
  // The largest 32-bit type must also give the unknown name, so a number received from outside
  // cannot index past the table.
  EXPECT_STREQ(GetMessageTypeString(4294967295u), "U-UNK-0");
  for (std::uint32_t type = 1; type < 8; ++type) EXPECT_EQ(GetMessageTypeValue(names[type]), type);
  // Names match exactly: a different case, a trailing space or the unknown name itself gives 0.
  EXPECT_EQ(GetMessageTypeValue("u-ask-1"), 0u);
  EXPECT_EQ(GetMessageTypeValue("U-UNK-0"), 0u);
  EXPECT_EQ(GetMessageTypeValue("U-ASK-1 "), 0u);
}

TEST(KintraLogText, OfAFreshResponseHoldsOnlyTheThreeFields) {
  // The argument is the payload type: 0 prints as DownloadFile, and 7, which is no known type, as
  // Unknown. Ids, hash and priority are left out while they are zero or empty.
  EXPECT_EQ(KintraMessagePayload::CreateResponse(0).ToString(),
            "KintraMessage[type=U-RES-6, payloadType=DownloadFile, valid=true]");
  EXPECT_EQ(KintraMessagePayload::CreateResponse(7).ToString(),
            "KintraMessage[type=U-RES-6, payloadType=Unknown, valid=true]");
}

TEST(KintraLogText, NamesEveryFieldPresent) {
  KintraClientTuple a;
  a.clientId = 11;
  KintraClientTuple b;
  b.clientId = 12;
  // Site version 0 is printed because -1, not 0, stands for no version. The zero inside {1, 0, 3}
  // is printed too; only trailing zeroes are dropped.
  KintraMessagePayload payload = KintraMessagePayload::CreateSiteAvailable(5, "ab", 2, {a, b}, 0, ManyVersion{1, 0, 3});
  payload.deploymentId = 9;
  payload.fileHashes = {"c1", "c2"};
  EXPECT_EQ(payload.ToString(),
            "KintraMessage[type=U-FAV-4, payloadType=GatherSite, valid=true, computerID=5, deploymentID=9, hash=ab, "
            "priority=2, siteVersion=0, siteManyVersion=1,0,3, clients=[{id=11}, {id=12}], fileHashes=[c1, c2]]");
  KintraMessagePayload file = KintraMessagePayload::CreateDownloadFile(1, 0, "", 0);
  // A site version on a file payload is not printed, so this 4 must not show up in the text.
  file.siteVersion = 4;
  file.valid = false;
  EXPECT_EQ(file.ToString(), "KintraMessage[type=U-ASK-1, payloadType=DownloadFile, valid=false]");
}

struct FactoryCase {
  char const* name;
  KintraMessagePayload payload;
  KintraMessageType type;
  KintraPayloadType payloadType;
  bool valid;
};
void PrintTo(FactoryCase const& c, std::ostream* os) { *os << c.name; }

class KintraFactories : public testing::TestWithParam<FactoryCase> {};

TEST_P(KintraFactories, SetTypeAndValidity) {
  EXPECT_EQ(GetParam().payload.messageType, GetParam().type);
  EXPECT_EQ(GetParam().payload.payloadType, GetParam().payloadType);
  EXPECT_EQ(GetParam().payload.valid, GetParam().valid);
}

// A file list is valid only for types 4 and 5. With 1, 3 or 6 the factory still stores the type it
// was given but marks the payload invalid.
INSTANTIATE_TEST_SUITE_P(
    All, KintraFactories,
    testing::Values(FactoryCase{"file list 4", KintraMessagePayload::CreateFileList(4, 1, 2, {"ab"}), 4, 0, true},
                    FactoryCase{"file list 5", KintraMessagePayload::CreateFileList(5, 1, 2, {}), 5, 0, true},
                    FactoryCase{"file list 1", KintraMessagePayload::CreateFileList(1, 1, 2, {}), 1, 0, false},
                    FactoryCase{"file list 6", KintraMessagePayload::CreateFileList(6, 1, 2, {}), 6, 0, false},
                    FactoryCase{"file list 3", KintraMessagePayload::CreateFileList(3, 1, 2, {}), 3, 0, false},
                    FactoryCase{"same version", KintraMessagePayload::CreateSameVersionResponse("ab"), 7, 1, true},
                    FactoryCase{"download from relay", KintraMessagePayload::CreateDownloadFromRelay("ab"), 2, 0, true},
                    FactoryCase{"gather from relay", KintraMessagePayload::CreateGatherFromRelay("ab"), 2, 1, true},
                    FactoryCase{"download in progress", KintraMessagePayload::CreateDownloadInProgress("ab"), 3, 0, true},
                    FactoryCase{"gather in progress", KintraMessagePayload::CreateGatherInProgress("ab"), 3, 1, true},
                    FactoryCase{"multicast file", KintraMessagePayload::CreateMulticastDownloadFile(1, "ab", 2, 3), 8, 0, true},
                    FactoryCase{"multicast site",
                                KintraMessagePayload::CreateMulticastGatherSite(1, "ab", 2, 3, 4, ManyVersion{1}), 9, 1,
                                true}));

// A plain TEST can use the suite name here, because GoogleTest registers the parameterised tests
// under "All/KintraFactories".
TEST(KintraFactories, FileListTakesTheHashesOver) {
  std::vector<std::string> hashes = {"ab", "cd"};
  KintraMessagePayload const payload = KintraMessagePayload::CreateFileList(4, 1, 2, std::move(hashes));
  EXPECT_EQ(payload.fileHashes, (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(payload.computerId, 1u);
  EXPECT_EQ(payload.priority, 2u);
  EXPECT_EQ(payload.siteVersion, -1);
}

TEST(KintraFactories, AManyVersionRangeIsCopiedAndTheRestZeroed) {
  std::uint32_t const components[3] = {4, 5, 6};
  KintraMessagePayload const payload = KintraMessagePayload::CreateGatherSite(
      1, 2, "ab", 3, 7, ConstManyVersionRef(components, components + 2));
  EXPECT_EQ(payload.siteManyVersion[0], 4u);
  EXPECT_EQ(payload.siteManyVersion[1], 5u);
  EXPECT_EQ(payload.siteManyVersion[2], 0u);
  EXPECT_EQ(payload.siteVersion, 7);
}

struct DominanceCase {
  char const* name;
  std::int32_t ownVersion;
  ManyVersion own;
  std::int32_t otherVersion;
  ManyVersion other;
  bool dominates;
  bool strictly;
};
void PrintTo(DominanceCase const& c, std::ostream* os) { *os << c.name; }

class KintraDominance : public testing::TestWithParam<DominanceCase> {};

// Dominating means at least as new, dominating strictly means newer, so equal versions give true
// and false.
TEST_P(KintraDominance, ComparesVersions) {
  DominanceCase const& c = GetParam();
  KintraMessagePayload const payload = KintraMessagePayload::CreateGatherSite(1, 1, "ab", 1, c.ownVersion, c.own);
  EXPECT_EQ(payload.DominatesOtherVersion(c.otherVersion, c.other), c.dominates);
  EXPECT_EQ(payload.StrictlyDominatesOtherVersion(c.otherVersion, c.other), c.strictly);
}

// With an empty own many-version the plain numbers decide, even against {9}. Otherwise the
// components do, and own version 0 still dominates 9 when both hold {2, 5}. {3, 4} against {2, 5}
// is ahead in one component and behind in the other, so neither dominates.
INSTANTIATE_TEST_SUITE_P(
    Versions, KintraDominance,
    testing::Values(DominanceCase{"plain equal", 5, ManyVersion(), 5, ManyVersion(), true, false},
                    DominanceCase{"plain newer", 6, ManyVersion(), 5, ManyVersion{9}, true, true},
                    DominanceCase{"plain older", 4, ManyVersion(), 5, ManyVersion(), false, false},
                    DominanceCase{"many equal", 0, ManyVersion{2, 5}, 9, ManyVersion{2, 5}, true, false},
                    DominanceCase{"many ahead", 0, ManyVersion{2, 6}, 9, ManyVersion{2, 5}, true, true},
                    DominanceCase{"many crossed", 0, ManyVersion{3, 4}, 0, ManyVersion{2, 5}, false, false}));

}  // namespace kintra_message_test
