/*
 * Window-free logic behind the main window's commands and start-up: answering-mode toggling and
 * button state, the MSNs an answering mode cannot serve, the Qt run-time version check, the -m
 * start flag, which context-menu items the focused call allows, and the desktop call note. Each
 * function works only from its arguments, the settings record and, for the last two, files under
 * the given directories; none keeps state between calls.
 */
#include "shell/Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

// For example 138 from mode 2 gives 1, and 138 again from 1 gives 0.
int ToggledAnsweringMode(unsigned command, int current) {
  if (command == 138) return current == 1 ? 0 : 1;
  if (command == 139) return current == 2 ? 0 : 2;
  return current;
}

AnswerButtons AnswerButtonState(int answeringMode, int callSource) {
  AnswerButtons b;
  // A nonzero call source disables both buttons and leaves neither pressed.
  if (callSource != 0) {
    b.enabled = false;
    return b;
  }
  b.pressed138 = answeringMode == 1;
  b.pressed139 = answeringMode == 2;
  return b;
}

std::string MsnsWithoutAnnouncement(const SettingsRecord& settings, int mode) {
  if (mode != 1 && mode != 2) return {};
  std::string list;
  // Bounded by both the configured count and the list's length, so a NumberOfMSN larger than
  // msnList never reads past its end.
  const std::size_t count =
      std::min<std::size_t>(settings.values.NumberOfMSN, settings.msnList.size());
  for (std::size_t i = 0; i < count; ++i) {
    const MsnEntry& msn = settings.msnList[i];
    if (!msn.Check) continue;
    const char* announcement = mode == 1 ? msn.AnsageWave : msn.AnswerWave;
    if (announcement[0]) continue;
    if (!list.empty()) list += ", ";
    // Numbering is 1-based: the entry at index 2 without a number appears as MSN3.
    list += msn.Number[0] ? std::string(msn.Number) : Format("MSN%zu", i + 1);
  }
  return list;
}

std::string RuntimeTooOldText(int language, const std::string& library, int foundMajor,
                              int foundMinor, int needMajor, int needMinor) {
  // Major and minor are packed as major * 65536 + minor: found 5.14 against need 5.15 compares
  // 327694 with 327695, so the text is returned.
  if (foundMajor * 65536L + foundMinor >= needMajor * 65536L + needMinor) return {};
  return Format(language == 0 ? "%s Version %ld.%ld ist zu alt, mindestens %ld.%ld erforderlich"
                              : "%s version %ld.%ld is too old, need at min. %ld.%ld",
                library.c_str(), static_cast<long>(foundMajor), static_cast<long>(foundMinor),
                static_cast<long>(needMajor), static_cast<long>(needMinor));
}

RuntimeCheck CheckRuntimeVersion(int language, const char* found, int builtMajor, int builtMinor,
                                 int builtPatch) {
  static const char* const kLibrary = "Qt";
  RuntimeCheck check;
  int major = 0, minor = 0, patch = 0;
  const int fields = found ? std::sscanf(found, "%d.%d.%d", &major, &minor, &patch) : 0;
  // A null string, or one like "5" that yields fewer than two numbers, stops the program with the
  // cannot-determine text.
  if (fields < 2 || major < 0 || minor < 0) {
    check.exitCode = -1;
    check.text =
        Format(language == 0 ? "kann Version von %s nicht feststellen, eventuell treten Fehler auf"
                             : "can't determine version of %s errors are possible",
               kLibrary);
    return check;
  }
  if (fields < 3) patch = 0;
  check.text = RuntimeTooOldText(language, kLibrary, major, minor, builtMajor, builtMinor);
  if (!check.text.empty()) {
    check.exitCode = -1;
    return check;
  }
  // Same major.minor: the patch level must reach the one built against.
  const long foundVersion = major * 65536L + minor;
  const long builtVersion = builtMajor * 65536L + builtMinor;
  // With built 5.15.2: found "5.16.0" or "5.15.3" passes, while "5.15" reads as patch 0 and gets
  // the last box with the fixed caption.
  if (foundVersion > builtVersion || patch >= builtPatch) return check;
  check.exitCode = -1;
  check.titleCaption = false;
  check.text =
      language == 0
          ? "Mindestens Windows 95/NT mit Internet Explorer 3.02 oder Windows 95 OSR2 erforderlich"
          : "At minimum Windows 95/NT and Internet Explorer 3.02 or Windows 95 OSR2 needed";
  return check;
}

bool StartMinimized(int argc, const char* const* argv) {
  // Any further argument, as in "-m -x", makes this false.
  return argc == 2 && std::strcmp(argv[1], "-m") == 0;
}

}  // namespace kalvo

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calls/CallData.h"
#include "calls/Journal.h"
#include "shell/CallEntry.h"

namespace kalvo {

ContextMenuState ContextMenuEnabling(const CallData& call, const std::string& programDirectory,
                                     const std::string& noNumberText) {
  ContextMenuState s;
  // Play and delete stay off unless the call names a message file that passes
  // IsPlainMessageFileName, so no other path under the program directory is probed.
  if (call.MessageFile[0] && IsPlainMessageFileName(call.MessageFile)) {
    const std::string path = programDirectory + call.MessageFile;
    s.play143 = s.delete144 = access(path.c_str(), F_OK) == 0;
    // A damaged file is no message to play; it can still be deleted.
    if (s.play143 && IsMessageFileDamaged(path)) s.play143 = false;
    // Only a file named as a recorded message may be deleted from the list.
    s.delete144 = s.delete144 && IsMessageFileName(call.MessageFile);
  }
  // Both items are enabled whenever the caller name differs from the no-number text.
  s.names142 = s.launch146 = noNumberText != call.CallerName;
  return s;
}

int WriteCallNoteFile(const CallData& call, const std::string& directory, std::string* path) {
  const std::string name = CallNoteFileName(call.Date, call.Time);
  path->clear();
  if (name.empty()) return -1;
  *path = directory + "/" + name;
  // Write-through, and never over an existing note.
  const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_SYNC | O_CLOEXEC, 0644);
  // *path was set before the open, so a note that already exists (result 1) or cannot be created
  // still reports where it would be.
  if (fd < 0) return errno == EEXIST ? 1 : -1;
  const std::string text = Format("%s %s %s\r\n\r\n", call.Date, call.Time, call.CallerName);
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  // A short write or failed close removes the half-written note, so a later try for the same call
  // creates it afresh instead of returning 1.
  if (!ok || !closed) {
    unlink(path->c_str());
    return -1;
  }
  return 0;
}

}  // namespace kalvo
