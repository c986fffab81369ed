// Finding a message by its id in a staged site file: only a leaf message whose id reads without
// error and equals the one asked for counts.

#include <gtest/gtest.h>

#include <string>

#include "Client/Actions/Scripts/Messages/ActionExistsReceiver.h"
#include "Files/FileErrors.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"

namespace action_exists_test {

namespace {

using zln_test::DigestFile;
using zln_test::MimePart;
using zln_test::MultipartPart;
using zln_test::TextMessage;

class ActionExists : public action_messages::MessageFolder {};

TEST_F(ActionExists, OnlyALeafWithThatIdCounts) {
  std::string const file = DigestFile({
      TextMessage("5"),
      TextMessage("6x"),
      MultipartPart("multipart/digest", "group", {"X-Corvane-Id: 8"}, {TextMessage("9")}),
      MimePart({"Content-Type: text/plain"}, "no id"),
      TextMessage("18446744073709551616"),
  });
  FileLocation const location = Write("staged.fxf", file);
  struct Case {
    std::uint64_t id;
    bool found;
  } const cases[] = {{5, true}, {9, true}, {6, false}, {8, false}, {0, false}, {7, false}};
  for (Case const& c : cases) EXPECT_EQ(ActionExistsInMessageFile(location, c.id), c.found) << c.id;
}

TEST_F(ActionExists, AMissingFileThrows) {
  EXPECT_THROW(ActionExistsInMessageFile(FileLocation(UTF8Ref(m_folder + "/missing.fxf")), 5), FileIOError);
}

}  // namespace

}  // namespace action_exists_test
