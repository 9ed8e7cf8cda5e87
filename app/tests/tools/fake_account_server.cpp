// A test-only program for the GUI tests: the stateful fake account service
// on 127.0.0.1, as a process of its own. Prints its base URL on the first
// line of standard output, then serves until it is killed or standard input
// closes.
//
//   tavero-fake-account [--account EMAIL]... [--max-devices N] [--details-delay-ms MS]
//
// Every code it mails is 246810. A GUI script steers it by lines on standard
// input; each answer is one line on standard output:
//   connect                 "connect CODE URL" of the latest phone-connect
//                           code (its link as the service gave it), or
//                           "connect none"
//   approve EMAIL           the phone signs the latest connect code in as
//                           EMAIL: "approved CODE" (or "connect none")
//   count PATH              "count PATH N": requests of PATH so far
//   details-delay MS        account details answer MS late from now on:
//                           "details-delay MS"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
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
    std::istringstream words(line);
    std::string command;
    std::string argument;
    words >> command >> argument;
    if (command == "connect" || command == "approve") {
      const auto code = service.lastConnectCode();
      if (!code) {
        std::cout << "connect none" << std::endl;
      } else if (command == "connect") {
        std::cout << "connect " << *code << " " << service.connectLink(*code) << std::endl;
      } else {
        service.approveConnect(*code, argument);
        std::cout << "approved " << *code << std::endl;
      }
    } else if (command == "count") {
      std::size_t count = 0;
      for (const auto& request : service.server().requests()) {
        if (request.target.substr(0, request.target.find('?')) == argument) ++count;
      }
      std::cout << "count " << argument << " " << count << std::endl;
    } else if (command == "details-delay") {
      service.setDetailsDelay(std::chrono::milliseconds(std::atoi(argument.c_str())));
      std::cout << "details-delay " << argument << std::endl;
    } else if (!command.empty()) {
      std::cout << "unknown " << command << std::endl;
    }
  }
  return 0;
}
