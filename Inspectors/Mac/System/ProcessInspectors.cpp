/*
 * Turns records of the kernel's process table into "process" values and registers the phrases that
 * reach them. A value comes from a lookup by id or from an iterator that copies the whole table at
 * its first step and then walks the copy by index. Both ways end in the same constructor, which
 * reduces path and command name to one name. The properties then read the stored snapshot, but the
 * image file is checked against the disk when asked for.
 */
#include "Inspectors/Mac/System/ProcessInspectors.h"

#include <sys/stat.h>

#include <cstddef>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Mac/FileSystem/HFSPaths.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Platform/Sessions/ProcessList.h"
#include "Strings/CaseMapping.h"

char const* process::TypeName() { return "process"; }

namespace {

// What the kernel adds to the link of an executable that was removed or replaced.
constexpr std::string_view kDeleted = " (deleted)";

}  // namespace

std::string ProcessNameOf(std::string_view executablePath, std::string_view commandName) {
  std::string_view path = executablePath;
  // The strict comparison leaves a path that is nothing but the mark alone. "/usr/bin/foo
  // (deleted)" loses its last 10 characters and gives "foo" below.
  if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  std::size_t const slash = path.rfind('/');
  std::string_view const last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An empty path, or one that ends in a slash, has no last component, so the command name stands
  // in.
  return std::string(last.empty() ? commandName : last);
}

bool ProcessNameMatches(std::string_view name, std::string_view wanted) {
  return Ascii::EqualIgnoringCase(ConstData(name), ConstData(wanted));
}

process::process(ProcessRecord const& record)
    : m_pid(record.pid),
      m_parentPid(record.parentPid),
      m_name(ProcessNameOf(record.path, record.name)),
      m_imagePath(record.path),
      m_imageDevice(record.executableDevice),
      m_imageInode(record.executableInode) {}

// The link's text names whatever is at that path now: after an upgrade a new version, or a file a
// user put there to be taken for the program ("/tmp/payload (deleted)").
bool process::ImageIsAtPath() const {
  // Without a path or a recorded inode there is nothing to compare, so these cases answer before
  // the disk is asked.
  if (m_imagePath.empty() || m_imageInode == 0 || m_imagePath.ends_with(kDeleted)) return false;
  struct stat file {};
  // Device and inode are compared together because inode numbers repeat across file systems.
  return ::stat(m_imagePath.c_str(), &file) == 0 && std::uint64_t(file.st_dev) == m_imageDevice &&
         std::uint64_t(file.st_ino) == m_imageInode;
}

process numbered_process_of_world(unsigned long long id) {
  // Tested before the cast: pid_t has 32 bits, so 4294967297 would be cut to 1 and answer for
  // another process.
  if (id >= (1ull << 32)) throw NoSuchObject();
  ProcessRecord record;
  if (!ReadOneProcessWithExecutable(static_cast<pid_t>(id), record)) throw NoSuchObject();
  return process(record);
}

namespace {

// One copy of the process table per iteration, taken at its first step.
class ProcessIterator {
 public:
  process First() {
    Load();
    return At();
  }
  process Next() {
    ++m_index;
    return At();
  }

  process FirstWithName(inspector_string const& name) {
    Load();
    return Matching(name);
  }
  process NextWithName(inspector_string const& name) {
    // Steps past the previous match first; without this the search would return the same process
    // again.
    ++m_index;
    return Matching(name);
  }

 private:
  void Load() {
    m_list.clear();
    m_index = 0;
    // A failed read throws here, so it cannot pass for a table without processes.
    if (GetBSDProcessList(m_list, ProcessScanDepth::NamesAndExecutables) != 0) throw GetBSDProcessListFailed();
  }
  process At() const {
    if (m_index >= m_list.size()) throw NoSuchObject();
    return process(m_list[m_index]);
  }
  process Matching(inspector_string const& name) {
    std::string_view const wanted = name.Bytes().AsStringView();
    // The index stays on the match, which is where NextWithName goes on from.
    for (; m_index < m_list.size(); ++m_index) {
      // The comparison needs the finished value, since its name may come from the executable's
      // path and not from the record's command name.
      process candidate(m_list[m_index]);
      if (ProcessNameMatches(candidate.Name(), wanted)) return candidate;
    }
    throw NoSuchObject();
  }

  std::vector<ProcessRecord> m_list;
  std::size_t m_index = 0;
};

// A name is any bytes its process chose; bytes that are not UTF-8 read as "?" rather than fail
// the name, and with it every plural query over the processes.
inspector_string processName_of(process const& value) {
  std::string const name = WithInvalidUTF8Replaced(value.Name());
  return inspector_string(Local8BitCanonicalNFC(UStringRef<Local8Bit>(name.data(), name.data() + name.size())));
}
integer pid_of(process const& value) { return integer(value.Pid()); }
integer ppid_of(process const& value) { return integer(value.ParentPid()); }

bool image_file_of(InspectorResult<file> result, process const& value) {
  if (!value.ImageIsAtPath()) return false;
  try {
    // Building the file object may throw; that counts as having no image file and does not fail
    // the query.
    result.Construct(FileLocation(UTF8Ref(value.ImagePath())), false);
    return true;
  } catch (DebuggableException const&) {
    return false;
  }
}

Type<process, NotFingerprintable> const processType;
NumberedGlobalProperty<process> const processById("process", "processes", numbered_process_of_world, nullptr);
IteratedPropertyOfWorld<ProcessIterator, process> const processes("process", "processes", &ProcessIterator::First,
                                                                   &ProcessIterator::Next, nullptr);
IteratedPropertyByIndexOfWorld<ProcessIterator, process, inspector_string> const processesByName(
    "process", "processes", &ProcessIterator::FirstWithName, &ProcessIterator::NextWithName, nullptr);
Property<process, inspector_string> const processName("name", "names", processName_of, nullptr);
// "pid", "id" and "process id" are three phrases for one getter.
Property<process, integer> const processPid("pid", "pids", pid_of, nullptr);
Property<process, integer> const processId("id", "ids", pid_of, nullptr);
Property<process, integer> const processProcessId("process id", "process ids", pid_of, nullptr);
Property<process, integer> const processPpid("ppid", "ppids", ppid_of, nullptr);
Property<process, file> const processImage("image file", "image files", image_file_of, nullptr);

}  // namespace
