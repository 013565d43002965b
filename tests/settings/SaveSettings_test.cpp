/*
 * Tests SaveSettings against the text store file. Cases check the order, names and format of the
 * values written, round trips through a reload, and range checks on reading back. They also cover
 * a write that fails part-way, a directory in the file's place, and a damaged file set aside. The
 * file is read back raw with ReadFile, or through the fixture's StoredDword and StoredText.
 */
#include <filesystem>
#include <vector>

#include "platform/Text.h"
#include "tests/settings/SettingsFixture.h"

namespace kalvo::test {
namespace {

using SaveSettingsTest = SettingsTest;

// The names in the order the file holds them after the first save.
std::vector<std::string> ValueNamesInFile(const std::string& text) {
  // Collects the quoted name at the start of every line that follows a CRLF and begins with a
  // quote. Header and section lines do not begin with a quote, so they are skipped.
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = text.find("\r\n\"", pos)) != std::string::npos) {
    // Skips the CR, LF and opening quote, so the name starts at pos.
    pos += 3;
    names.push_back(text.substr(pos, text.find('"', pos) - pos));
  }
  return names;
}

TEST_F(SaveSettingsTest, WritesEveryValueInOrderWithItsType) {
  // Storing one value first creates the file. A count of 1 makes the save write exactly one
  // entry's eight values.
  StoreDword("NumberOfMSN", 1);
  LoadSettings(record);
  SaveSettings(record);
  const std::string file = ReadFile(storePath);
  EXPECT_EQ(ValueNamesInFile(file),
            (std::vector<std::string>{"NumberOfMSN",  // was there before; keeps its place
                                      "Minimize",
                                      "LastPosX",
                                      "LastPosY",
                                      "WindowWidth",
                                      "WindowHeight",
                                      "FontSize",
                                      "MSN1Check",
                                      "MSN1Log",
                                      "MSN1OnlyNumbers",
                                      "MSN1Dde",
                                      "MSN1",
                                      "MSN1AnsageWave",
                                      "MSN1AnswerWave",
                                      "MSN1NoNumAnsageWave",
                                      "ReadLog",
                                      "ColumnWidth",
                                      "Doublette",
                                      "CallSource",
                                      "DDE-Server",
                                      "NetworkDDE",
                                      "Leading Zero",
                                      "InternationalPlus",
                                      "OwnCountryCode",
                                      "LineStatus",
                                      "StatusBeep",
                                      "Language",
                                      "NameColWidth",
                                      "NamesWidth",
                                      "NamesHeight",
                                      "SearchWidth",
                                      "SearchHeight",
                                      "KlicktelPath",
                                      "DinfoPath",
                                      "CDSearchType",
                                      "SearchOnCall",
                                      "CallPrgExe",
                                      "CallPrgPar",
                                      "EntryPrgExe",
                                      "EntryPrgPar",
                                      "MessagePrgExe",
                                      "MessagePrgPar",
                                      "AnsweringMachine",
                                      "Absage",
                                      "Beep",
                                      "MaxAnswerTime",
                                      "TimeToAnswer",
                                      "KalvoVolume",
                                      "KlickTelOrder",
                                      "SearchColWidth",
                                      "ScrollLed",
                                      "StartAtLogin",
                                      "DesktopNotifications",
                                      "MqttEnabled",
                                      "MqttHost",
                                      "MqttPort",
                                      "MqttUser",
                                      "MqttTls",
                                      "MqttTopic"}));
  // Dwords are written as eight lowercase hex digits, so 11 appears as 0000000b.
  EXPECT_NE(file.find("\"FontSize\"=dword:0000000b\r\n"), std::string::npos);
  // An empty entry still joins to two bars with empty parts.
  EXPECT_NE(file.find("\"MSN1\"=\"||\"\r\n"), std::string::npos);
  // Width lists are written as comma-separated numbers in column order.
  EXPECT_NE(file.find("\"ColumnWidth\"=\"65,60,166,100,166,30,135,135\"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"DDE-Server\"=\"\"\r\n"), std::string::npos);
}

TEST_F(SaveSettingsTest, SearchColWidthRoundTripsInColumnOrder) {
  StoreText("SearchColWidth", "10,20,30,40,50");
  LoadSettings(record);
  EXPECT_EQ(std::vector<int>(record.values.SearchColWidth, record.values.SearchColWidth + 5),
            (std::vector<int>{10, 20, 30, 40, 50}));
  SaveSettings(record);
  EXPECT_EQ(StoredText("SearchColWidth"), "10,20,30,40,50");
}

// Sets values at the edges: negative position and font size, range ends such as MaxAnswerTime 300
// and TimeToAnswer 0, 8-bit text, and text with quotes and backslashes. All must read back
// unchanged.
TEST_F(SaveSettingsTest, EveryFieldSurvivesARestart) {
  LoadSettings(record);
  Settings& s = record.values;
  s.Minimize = -1;
  s.LastPosX = -20;
  s.FontSize = -13;
  s.NumberOfMSN = 20;
  s.Doublette = 30;
  s.CallSource = 1;
  s.NetworkDDE = 1;
  s.LeadingZero = 0;
  CopyText(s.DdeServer, "pc-\xfc");
  s.Language = 1;
  s.KlickTelOrder = 1;
  s.MaxAnswerTime = 300;
  s.TimeToAnswer = 0;
  const int names[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::copy(names, names + 9, s.NameColWidth);
  // Quotes and a backslash must survive being written into the quoted file format and read back.
  CopyText(s.CallPrgPar, "-n \"%N\" C:\\x");
  CopyText(s.Beep, "/snd/beep.wav");
  s.KalvoVolume = 80;
  s.StartAtLogin = 1;
  s.ScrollLed = 3;
  s.InternationalPlus = 1;
  s.OwnCountryCode = 43;
  CopyText(s.MessagePrgExe, "/usr/bin/kalvo-message-mail");
  CopyText(s.MessagePrgPar, "me@example.org $MessageFile $MessageSeconds");
  // A copy, so the texts can be compared after the record is reset.
  const Settings saved = s;
  SaveSettings(record);

  // Resetting the record and list acts as a restart, so every checked value must come from the
  // file.
  record.values = Settings{};
  record.msnList.clear();
  LoadSettings(record);
  EXPECT_EQ(record.values.Minimize, -1);
  EXPECT_EQ(record.values.LastPosX, -20);
  EXPECT_EQ(record.values.FontSize, -13);
  EXPECT_EQ(record.values.Doublette, 30);
  EXPECT_EQ(record.values.CallSource, 1);
  EXPECT_EQ(record.values.LeadingZero, 0);
  EXPECT_STREQ(record.values.DdeServer, saved.DdeServer);
  EXPECT_EQ(record.values.MaxAnswerTime, 300);
  EXPECT_EQ(record.values.TimeToAnswer, 0);
  EXPECT_EQ(std::vector<int>(record.values.NameColWidth, record.values.NameColWidth + 9),
            std::vector<int>(names, names + 9));
  EXPECT_STREQ(record.values.CallPrgPar, saved.CallPrgPar);
  EXPECT_STREQ(record.values.Beep, "/snd/beep.wav");
  EXPECT_EQ(record.values.KalvoVolume, 80);
  EXPECT_EQ(record.values.ScrollLed, 3);
  EXPECT_EQ(record.values.StartAtLogin, 1);
  // ReadLog was never set here. The first-run -1 goes through the save and comes back on reload.
  EXPECT_EQ(record.values.ReadLog, -1);
  EXPECT_EQ(record.values.InternationalPlus, 1);
  EXPECT_EQ(record.values.OwnCountryCode, 43);
  EXPECT_STREQ(record.values.MessagePrgExe, saved.MessagePrgExe);
  EXPECT_STREQ(record.values.MessagePrgPar, saved.MessagePrgPar);
}

TEST_F(SaveSettingsTest, AnOwnCountryCodeOutOfRangeReadsAs49) {
  // 0, 1000 and -49 are each rejected and read as 49, while 1 is kept.
  for (long long stored : {0LL, 1000LL, -49LL}) {
    StoreDword("OwnCountryCode", stored);
    LoadSettings(record);
    EXPECT_EQ(record.values.OwnCountryCode, 49) << stored;
  }
  StoreDword("OwnCountryCode", 1);
  LoadSettings(record);
  EXPECT_EQ(record.values.OwnCountryCode, 1);
}

TEST_F(SaveSettingsTest, FailedWriteKeepsTheOldStoreAndSaysSo) {
  StoreDword("TimeToAnswer", 9);
  LoadSettings(record);
  const std::string old = ReadFile(storePath);
  record.values.TimeToAnswer = 12;
  // Makes the atomic write fail part-way. The old file must stay byte for byte as it was, and the
  // failure must show as one box and a log line.
  SetAtomicWriteFailureAfter(100);  // the disk fills up part-way
  SaveSettings(record);
  EXPECT_EQ(ReadFile(storePath), old);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, "Error Create new key");
  EXPECT_EQ(services.desktop.boxes[0].caption, "Creating key");
  EXPECT_NE(ErrorLog().find("Settings not saved"), std::string::npos) << ErrorLog();
  EXPECT_EQ(record.values.TimeToAnswer, 12);  // memory unchanged

  // -1 lifts the failure, as the fixture's destructor also does, so the next save writes the 12
  // kept in memory.
  SetAtomicWriteFailureAfter(-1);
  SaveSettings(record);
  EXPECT_EQ(StoredDword("TimeToAnswer"), 12u);
}

// A directory at the store path cannot be read or replaced by a file.
TEST_F(SaveSettingsTest, UnreadableStoreIsNotOverwritten) {
  std::filesystem::create_directories(storePath);  // in the file's place, cannot be read
  LoadSettings(record);
  SaveSettings(record);
  // The save leaves the directory in place and reports with the same box as a failed write.
  EXPECT_TRUE(std::filesystem::is_directory(storePath));
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].caption, "Creating key");
}

// The damaged file has one broken line between two good ones. Loading still reads the values on
// both sides and treats the store as existing.
TEST_F(SaveSettingsTest, DamagedStoreIsReadKeptAsideAndLoggedOnce) {
  const std::string damaged =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n"
      "\"MaxAnswerTime\"=dword:00000078\r\n"
      "\"Beep\"=\"/snd/be\xff\x01\r\n"  // cut off mid-line
      "\"Leading Zero\"=dword:00000000\r\n";
  // Creates the parent directory first, so WriteFile can place the file.
  std::filesystem::create_directories(std::filesystem::path(storePath).parent_path());
  WriteFile(storePath, damaged);

  LoadSettings(record);
  EXPECT_EQ(record.values.MaxAnswerTime, 120);
  EXPECT_EQ(record.values.LeadingZero, 0);
  EXPECT_EQ(record.values.ReadLog, 10);  // not the first-run values
  EXPECT_TRUE(ErrorLog().empty());       // nothing lost yet

  // Two saves, to show that the damaged file is copied aside and logged only once.
  SaveSettings(record);
  SaveSettings(record);
  // The kept copy is the store path plus a ".damaged-" suffix and a fixed time stamp.
  const std::string aside = storePath + ".damaged-20000605-203829";
  EXPECT_EQ(ReadFile(aside), damaged);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("kept as " + aside), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // No box appears, because the save itself succeeded.
  EXPECT_TRUE(services.desktop.boxes.empty());

  // The reset and reload show that the new file holds the values read from the damaged one.
  record.values = Settings{};
  LoadSettings(record);
  EXPECT_EQ(record.values.MaxAnswerTime, 120);
  EXPECT_EQ(record.values.LeadingZero, 0);
}

}  // namespace
}  // namespace kalvo::test
