// The commands on the focused call of the list (135, 142 to 146 and the Delete key) and the
// list's context menu 141.
#include <unistd.h>

#include <QDir>
#include <QMenu>

#include "base/Language.h"
#include "calls/Journal.h"
#include "calls/Launch.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/CallEntry.h"
#include "shell/Commands.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/SheetSettings.h"
#include "shell/ui/Subsystems.h"

namespace kalvo {
namespace {

// After a command changed the journal or a message file, the rows it changed are brought
// up to date in place; the journal is not read again. A deleted call's rows go (the journal
// lost every line of that date and time); a played or deleted message changes only what
// its rows show, which is looked up when they are drawn.
void RefreshAfterCommand(int row, const CallData* deleted) {
  CallListModel* model = CallListModelInUse();
  if (model && deleted) {
    model->RemoveCallsAt(deleted->Date, deleted->Time);
  } else if (model) {
    model->RowsChanged();
  }
  SelectRow(row);
}

}  // namespace

void DeleteCall() {
  CallData call;
  const int row = GetFocusedCall(&call);
  if (row < 0) return;
  if (Services().desktop->MessageBox(String(4005), InternalName, BoxIcon::Question,
                                     BoxButtons::YesNo) != kIdYes)
    return;
  if (DeleteEntry(call) == 0) RefreshAfterCommand(row, &call);
}

void PlayFocusedMessage() {
  CallData call;
  const int row = GetFocusedCall(&call);
  if (row < 0 || call.MessageFile[0] == 0) return;
  // A journal line edited by hand must not make the program open a file elsewhere.
  if (!IsPlainMessageFileName(call.MessageFile)) return;
  const std::string path = Paths().ProgramDirectory + call.MessageFile;
  if (PlayRecordedMessage(path, call.CallerName) != 1) return;
  if (access(path.c_str(), F_OK) == 0) MarkMessageHeard(path);
  RefreshAfterCommand(row, nullptr);
}

void DeleteMessage() {
  CallData call;
  const int row = GetFocusedCall(&call);
  if (row < 0 || call.MessageFile[0] == 0) return;
  // A journal line edited by hand must not make the program delete another file.
  if (!IsMessageFileName(call.MessageFile)) return;
  const std::string question = Format(String(4053).c_str(), call.MessageFile);
  if (Services().desktop->MessageBox(question, InternalName, BoxIcon::Question,
                                     BoxButtons::YesNo) != kIdYes)
    return;
  unlink((Paths().ProgramDirectory + call.MessageFile).c_str());
  // The journal line stays: the row now shows the icon of a missing message.
  RefreshAfterCommand(row, nullptr);
}

void WriteCallNote() {
  CallData call;
  if (GetFocusedCall(&call) < 0) return;
  const std::string desktop = DesktopDirectory();
  if (desktop.empty()) return;
  // A desktop folder named by the user directories may not have been created yet.
  QDir().mkpath(FromCp1252(desktop));
  std::string path;
  const int result = WriteCallNoteFile(call, desktop, &path);
  if (path.empty()) return;
  if (result < 0) {
    Services().desktop->MessageBox(Format(String(4000).c_str(), path.c_str()), InternalName,
                                   BoxIcon::Stop, BoxButtons::Ok);
    return;
  }
  Services().launcher->OpenWithDesktop(path);
}

void StartEntryProgramForFocusedCall() {
  CallData call;
  if (GetFocusedCall(&call) < 0) return;
  LaunchEntryProgram(sheet::Values(), call);
}

QMenu* BuildCallListMenu(QWidget* parent, const std::function<void(unsigned)>& run) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("menu141"));
  const MenuItem* root = LoadMenu(141);
  if (root && !root->items.empty()) {
    // The first submenu is the popup; a flat menu is taken as it is.
    const MenuItem& first = root->items.front();
    const std::vector<MenuItem>& items = first.items.empty() ? root->items : first.items;
    for (const MenuItem& item : items) {
      if (item.separator) {
        menu->addSeparator();
        continue;
      }
      if (item.command == 0) continue;
      QAction* action = menu->addAction(FromCp1252(item.text));
      action->setData(item.command);
      const unsigned id = item.command;
      QObject::connect(action, &QAction::triggered, menu, [run, id] {
        if (run) run(id);
      });
    }
  }
  CallData call;
  GetFocusedCall(&call);
  const ContextMenuState s = ContextMenuEnabling(call, Paths().ProgramDirectory, String(4002));
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const unsigned id = action->data().toUInt();
    bool enabled = CommandAvailable(id);
    if (id == 143) enabled = enabled && s.play143;
    if (id == 144) enabled = enabled && s.delete144;
    if (id == 142) enabled = enabled && s.names142;
    if (id == 146) enabled = enabled && s.launch146;
    action->setEnabled(enabled);
  }
  return menu;
}

}  // namespace kalvo
