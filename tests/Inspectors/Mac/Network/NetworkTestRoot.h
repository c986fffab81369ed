#pragma once
// A fixture system root for the routing and firewall tests, and the evaluation of a question's
// text against it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Files/SystemRoot.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace network_test {

class NetworkRootTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-network-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  void Write(std::string const& name, std::string const& text) const {
    std::filesystem::path const path = m_root + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The values as text joined by "|", or "E: " and the error's text.
  static std::string Evaluate(std::string const& text) {
    evaluation_test::BudgetContext const patient(1'000'000'000);
    try {
      return evaluation_test::Evaluate(patient, text);
    } catch (DebuggableException const& e) {
      return "E: " + std::string(AsStringView(e.uwhat()));
    }
  }
  std::string m_root;
};

}  // namespace network_test
