// A local program that uses the compliance interface as a caller would, one command per
// argument group, printing one line per result. The tests run it as a child process against an
// API thread in the test program, linked either with the static library or with
// libzlncompliance.
//
//   schedule FIRST TOTAL    the exchange's waits (the static build only; the shared one keeps its own)
//   open URL DOC FLAGS      "open RC"
//   progress                "progress RC PERCENT ERROR"
//   poll MILLISECONDS       Progress every 10 ms while it answers 3: "poll RC ERROR P1,P2,..." (the
//                           percents seen, each once)
//   count                   "count RC"
//   value INDEX             "value RC designator|result|type|time|description|comment"
//   copy PATH               "copy ok" or "copy failed"
//   close                   "close RC"
//   wait                    "waiting", then reads a line of the standard input

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/Daemon/Compliance/Probe/ComplianceFunctions.h"

int main(int argc, char** argv) {
  std::vector<std::string> const args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string const& command = args[i];
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (command == "schedule") {
      std::uint32_t const first = static_cast<std::uint32_t>(std::stoul(next()));
      std::uint32_t const total = static_cast<std::uint32_t>(std::stoul(next()));
      ProbeSetWaitSchedule(first, total);
    } else if (command == "open") {
      std::string const url = next();
      std::string const doc = next();
      std::uint32_t const flags = static_cast<std::uint32_t>(std::stoul(next()));
      std::cout << "open " << COMPLIANCE_Open(url, doc, flags) << std::endl;
    } else if (command == "progress") {
      std::int32_t percent = -999;
      std::int32_t error = -999;
      std::int32_t const rc = COMPLIANCE_Progress(percent, error);
      std::cout << "progress " << rc << " " << percent << " " << error << std::endl;
    } else if (command == "poll") {
      auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(next()));
      std::string seen;
      std::int32_t last = -1;
      std::int32_t rc = 0;
      std::int32_t error = -999;
      do {
        std::int32_t percent = -999;
        rc = COMPLIANCE_Progress(percent, error);
        if (rc == 3 && percent != last) {
          seen += (seen.empty() ? "" : ",") + std::to_string(percent);
          last = percent;
        }
        if (rc != 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } while (std::chrono::steady_clock::now() < end);
      std::cout << "poll " << rc << " " << error << " " << seen << std::endl;
    } else if (command == "count") {
      std::cout << "count " << COMPLIANCE_ResultCount() << std::endl;
    } else if (command == "value") {
      std::uint32_t const index = static_cast<std::uint32_t>(std::stoul(next()));
      std::string d = "-", r = "-", t = "-", e = "-", de = "-", c = "-";
      std::int32_t const rc = COMPLIANCE_IndexedValue(index, d, r, t, e, de, c);
      std::cout << "value " << rc << " " << d << "|" << r << "|" << t << "|" << e << "|" << de << "|" << c << std::endl;
    } else if (command == "copy") {
      try {
        COMPLIANCE_CopyResponseXMLTo(next());
        std::cout << "copy ok" << std::endl;
      } catch (std::exception const&) {
        std::cout << "copy failed" << std::endl;
      }
    } else if (command == "close") {
      std::cout << "close " << COMPLIANCE_Close() << std::endl;
    } else if (command == "wait") {
      std::cout << "waiting" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    } else {
      std::cout << "unknown " << command << std::endl;
      return 2;
    }
  }
  return 0;
}
