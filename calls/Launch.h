// Call-data placeholders ("$Time", "$Called", "$CallerName", "$CallerNumber") and the
// start of programs with a call's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/CallData.h"
#include "settings/Settings.h"

namespace kalvo {

inline constexpr std::size_t kCallExpansionSize = 512;   // programs started on a call
inline constexpr std::size_t kEntryExpansionSize = 260;  // entry program and test buttons

// The text form: every placeholder (case-insensitive, compared over its own length) is
// replaced by its value in double quotes; a "$" that starts none stays. Writes at most
// size-1 bytes and a terminating NUL into `out` (size >= 1). Returns the length.
std::size_t ExpandPlaceholders(std::string_view templ, char* out, std::size_t size,
                               std::string_view timeText, const CallData& call);
std::string ExpandPlaceholders(std::string_view templ, std::size_t size, std::string_view timeText,
                               const CallData& call);

// The argument vector form used to start programs. The template is split into arguments
// first: blanks and TABs separate, double quotes group (and are not passed on); then
// each placeholder is replaced by its value, inserted literally into its argument. The
// quotes that the text form puts around a value only group: a value is always exactly
// one part of one argument, an empty value alone still makes an (empty) argument. The
// result is cut where the text form would be cut at `size`.
// `emptyGivesTemplate`: on an incoming call an expansion that comes out empty is
// replaced by the template itself.
std::vector<std::string> ExpandArguments(std::string_view templ, std::size_t size,
                                         std::string_view timeText, const CallData& call,
                                         bool emptyGivesTemplate = false);

// Starts `exe` with the expanded template as its arguments, detached, in the directory of
// `exe` when it names one. No shell is involved. False when it could not be started
// (callers on a call do not report it).
bool LaunchProgram(std::string_view exe, std::string_view templ, std::string_view timeText,
                   const CallData& call, std::size_t size, bool emptyGivesTemplate,
                   std::string* error = nullptr);

// Programs started on calls that may run at once. A flood of calls (a DDE server pushing
// thousands in one write, a line that rings without end) must not start thousands of
// programs: while this many of them are still running, the programs of further calls
// are skipped, with one error-log line per burst of skipped calls. A program whose
// process id the launcher cannot tell counts as running for kUnknownProgramLifeMs.
inline constexpr std::size_t kMaxCallProgramsRunning = 4;
inline constexpr std::int64_t kUnknownProgramLifeMs = 10 * 1000;

// The programs started on calls, kept within the bound above.
class CallPrograms {
 public:
  // LaunchProgram for a call (emptyGivesTemplate set, kCallExpansionSize), within the
  // bound. False when skipped or not started.
  bool Launch(std::string_view exe, std::string_view templ, std::string_view timeText,
              const CallData& call);

 private:
  struct Started {
    long pid;
    std::int64_t startedMs;
  };
  std::vector<Started> running_;
  bool skipping_ = false;  // a burst of skipped calls is being logged
};

// The after-message program's own placeholders, tried after the four of a call:
// "$MessageFile" (the message's full path) and "$MessageSeconds" (its length in whole
// seconds).
struct MessagePlaceholders {
  std::string_view file;
  std::string_view seconds;
};

// ExpandArguments with the four placeholders of a call and those of `message`.
std::vector<std::string> ExpandMessageArguments(std::string_view templ, std::size_t size,
                                                std::string_view timeText, const CallData& call,
                                                const MessagePlaceholders& message);

// Starts the after-message program `exe` with `templ` expanded in the argument vector form
// (kCallExpansionSize; an empty expansion gives no arguments), detached, never through a
// shell. False (with the reason in *error) when it could not be started.
bool LaunchMessageProgram(std::string_view exe, std::string_view templ, std::string_view timeText,
                          const CallData& call, const MessagePlaceholders& message,
                          std::string* error = nullptr);

// Starts EntryPrgExe with EntryPrgPar for `call` (the selected row of the call list, or
// a zeroed record when none is selected). A call without number shows text 4002 in a box
// and starts nothing. True when started.
bool LaunchEntryProgram(const Settings& settings, const CallData& call);

}  // namespace kalvo
