// A stand-in for the child UI program the UI hosts. It reads "ClientToUI" documents on its
// standard input and writes "UIToClient" documents on its standard output, through the UI
// channel's own pipe reader and writer, and records every document it receives.
//
// The UI runs the program with no argument but its path, so the script comes from the
// arguments, or, with none, from the lines of the file "{argument 0}.args" (a test links the
// stand-in under a name of its own and writes the script beside it). Words, in order:
//   record=PATH     where to append what arrives: each record is a 4-byte length in host byte
//                   order and the text, a received document as XML or "fds:" and the descriptors
//                   open at start with the target of descriptor 2 ("fds:0 1 2|/dev/pts/0")
//   fds             record the open descriptors now (before the reader and writer start)
//   ready=A,B,C,D   send "ReadyForData" with those four versions and the stand-in's process id
//   frame=TEXT      send one document (%XX decodes a byte, so %20 is a blank)
//   sleep=MS        wait
//   wait=N          wait (at most 20 s) until N documents have arrived in all
//   exit=N          wait like wait=N, then exit with status 0
// After the script it records until its input ends, then exits with status 0.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "tests/support/StandInScript.h"

namespace {

std::string gRecord;
std::size_t gReceived = 0;

void Record(std::string const& text) {
  if (gRecord.empty()) return;
  int const file = ::open(gRecord.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  std::uint32_t const length = std::uint32_t(text.size());
  std::string const frame = std::string(reinterpret_cast<char const*>(&length), sizeof length) + text;
  MacintoshPlatform::WritePipe(file, frame.data(), frame.size());
  ::close(file);
}

void RecordDescriptors() {
  std::vector<int> open;
  DIR* const listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return;
  int const own = ::dirfd(listing);
  while (dirent const* const entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    int const descriptor = std::atoi(entry->d_name);
    if (descriptor != own) open.push_back(descriptor);
  }
  ::closedir(listing);
  std::string text = "fds:";
  std::sort(open.begin(), open.end());
  for (std::size_t at = 0; at < open.size(); ++at) text += (at ? " " : "") + std::to_string(open[at]);
  char target[512] = {};
  ssize_t const length = ::readlink("/proc/self/fd/2", target, sizeof target - 1);
  text += "|" + std::string(target, length > 0 ? std::size_t(length) : 0);
  Record(text);
}

std::string DocumentText(XMLElement const& root) {
  UStringBuilder<UTF8> text;
  XMLWriter out(text, XMLWriter::XMLFormatStyle{0});
  out.WriteXMLElement(root);
  return std::string(AsStringView(text.Ref()));
}

void Drain(PipeReader& reader) {
  while (std::unique_ptr<XMLElement const> const document = reader.GetFirstMessage()) {
    Record(DocumentText(*document));
    ++gReceived;
  }
}

void WaitFor(PipeReader& reader, std::size_t count) {
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gReceived < count && std::chrono::steady_clock::now() < until) {
    Drain(reader);
    if (gReceived >= count || reader.ThreadFinished()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Drain(reader);
}

std::vector<std::string> Script(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty()) return words;
  std::ifstream file(std::string(argv[0]) + ".args");
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) words.push_back(line);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  std::vector<std::string> const words = Script(argc, argv);
  for (std::string const& word : words)
    if (word.rfind("record=", 0) == 0) gRecord = word.substr(7);
  // Before anything of the stand-in's own is opened.
  for (std::string const& word : words)
    if (word == "fds") RecordDescriptors();

  PipeReader reader;
  PipeWriter writer;
  reader.LaunchDefaultReadThread();
  writer.LaunchDefaultWriteThread();
  for (std::string const& word : words) {
    std::string const value = word.substr(word.find('=') + 1);
    if (word.rfind("ready=", 0) == 0) {
      ReadyForData ready;
      std::vector<std::uint32_t> versions;
      for (std::size_t at = 0; at <= value.size();) {
        std::size_t const comma = std::min(value.find(',', at), value.size());
        versions.push_back(std::uint32_t(std::strtoul(value.substr(at, comma - at).c_str(), nullptr, 10)));
        at = comma + 1;
      }
      versions.resize(4, 1);
      ready.protocolVersionMin = versions[0];
      ready.protocolVersionMax = versions[1];
      ready.newProtocolVersionMin = versions[2];
      ready.newProtocolVersionMax = versions[3];
      ready.clientUIPid = std::int64_t(::getpid());
      SendToClient(writer, std::string(AsStringView(ConvertToUIToClientXML(ready).Ref())));
    } else if (word.rfind("frame=", 0) == 0) {
      SendToClient(writer, stand_in::DecodeScriptText(value));
    } else if (word.rfind("sleep=", 0) == 0) {
      Drain(reader);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
    } else if (word.rfind("wait=", 0) == 0) {
      WaitFor(reader, std::size_t(std::atoi(value.c_str())));
    } else if (word.rfind("exit=", 0) == 0) {
      WaitFor(reader, std::size_t(std::atoi(value.c_str())));
      // What was queued is written before the end.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::_exit(0);
    }
  }
  while (!reader.ThreadFinished()) {
    Drain(reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Drain(reader);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::_exit(0);
}
