// A helper program for the process tests: prints each argument on a line of its own (in the C
// runtime's text mode, so "\r\n" on Windows) and ends with status 7. Three requests test the
// rest of what a started program sees: "--cat NAME" copies the file NAME of the working
// directory to standard output, "--stdin" prints how many bytes standard input held, and
// "--bytes N" prints N letters x without a line end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--cat") == 0) {
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) return 2;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      std::fwrite(buffer, 1, got, stdout);
    }
    std::fclose(file);
    return 7;
  }
  if (argc == 2 && std::strcmp(argv[1], "--stdin") == 0) {
    unsigned long count = 0;
    while (std::getchar() != EOF) ++count;
    std::printf("%lu\n", count);
    return 7;
  }
  if (argc == 3 && std::strcmp(argv[1], "--bytes") == 0) {
    for (long i = std::atol(argv[2]); i > 0; --i) std::putchar('x');
    return 7;
  }
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 7;
}
