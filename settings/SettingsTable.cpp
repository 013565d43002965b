/*
 * Holds the one table of every stored setting and the table of per-MSN values, both filled by
 * macros that take the field name, type, offset and size from `Settings` and `MsnEntry`, so a row
 * cannot name a field that does not exist. A compile-time check keeps every text and width row
 * inside the limits of the shared row arrays. SettingsTable and MsnValueTable hand the arrays out
 * as spans for loading and saving. The two Describe functions turn each row into a Markdown line
 * through the helpers in the unnamed namespace, which only format and never change a setting.
 */
#include "settings/SettingsTable.h"

#include <cstddef>
#include <string>

#include "settings/SettingsDetail.h"

namespace kalvo {

namespace {

using T = SettingType;
using M = WhenMissing;
using R = SettingRule;

// The column widths of the call list on the first run.
#define FIRST_RUN_COLUMNS \
  { 65, 60, 112, 100, 110, 30, 95, 135 }
// Each list is at most kMaxWidths numbers; a shorter braced list fills the rest of the row's array
// with zeros, as aggregate initialization does. NameColWidth takes this list on the first run and
// MISSING_NAME_COLUMNS when its value is absent.
#define FIRST_RUN_NAME_COLUMNS \
  { 65, 60, 166, 100, 166, 30, 135, 135, 135 }
#define MISSING_NAME_COLUMNS \
  { 100, 80, 35, 65, 100, 100, 100, 100, 100 }
// Used by SearchColWidth as its first-run widths, and also by RuleText, which reads the row's own
// firstRun to name the widths the SearchColumns rule restores.
#define DEFAULT_SEARCH_COLUMNS \
  { 95, 75, 85, 135, 110 }

// Columns: stored name, field, type, offset, limit, range min, max and fallback (no range
// rule when min > max), when missing, missing value, first run?, first-run value, rule,
// save rank, meaning. The save ranks leave gaps so that a value can be put between two others.
#define INT(field, type) #field, type, offsetof(Settings, field), 1
// TEXT and SECRET, like INT, fill the four members after the stored name: #field makes the
// documentation text, offsetof places the field in `Settings`, and sizeof gives the limit in
// bytes, while INT always gives 1. The field text can differ from the stored name, as
// "LeadingZero" does from "Leading Zero".
#define TEXT(field) #field, T::Text, offsetof(Settings, field), sizeof(Settings::field)
#define SECRET(field) #field, T::Secret, offsetof(Settings, field), sizeof(Settings::field)
// The limit is a count of ints, not bytes: an int[5] field gives 5, which Count then uses as the
// number of values to print.
#define WIDTHS(field) \
#field, T::Widths, offsetof(Settings, field), sizeof(Settings::field) / sizeof(int)
// A row given min 1 and max 0 has min > max, which RuleText takes as no range rule; the fallback 0
// in those rows is then never printed.
constexpr int kNoMin = 1, kNoMax = 0;

// clang-format off
constexpr SettingRow kRows[] = {
 {"Minimize",         INT(Minimize, T::Signed),        kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {5},   R::None,             10, "seconds; 0 stays restored, negative: a call does not restore"},
 {"LastPosX",         INT(LastPosX, T::Signed),        kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {0},   R::None,             20, "pixels"},
 {"LastPosY",         INT(LastPosY, T::Signed),        kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {0},   R::None,             30, "pixels"},
 {"WindowWidth",      INT(WindowWidth, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {600}, R::None,             40, "pixels; at start brought onto the screen (ClampWindowGeometry)"},
 {"WindowHeight",     INT(WindowHeight, T::Signed),    kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {345}, R::None,             50, "pixels; at start brought onto the screen (ClampWindowGeometry)"},
 {"FontSize",         INT(FontSize, T::Signed),        kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {11},  R::None,             60, "logical-font height; negative: character height in pixels"},
 {"NumberOfMSN",      INT(NumberOfMSN, T::Unsigned),   1,      99,     3,  M::Unchanged, {},   false, {},    R::MsnList,          70, "entries of the MSN list"},
 {"ReadLog",          INT(ReadLog, T::Signed),         kNoMin, kNoMax, 0,  M::Default,   {10}, true,  {-1},  R::None,             80, "journal entries shown at start; 0 none, negative all"},
 {"AnsweringMachine", INT(AnsweringMachine, T::Signed), kNoMin, kNoMax, 0, M::Unchanged, {},   false, {},    R::None,             310, "0 off, 1 announcement only, 2 announcement and recording"},
 {"ColumnWidth",      WIDTHS(ColumnWidth),               kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  FIRST_RUN_COLUMNS, R::ColumnWidths, 90, "call-list columns, pixels"},
 {"Doublette",        INT(Doublette, T::Signed),       kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             100, "seconds within which a repeated call is a duplicate; 0 off"},
 {"CallSource",       INT(CallSource, T::Signed),      kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             110, "0 local CAPI driver; else the DDE server named by DDE-Server"},
 {"NetworkDDE",       INT(NetworkDDE, T::Signed),      kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             130, "0/1"},
 {"Leading Zero",     INT(LeadingZero, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {1},   R::None,             140, "0/1"},
 {"InternationalPlus", INT(InternationalPlus, T::Signed), kNoMin, kNoMax, 0, M::Unchanged, {},  false, {},    R::None,             141, "0/1; with Leading Zero an international caller gets \"+\" instead of \"00\""},
 {"OwnCountryCode",   INT(OwnCountryCode, T::Signed),  1,      999,    49, M::Unchanged, {},   false, {},    R::None,             142, "country code of this line, for names entries written with \"+\" or \"00\""},
 {"DDE-Server",       TEXT(DdeServer),                   kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             120, ""},
 {"SharePasswordKey", SECRET(SharePasswordKey),          kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             125, "the key of the network share's password, never the password (dde-protocol.md); a text that is not a key: error log, the share admits no one"},
 {"LineStatus",       INT(LineStatus, T::Signed),      kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             150, "0/1"},
 {"StatusBeep",       INT(StatusBeep, T::Signed),      kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             160, "0/1"},
 {"Language",         INT(Language, T::Signed),        kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             170, "0 German, other English"},
 {"NamesWidth",       INT(NamesWidth, T::Signed),      kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {600}, R::None,             190, "pixels"},
 {"NamesHeight",      INT(NamesHeight, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {345}, R::NamesWindowSize,  200, "pixels"},
 {"SearchWidth",      INT(SearchWidth, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {600}, R::None,             210, "pixels"},
 {"SearchHeight",     INT(SearchHeight, T::Signed),    kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  {345}, R::SearchWindowSize, 220, "pixels"},
 {"KlickTelOrder",    INT(KlickTelOrder, T::Signed),   kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             370, "0 first name first, 1 last name first"},
 {"MaxAnswerTime",    INT(MaxAnswerTime, T::Signed),   1,      300,    60, M::Unchanged, {},   false, {},    R::None,             340, "seconds"},
 {"TimeToAnswer",     INT(TimeToAnswer, T::Signed),    0,      45,     4,  M::Unchanged, {},   false, {},    R::None,             350, "seconds"},
 {"NameColWidth",     WIDTHS(NameColWidth),              kNoMin, kNoMax, 0,  M::Default,   MISSING_NAME_COLUMNS, true, FIRST_RUN_NAME_COLUMNS, R::None, 180, "names-window columns, pixels"},
 {"SearchColWidth",   WIDTHS(SearchColWidth),            kNoMin, kNoMax, 0,  M::Unchanged, {},   true,  DEFAULT_SEARCH_COLUMNS, R::SearchColumns, 380, "CD-search result columns 1..5 in the order shown, pixels"},
 {"KlicktelPath",     TEXT(KlicktelPath),                kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             230, ""},
 {"DinfoPath",        TEXT(DinfoPath),                   kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             240, ""},
 {"CDSearchType",     INT(CDSearchType, T::Signed),    kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             250, "0 none, 1 D-Info 97, 2 Klicktel 98"},
 {"SearchOnCall",     INT(SearchOnCall, T::Signed),    kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             260, "0/1"},
 {"CallPrgExe",       TEXT(CallPrgExe),                  kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             270, ""},
 {"CallPrgPar",       TEXT(CallPrgPar),                  kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             280, ""},
 {"EntryPrgExe",      TEXT(EntryPrgExe),                 kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             290, ""},
 {"EntryPrgPar",      TEXT(EntryPrgPar),                 kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             300, ""},
 {"MessagePrgExe",    TEXT(MessagePrgExe),               kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             302, "program started after a message was recorded; empty: none"},
 {"MessagePrgPar",    TEXT(MessagePrgPar),               kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             304, "its parameters: the call-data placeholders, $MessageFile and $MessageSeconds"},
 {"Absage",           TEXT(Absage),                      kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::None,             320, "closing announcement after a recording"},
 {"Beep",             TEXT(Beep),                        kNoMin, kNoMax, 0,  M::Empty,     {},   false, {},    R::BeepInProgramDir, 330, "sound before the recording starts"},
 {"KalvoVolume",      INT(KalvoVolume, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             360, "playback volume of recorded messages, percent; 0..100 kept by the settings sheet"},
 {"ScrollLed",        INT(ScrollLed, T::Signed),       kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             390, "bit 1: blink the tray icon, bit 2: blink the scroll-lock LED"},
 {"StartAtLogin",     INT(StartAtLogin, T::Signed),    kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             395, "0/1: ~/.config/autostart/kalvo32.desktop (kalvo32 -m) written by the general page"},
 {"DesktopNotifications", INT(DesktopNotifications, T::Signed), kNoMin, kNoMax, 0, M::Unchanged, {}, false, {}, R::None,   400, "0/1: a desktop notification per shown call and per new message (integrations.md)"},
 {"MqttEnabled",      INT(MqttEnabled, T::Signed),     kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             410, "0/1: publish the calls over MQTT (integrations.md)"},
 {"MqttHost",         TEXT(MqttHost),                    kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             420, "the MQTT broker's name or address"},
 {"MqttPort",         INT(MqttPort, T::Signed),        1,      65535,  1883, M::Unchanged, {}, false, {},    R::None,             430, "the broker's TCP port"},
 {"MqttUser",         TEXT(MqttUser),                    kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             440, "user name at the broker, empty for none; the password is never in the store (integrations.md)"},
 {"MqttTls",          INT(MqttTls, T::Signed),         kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             450, "0/1: TLS to the broker, checked against the system's certificate authorities"},
 {"MqttTopic",        TEXT(MqttTopic),                   kNoMin, kNoMax, 0,  M::Unchanged, {},   false, {},    R::None,             460, "topic prefix: PREFIX/call, PREFIX/message, PREFIX/line"},
};
// clang-format on

constexpr MsnValueRow kMsnRows[] = {
    {"MSN%dCheck", "Check", MsnValueType::Flag, offsetof(MsnEntry, Check), 1,
     "calls to this MSN are monitored"},
    {"MSN%dLog", "Log", MsnValueType::Flag, offsetof(MsnEntry, Log), 1,
     "... go into the call journal"},
    {"MSN%dOnlyNumbers", "OnlyNumbers", MsnValueType::Flag, offsetof(MsnEntry, OnlyNumbers), 1,
     "... without a caller number are rejected"},
    {"MSN%dDde", "Dde", MsnValueType::Flag, offsetof(MsnEntry, Dde), 1,
     "... are published over DDE"},
    // Written cut to 187 characters, the most the value has ever held.
    {"MSN%d", "Number`, `Text`, `SoundFile", MsnValueType::Joined, offsetof(MsnEntry, Number),
     kMsnJoinedSize,
     "the MSN, its display text and its ring sound (100, 100, 260 bytes), joined with "
     "\"\\|\""},
    {"MSN%dAnsageWave", "AnsageWave", MsnValueType::Text, offsetof(MsnEntry, AnsageWave),
     sizeof(MsnEntry::AnsageWave), "info announcement, answering mode 1"},
    {"MSN%dAnswerWave", "AnswerWave", MsnValueType::Text, offsetof(MsnEntry, AnswerWave),
     sizeof(MsnEntry::AnswerWave), "announcement before the recording, answering mode 2"},
    {"MSN%dNoNumAnsageWave", "NoNumAnsageWave", MsnValueType::Text,
     offsetof(MsnEntry, NoNumAnsageWave), sizeof(MsnEntry::NoNumAnsageWave),
     "announcement for callers without a number"},
};

// Walks every row at compile time: a Text or Secret buffer above kMaxTextBytes (260), or a Widths
// row above kMaxWidths (9), returns false, since the `missing` and `firstRun` arrays of a row hold
// only kMaxWidths numbers.
constexpr bool TextsFit() {
  for (const SettingRow& row : kRows) {
    if ((row.type == T::Text || row.type == T::Secret) && row.limit > kMaxTextBytes) return false;
    if (row.type == T::Widths && row.limit > kMaxWidths) return false;
  }
  return true;
}
// Any row added beyond those limits becomes a compile error here.
static_assert(TextsFit(), "a text longer than kMaxTextBytes or more widths than kMaxWidths");

#undef INT
#undef TEXT
#undef SECRET
#undef WIDTHS
#undef FIRST_RUN_COLUMNS
#undef FIRST_RUN_NAME_COLUMNS
#undef MISSING_NAME_COLUMNS
#undef DEFAULT_SEARCH_COLUMNS

// Joins `count` ints with commas and no spaces: {65, 60, 112} gives "65,60,112"; a count of 0
// gives an empty string.
std::string Numbers(const int* values, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(values[i]);
  }
  return text;
}

// How many ints a row covers: `limit` for Widths, where it counts numbers, and 1 for every other
// type, so a scalar row prints a single value.
std::size_t Count(const SettingRow& row) {
  return row.type == T::Widths ? row.limit : 1;
}

// Formats the field's current value in `s` for the Initial column. Signed and Widths share Numbers
// because both are ints at `offset`. Unsigned reads the same bytes as unsigned, so its value is
// printed without a sign. Both text types are wrapped in double quotes, so an empty buffer shows
// as "".
std::string ValueText(const SettingRow& row, const Settings& s) {
  switch (row.type) {
    case T::Signed:
    case T::Widths:
      return Numbers(IntField(s, row), Count(row));
    case T::Unsigned:
      return std::to_string(*reinterpret_cast<const unsigned*>(IntField(s, row)));
    case T::Text:
    case T::Secret:
      return std::string("\"") + TextField(s, row) + "\"";
  }
  return std::string();
}

// Type column text. For Text and Secret the number is buffer bytes, so a 260-byte buffer gives
// "text, 260"; for Widths it is the count of numbers.
std::string TypeText(const SettingRow& row) {
  switch (row.type) {
    case T::Signed:
      return "DWORD, signed";
    case T::Unsigned:
      return "DWORD, unsigned";
    case T::Text:
      return "text, " + std::to_string(row.limit);
    case T::Secret:
      return "text, " + std::to_string(row.limit) + "; written only when set";
    case T::Widths:
      return "text \"%d,...\", " + std::to_string(row.limit) + " numbers";
  }
  return std::string();
}

// Builds the Check column from the range part, when the row has one, followed by the rule's text;
// when both are absent the cell is empty.
std::string RuleText(const SettingRow& row) {
  std::string text;
  // Only rows with min <= max have a range, so MqttPort gives "1..65535, else 1883".
  if (row.min <= row.max) {
    text = std::to_string(row.min) + ".." + std::to_string(row.max) + ", else " +
           std::to_string(row.fallback);
  }
  const char* rule = "";
  // `rule` is a plain pointer, and for the two computed texts it points into `columns`. `columns`
  // therefore lives at function scope until the text has been appended below.
  std::string columns;
  switch (row.rule) {
    case R::None:
      break;
    case R::MsnList:
      rule = "the MSN list follows the count";
      break;
    case R::ColumnWidths:
      // Prints all eight fallback widths, ending in "65,60,166,100,166,30,135,135".
      columns = "fewer than 8 read: the 8th is 135; then the first seven all 0: " +
                Numbers(kFallbackColumnWidths, 8);
      rule = columns.c_str();
      break;
    case R::NamesWindowSize:
      rule = "NamesWidth or NamesHeight 0: 600 × 340";
      break;
    case R::SearchWindowSize:
      rule = "SearchWidth or SearchHeight 0: 600 × 340";
      break;
    case R::SearchColumns:
      // The widths come from the row's own firstRun, `limit` of them, so this text follows the
      // first-run list given in the table.
      columns = "column 1, 2 or 3 is 0: " + Numbers(row.firstRun, row.limit);
      rule = columns.c_str();
      break;
    case R::BeepInProgramDir:
      rule = "empty: ProgramDirectory + \"Beep.wav\"";
      break;
  }
  // Adds "; " only when a range part is already there. NumberOfMSN gives "1..99, else 3; the MSN
  // list follows the count", while a row with only a rule gives just the rule.
  if (*rule != '\0') text += text.empty() ? rule : std::string("; ") + rule;
  return text;
}

}  // namespace

// The span covers the whole array in declaration order; saveRank is only a stored number here and
// does not reorder it.
std::span<const SettingRow> SettingsTable() {
  return kRows;
}

std::span<const MsnValueRow> MsnValueTable() {
  return kMsnRows;
}

// One Markdown line per MSN value. Type and Missing start with the Flag wording, "DWORD 0/1" and
// "0", and only Joined and Text rows replace them.
std::string DescribeMsnValueTable() {
  std::string text =
      "| Stored name | Field | Type | Meaning | Missing |\n"
      "|---|---|---|---|---|\n";
  for (const MsnValueRow& row : kMsnRows) {
    std::string type = "DWORD 0/1";
    std::string missing = "0";
    if (row.type == MsnValueType::Joined) {
      // The limit counts the terminator, so kMsnJoinedSize 188 prints "written cut to 187
      // characters".
      type = "text, written cut to " + std::to_string(row.limit - 1) + " characters";
      missing = "unchanged";
    } else if (row.type == MsnValueType::Text) {
      type = "text, " + std::to_string(row.limit);
      missing = "empty";
    }
    // The field goes between backticks. The Joined row's field text already holds "Number`,
    // `Text`, `SoundFile", so its cell reads as three separately quoted names.
    text += std::string("| ") + row.format + " | `" + row.field + "` | " + type + " | " +
            row.meaning + " | " + missing + " |\n";
  }
  return text;
}

std::string DescribeSettingsTable() {
  // A default-constructed record supplies the Initial column: the values before anything is loaded
  // or set for a first run.
  const Settings initial;
  std::string text =
      "| Stored name | Field | Type | Meaning | Initial | First run | Missing | Check | Saved |\n"
      "|---|---|---|---|---|---|---|---|---|\n";
  for (const SettingRow& row : kRows) {
    std::string firstRun = "unchanged";
    if (row.hasFirstRun) {
      firstRun = Numbers(row.firstRun, Count(row));
    } else if (row.rule == R::MsnList) {
      firstRun = "checked";
    }
    std::string missing = "unchanged";
    if (row.whenMissing == M::Empty) missing = "empty";
    // A Default row prints Count(row) numbers from `missing`: ReadLog gives "10", and NameColWidth
    // gives its list joined with commas.
    if (row.whenMissing == M::Default) missing = Numbers(row.missing, Count(row));
    // The save rank is printed as stored, gaps included, as with 141 and 142 between 140 and 150.
    text += std::string("| ") + row.name + " | `" + row.field + "` | " + TypeText(row) + " | " +
            row.meaning + " | " + ValueText(row, initial) + " | " + firstRun + " | " + missing +
            " | " + RuleText(row) + " | " + std::to_string(row.saveRank) + " |\n";
  }
  return text;
}

}  // namespace kalvo
