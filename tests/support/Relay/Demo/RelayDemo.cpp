// Serves a folder of sites on loopback for a demonstration of gathering, and prints where:
//
//   ZLNTestRelayDemo FOLDER [--action NAME] [--compressed] [--seconds N]
//
// Every folder in FOLDER is a site (see SiteFolders.h). It runs until SIGINT or SIGTERM, or for
// N seconds, and removes its keys when it ends.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/Relay/SiteFolders.h"
#include "tests/support/Relay/TestRelay.h"

namespace {

std::atomic<bool> g_stop{false};

void RequestStop(int) { g_stop = true; }

int Usage() {
  std::fprintf(stderr, "usage: ZLNTestRelayDemo FOLDER [--action NAME] [--compressed] [--seconds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string const folder = argv[1];
  test_relay::SiteFolderOptions options;
  long seconds = 0;
  for (int i = 2; i < argc; ++i) {
    std::string const argument = argv[i];
    if (argument == "--action" && i + 1 < argc) {
      options.actionSite = argv[++i];
    } else if (argument == "--compressed") {
      options.compressedLists = true;
    } else if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::strtol(argv[++i], nullptr, 10);
      if (seconds <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  try {
    InitializeOpenSSL(kFIPSOff, false);
    std::vector<test_relay::SiteSpec> const specs = test_relay::ReadSiteFolders(folder, options);
    test_relay::TestRelay relay;
    std::printf("http port: %u\nhttps port: %u\nroot certificate: %s\n", unsigned(relay.Address().httpPort),
                unsigned(relay.Address().httpsPort), relay.RootCertificateFile().c_str());
    for (test_relay::SiteSpec const& spec : specs) {
      test_relay::PublishedSite const& site = relay.AddSite(spec);
      std::printf("site \"%s\" version %u: gather URL %s, masthead %s\n", site.name.c_str(),
                  unsigned(site.version), site.gatherURL.c_str(), relay.MastheadFile(site).c_str());
    }
    std::fflush(stdout);
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < until)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    relay.Stop();
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "ZLNTestRelayDemo: %s\n", failure.what());
    return 1;
  }
  return 0;
}
