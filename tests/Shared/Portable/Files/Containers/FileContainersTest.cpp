/*
 * Checks a container format made of eight signature bytes, four checksum bytes and a payload,
 * which is a zlib stream after the signature ##SC001 and raw bytes after ##SN001. Payloads are
 * pushed through a writer into a string or a file, then pulled back through CompressedFileReader
 * and compared. A writer is bound to its target by its call operator and then gets Start, Receive
 * and ReceiveEnd in that order. Further tests cover damaged containers, the bare zlib and gzip
 * functions, and a filter that expands compressed containers and passes other input on unchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../FileTestFolder.h"
#include "Core/Streams/HexCoder.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileErrors.h"

namespace {

using namespace std::string_literals;

std::string Hex(std::string const& bytes) { return HexEncode(ConstData(bytes)); }

// Builds a container in memory. A receiver cannot be rewound to fill in a checksum afterwards, and
// the tests below expect four zero bytes in that place.
std::string ToReceiver(std::string const& payload) {
  std::string out;
  StringReceiver collector(out);
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(collector), ConstData(payload));
  return out;
}

// The payload of a container, read through a buffer of the given size.
std::string ReadBack(std::string const& container, std::size_t chunk = 700) {
  // The braces matter: with parentheses this line would declare a function named source instead of
  // an object.
  ConstDataReader source{ConstData(container)};
  CompressedFileReader reader(source);
  std::string out;
  std::vector<unsigned char> buffer(chunk);
  // Finished() ends the loop, not the length of a read. Each turn wraps the same storage in a new
  // Buffer, so filling starts at the front again, and only the filled part is appended. The chunk
  // must be at least 1, or there is no room to read into.
  while (!reader.Finished()) {
    Buffer b(Data(buffer.data(), buffer.size()));
    reader >> b;
    out.append(b.Filled().AsChars(), b.FilledLength());
  }
  return out;
}

// Joins runs of one to seven equal letters from a to e, each followed by a space, until there are
// at least n characters. The seed makes a payload repeatable.
std::string RandomText(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  // Words from a small alphabet compress, random bytes would not.
  while (text.size() < n) text += std::string(1 + random() % 7, char('a' + random() % 5)) + ' ';
  // The last word usually overshoots, so the text is cut to exactly n characters.
  text.resize(n);
  return text;
}

class FileContainersTest : public zln_test::FileTestFolder {
 protected:
  // Writes the container to a new file and returns the file's raw bytes, header included. The path
  // is closed before Content reads the file by name.
  std::string WriteFile(std::string const& name, std::string const& payload) {
    FileWritingPath path(Location(name), FileWritingPath::OpenNewFile());
    CompressedFileWriter writer;
    StartReceiveAndEnd(writer(path, 0), ConstData(payload));
    path.Close();
    return Content(name);
  }
};

TEST_F(FileContainersTest, AnEmptyPayloadGivesTheHeaderAndAnEmptyZlibStream) {
  // Twenty bytes: signature, zero checksum, then the zlib header 789c, an empty final block 0300
  // and the Adler-32 value 1 of no data. An empty payload has checksum zero even in a file, so
  // both ways of writing match the same text.
  std::string const golden =
      "2323534330303100"
      "00000000"
      "789c030000000001";
  EXPECT_EQ(Hex(WriteFile("empty", "")), golden);
  EXPECT_EQ(Hex(ToReceiver("")), golden);
  EXPECT_EQ(ReadBack(ToReceiver("")), "");
}

TEST_F(FileContainersTest, AFileGetsTheChecksumOfItsPayloadAndAStreamFourZeroBytes) {
  std::string const file = WriteFile("digits", "123456789");
  EXPECT_EQ(Hex(file.substr(0, 12)), "2323534330303100fc891918");
  std::string const stream = ToReceiver("123456789");
  EXPECT_EQ(Hex(stream.substr(0, 12)), "232353433030310000000000");
  // From byte 12 on the two containers are equal; only the checksum field tells them apart. Both
  // must read back, so zeros in that field cannot count as an error.
  EXPECT_EQ(file.substr(12), stream.substr(12));
  EXPECT_EQ(ReadBack(stream), "123456789");
  EXPECT_EQ(ReadBack(file), "123456789");
}

TEST_F(FileContainersTest, ThePlainContainerKeepsThePayload) {
  FileWritingPath path(Location("plain"), FileWritingPath::OpenNewFile());
  UncompressedFileWriter writer;
  StartReceiveAndEnd(writer(path, 0), "123456789"_cd);
  path.Close();
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x18"
  // directly before "123456789" would be read as one oversized character. The s suffix keeps the
  // zero bytes.
  EXPECT_EQ(Content("plain"), "##SN001\0\xfc\x89\x19\x18"s + "123456789");
  std::string stream;
  StringReceiver collector(stream);
  StartReceiveAndEnd(writer(collector), "abc"_cd);
  // Five zeros stand before the payload: one ends the signature and four fill the checksum field.
  EXPECT_EQ(stream, "##SN001\0\0\0\0\0abc"s);
}

TEST_F(FileContainersTest, LargePayloadsReadBackWhateverTheChunkSize) {
  std::string const payload = RandomText(300000, 1);
  std::string const container = ToReceiver(payload);
  EXPECT_LT(container.size(), payload.size() / 2);
  // One byte at a time makes the reader carry its state across 300000 reads, while 70000 bytes
  // need at least five. The result must not depend on where the cuts fall.
  for (std::size_t chunk : {1u, 1000u, 1024u, 70000u})
    EXPECT_EQ(ReadBack(container, chunk), payload) << chunk;
}

TEST_F(FileContainersTest, AWriterServesSeveralStreams) {
  std::string first;
  std::string second;
  StringReceiver collector;
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(collector(first)), "one"_cd);
  // Binding and starting again must clear the deflate state and write a new header; otherwise the
  // second string would not be a container of its own.
  StartReceiveAndEnd(writer(collector(second)), "two"_cd);
  EXPECT_EQ(ReadBack(first), "one");
  EXPECT_EQ(ReadBack(second), "two");
}

TEST_F(FileContainersTest, AResetReaderReadsThePayloadAgain) {
  std::string const payload = RandomText(5000, 2);
  std::string const container = ToReceiver(payload);
  ConstDataReader source{ConstData(container)};
  CompressedFileReader reader(source);
  std::string const first = ReadReader(reader);
  reader.Reset();
  EXPECT_EQ(ReadReader(reader), payload);
  EXPECT_EQ(first, payload);
  // The count is of bytes handed to the caller's side, 12 for the header and 5000 of expanded
  // payload, not of compressed bytes. Reset sets it back, since two passes still give 5012.
  EXPECT_EQ(reader.Count(), 12 + payload.size());
}

TEST_F(FileContainersTest, ALimitStopsAnExpandingContainer) {
  std::string const container = ToReceiver(std::string(100000, 'z'));
  ConstDataReader source{ConstData(container)};
  CompressedFileReader reader(source);
  reader.SetLimit(10000);
  EXPECT_THROW(ReadReader(reader), UntrustedByteLimitExceeded);
  // Decompress takes a bare zlib stream, so the 12 header bytes are skipped.
  EXPECT_THROW(Decompress(ConstData(container).From(12), 10000), UntrustedByteLimitExceeded);
  // The limit is inclusive: output of exactly 100000 bytes passes.
  EXPECT_EQ(Decompress(ConstData(container).From(12), 100000).size(), 100000u);
}

struct BadContainer {
  char const* name;
  std::string bytes;
  // The expected error shows how far reading got: a wrong signature, an end inside the 12 header
  // bytes, or a fault in the zlib stream after them.
  enum { kNotRecognized, kTooShort, kZlib } expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// object's raw bytes.
void PrintTo(BadContainer const& c, std::ostream* os) { *os << c.name; }

class BadContainers : public ::testing::TestWithParam<BadContainer> {};

TEST_P(BadContainers, AreRefused) {
  ConstDataReader source{ConstData(GetParam().bytes)};
  // The reader is constructed inside the lambda, so an exception counts whether the constructor or
  // a later read raises it.
  auto read = [&] {
    CompressedFileReader reader(source);
    ReadReader(reader);
  };
  switch (GetParam().expected) {
    case BadContainer::kNotRecognized:
      EXPECT_THROW(read(), FileStartingBytesNotRecognized);
      break;
    case BadContainer::kTooShort:
      EXPECT_THROW(read(), NoMoreData);
      break;
    case BadContainer::kZlib:
      EXPECT_THROW(read(), ZlibException);
      break;
  }
}

// Built during static initialization, by running the writer before main, so that the cases below
// can cut a real container.
std::string const kHello = ToReceiver(RandomText(3000, 3));

// In noZero the eighth byte is '1' instead of zero, and the signature fails although a valid zlib
// header follows. shortChecksum has 10 of the 12 header bytes, so it runs out of data; noStream
// has all 12, and the missing stream is zlib's error. Cutting two bytes from kHello leaves the
// deflate data whole but the four-byte Adler-32 trailer incomplete, which must fail too.
INSTANTIATE_TEST_SUITE_P(
    FileContainers, BadContainers,
    ::testing::Values(BadContainer{"plain", "##SN001\0\0\0\0\0abc"s, BadContainer::kNotRecognized},
                      BadContainer{"noZero", "##SC0011\0\0\0\0x\x9c"s, BadContainer::kNotRecognized},
                      BadContainer{"shortSignature", "##SC"s, BadContainer::kTooShort},
                      BadContainer{"shortChecksum", "##SC001\0\0\0"s, BadContainer::kTooShort},
                      BadContainer{"noStream", "##SC001\0\0\0\0\0"s, BadContainer::kZlib},
                      BadContainer{"cutInTheData", kHello.substr(0, kHello.size() / 2), BadContainer::kZlib},
                      BadContainer{"cutInTheTrailer", kHello.substr(0, kHello.size() - 2),
                                   BadContainer::kZlib},
                      BadContainer{"notZlib", "##SC001\0\0\0\0\0garbage"s, BadContainer::kZlib}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ZlibException, NamesZlibsMessageAndItsType) {
  try {
    // zlib wants the first two bytes, as a big-endian number, to be a multiple of 31. "ga" is
    // 0x6761, or 26465, which leaves 22.
    Decompress("garbage"_cd);
    FAIL();
  } catch (ZlibException const& e) {
    EXPECT_STREQ(e.what(), "incorrect header check (ZlibException)");
    // Asking twice must give the same text, so what() may not append the type name again on a
    // second call.
    EXPECT_STREQ(e.what(), "incorrect header check (ZlibException)");
  }
  EXPECT_STREQ(ZlibException(nullptr).what(), "ZlibException");
}

TEST(ZlibFilters, RoundTripInBothFormats) {
  std::string const payload = RandomText(50000, 4);
  EXPECT_EQ(Decompress(ConstData(Compress(ConstData(payload)))), payload);
  std::string const gzip = CompressGzip(ConstData(payload));
  EXPECT_EQ(Hex(gzip.substr(0, 3)), "1f8b08");
  EXPECT_EQ(DecompressGzip(ConstData(gzip)), payload);
  // Decompress does not detect the format: a gzip stream is refused, not expanded.
  EXPECT_THROW(Decompress(ConstData(gzip)), ZlibException);
  // Bytes after the end of a stream are not part of it.
  EXPECT_EQ(Decompress(ConstData(Compress("abc"_cd) + "trailing")), "abc");
}

struct RemoverCase {
  char const* name;
  std::string input;
  std::string output;
};
void PrintTo(RemoverCase const& c, std::ostream* os) { *os << c.name; }

class CompressionRemoverCases : public ::testing::TestWithParam<RemoverCase> {};

TEST_P(CompressionRemoverCases, PassOnThePayloadWhetherFedWholeOrByteByByte) {
  std::string out;
  StringReceiver collector(out);
  CompressionRemover remover;
  StartReceiveAndEnd(remover(collector), ConstData(GetParam().input));
  EXPECT_EQ(out, GetParam().output);
  // The remover keeps its target from the first pass. The test does not clear out, so Start has to
  // empty the collected string, or the payload would appear twice.
  remover.Start();
  for (char c : GetParam().input) remover.Receive(ConstData(&c, 1));
  remover.ReceiveEnd();
  EXPECT_EQ(out, GetParam().output);
}

// elevenBytes has the full signature but is one byte short of a header, so the bytes held back
// must come out unchanged at the end. A plain ##SN001 container also passes with its header in
// place.
INSTANTIATE_TEST_SUITE_P(FileContainers, CompressionRemoverCases,
                         ::testing::Values(RemoverCase{"compressed", ToReceiver("payload"), "payload"},
                                           RemoverCase{"compressedEmpty", ToReceiver(""), ""},
                                           RemoverCase{"plain", "##SN001\0\0\0\0\0abc"s,
                                                       "##SN001\0\0\0\0\0abc"s},
                                           RemoverCase{"elevenBytes", "##SC001\0abc"s, "##SC001\0abc"s},
                                           RemoverCase{"nothing", "", ""},
                                           RemoverCase{"other", "just some text", "just some text"}),
                         [](auto const& info) { return std::string(info.param.name); });

// A stream whose check word is wrong has given its bytes before it: they reach the next receiver
// before the failure however the input was cut, so a receiver that refuses them fails alike.
TEST(ZlibFilters, WhatAStreamGaveBeforeItsFaultGoesOnWhetherFedWholeOrByteByByte) {
  for (std::string const payload : {"a short payload", "x"}) {
    std::string corrupt = Compress(ConstData(payload));
    // The last byte belongs to the Adler-32 trailer, so the data decodes fully and the fault shows
    // only at the very end.
    corrupt.back() = char(corrupt.back() ^ 1);
    for (bool const whole : {true, false}) {
      std::string out;
      StringReceiver collector(out);
      ZlibDecompressingDataMaker maker;
      maker(collector).Start();
      // Receive and ReceiveEnd are both inside, as either may raise the error; Start is outside,
      // so a failure there would not pass for the expected one.
      EXPECT_THROW(
          {
            if (whole) {
              maker.Receive(ConstData(corrupt));
            } else {
              for (char c : corrupt) maker.Receive(ConstData(&c, 1));
            }
            maker.ReceiveEnd();
          },
          ZlibException);
      EXPECT_EQ(out, payload) << (whole ? "whole" : "byte by byte");
    }
  }
}

TEST_F(FileContainersTest, WholeFilesAreCompressedAndExpanded) {
  std::string const payload = RandomText(20000, 5) + "\nlast line\n";
  MakeFile("source", payload);
  // The target already exists, so CompressFile has to replace old content.
  MakeFile("target", "old content that is longer than nothing");
  CompressFile(Location("source"), Location("target"));
  EXPECT_EQ(Content("target").substr(0, 8), "##SC001\0"s);
  UncompressFile(Location("target"), Location("expanded"));
  EXPECT_EQ(Content("expanded"), payload);
  std::string read;
  StringReceiver collector(read);
  ReadCompressedFile(Location("target"), collector);
  EXPECT_EQ(read, payload);
}

TEST_F(FileContainersTest, TheReadingLoopDeliversEveryChunk) {
  std::string const payload = RandomText(10000, 6);
  WriteFile("c", payload);
  FileReadingPath path(Location("c"));
  unsigned char buffer[3000];
  std::string read;
  int chunks = 0;
  for (CompressedFileReadingLoop loop(Data(buffer, sizeof buffer), path); loop.Unfinished(); ++loop, ++chunks)
    read.append(loop.Chunk().AsChars(), loop.Chunk().size());
  EXPECT_EQ(read, payload);
  // Chunks are filled to the buffer's size except the last: 3000, 3000, 3000 and 1000 bytes.
  EXPECT_EQ(chunks, 4);
}

}  // namespace
