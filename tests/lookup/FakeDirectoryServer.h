// A directory program's DDE side as the tests need it: listens on the socket of its
// service, accepts topic "dinfo", acknowledges advise starts, and answers an execute
// "R;number" by writing `result` to `resultPath` and advising "OK\r\n" on the item the
// client advised. Options make it misbehave in the ways a real directory might.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dde/DdeProtocol.h"
#include "dde/DdeSocket.h"
#include "dde/DdeStream.h"
#include "platform/IoWatcher.h"

namespace kalvo::test {

class FakeDirectoryServer {
 public:
  std::string resultPath;
  std::string result;           // the result file's content
  std::string answerItemFirst;  // when set: an "OK\r\n" on this item comes first
  bool nackExecute = false;
  bool answer = true;                 // false: never sends "OK"
  std::vector<std::string> executes;  // the command texts received (up to the first zero)
  std::vector<std::string> services, topics;

  FakeDirectoryServer(IoWatcher& io, const std::string& service) : io_(io) {
    std::string error;
    path_ = DdeServiceSocketPath(service, &error);
    fd_ = ListenLocal(path_, &error);
    if (fd_ >= 0) io_.Watch(fd_, IoWatcher::kReadable, [this](unsigned) { Accept(); });
  }
  ~FakeDirectoryServer() {
    if (fd_ >= 0) {
      io_.Unwatch(fd_);
      CloseFd(fd_);
    }
    for (auto& s : streams_) s->Close();
  }
  bool Listening() const { return fd_ >= 0; }

 private:
  void Accept() {
    int fd = AcceptConnection(fd_);
    if (fd < 0) return;
    streams_.push_back(std::make_unique<DdeStream>(io_, fd));
    DdeStream* stream = streams_.back().get();
    stream->Start([this, stream](const DdeFrame& f) { OnFrame(*stream, f); },
                  [](const std::string&) {});
  }

  void OnFrame(DdeStream& s, const DdeFrame& f) {
    switch (f.verb) {
      case DdeVerb::Connect:
        services.push_back(f.name1);
        topics.push_back(f.name2);
        s.Send(MakeDdeReply(f.name2 == "dinfo" ? DdeVerb::Connected : DdeVerb::Refused));
        break;
      case DdeVerb::AdvStart:
        item_ = f.name1;
        s.Send(MakeDdeReply(DdeVerb::Ack, f.id));
        break;
      case DdeVerb::Execute: {
        executes.push_back(f.value.substr(0, f.value.find('\0')));
        execBytes = f.value.size();
        if (nackExecute) {
          s.Send(MakeDdeReply(DdeVerb::Nack, f.id));
          break;
        }
        s.Send(MakeDdeReply(DdeVerb::Ack, f.id));
        std::ofstream(resultPath, std::ios::binary) << result;
        if (!answerItemFirst.empty())
          s.Send(MakeDdeData(DdeVerb::AdvData, 0, answerItemFirst, std::string("OK\r\n\0", 5)));
        if (answer) s.Send(MakeDdeData(DdeVerb::AdvData, 0, item_, std::string("OK\r\n\0", 5)));
        break;
      }
      case DdeVerb::Disconnect:
        s.Close();
        break;
      default:
        break;
    }
  }

  IoWatcher& io_;
  std::string path_;
  int fd_ = -1;
  std::string item_;
  std::vector<std::unique_ptr<DdeStream>> streams_;

 public:
  std::size_t execBytes = 0;
};

}  // namespace kalvo::test
