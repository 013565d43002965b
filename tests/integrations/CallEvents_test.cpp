// The JSON that every way out carries: escaping, UTF-8 from the program's Windows-1252
// texts, and the exact objects of a call, a message and the line state.
#include "integrations/CallEvents.h"

#include <gtest/gtest.h>

#include "integrations/Json.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace kalvo {
namespace {

TEST(Json, QuoteEscapesWhatJsonRequiresAndRepairsBrokenUtf8) {
  struct Case {
    std::string in, out;
  };
  // RFC 8259 section 7; invalid sequences per RFC 3629 (overlong, surrogate, truncated).
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1b[31m\x7f", "\"\\u001b[31m\\u007f\""},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\x9E",
       "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\x9E\""},
      {"\xFC", "\"\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Streaming c.in names the failing input in the failure message.
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// The call fixture reused by every test below. Called and CallerName hold single bytes outside
// ASCII, so the expected JSON shows them converted to multibyte UTF-8.
CallData Call() {
  CallData call{};
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:38");
  CopyText(call.Called, "B\xFCro");  // Windows-1252
  CopyText(call.CalledNumber, "4711");
  CopyText(call.CallerName, "Anna \"Schmidt\" \x80");
  CopyText(call.CallerNumber, "0301234");
  CopyText(call.CIPValue, "16");
  CopyText(call.Type, "Telephony");
  CopyText(call.MessageFile, "M0001.wav");
  return call;
}

TEST(CallEvents, CallMessageAndLineObjects) {
  SetProgramDirectory("/data/kalvo");
  // "05.06.2000" plus "20:38:38" turns into "2000-06-05T20:38:38", reordered as year, month, day.
  // The CIP "16" is written as a bare number, Type appears as "service", and MessageFile is absent
  // from the call object.
  EXPECT_EQ(CallEventJson(Call()),
            "{\"event\":\"call\",\"time\":\"2000-06-05T20:38:38\",\"called\":\"B\xC3\xBCro\","
            "\"calledNumber\":\"4711\",\"callerName\":\"Anna \\\"Schmidt\\\" \xE2\x82\xAC\","
            "\"callerNumber\":\"0301234\",\"cip\":16,\"service\":\"Telephony\"}");
  // The message object is the call object plus "file", and "file" takes the path argument as
  // given.
  EXPECT_EQ(MessageEventJson(Call(), "/data/kalvo/M0001.wav"),
            "{\"event\":\"message\",\"time\":\"2000-06-05T20:38:38\",\"called\":\"B\xC3\xBCro\","
            "\"calledNumber\":\"4711\",\"callerName\":\"Anna \\\"Schmidt\\\" \xE2\x82\xAC\","
            "\"callerNumber\":\"0301234\",\"cip\":16,\"service\":\"Telephony\","
            "\"file\":\"/data/kalvo/M0001.wav\"}");
  EXPECT_EQ(LineEventJson(3), "{\"event\":\"line\",\"state\":3}");
  // A time that is not in its usual form, a CIP value that is no number: left out, not made up.
  CallData odd = Call();
  // "5.6." has no year, so "time" stays present but empty. An empty CIP drops the "cip" key
  // altogether.
  CopyText(odd.Date, "5.6.");
  CopyText(odd.CIPValue, "");
  const std::string json = CallEventJson(odd);
  EXPECT_NE(json.find("\"time\":\"\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"cip\""), std::string::npos) << json;
}

// Each callback is turned into one short string, so order and count can be checked in a single
// comparison.
struct Recorder : CallEventListener {
  std::vector<std::string> seen;
  void OnCall(const CallData& c) override { seen.push_back(std::string("call ") + c.CallerNumber); }
  void OnMessage(const CallData&, const std::string& path) override {
    seen.push_back("message " + path);
  }
  void OnLineState(unsigned s) override { seen.push_back("line " + std::to_string(s)); }
};

TEST(CallEvents, ListenersHearEveryEventAndAMessageOnlyWithItsFile) {
  SetProgramDirectory("/data/kalvo");
  CallEvents events;
  // With nothing announced yet, the line state reads 0.
  EXPECT_EQ(events.LastLineState(), 0u);
  Recorder r;
  events.AddListener(&r);
  // Adding the same listener a second time must not make it hear each event twice.
  events.AddListener(&r);  // once only
  events.AnnounceLineState(2);
  events.AnnounceCall(Call());
  CallData noMessage = Call();
  // With an empty MessageFile, AnnounceMessage must not reach OnMessage.
  noMessage.MessageFile[0] = '\0';
  events.AnnounceMessage(noMessage);
  events.AnnounceMessage(Call());
  // After removal, the call announced next leaves r.seen unchanged.
  events.RemoveListener(&r);
  events.AnnounceCall(Call());
  // The message path is the program directory set above joined with MessageFile.
  EXPECT_EQ(r.seen,
            (std::vector<std::string>{"line 2", "call 0301234", "message /data/kalvo/M0001.wav"}));
  // The last line state is kept by CallEvents itself, not by a listener.
  EXPECT_EQ(events.LastLineState(), 2u);
}

}  // namespace
}  // namespace kalvo
