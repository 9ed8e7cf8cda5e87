// A stand-in for a new application image in the updater's tests: an ELF
// program that appends one line to the file named by TAVERO_PROBE_MARKER,
// holding its argv[0], its pid, its parent's pid and the value of APPDIR
// ("-" when unset), then exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* marker = std::getenv("TAVERO_PROBE_MARKER");
  if (marker == nullptr || argc < 1) return 2;
  std::FILE* out = std::fopen(marker, "a");
  if (out == nullptr) return 3;
  const char* appDir = std::getenv("APPDIR");
  std::fprintf(out, "%s %d %d %s\n", argv[0], static_cast<int>(getpid()), static_cast<int>(getppid()),
               appDir ? appDir : "-");
  std::fclose(out);
  return 0;
}
