// A stand-in for the UI program: started by a UI channel with the UI's command line (the agent's
// process id, the ".toChild" and ".fromChild" socket paths, then the words of the UI argument
// text), it connects to both sockets and plays the script those words give:
//   predelay=MS     wait before connecting          noconnect   never connect (sleeps 30 s)
//   argv            send the command line as one frame, the arguments joined by line feeds
//   env             send the environment as one frame, one variable a line, sorted
//   frame=TEXT      send one frame (%XX decodes a byte, so %20 is a blank)
//   bigframe=N      send a frame of N bytes "x"     slowframe=TEXT  one frame, one byte per write
//   twoframes=A,B   two frames in one write         header=N    only a length announcing N
//   half=N          a length announcing N, then N/2 bytes, then exit
//   echo=K          read K frames from the agent and send each back
//   sleep=MS        wait                            exit        exit at once
//   save=DIR,MS     for MS milliseconds, write every frame from the agent to DIR/frame-1, -2, ...
// After the script it waits for the agent to close ".toChild", then exits.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/StandInScript.h"

namespace {

int Connect(char const* path) {
  int const connection = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
  return connection;
}

void Put(int to, void const* bytes, std::size_t size) {
  auto const* next = static_cast<char const*>(bytes);
  while (size > 0) {
    ssize_t const put = write(to, next, size);
    if (put <= 0) _exit(4);
    next += put;
    size -= std::size_t(put);
  }
}

bool Get(int from, void* bytes, std::size_t size) {
  auto* next = static_cast<char*>(bytes);
  while (size > 0) {
    ssize_t const got = read(from, next, size);
    if (got <= 0) return false;
    next += got;
    size -= std::size_t(got);
  }
  return true;
}

std::string Frame(std::string const& text) {
  std::uint32_t const length = std::uint32_t(text.size());
  return std::string(reinterpret_cast<char const*>(&length), sizeof length) + text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  int first = 4;
  for (; first < argc; ++first) {
    std::string const word = argv[first];
    if (word.rfind("predelay=", 0) == 0)
      usleep(useconds_t(std::atoi(word.c_str() + 9)) * 1000);
    else if (word == "noconnect")
      sleep(30), _exit(0);
    else
      break;
  }
  int const toChild = Connect(argv[2]);
  int const fromChild = Connect(argv[3]);
  for (int at = first; at < argc; ++at) {
    std::string const word = argv[at];
    std::string const value = word.substr(word.find('=') + 1);
    if (word == "argv") {
      std::string all;
      for (int i = 0; i < argc; ++i) all += std::string(i ? "\n" : "") + argv[i];
      std::string const frame = Frame(all);
      Put(fromChild, frame.data(), frame.size());
    } else if (word == "env") {
      std::vector<std::string> variables;
      for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
      std::sort(variables.begin(), variables.end());
      std::string all;
      for (std::string const& variable : variables) all += variable + "\n";
      std::string const frame = Frame(all);
      Put(fromChild, frame.data(), frame.size());
    } else if (word.rfind("frame=", 0) == 0) {
      std::string const frame = Frame(stand_in::DecodeScriptText(value));
      Put(fromChild, frame.data(), frame.size());
    } else if (word.rfind("bigframe=", 0) == 0) {
      std::string const frame = Frame(std::string(std::strtoul(value.c_str(), nullptr, 10), 'x'));
      Put(fromChild, frame.data(), frame.size());
    } else if (word.rfind("slowframe=", 0) == 0) {
      std::string const frame = Frame(stand_in::DecodeScriptText(value));
      for (char byte : frame) Put(fromChild, &byte, 1), usleep(1000);
    } else if (word.rfind("twoframes=", 0) == 0) {
      std::size_t const comma = value.find(',');
      std::string const both = Frame(stand_in::DecodeScriptText(value.substr(0, comma))) + Frame(stand_in::DecodeScriptText(value.substr(comma + 1)));
      Put(fromChild, both.data(), both.size());
    } else if (word.rfind("header=", 0) == 0 || word.rfind("half=", 0) == 0) {
      std::uint32_t const length = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
      Put(fromChild, &length, sizeof length);
      if (word[0] == 'h' && word[1] == 'a') {
        std::string const part(length / 2, 'x');
        Put(fromChild, part.data(), part.size());
        _exit(0);
      }
    } else if (word.rfind("echo=", 0) == 0) {
      for (int count = std::atoi(value.c_str()); count > 0; --count) {
        std::uint32_t length = 0;
        if (!Get(toChild, &length, sizeof length)) _exit(5);
        std::string text(length, '\0');
        if (!Get(toChild, text.data(), length)) _exit(5);
        std::string const frame = Frame(text);
        Put(fromChild, frame.data(), frame.size());
      }
    } else if (word.rfind("save=", 0) == 0) {
      std::size_t const comma = value.find(',');
      std::string const folder = value.substr(0, comma);
      auto const until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::atoi(value.c_str() + comma + 1));
      for (int count = 1;; ++count) {
        long const left = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   until - std::chrono::steady_clock::now())
                                   .count());
        pollfd waiting{toChild, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, int(left)) != 1) break;
        std::uint32_t length = 0;
        if (!Get(toChild, &length, sizeof length)) _exit(5);
        std::string text(length, '\0');
        if (!Get(toChild, text.data(), length)) _exit(5);
        // A test reads the folder while frames arrive: each frame appears whole, under its
        // final name, or not at all.
        std::string const name = folder + "/frame-" + std::to_string(count);
        std::FILE* const out = std::fopen((name + ".part").c_str(), "wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) _exit(6);
        if (std::fclose(out) != 0 || std::rename((name + ".part").c_str(), name.c_str()) != 0) _exit(6);
      }
    } else if (word.rfind("sleep=", 0) == 0) {
      usleep(useconds_t(std::atoi(value.c_str())) * 1000);
    } else if (word == "exit") {
      _exit(0);
    }
  }
  char byte;
  while (read(toChild, &byte, 1) > 0) {
  }
  return 0;
}
