// Cursors and buffers: moves between cursors, ShiftOut, expandable buffers, typed
// cursors, ArrayBuilder and the DataFilter conveniences.

#include "Core/Buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SanitizerBuild.h"

// A range is cut to the room left, but a single byte that does not fit throws. Neither changes
// what is already in the buffer.
TEST(BufferTest, AppendCutsAndSingleByteThrowsWhenFull) {
  unsigned char storage[4];
  Buffer buffer{Data(storage, 4)};
  EXPECT_EQ(buffer.Capacity(), 4u);
  buffer << "ab"_cd;
  EXPECT_EQ(MakeString(buffer.Filled()), "ab");
  buffer << "cdef"_cd;  // the excess is dropped without error
  EXPECT_EQ(MakeString(buffer.Filled()), "abcd");
  EXPECT_TRUE(buffer.Full());
  EXPECT_THROW(buffer << static_cast<unsigned char>('x'), DataOverflow);
  EXPECT_EQ(MakeString(buffer.Filled()), "abcd");
  buffer.Rewind();
  EXPECT_EQ(buffer.FilledLength(), 0u);
  EXPECT_EQ(buffer.RoomLength(), 4u);
  buffer << static_cast<unsigned char>('z');
  EXPECT_EQ(MakeString(buffer.Filled()), "z");
}

// A move takes the smaller of what is left in the input and the room in the output, and advances
// both cursors by that much: 5 of 11 bytes, then 5 more, then the last one.
TEST(BufferTest, MovesBetweenCursors) {
  ConstBuffer input{"hello world"_cd};
  unsigned char storage[5];
  Buffer output{Data(storage, 5)};
  output << input;
  EXPECT_EQ(MakeString(output.Filled()), "hello");
  EXPECT_EQ(MakeString(input.Remaining()), " world");
  EXPECT_EQ(MakeString(input.Consumed()), "hello");
  output.Rewind();
  input >> output;
  EXPECT_EQ(MakeString(output.Filled()), " worl");
  input >> output;  // no room: nothing moves
  EXPECT_EQ(MakeString(input.Remaining()), "d");
  output.Rewind();
  input >> output;
  EXPECT_TRUE(input.AtEnd());
  EXPECT_EQ(MakeString(output.Filled()), "d");
}

// Source and target share storage. The six bytes from offset 2 move to the front as if through a
// copy, and the last two places keep their old g and h.
TEST(BufferTest, OverlappingMove) {
  unsigned char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ConstBuffer input{ConstData(bytes + 2, bytes + 8)};
  Buffer output{Data(bytes, bytes + 8)};
  output << input;
  EXPECT_EQ(std::memcmp(bytes, "cdefghgh", 8), 0);
}

TEST(BufferTest, RopesAndEndianOnCursors) {
  BufferOfSize<8> buffer;
  ConstData const pieces[] = {"ab"_cd, "cd"_cd};
  buffer << ConstDataRopeReference(pieces) << BigEndian<2>(static_cast<unsigned short>(0x0102));
  EXPECT_EQ(buffer.FilledLength(), 6u);
  // Two of the eight bytes are free and four are needed. An integer is refused as a whole, unlike
  // a byte range, so the filled length stays 6.
  EXPECT_THROW(buffer << BigEndian<4>(1u), DataTooSmall);
  EXPECT_EQ(buffer.FilledLength(), 6u);

  ConstBuffer input{buffer.Filled()};
  // Skips the four bytes of the rope to reach the two-byte integer.
  input.Advance(4);
  unsigned short s = 0;
  input >> BigEndian<2>(s);
  EXPECT_EQ(s, 0x0102);
  EXPECT_TRUE(input.AtEnd());
  unsigned char c = 9;
  EXPECT_THROW(input >> BigEndian<1>(c), ConstDataTooSmall);
  EXPECT_EQ(c, 9);
  EXPECT_THROW(input.ReadByte(), ConstDataTooSmall);
}

// Dropping the first bytes moves the rest back to the start of the storage, so the room grows by
// the number dropped: from 2 to 5 here.
TEST(BufferMasterTest, ShiftOut) {
  BufferOfSize<8> buffer;
  buffer << "abcdef"_cd;
  EXPECT_EQ(buffer.RoomLength(), 2u);
  buffer.ShiftOut(3);
  EXPECT_EQ(MakeString(buffer.Filled()), "def");
  EXPECT_EQ(buffer.Filled().begin(), buffer.Start());
  EXPECT_EQ(buffer.RoomLength(), 5u);
  buffer.ShiftOut(0);
  EXPECT_EQ(MakeString(buffer.Filled()), "def");
  buffer.ShiftOut(3);
  EXPECT_EQ(buffer.FilledLength(), 0u);
}

TEST(BufferMasterTest, ShiftOutLargeRemainder) {
  BufferOfSize<100> buffer;
  std::string text;
  for (int i = 0; i < 100; ++i) text += char('0' + i % 10);
  buffer << ConstData(std::string_view(text));
  buffer.ShiftOut(10);  // 90 bytes move as one block
  EXPECT_EQ(MakeString(buffer.Filled()), text.substr(10));
  EXPECT_EQ(buffer.RoomLength(), 10u);
}

TEST(ExpandableBufferTest, GrowsToTwiceOrToTheRequest) {
  ExpandableBuffer<512> buffer;
  EXPECT_EQ(buffer.Capacity(), 512u);
  EXPECT_FALSE(buffer.OnHeap());
  std::string content;
  for (int i = 0; i < 500; ++i) content += char('a' + i % 26);
  // The cast selects the append of the plain Buffer, which does not grow the storage. The 500
  // bytes fit in 512 anyway.
  static_cast<Buffer&>(buffer) << ConstData(std::string_view(content));
  EXPECT_EQ(buffer.FilledLength(), 500u);

  // The new capacity is the larger of the request and twice the old one: 1024 against 600. The
  // content moves along, which leaves 1024 - 500 = 524 bytes of room.
  buffer.ExpandTo(600);
  EXPECT_EQ(buffer.Capacity(), 1024u);
  EXPECT_TRUE(buffer.OnHeap());
  EXPECT_EQ(MakeString(buffer.Filled()), content);
  EXPECT_EQ(buffer.RoomLength(), 524u);

  buffer.ExpandTo(1000);  // already large enough
  EXPECT_EQ(buffer.Capacity(), 1024u);

  buffer.ExpandTo(2000);
  EXPECT_EQ(buffer.Capacity(), 2048u);  // twice 1024 is larger than 2000
  EXPECT_EQ(MakeString(buffer.Filled()), content);
}

TEST(ExpandableBufferTest, LargeRequestIsExact) {
  ExpandableBuffer<512> buffer;
  std::string const content(500, 'q');
  buffer << ConstData(std::string_view(content));
  // Here the request wins, since 2000 is more than twice 512, and nothing is added to it.
  buffer.ExpandTo(2000);
  EXPECT_EQ(buffer.Capacity(), 2000u);
  EXPECT_EQ(MakeString(buffer.Filled()), content);
}

TEST(ExpandableBufferTest, AppendsGrowInsteadOfCutting) {
  ExpandableBuffer<4> buffer;
  // The first append fits. The second needs 3 + 5 = 8 bytes, which is also twice 4, and the ninth
  // byte then doubles the capacity to 16.
  buffer << "abc"_cd << "defgh"_cd;
  EXPECT_EQ(MakeString(buffer.Filled()), "abcdefgh");
  EXPECT_EQ(buffer.Capacity(), 8u);
  buffer << static_cast<unsigned char>('i');
  EXPECT_EQ(buffer.Capacity(), 16u);
  EXPECT_EQ(MakeString(buffer.Filled()), "abcdefghi");
  buffer.ShiftOut(2);
  EXPECT_EQ(MakeString(buffer.Filled()), "cdefghi");
}

TEST(ExpandableBufferTest, CallerStorageAndMinimum) {
  unsigned char storage[8];
  {
    ExpandableBufferBase buffer{Data(storage, 8)};
    EXPECT_EQ(buffer.Start(), storage);
    buffer << "12345678"_cd;
    // One byte more than the caller's storage holds: twice 8 is larger than 9, so the content
    // moves to a heap block of 16.
    buffer.ExpandTo(9);
    EXPECT_EQ(buffer.Capacity(), 16u);
    EXPECT_NE(buffer.Start(), storage);
    EXPECT_EQ(MakeString(buffer.Filled()), "12345678");
  }  // the caller's storage is not freed (the sanitizer build checks this)
  // A minimum above the given storage goes to the heap at once, with exactly that size. A minimum
  // equal to it, as below, keeps the caller's storage.
  ExpandableBufferBase small{Data(storage, 8), 100};
  EXPECT_TRUE(small.OnHeap());
  EXPECT_EQ(small.Capacity(), 100u);
  ExpandableBufferBase enough{Data(storage, 8), 8};
  EXPECT_FALSE(enough.OnHeap());
  EXPECT_EQ(enough.Start(), storage);
  ExpandableBuffer<16> sized(1000);
  EXPECT_EQ(sized.Capacity(), 1000u);
}

// The sanitizers' allocators end the process on an impossible allocation instead of throwing,
// so this case exists only in builds without them.
#if !defined(ZLN_TEST_ADDRESS_SANITIZER) && !defined(ZLN_TEST_THREAD_SANITIZER)
TEST(ExpandableBufferTest, AllocationFailureKeepsStorage) {
  ExpandableBuffer<16> buffer;
  buffer << "keep"_cd;
  // The request is 2^63 - 1 bytes, which no allocator can serve. The old block may be given up
  // only once the new one exists, so the content survives the exception.
  EXPECT_THROW(buffer.ExpandTo(~std::uint64_t(0) / 2), std::bad_alloc);
  EXPECT_EQ(buffer.Capacity(), 16u);
  EXPECT_EQ(MakeString(buffer.Filled()), "keep");
}
#endif

TEST(TypedBufferTest, BufferOfMovesElements) {
  int const source[] = {1, 2, 3, 4, 5};
  ConstBufferOf<int> input{ConstArrayOf<int>(source)};
  int storage[3];
  BufferOf<int> output{ArrayOf<int>(storage)};
  // Three of the five elements fit. After the rewind and the single 9, the remaining 4 and 5 fill
  // the last two places.
  output << input;
  EXPECT_EQ(output.Count(), 3u);
  EXPECT_EQ(input.RemainingCount(), 2u);
  EXPECT_EQ(storage[2], 3);
  EXPECT_THROW(output << 9, DataOverflow);
  output.Rewind();
  output << 9;
  EXPECT_EQ(output.Filled()[0], 9);
  output << input;
  EXPECT_EQ(output.Count(), 3u);
  EXPECT_TRUE(input.AtEnd());
  EXPECT_EQ(storage[1], 4);
  EXPECT_EQ(storage[2], 5);
}

// g++ 12 at -O3 follows the in-place branch of the self-append below, which the growth rules
// out, and warns of a copy past the old block; silenced for this test alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
TEST(ArrayBuilderTest, ReserveAndAppendGrowth) {
  ArrayBuilder<int> builder;
  EXPECT_EQ(builder.capacity(), 0u);
  // Reserving from empty gives exactly the count asked for, and a smaller request later does not
  // shrink it.
  builder.reserve(3);
  EXPECT_EQ(builder.capacity(), 3u);
  builder.reserve(2);
  EXPECT_EQ(builder.capacity(), 3u);
  int const three[] = {1, 2, 3};
  builder.append(ConstArrayOf<int>(three));
  EXPECT_EQ(builder.capacity(), 3u);
  builder.append(4);  // larger of 4 and twice 3
  EXPECT_EQ(builder.capacity(), 6u);
  int const ten[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  builder.append(ConstArrayOf<int>(ten));  // larger of 14 and 12
  EXPECT_EQ(builder.capacity(), 14u);
  EXPECT_EQ(builder.size(), 14u);
  EXPECT_EQ(builder[3], 4);
  // Appending the builder's own elements while it grows.
  builder.append(ConstArrayOf<int>(builder.begin(), builder.end()));
  // The appended range lies in the block being replaced, so its elements must be copied before
  // that block is freed. Element 14 is the copy of element 0, and 17 the copy of element 3.
  EXPECT_EQ(builder.size(), 28u);
  EXPECT_EQ(builder[14], 1);
  EXPECT_EQ(builder[17], 4);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(ArrayBuilderTest, OwnsNonTrivialElements) {
  ArrayBuilder<std::string> builder;
  // Strings of 40 characters normally keep their text on the heap, so growth has to move them
  // properly and not just copy their bytes.
  for (int i = 0; i < 20; ++i) builder.push_back(std::string(40, char('a' + i)));
  EXPECT_EQ(builder.size(), 20u);
  EXPECT_EQ(builder[19], std::string(40, 't'));
  ArrayBuilder<std::string> moved(std::move(builder));
  EXPECT_EQ(moved.size(), 20u);
  EXPECT_EQ(builder.size(), 0u);
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

namespace {
// Holds back the last input byte until flushed.
class HoldLast : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& input, Buffer& output) override {
    // Asks for room before reading, even when nothing is held yet, so writing the held byte cannot
    // overflow. For "abc" with enough room it writes a and b and keeps c.
    while (!input.AtEnd() && !output.Full()) {
      if (m_held) output << m_byte;
      m_byte = input.ReadByte();
      m_held = true;
    }
  }
  bool Flushed() const override { return !m_held; }
  // With a full output the byte stays held and Flushed stays false, so the caller can flush again
  // once there is room.
  void Flush(Buffer& output) override {
    if (m_held && !output.Full()) {
      output << m_byte;
      m_held = false;
    }
  }

 private:
  unsigned char m_byte = 0;
  bool m_held = false;
};
}  // namespace

TEST(DataFilterTest, BaseClassCopiesWhatFits) {
  DataFilter filter;
  EXPECT_TRUE(filter.Flushed());
  ConstBuffer input{"abcdef"_cd};
  BufferOfSize<4> output;
  filter(input, output);
  EXPECT_EQ(MakeString(output.Filled()), "abcd");
  EXPECT_EQ(MakeString(input.Remaining()), "ef");
  // The base class holds nothing back, so flushing adds nothing to the four bytes.
  filter.Flush(output);
  EXPECT_EQ(output.FilledLength(), 4u);
}

TEST(DataFilterTest, Conveniences) {
  DataFilter filter;
  unsigned char room[3] = {'.', '.', '.'};
  filter("xyz123"_cd, Data(room, 3));
  EXPECT_EQ(std::memcmp(room, "xyz", 3), 0);

  ConstBuffer input{"hello"_cd};
  filter(input, Data(room, 3));
  EXPECT_EQ(MakeString(input.Remaining()), "lo");
  filter(input, Data());  // no room: nothing happens
  EXPECT_EQ(MakeString(input.Remaining()), "lo");

  BufferOfSize<8> output;
  filter("ab"_cd, output);
  filter(ConstData(), output);
  EXPECT_EQ(MakeString(output.Filled()), "ab");

  HoldLast hold;
  DataFilter& asBase = hold;
  // Called through the base class, so the virtual operator of HoldLast runs. It adds "ab" to the
  // "ab" already there and holds back the c until the flush.
  asBase("abc"_cd, static_cast<Buffer&>(output));
  EXPECT_FALSE(hold.Flushed());
  EXPECT_EQ(MakeString(output.Filled()), "abab");
  hold.Flush(output);
  EXPECT_TRUE(hold.Flushed());
  EXPECT_EQ(MakeString(output.Filled()), "ababc");
}
