/*
 * Checks the sinks that write a stream to a file by appending to it, by making a new file or by
 * replacing one. Calling a sink with a location sets the target, Start begins the stream and
 * ReceiveEnd makes the result final. A stream given up earlier, by Reset or by destroying the
 * sink, must leave the previous content and no extra file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "FileTestFolder.h"
#include "Files/FileDataSinks.h"
#include "Files/FileErrors.h"

namespace {

class FileDataSinksTest : public zln_test::FileTestFolder {
 protected:
  // Lists what lies directly in the folder, so a temporary file left behind shows up beside the
  // expected names.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(m_folder))
      names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(FileDataSinksTest, AppendingAddsToTheFileAndAResetUndoesAnUnfinishedStream) {
  MakeFile("log", "old");
  FileAppendingDataSink sink;
  StartReceiveAndEnd(sink(Location("log")), ConstData(std::string_view("+new")));
  EXPECT_EQ(Content("log"), "old+new");
  sink.Start();
  sink.Receive(ConstData(std::string_view("partial")));
  sink.Reset();
  EXPECT_EQ(Content("log"), "old+new");
  StartReceiveAndEnd(sink(Location("fresh")), ConstData(std::string_view("made")));
  EXPECT_EQ(Content("fresh"), "made");
}

TEST_F(FileDataSinksTest, ANewFileMustNotExist) {
  MakeFile("taken", "precious");
  NewFileDataSink sink;
  sink(Location("taken"));
  EXPECT_THROW(sink.Start(), FileFoundError);
  EXPECT_EQ(Content("taken"), "precious");
  StartReceiveAndEnd(sink(Location("new")), ConstData(std::string_view("bytes")));
  EXPECT_EQ(Content("new"), "bytes");
}

TEST_F(FileDataSinksTest, AnUnfinishedNewFileIsDeleted) {
  {
    // The inner scope destroys the sink before any ReceiveEnd, which is how the stream is given up
    // here.
    NewFileDataSink sink;
    sink(Location("new")).Start();
    sink.Receive(ConstData(std::string_view("half")));
  }
  EXPECT_EQ(Names(), std::set<std::string>{});
}

TEST_F(FileDataSinksTest, ReplacingWritesTheWholeStreamOrNothing) {
  MakeFile("target", "before");
  {
    FileReplacingDataSink sink;
    sink(Location("target"), Folder()).Start();
    sink.Receive(ConstData(std::string_view("half")));
    EXPECT_EQ(Names().size(), 2u);  // the temporary file beside the target
  }
  EXPECT_EQ(Names(), std::set<std::string>{"target"});
  EXPECT_EQ(Content("target"), "before");

  FileReplacingDataSink sink;
  sink(Location("target"), Location("target"));  // a file in the folder names the folder too
  sink.Start();
  sink.Receive(ConstData(std::string_view("after, ")));
  sink.Receive(ConstData(std::string_view("whole")));
  sink.ReceiveEnd();
  EXPECT_EQ(Content("target"), "after, whole");
  EXPECT_EQ(Names(), std::set<std::string>{"target"});
}

TEST_F(FileDataSinksTest, AFailedReplacementLeavesNoTemporaryFile) {
  // This makes "target" a folder with a file in it. A file cannot be moved over that, so the
  // failure comes at ReceiveEnd, after the bytes were received.
  MakeFile("target/inside", "kept");
  FileReplacingDataSink sink;
  sink(Location("target"), Folder()).Start();
  sink.Receive(ConstData(std::string_view("bytes")));
  EXPECT_THROW(sink.ReceiveEnd(), FileIOError);
  EXPECT_EQ(Names(), std::set<std::string>{"target"});
  EXPECT_EQ(Content("target/inside"), "kept");
}

}  // namespace
