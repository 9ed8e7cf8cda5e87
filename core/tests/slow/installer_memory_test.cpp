#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "update/update_manifest.h"
#include "util/digest.h"

namespace tavero {
namespace {

using test::TempDir;

// Peak resident memory of this process in KiB (VmHWM), after the peak was
// reset to the current size with clear_refs, or -1 when the kernel refuses.
long residentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// A 200 MiB installer streams through one chunk of memory: the peak resident
// size grows by at most 16 MiB. The installer is served by a forked child
// straight from a file (sendfile), so the server's memory is not this
// process's.
TEST(InstallerFetchTest, TwoHundredMebibytesKeepPeakMemoryFlat) {
  TempDir dir;
  const std::uint64_t size = 200ull << 20;
  const auto source = dir / "served";
  Sha256Stream hash;
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::uint64_t i = 0; i < size / block.size(); ++i) {
      for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j / 4096);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      hash.update(block);
    }
  }
  const UpdateRelease release{"2.0.0", "T.AppImage", hash.hex(), size, "2099-01", ""};

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    ::alarm(120);
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) ::_exit(1);
    char buffer[4096];
    (void)::read(client, buffer, sizeof buffer);
    (void)::write(client, head.data(), head.size());
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < size) {
      if (::sendfile(client, file, &offset, size - static_cast<std::uint64_t>(offset)) <= 0) ::_exit(2);
    }
    ::shutdown(client, SHUT_WR);
    (void)::read(client, buffer, sizeof buffer);
    ::_exit(0);
  }
  ::close(listener);
  ::close(file);

  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = residentKiB("VmRSS:");
  HttpClient client;
  fetchInstaller(client, release, {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/T.AppImage", "ua"},
                 dir / "download");
  const long peak = residentKiB("VmHWM:");
  int status = 0;
  ::waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "download"), size);
  ASSERT_GT(before, 0);
  std::printf("resident before %ld KiB, peak during the download %ld KiB\n", before, peak);
  EXPECT_LE(peak - before, 16 * 1024) << "peak grew by " << (peak - before) << " KiB";
}

}  // namespace
}  // namespace tavero
