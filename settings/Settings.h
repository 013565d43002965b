// The settings record: the values and the per-MSN list, read by every subsystem whenever
// it acts (there is no change notification), and their load and save on the store file
// (platform/SettingsStore.h). The program has one record, owned by the shell (Program) and
// handed to the subsystem objects by reference; tests make their own. The stored names, defaults
// and limits of the values: settings/SettingsTable.cpp (shown in docs/settings.md).
//
// Texts are Windows-1252 bytes in NUL-terminated buffers; a buffer of N bytes holds at
// most N-1 characters. Fill them with CopyText (platform/Text.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// Fields in the order LoadSettings reads them. The initial values are those of a program
// that has not loaded anything yet.
struct Settings {
  int Minimize = 5;  // seconds; 0 stays restored, negative: a call does not restore
  int LastPosX = 0;
  int LastPosY = 0;
  int WindowWidth = 0;
  int WindowHeight = 0;
  int FontSize = 11;          // logical-font height; negative: character height in pixels
  unsigned NumberOfMSN = 20;  // entries in the MSN list; 1..99 once loaded
  int ReadLog = 0;            // journal entries shown at start; 0 none, negative all
  int AnsweringMachine = 0;   // 0 off, 1 announcement only, 2 announcement and recording
  int ColumnWidth[8] = {};    // call-list columns, pixels
  int Doublette = 0;          // seconds within which a repeated call is a duplicate; 0 off
  int CallSource = 0;         // 0 local CAPI driver; else the DDE server named by DdeServer
  int NetworkDDE = 0;         // 0/1
  int LeadingZero = 0;        // stored as "Leading Zero"; 0/1
  int InternationalPlus = 0;  // 0/1: with LeadingZero an international caller gets "+", not "00"
  int OwnCountryCode = 49;    // 1..999: names entries in "+" or "00" form of this country
  char DdeServer[15] = {};    // stored as "DDE-Server"
  // The network share's key ("SharePasswordKey", written only when set): the stored form
  // of the share password (platform/ShareKey.h), never the password itself. A server asks
  // clients on its share to prove it; a client instance proves it. Empty: no password.
  char SharePasswordKey[192] = {};
  int LineStatus = 0;  // 0/1
  int StatusBeep = 0;  // 0/1
  int Language = 0;    // 0 German, other English
  int NamesWidth = 0;
  int NamesHeight = 0;
  int SearchWidth = 0;
  int SearchHeight = 0;
  int KlickTelOrder = 0;       // 0 first name first, 1 last name first
  int MaxAnswerTime = 60;      // seconds, 1..300
  int TimeToAnswer = 4;        // seconds, 0..45
  int NameColWidth[9] = {};    // names-window columns, pixels
  int SearchColWidth[5] = {};  // CD-search result columns 1..5 in the order shown, pixels
  char KlicktelPath[260] = {};
  char DinfoPath[260] = {};
  int CDSearchType = 0;  // 0 none, 1 D-Info 97, 2 Klicktel 98
  int SearchOnCall = 0;  // 0/1
  char CallPrgExe[260] = {};
  char CallPrgPar[260] = {};
  char EntryPrgExe[260] = {};
  char EntryPrgPar[260] = {};
  char MessagePrgExe[260] = {};  // started after a message was recorded
  char MessagePrgPar[260] = {};  // its parameters, with $MessageFile and $MessageSeconds
  char Absage[260] = {};         // closing announcement after a recording
  char Beep[260] = "Beep.wav";   // sound before the recording starts
  int KalvoVolume = 25;          // playback volume of recorded messages, percent
  int ScrollLed = 0;             // bit 1: blink the tray icon, bit 2: blink the scroll-lock LED
  int DesktopNotifications = 1;  // 0/1: a notification per shown call and per new message
  int MqttEnabled = 0;           // 0/1: publish the calls to the MQTT broker MqttHost
  char MqttHost[256] = {};
  int MqttPort = 1883;              // 1..65535
  char MqttUser[100] = {};          // empty: no user name; the password is a file of its own
  int MqttTls = 0;                  // 0/1
  char MqttTopic[100] = "kalvo32";  // topic prefix
  int StartAtLogin = 0;             // 0/1: the desktop starts the program minimized at login
};

// One monitored MSN; entry n (from 1) is stored under value names formed with "MSN%d".
struct MsnEntry {
  int Check = 0;        // calls to this MSN are monitored
  int Log = 0;          // ... go into the call journal
  int Dde = 0;          // ... are published over DDE
  int OnlyNumbers = 0;  // ... without a caller number are rejected
  char Number[100] = {};
  char Text[100] = {};
  char SoundFile[260] = {};
  char AnsageWave[260] = {};       // info announcement, answering mode 1
  char AnswerWave[260] = {};       // announcement before the recording, answering mode 2
  char NoNumAnsageWave[260] = {};  // announcement for callers without a number
};

// The window side of loading, implemented on the main window.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  // Caption and toolbar state after a load (the answering-mode buttons among them).
  virtual void UpdateCaptionAndButtons() = 0;
  // The controller information command (toolbar and menu), available only while calls
  // come from the local driver.
  virtual void EnableControllerInfo(bool enabled) = 0;
  // First run: toolbar buttons 138 and 139 get images 8 and 10, enabled and not pressed.
  virtual void ResetAnswerButtons() = 0;
  // The MSN list could not be created at start: the program ends with this code.
  virtual void EndProgram(int exitCode) = 0;
};

struct SettingsRecord {
  Settings values;
  // Exactly values.NumberOfMSN entries once LoadSettings ran; empty before.
  std::vector<MsnEntry> msnList;
  // Told what a load changed; null: nothing is told (and a list that cannot be made ends
  // the program with std::exit).
  SettingsWindow* window = nullptr;
};

// Reads the store into the record's values and MSN list (creating the list the first
// time). With no store at all, the first-run values are set instead and nothing else is
// read.
void LoadSettings(SettingsRecord& record);

// Writes every value. A store that cannot be written is reported in a box; memory is
// left as it is.
void SaveSettings(const SettingsRecord& record);

// Sets the share password: stores the key derived from `password` and removes any clear
// "SharePassword" value; an empty password removes the key as well. Writes the store at
// once and updates the record. false with the reason when the store cannot be written.
[[nodiscard]] bool StoreSharePassword(SettingsRecord& record, std::string_view password,
                                      std::string* error);

// Reads entries 1..count of the record's MSN list from the store and removes the stored
// values of entries count+1..99.
void LoadMsnEntries(SettingsRecord& record, int count);

// Resizes the MSN list to newCount zeroed entries, reloads them and sets NumberOfMSN.
// Returns 0, or -1 (with a box) when the list cannot grow: list and count stay as they were.
int ResizeMsnList(SettingsRecord& record, int newCount);

// A window's stored place and size brought onto the screen's available area (all in
// pixels): a size of 0 or less takes the default, a size larger than the screen (a
// damaged or hand-edited store: 0x7fffffff) the screen's, and the window is moved so that
// it lies wholly on the screen.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
WindowGeometry ClampWindowGeometry(WindowGeometry wanted, WindowGeometry screen, int defaultWidth,
                                   int defaultHeight);

}  // namespace kalvo
