#include "shell/ui/NamesWindow.h"

#include <QAction>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

#include "base/Language.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListView.h"
#include "shell/ui/ContextHelp.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/NamesEntryDialog.h"
#include "shell/ui/NamesImportDialog.h"
#include "shell/ui/NamesListView.h"
#include "shell/ui/Resources.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// The client size the window is laid out for (the stored size's first-run value); the
// window cannot be made smaller than 80 % of it.
constexpr int kTemplateWidth = 600;
constexpr int kTemplateHeight = 345;
constexpr int kListTop = 27;    // below the toolbar
constexpr int kListGap = 34;    // between the list and the status bar, for the button
constexpr int kButtonGap = 30;  // the close button's top above the status bar

struct ToolButton {
  unsigned command;
  int image;
};
constexpr ToolButton kToolbar[] = {{224, 4}, {223, 0}, {225, 1}, {229, 15}};

// A window opened by command 137 is still open.
bool gLookupOpen = false;

}  // namespace

NamesWindow::NamesWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("dialog220"));
  setWindowTitle(CatalogueText(2010));
  setModal(true);
  setSizeGripEnabled(false);
  working_ = NewNameEntry();

  // 1. Toolbar, status bar, title and the close button.
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar990"));
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const ToolButton& b : kToolbar) {
    QAction* action = toolbar_->addAction(ToolbarImage(b.image), CatalogueText(b.command).left(63));
    action->setObjectName(QStringLiteral("command%1").arg(b.command));
    action->setToolTip(CatalogueText(b.command).left(63));
    // Named like the dialogs' controls, so the UI script and the tests find the buttons.
    if (QWidget* button = toolbar_->widgetForAction(action))
      button->setObjectName(QStringLiteral("control%1").arg(b.command));
    const unsigned id = b.command;
    connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  }
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("status201"));
  status_->setSizeGripEnabled(true);
  close226_ = new QPushButton(CatalogueText(3003), this);
  close226_->setObjectName(QStringLiteral("control226"));
  close226_->setAutoDefault(false);
  connect(close226_, &QPushButton::clicked, this, [this] { Command(226); });

  // 2. The list with its columns.
  auto* model = new NamesModel(&names_, this);
  list_ = new NamesListView(model, sheet::Values().NameColWidth, this);
  connect(list_, &NamesListView::editRequested, this, [this] { Command(223); });
  connect(list_, &NamesListView::deleteRequested, this, [this] { Command(225); });

  // 3. The stored size; the recorded client size sets the smallest one.
  recordedClient_ = QSize(kTemplateWidth, kTemplateHeight);
  setMinimumSize(static_cast<int>(recordedClient_.width() * 0.8 + 0.5),
                 static_cast<int>(recordedClient_.height() * 0.8 + 0.5));
  const int width = sheet::Values().NamesWidth > 0 ? sheet::Values().NamesWidth : kTemplateWidth;
  const int height =
      sheet::Values().NamesHeight > 0 ? sheet::Values().NamesHeight : kTemplateHeight;
  resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
  recorded_ = true;
  Layout();

  // 4. Fill, save, fill again: a file edited by hand comes back normalised.
  names_.Normalise();
  model->Reset();
}

NamesWindow::~NamesWindow() = default;

void NamesWindow::Layout() {
  const int w = width();
  const int h = height();
  const int bar = status_->sizeHint().height();
  status_->setGeometry(0, h - bar, w, bar);
  toolbar_->setGeometry(0, 0, w, std::min(kListTop, std::max(toolbar_->sizeHint().height(), 24)));
  list_->setGeometry(0, kListTop, w, std::max(0, h - kListTop - bar - kListGap));
  // The close button keeps its size, centred, a fixed distance above the status bar.
  const QSize button = close226_->sizeHint().boundedTo(QSize(200, kButtonGap - 2));
  const QSize size(std::max(button.width(), 88), button.height());
  close226_->setGeometry((w - size.width()) / 2, h - kButtonGap - bar, size.width(), size.height());
}

void NamesWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!recorded_) return;
  sheet::Values().NamesWidth = width();
  sheet::Values().NamesHeight = height();
  Layout();
}

void NamesWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  list_->setFocus();
}

int NamesWindow::SelectedRow() const {
  return list_->SelectedRow();
}

void NamesWindow::SelectRowIndex(int row) {
  list_->SelectRow(row);
}

void NamesWindow::StartWithoutCall() {
  SelectRowIndex(0);
}

void NamesWindow::StartForCall(const CallData& call) {
  const NamesCallPlan plan = PlanForCall(names_, call.CallerName, call.CallerNumber);
  working_ = plan.working;
  if (plan.edit) {
    SelectRowIndex(plan.row);
    editRow_ = plan.row;
    Edit(false);
  } else {
    NewPrepared();
  }
}

void NamesWindow::Command(unsigned id) {
  switch (id) {
    case 223:
      Edit(true);
      break;
    case 224:
      working_.Name[0] = '\0';
      working_.Number[0] = '\0';
      NewPrepared();
      break;
    case 225:
      Delete();
      break;
    case 226:
      reject();
      break;
    case 229:
      Import();
      break;
    case 228:
      QWhatsThis::enterWhatsThisMode();
      break;
    default:
      break;
  }
}

bool NamesWindow::RunEntryDialog(bool isNew) {
  NamesEntryDialog dialog(this, &working_, isNew);
  return dialog.exec() == QDialog::Accepted;
}

void NamesWindow::Edit(bool fromList) {
  if (fromList) {
    editRow_ = SelectedRow();
    if (editRow_ >= 0 && editRow_ < names_.Count()) {
      working_ = names_.Rows()[static_cast<std::size_t>(editRow_)];
    } else {
      working_.Name[0] = '\0';
    }
  }
  if (!working_.Name[0]) {
    Services().desktop->MessageBox(String(4004), "", BoxIcon::Stop, BoxButtons::Ok);
    return;
  }
  if (!RunEntryDialog(false)) return;
  AfterChange(names_.Replace(editRow_, working_));
}

void NamesWindow::NewPrepared() {
  const std::string name = working_.Name;
  const std::string number = working_.Number;
  working_ = NewNameEntry();
  CopyText(working_.Name, name);
  CopyText(working_.Number, number);
  if (!RunEntryDialog(true)) return;
  int row = -1;
  if (names_.Add(working_, sheet::Values().OwnCountryCode, &row) == NamesList::AddResult::Added)
    AfterChange(row);
}

void NamesWindow::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  AfterChange(names_.Delete(row));
}

void NamesWindow::Import() {
  const std::vector<NameEntry> entries = RunNamesImport(this);
  if (entries.empty()) return;
  if (names_.AddAll(entries) != 0) {
    AfterChange(SelectedRow());
    return;
  }
  AfterChange(names_.FindRow(entries.front().Name, entries.front().Number));
}

void NamesWindow::AfterChange(int selectRow) {
  list_->namesModel()->Reset();
  // The call list shows the names of the file as it is now; its focused call stays.
  const int callRow = CurrentRow();
  ReloadCallList();
  if (callRow > 0) SelectRow(callRow);
  SelectRowIndex(std::max(0, selectRow));
}

void OpenNamesWindow(QWidget* owner) {
  NamesWindow window(owner);
  window.StartWithoutCall();
  window.exec();
}

void OpenNamesWindowForCall(QWidget* owner, const CallData& call) {
  // Only the entry dialog is seen: the window is never shown and ends with the dialog.
  NamesWindow window(owner);
  window.StartForCall(call);
}

bool OpenNamesWindowForLookupHit(const CallData& hit) {
  if (hit.CallerNumber[0] == '\0' || gLookupOpen) return false;
  gLookupOpen = true;
  MainWindow* main = TheMainWindow();
  OpenNamesWindowForCall(main, hit);
  gLookupOpen = false;
  if (main && main->list()) main->list()->setFocus();
  return true;
}

}  // namespace kalvo
