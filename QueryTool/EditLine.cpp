#include "QueryTool/EditLine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "QueryTool/QuestionInput/YOQLocalText.h"

namespace {

using InitializeFunction = int (*)();
using ReadLineFunction = char* (*)(char const*);
using AddHistoryFunction = int (*)(char const*);

struct LineInputState {
  void* library = nullptr;
  InitializeFunction initialize = nullptr;
  ReadLineFunction readLine = nullptr;
  AddHistoryFunction addHistory = nullptr;
  bool available = false;
  // The library's last line, which it allocated with malloc.
  char* lastLine = nullptr;
};

LineInputState& State() {
  static LineInputState state;
  return state;
}

// The storage getline grows as it needs, which it allocates with malloc.
struct LineBuffer {
  LineBuffer() = default;
  LineBuffer(LineBuffer const&) = delete;
  LineBuffer& operator=(LineBuffer const&) = delete;
  ~LineBuffer() { std::free(data); }

  char* data = nullptr;
  std::size_t capacity = 0;
};

void FreeLastLine() {
  LineInputState& state = State();
  std::free(state.lastLine);
  state.lastLine = nullptr;
}

}  // namespace

bool EditLine::LoadReadLineInterface(char const* libraryPath) {
  LineInputState& state = State();
  if (state.library == nullptr) state.library = ::dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (state.library == nullptr) return false;
  if (!state.available) {
    state.initialize = reinterpret_cast<InitializeFunction>(::dlsym(state.library, "rl_initialize"));
    state.readLine = reinterpret_cast<ReadLineFunction>(::dlsym(state.library, "readline"));
    state.addHistory = reinterpret_cast<AddHistoryFunction>(::dlsym(state.library, "add_history"));
    if (state.initialize != nullptr && state.readLine != nullptr && state.addHistory != nullptr) {
      state.initialize();
      state.available = true;
    }
  }
  return state.available;
}

bool EditLine::Available() { return State().available; }

std::string EditLine::GetLineInput(char const* prompt, bool& ended) {
  LineInputState& state = State();
  ended = false;
  if (!state.available) return ReadLine(stdin, ended);
  FreeLastLine();
  state.lastLine = state.readLine(prompt);
  if (state.lastLine == nullptr) {
    // The editor leaves the cursor after the prompt; the shell's prompt belongs on a line of
    // its own, as after the end of plain input.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ended = true;
    return std::string();
  }
  if (*state.lastLine != 0) state.addHistory(state.lastLine);
  return std::string(state.lastLine);
}

std::string EditLine::ReadLine(std::FILE* stream, bool& ended) {
  ended = false;
  std::fflush(stdout);
  // The line is taken with its length, not as a C string: a zero byte is then a character of
  // its line, which the question reader refuses as it does in a question file, and it neither
  // ends the input nor joins its line with the next.
  LineBuffer buffer;
  for (;;) {
    errno = 0;
    ssize_t const length = ::getline(&buffer.data, &buffer.capacity, stream);
    if (length < 0) {
      if (std::ferror(stream) && errno == EINTR) {
        std::clearerr(stream);
        continue;
      }
      break;
    }
    if (length == 0) break;
    char const last = buffer.data[length - 1];
    if (last == '\n' || last == '\r') return std::string(buffer.data, static_cast<std::size_t>(length));
    // A last line without its break.
    break;
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  ended = true;
  return std::string();
}

void EditLine::CloseLineInput() {
  LineInputState& state = State();
  FreeLastLine();
  if (state.library != nullptr) ::dlclose(state.library);
  // A later load starts from nothing: the entry points belonged to the mapping just released.
  state = LineInputState();
}

namespace MacintoshPlatform {

bool InitLineInput() {
  if (::isatty(STDIN_FILENO) == 0) return false;
  if (!YOQLocalText::LineEditorKeepsEveryCharacter()) return false;
  return EditLine::LoadReadLineInterface("libedit.so.2");
}

}  // namespace MacintoshPlatform
