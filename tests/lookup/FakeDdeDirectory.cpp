// A directory program for the tests of the DDE way: started with "/DDE" it serves its
// service (its own file name in capitals, cut at the first '.') until it is ended, and
// answers an execute with the content of "answer.txt" from its working directory as the
// result file named by its first argument after "/DDE" (default "DINFO.PRZ").
#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/PollIoWatcher.h"
#include "tests/lookup/FakeDirectoryServer.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "/DDE") return 2;
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  kalvo::PollIoWatcher io;
  kalvo::test::FakeDirectoryServer server(io, name);
  if (!server.Listening()) return 1;
  std::ifstream in("answer.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  server.result = text.str();
  server.resultPath = argc > 2 ? argv[2] : "DINFO.PRZ";
  std::ofstream("started.txt", std::ios::app) << "started\n";
  for (;;) io.RunOnce(-1);
}
