// kalvo-reverz: a directory program for ISDN Kalvo's reverse lookup (the batch way).
//
//   kalvo-reverz SEARCH_FILE RESULT_FILE
//
// Reads the number from the first line of SEARCH_FILE, looks it up in the directory file
// (KALVO_REVERZ_DIRECTORY, else "reverz.csv" in the working directory, which is the
// program's own folder when ISDN Kalvo starts it) and writes the hits to RESULT_FILE.
// Exit status 0 when the result file was written (with or without hits), 1 when the
// directory or the search file cannot be read or the result cannot be written, 2 on wrong
// usage. docs/reverse-lookup.md describes both files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/AtomicFile.h"
#include "tools/kalvo-reverz/Reverz.h"

namespace {

bool ReadAll(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  *content = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kalvo-reverz SEARCH_FILE RESULT_FILE\n");
    return 2;
  }
  std::string search, csv;
  if (!ReadAll(argv[1], &search)) {
    std::fprintf(stderr, "kalvo-reverz: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string number = search.substr(0, search.find_first_of("\r\n"));
  const char* env = std::getenv("KALVO_REVERZ_DIRECTORY");
  const std::string directory = env && *env ? env : "reverz.csv";
  if (!ReadAll(directory, &csv)) {
    std::fprintf(stderr, "kalvo-reverz: cannot read the directory %s\n", directory.c_str());
    return 1;
  }
  const auto hits = kalvo::reverz::Search(csv, number);
  std::string error;
  if (!kalvo::WriteFileAtomically(argv[2], kalvo::reverz::ResultFile(number, hits), &error)) {
    std::fprintf(stderr, "kalvo-reverz: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  return 0;
}
