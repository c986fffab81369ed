/*
 * Gives ReportFile fixed surroundings, so that its output can be compared byte by byte, and
 * captures that output. ReportFolder installs its environment and error log in ClientTranscode,
 * which is shared state, and takes them out again in TearDown before its members are destroyed.
 * Tests create sites and reports through MakeSite and PlainReport and may change the computer name
 * or the report set, but must do so before they build the report that should show the change.
 */
#pragma once
// A storage folder with a system root of its own for the report tests: the computer's name
// "golden-host" (from the root's machine-info), computer id 4242, the report set UTF-8, the
// local zone UTC, and the date 2000-01-01 12:34:56 that the golden reports carry.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/DataReceiver.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace zln_test {

// ConfigureReportSet changes reportSet and then configures ClientTranscode again; the settings
// methods answer nullopt for a setting that is not made.
class ReportTranscodeEnvironment : public ClientTranscodeEnvironment {
 public:
  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override {
    report = reportSet;
    vkf = "UTF-8";
  }
  std::optional<std::string> TextSetting(std::string const&) const override { return std::nullopt; }
  std::optional<bool> BooleanSetting(std::string const& name) const override {
    // Without substitution a character the set lacks fails the conversion.
    if (name == "_ZLNClient_Transcoding_EnableSubstitution") return false;
    return std::nullopt;
  }
  void DebugMessage(std::string_view) const override {}
  std::string reportSet = "UTF-8";
};

class ReportErrorLog : public TranscodeErrorLog {
 public:
  void Queue(std::string const& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// The local zone UTC for the life of the object; the zone before is restored after it.
class ScopedUtcZone {
 public:
  ScopedUtcZone() {
    char const* const zone = ::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer. An empty optional means
    // that TZ was not set, which the destructor restores by unsetting it.
    if (zone != nullptr) m_zone = zone;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  ~ScopedUtcZone() {
    if (m_zone)
      ::setenv("TZ", m_zone->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore the zone a second time, possibly after other code has changed it.
  ScopedUtcZone(ScopedUtcZone const&) = delete;
  ScopedUtcZone& operator=(ScopedUtcZone const&) = delete;

 private:
  std::optional<std::string> m_zone;
};

class ReportFolder : public SiteStoreFolder {
 protected:
  // 2000-01-01 12:34:56 UTC.
  static constexpr Instant kDate = Instant(std::int64_t{946'730'096} * 1'000'000);

  // The base class comes first, since the files written here go under the root it provides.
  void SetUp() override {
    SiteStoreFolder::SetUp();
    m_zone.emplace();
    SetComputerName("golden-host");
    MacintoshPlatform::OptionsManager::SetComputerId(4242);
    ConfigureReportSet("UTF-8");
    ClientTranscode::SetErrorLog(&m_errors);
    m_epoch = FileLocation(UTF8Ref(m_root + "/ActionSiteEpoch.txt"));
    WriteFile(m_root + "/ActionSiteEpoch.txt", "epoch-17\r\nsecond line\r\n");
  }
  void TearDown() override {
    // The log is detached first, so that no pointer to m_errors is left behind when the fixture
    // goes.
    ClientTranscode::SetErrorLog(nullptr);
    ClientTranscode::Reset();
    m_zone.reset();
    SiteStoreFolder::TearDown();
  }

  // May be called again during a test: the file is replaced as a whole, so the last name counts.
  void SetComputerName(std::string const& name) const {
    std::filesystem::create_directories(m_root + "/etc");
    WriteFile(m_root + "/etc/machine-info", "PRETTY_HOSTNAME=" + name + "\n");
  }
  void ConfigureReportSet(std::string const& set) {
    ClientTranscode::Reset();
    m_transcode.reportSet = set;
    ClientTranscode::Configure(m_transcode);
    // Attached again after the reset, so that the conversions that follow still report to this
    // fixture.
    ClientTranscode::SetErrorLog(&m_errors);
  }
  static void WriteFile(std::string const& path, std::string const& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk when
    // the method returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A file that is missing reads as an empty string, so a test that must tell missing from empty
  // has to ask for existence as well.
  static std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Golden(std::string const& name) { return ReadFile(std::string(ZLN_REPORTS_GOLDEN_DIR) + "/" + name); }

  Site& MakeSite(std::string const& name, std::string const& url, std::uint32_t version = 42,
                 ManyVersion const& many = ManyVersion()) {
    Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), name, "");
    EXPECT_NE(site, nullptr) << name;
    site->SetVersionInfo(version, many);
    return *site;
  }

  // The plain signed-form report: no certificate, the carbon copy in m_copy.
  std::unique_ptr<ReportFile> PlainReport(bool version = false) {
    return std::make_unique<ReportFile>(m_epoch, 3, 9, kDate, version, nullptr, nullptr, nullptr, m_copyReceiver,
                                        "sha256");
  }

  // Returns the text from start through the next blank line, that line included, or an empty
  // string when start does not occur.
  std::string Section(std::string const& text, std::string const& start) const {
    std::size_t const at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find("\r\n\r\n", at) - at + 4);
  }

  FileLocation m_epoch;
  std::string m_copy;
  // Refers to m_copy and therefore stays declared after it.
  StringReceiver m_copyReceiver{m_copy};
  ReportTranscodeEnvironment m_transcode;
  ReportErrorLog m_errors;
  // Optional, so that the zone changes in SetUp and is restored in TearDown instead of lasting as
  // long as the fixture object.
  std::optional<ScopedUtcZone> m_zone;
};

}  // namespace zln_test
