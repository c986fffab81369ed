#pragma once
// Action messages made to order: a related action body with its script and description parts,
// written into a temporary folder of each test, and the header of one message read the way the
// action manager reads it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Files/FileLocation.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace action_messages {

using zln_test::MimePart;
using zln_test::MultipartBody;
using zln_test::MultipartPart;

inline std::string ScriptPart(std::string const& script, std::string const& type = "application/x-zelnor-itclient-action") {
  return MimePart({"Content-Type: " + type}, script);
}

inline std::string HtmlPart(std::string const& html) { return MimePart({"Content-Type: text/html"}, html); }

// An action: the header lines, then the related body of the parts.
inline std::string ActionMessage(std::vector<std::string> headers, std::vector<std::string> const& parts,
                                 std::string const& parameters = "") {
  return MultipartPart("multipart/related", "action-boundary", std::move(headers), parts, parameters);
}

class MessageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ActionMessages.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  FileLocation Write(std::string const& name, std::string const& bytes) const {
    std::string const path = m_folder + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return FileLocation(UTF8Ref(path));
  }

  std::string m_folder;
};

}  // namespace action_messages
