/*
 * Expands a call's placeholders in a program template and starts programs with the result. The
 * text form (ExpandPlaceholders) and the argument form (SplitAndExpand, used by ExpandArguments
 * and ExpandMessageArguments) share one placeholder table and the same byte accounting, so an
 * argument vector is cut where the quoted text would be cut. The file-local Launch turns a
 * template into an argv, sets the working directory and hands both to the launcher. LaunchProgram,
 * LaunchMessageProgram, LaunchEntryProgram and CallPrograms::Launch all go through it.
 * CallPrograms keeps the starts it made and refuses new ones while kMaxCallProgramsRunning of them
 * still count as running.
 */
#include "calls/Launch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// Case folding covers ASCII only: "$time" and "$TIME" match, but bytes outside A to Z must agree
// exactly.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The placeholder that starts `text` (which begins with "$"), tried in their order.
const Placeholder* Match(std::string_view text, const std::vector<Placeholder>& table) {
  // The first entry whose name starts `text` wins, and nothing after the name is checked:
  // "$Timezone" matches "$Time" and leaves "zone" as plain text.
  for (const Placeholder& p : table) {
    if (StartsWithNoCase(text, p.name)) return &p;
  }
  return nullptr;
}

std::string_view FieldText(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

// Only the template's own text up to its terminating zero counts.
std::string_view TemplateText(std::string_view templ) {
  // Bytes after a NUL, as in a fixed buffer handed in whole, are dropped.
  return templ.substr(0, templ.find('\0'));
}

// The four placeholders of a call, then `extra` in its order.
std::vector<Placeholder> PlaceholderTable(std::string_view timeText, const CallData& call,
                                          const MessagePlaceholders* extra = nullptr) {
  // The values are views into `call`, `timeText` and `extra`, so the table is only usable while
  // those live, which holds within each expansion below.
  std::vector<Placeholder> table = {
      {"$Time", timeText},
      {"$Called", FieldText(call.Called, sizeof call.Called)},
      {"$CallerName", FieldText(call.CallerName, sizeof call.CallerName)},
      {"$CallerNumber", FieldText(call.CallerNumber, sizeof call.CallerNumber)},
  };
  if (extra) {
    table.push_back({"$MessageFile", extra->file});
    table.push_back({"$MessageSeconds", extra->seconds});
  }
  return table;
}

}  // namespace

std::size_t ExpandPlaceholders(std::string_view templ, char* out, std::size_t size,
                               std::string_view timeText, const CallData& call) {
  // With size 0 there is no room even for the NUL, so nothing is written.
  if (size == 0) return 0;
  const std::vector<Placeholder> table = PlaceholderTable(timeText, call);
  templ = TemplateText(templ);
  std::size_t length = 0;
  auto put = [&](char c) {
    // One byte stays reserved for the NUL. Take size 8, the template "$Time x" and timeText
    // "12:00": the quoted value takes 7 bytes, the blank no longer fits, and 7 is returned.
    if (length + 1 >= size) return false;
    out[length++] = c;
    return true;
  };
  for (std::size_t i = 0; i < templ.size();) {
    const Placeholder* p = templ[i] == '$' ? Match(templ.substr(i), table) : nullptr;
    if (!p) {
      if (!put(templ[i])) break;
      ++i;
      continue;
    }
    // A value that runs out of room stops partway, without its closing quote, and the loop ends
    // there.
    bool fits = put('"');
    for (std::size_t k = 0; fits && k < p->value.size(); ++k) fits = put(p->value[k]);
    if (!fits || !put('"')) break;
    i += p->name.size();
  }
  out[length] = '\0';
  return length;
}

std::string ExpandPlaceholders(std::string_view templ, std::size_t size, std::string_view timeText,
                               const CallData& call) {
  // Size 0 is treated as 1, which gives an empty string.
  std::string out(size == 0 ? 1 : size, '\0');
  std::size_t length = ExpandPlaceholders(templ, out.data(), out.size(), timeText, call);
  out.resize(length);
  return out;
}

namespace {

// Splits the template into arguments and replaces the placeholders inside them, spending
// the output budget of the text form byte for byte so that both are cut at the same place.
std::vector<std::string> SplitAndExpand(std::string_view templ, std::size_t size,
                                        std::string_view timeText, const CallData& call,
                                        bool replace, const MessagePlaceholders* extra = nullptr) {
  const std::vector<Placeholder> table = PlaceholderTable(timeText, call, extra);
  std::vector<std::string> args;
  std::string current;
  bool haveArgument = false;
  bool quoted = false;
  // The budget mirrors `put` above. It allows size-1 bytes: one for each template byte, and value
  // length plus two for each placeholder, for the quotes the text form would write.
  std::size_t budget = size == 0 ? 0 : size - 1;
  auto spend = [&budget]() {
    if (budget == 0) return false;
    --budget;
    return true;
  };
  for (std::size_t i = 0; i < templ.size();) {
    const Placeholder* p = replace && templ[i] == '$' ? Match(templ.substr(i), table) : nullptr;
    if (p) {
      // The text form's quotes around the value: they group, they are not passed on.
      if (!spend()) break;
      haveArgument = true;
      bool fits = true;
      // The value goes into `current` unsplit, so blanks or quotes inside a caller's name never
      // start a new argument.
      for (std::size_t k = 0; k < p->value.size(); ++k) {
        if (!(fits = spend())) break;
        current += p->value[k];
      }
      if (!fits || !spend()) break;
      i += p->name.size();
      continue;
    }
    char c = templ[i++];
    if (!spend()) break;
    // A quote marks an argument even with nothing after it, so `""` passes one empty argument.
    if (c == '"') {
      quoted = !quoted;
      haveArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (haveArgument) args.push_back(std::move(current));
      current.clear();
      haveArgument = false;
    } else {
      current += c;
      haveArgument = true;
    }
  }
  // An argument cut off by the budget is still passed, with what it held so far.
  if (haveArgument) args.push_back(std::move(current));
  return args;
}

}  // namespace

std::vector<std::string> ExpandArguments(std::string_view templ, std::size_t size,
                                         std::string_view timeText, const CallData& call,
                                         bool emptyGivesTemplate) {
  templ = TemplateText(templ);
  // The two-byte probe only shows whether the first byte of the text form fits. It comes out 0
  // when the template is empty or size is 1.
  if (emptyGivesTemplate && size > 0) {
    char probe[2] = {};
    // Empty exactly when the text form would be empty: nothing of it fits or there is none.
    if (ExpandPlaceholders(templ, probe, std::min<std::size_t>(size, sizeof probe), timeText,
                           call) == 0) {
      // The template itself is then split, with no replacement and a budget of its whole length,
      // so "x $Time" gives the arguments "x" and "$Time".
      return SplitAndExpand(templ, templ.size() + 1, timeText, call, false);
    }
  }
  return SplitAndExpand(templ, size, timeText, call, true);
}

std::vector<std::string> ExpandMessageArguments(std::string_view templ, std::size_t size,
                                                std::string_view timeText, const CallData& call,
                                                const MessagePlaceholders& message) {
  return SplitAndExpand(TemplateText(templ), size, timeText, call, true, &message);
}

namespace {

bool Launch(std::string_view exe, std::string_view templ, std::string_view timeText,
            const CallData& call, std::size_t size, bool emptyGivesTemplate, long* pid,
            std::string* error, const MessagePlaceholders* extra = nullptr) {
  std::string program(TemplateText(exe));
  if (program.empty()) {
    if (error) *error = "no program";
    return false;
  }
  // The program runs in its own directory when its path names one; a relative path is
  // made absolute first, as it would otherwise be looked up from that directory.
  if (program.find('/') != std::string::npos && program[0] != '/') {
    // If getcwd fails, the path stays relative.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
  }
  std::vector<std::string> argv{program};
  std::vector<std::string> args =
      extra ? ExpandMessageArguments(templ, size, timeText, call, *extra)
            : ExpandArguments(templ, size, timeText, call, emptyGivesTemplate);
  for (std::string& a : args) argv.push_back(std::move(a));
  std::size_t slash = program.rfind('/');
  // The directory keeps its trailing slash; a bare program name gives an empty directory.
  std::string directory = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
  std::string ignored;
  return Services().launcher->StartDetachedPid(argv, directory, pid, error ? error : &ignored);
}

bool StillRunning(long pid, std::int64_t startedMs, std::int64_t now) {
  // Without a pid there is no process to ask, so the start counts as running for
  // kUnknownProgramLifeMs.
  if (pid <= 0) return now - startedMs < kUnknownProgramLifeMs;
  // The program was started detached: it is no child of ours to wait for, but the kernel
  // says whether its process still exists.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool LaunchProgram(std::string_view exe, std::string_view templ, std::string_view timeText,
                   const CallData& call, std::size_t size, bool emptyGivesTemplate,
                   std::string* error) {
  long pid = 0;
  return Launch(exe, templ, timeText, call, size, emptyGivesTemplate, &pid, error);
}

bool CallPrograms::Launch(std::string_view exe, std::string_view templ, std::string_view timeText,
                          const CallData& call) {
  const std::int64_t now = Services().clock->MonotonicMs();
  // Ended programs are pruned first, so a slot freed since the last call can be used now.
  std::erase_if(running_,
                [now](const Started& s) { return !StillRunning(s.pid, s.startedMs, now); });
  if (running_.size() >= kMaxCallProgramsRunning) {
    // Only the first skipped call of a burst is logged. Only a successful start clears skipping_,
    // so a failed start leaves the burst open.
    if (!skipping_) {
      WriteErrorLog(
          "%zu programs started on calls are still running: the programs of further "
          "calls are not started until one has ended",
          running_.size());
    }
    skipping_ = true;
    return false;
  }
  long pid = 0;
  // A failed start is not recorded and takes no slot.
  if (!::kalvo::Launch(exe, templ, timeText, call, kCallExpansionSize, true, &pid, nullptr))
    return false;
  skipping_ = false;
  running_.push_back({pid, now});
  return true;
}

bool LaunchMessageProgram(std::string_view exe, std::string_view templ, std::string_view timeText,
                          const CallData& call, const MessagePlaceholders& message,
                          std::string* error) {
  long pid = 0;
  return Launch(exe, templ, timeText, call, kCallExpansionSize, false, &pid, error, &message);
}

bool LaunchEntryProgram(const Settings& settings, const CallData& call) {
  std::string noNumber = String(4002);
  // A caller number equal to text 4002 means the call had no number, so there is nothing to pass
  // on.
  if (FieldText(call.CallerNumber, sizeof call.CallerNumber) == noNumber) {
    Services().desktop->MessageBox(noNumber, InternalName, BoxIcon::Stop, BoxButtons::Ok);
    return false;
  }
  // $Time gets the date and time joined by two blanks, the form a journal line uses.
  std::string timeText =
      Format("%.*s  %.*s", static_cast<int>(strnlen(call.Date, sizeof call.Date)), call.Date,
             static_cast<int>(strnlen(call.Time, sizeof call.Time)), call.Time);
  return LaunchProgram(settings.EntryPrgExe, settings.EntryPrgPar, timeText, call,
                       kEntryExpansionSize, false);
}

}  // namespace kalvo
