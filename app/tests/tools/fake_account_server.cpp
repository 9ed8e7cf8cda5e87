// A test-only program for the GUI tests: the stateful fake account service
// on 127.0.0.1, as a process of its own. Prints its base URL on the first
// line of standard output, then serves until it is killed or standard input
// closes.
//
//   tavero-fake-account [--account EMAIL]... [--max-devices N] [--details-delay-ms MS]
//
// Every code it mails is 246810.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_account_service.h"

int main(int argc, char** argv) {
  std::vector<std::string> accounts;
  int maxDevices = 3;
  int detailsDelayMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--account") {
      accounts.emplace_back(argv[i + 1]);
    } else if (option == "--details-delay-ms") {
      detailsDelayMs = std::atoi(argv[i + 1]);
    } else if (option == "--max-devices") {
      maxDevices = std::atoi(argv[i + 1]);
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  tavero::test::FakeAccountService service(maxDevices);
  for (const auto& email : accounts) service.addAccount(email);
  service.setDetailsDelay(std::chrono::milliseconds(detailsDelayMs));
  std::cout << service.baseUrl() << std::endl;
  // Serves until standard input closes (or the process is killed).
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
