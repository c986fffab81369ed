// Bytes from a child program as the parent's pipe endpoint reads them: headers, and the raw data
// that a "size" attribute announces. Every header that reads must write back as a text of the
// same length that reads as the same header, since the writer escapes what the reader unescapes.

#include <fcntl.h>
#include <unistd.h>

#include "Processes/ChildWorker/PipeInterface.h"
#include "fuzz/FuzzInput.h"

namespace {

using ChildWorker::PipeInterface;

struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fuzz::Fail("no pipe");
    read.Reset(ends[0]);
    write.Reset(ends[1]);
  }
  FileDescriptor read;
  FileDescriptor write;
};

void WriteAll(int fd, ConstData bytes) {
  if (::write(fd, bytes.begin(), bytes.size()) != ssize_t(bytes.size()))
    fuzz::Fail("short write into the pipe");
}

// Writes the header through a second endpoint and reads it back.
void CheckRoundTrip(PipeInterface::MsgHeader const& header) {
  Pipe pipe;
  FileDescriptor none;
  PipeInterface writer(ChildWorker::kParent, none, pipe.write);
  FileDescriptor noneToo;
  PipeInterface reader(ChildWorker::kChild, pipe.read, noneToo);
  writer.write(header);
  writer.close();
  PipeInterface::MsgHeader again;
  reader.read(again, 0);
  fuzz::Check(again == header, "a header read back differs from the one written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // The whole input is written before reading: it must fit the pipe's buffer.
  if (size > 60000) return 0;
  Pipe pipe;
  WriteAll(pipe.write.Get(), ConstData(data, size));
  pipe.write.Reset();  // end of file after the input
  FileDescriptor none;
  PipeInterface endpoint(ChildWorker::kParent, pipe.read, none);
  std::vector<unsigned char> block(ChildWorker::kMaxDataBlock);
  try {
    for (int headers = 0; headers < 10000; ++headers) {
      PipeInterface::MsgHeader header;
      endpoint.read(header, 0);
      CheckRoundTrip(header);
      std::uint32_t announced = 0;
      std::string const* sizeText = header.Find("size");
      if (sizeText != nullptr && ChildWorker::stringToUint32(*sizeText, announced) &&
          announced <= ChildWorker::kMaxDataBlock) {
        endpoint.doRead(announced, block.data(), PipeInterface::kBlock, 0);
      }
    }
  } catch (ChildWorker::Error const&) {
    // Malformed input ends the conversation with one of the protocol's errors.
  }
  return 0;
}
