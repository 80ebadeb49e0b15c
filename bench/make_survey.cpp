// make_survey N SEED OUT.txt: writes a synthetic survey for benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synthetic_survey.h"

// Exits with 2 on bad arguments and with 1 when the file cannot be written.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_survey N SEED OUT.txt\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long count = std::strtoull(argv[1], &end, 10);
  // *end must be the terminator, so trailing text such as "10k" is refused, and so is zero.
  if (*end != '\0' || count == 0) {
    std::fprintf(stderr, "make_survey: N must be a positive whole number\n");
    return 2;
  }
  const unsigned long long seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') {
    std::fprintf(stderr, "make_survey: SEED must be a whole number\n");
    return 2;
  }
  // The same count and seed always produce the same file.
  const auto survey = karvel::bench::make_survey(count, seed);
  if (!karvel::bench::write_survey_txt(survey, argv[3])) {
    std::fprintf(stderr, "make_survey: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
