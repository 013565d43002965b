#include "shell/ui/MainWindow.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWhatsThis>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "answering/AnsweringMachine.h"
#include "base/Language.h"
#include "calls/IncomingCall.h"
#include "calls/Journal.h"
#include "calls/Launch.h"
#include "capi/Line.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/ScrollLockLed.h"
#include "settings/Settings.h"
#include "shell/CallEntry.h"
#include "shell/Commands.h"
#include "shell/Program.h"
#include "shell/Startup.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListSearch.h"
#include "shell/ui/CallListView.h"
#include "shell/ui/ContextHelp.h"
#include "shell/ui/ControllerSheet.h"
#include "shell/ui/MsnSheet.h"
#include "shell/ui/Resources.h"
#include "shell/ui/Screenshot.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetSettings.h"
#include "shell/ui/Subsystems.h"

namespace kalvo {
namespace {

MainWindow* gMainWindow = nullptr;

// Dialog units of the window's template to pixels, at the base units of an 8-point
// dialog font (6 x 13 pixels per 4 x 8 units).
int DuX(double du) {
  return static_cast<int>(du * 6.0 / 4.0 + 0.5);
}
int DuY(double du) {
  return static_cast<int>(du * 13.0 / 8.0 + 0.5);
}

constexpr int kTemplateWidth = 385;
constexpr int kTemplateHeight = 144;

QString Text(unsigned id) {
  return FromCp1252(String(id));
}

QString Tip(unsigned id) {
  // Tooltips hold at most 63 characters.
  std::string s = String(id);
  if (s.size() > 63) s.resize(63);
  return FromCp1252(s);
}

// The toolbar: command and image per position, 0 for a separator.
struct ToolButton {
  unsigned command;
  int image;
};
constexpr ToolButton kToolbar[] = {
    {102, 2},  {135, 1}, {145, 4},  {0, 0}, {111, 13}, {136, 6}, {0, 0}, {122, 3},
    {121, 11}, {0, 0},   {113, 14}, {0, 0}, {138, 7},  {139, 9}, {0, 0}, {140, 5},
};

constexpr unsigned kFieldIds[4] = {205, 206, 207, 208};
constexpr unsigned kGroupIds[4] = {1101, 1102, 1103, 1104};

}  // namespace

MainWindow* TheMainWindow() {
  return gMainWindow;
}

bool IsMainWindowTimer(unsigned id) {
  return (id >= kPumpTimerId && id <= kReconnectTimerId) || id == kBlinkTimerId;
}

MainWindow::MainWindow(Program& program, bool startIsdn) : program_(program) {
  gMainWindow = this;
  windowSettingsBefore_ = sheet::SetWindowSettings(&program_.settings);
  setObjectName(QStringLiteral("ISDN_Kalvo"));
  setWindowIcon(ProgramIcon(597));
  setWindowTitle(QStringLiteral("ISDN Kalvo"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

  // 1. Position.
  move(program_.settings.values.LastPosX, program_.settings.values.LastPosY);
  BuildMenuBar();
  // 2. Toolbar and the captions of the group boxes.
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  client_->installEventFilter(this);
  setCentralWidget(client_);
  BuildToolbar();
  BuildClientArea();
  // 3. Status bar.
  BuildStatusBar();
  // 4. The client rectangle of the template is what every size is measured against.
  recordedClient_ =
      QSize(DuX(kTemplateWidth), DuY(kTemplateHeight) - statusBar()->sizeHint().height());
  client_->resize(recordedClient_);
  // 5. The call list.
  model_ = new CallListModel(this);
  model_->SetProgramDirectory(Paths().ProgramDirectory);
  list_ = new CallListView(model_, program_.settings.values.ColumnWidth, client_);
  list_->setWhatsThis(WhatsThisText(HelpTopicOfControl(1000)));
  list_->setGeometry(0, 100, recordedClient_.width(), recordedClient_.height() - 100);
  SetCallList(model_, list_);
  connect(list_, &CallListView::contextMenuAt, this, &MainWindow::ShowCallListMenu);
  connect(list_, &CallListView::deleteRequested, this, [this] { DeleteCall(); });
  connect(list_, &CallListView::activatedByDoubleClick, this, [this] {
    reminimizeRunning_ = false;
    Services().timers->KillTimer(kReminimizeTimerId);
    OpenNamesForFocusedCall();
  });
  list_->onRowSelected = [this](int row) {
    if (row < 0) {
      EnableCommand(136, false);  // the lookup needs a focused call
      return;
    }
    SetCurrentRow(row);
    // 142 and the other call commands follow the focused call (and the state report with them).
    UpdateFocusedCallCommands();
    UpdateLookupCommand();
  };
  // 6. Display font.
  MakeDisplayFont();
  // 7. Record every child's rectangle.
  for (QWidget* w : client_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    recorded_.insert(w, w->geometry());
  layoutRecorded_ = true;
  client_->setMinimumSize(static_cast<int>(recordedClient_.width() * 0.8 + 0.5),
                          static_cast<int>(recordedClient_.height() * 0.8 + 0.5));

  auto& desktop = InstallQtServices().desktop;
  desktop.owner = this;
  desktop.statusSink = [this](int part, const QString& text) { SetStatusPart(part, text); };
  for (int i = 0; i < 4; ++i)
    if (!desktop.pendingStatus[i].isEmpty()) SetStatusPart(i, desktop.pendingStatus[i]);
  // Every expiry of a main-window timer first retries the pending ring sounds.
  InstallQtServices().timers.beforeEachExpiry = [this](unsigned id) {
    if (IsMainWindowTimer(id)) program_.calls.RetryPendingSounds();
  };

  // 8. First row, then the ISDN side (and DDE). The lookup waits for a focused call.
  EnableCommand(136, false);
  SelectRow(0);
  if (startIsdn) {
    WireHooks(this, program_);
    StartIsdnSide(program_);
    isdnStarted_ = true;
  }
  // 9. Tray icon with the state-0 icon and its tip.
  BuildTray();
  // 10. Timers, the line state for DDE clients, the CD lookup button.
  Timers* timers = Services().timers;
  timers->SetTimer(kPumpTimerId, program_.line.CapiPumpIntervalMs(), [this] { OnPumpTimer(); });
  timers->SetTimer(kLineStateTimerId, 500, [this] { OnLineStateTimer(); });
  if (startIsdn) PublishLineStateNow(program_, CurrentLineState(program_));
  if (program_.settings.values.CDSearchType == 0 || !CommandAvailable(136))
    EnableCommand(136, false);
  for (unsigned id : {111u, 113u, 121u, 122u, 136u, 137u, 142u}) {
    ActionFor(id);  // listed in the state report even where no menu carries it (137)
    if (!CommandAvailable(id)) EnableCommand(id, false);
  }
  UpdateFocusedCallCommands();
  UpdateCaptionAndButtons();

  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { SaveSettings(program_.settings); });
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { CloseProgram(); });
}

MainWindow::~MainWindow() {
  SetCallList(nullptr, nullptr);
  if (gMainWindow == this) {
    gMainWindow = nullptr;
    sheet::SetWindowSettings(windowSettingsBefore_);
  }
  auto& desktop = InstallQtServices().desktop;
  desktop.owner = nullptr;
  desktop.statusSink = nullptr;
  InstallQtServices().timers.beforeEachExpiry = nullptr;
  Timers* timers = Services().timers;
  for (unsigned id :
       {kPumpTimerId, kLineStateTimerId, kReminimizeTimerId, kReconnectTimerId, kBlinkTimerId})
    timers->KillTimer(id);
}

// ---- building ----

QAction* MainWindow::ActionFor(unsigned id) {
  auto it = actions_.find(id);
  if (it != actions_.end()) return *it;
  auto* action = new QAction(this);
  action->setData(id);
  action->setToolTip(Tip(id));
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  actions_.insert(id, action);
  return action;
}

static void AddMenuItems(MainWindow* window, QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (!item.items.empty() || item.command == 0) {
      QMenu* sub = menu->addMenu(FromCp1252(item.text));
      AddMenuItems(window, sub, item.items);
    } else {
      QAction* action = window->ActionFor(item.command);
      action->setText(FromCp1252(item.text));
      menu->addAction(action);
    }
  }
}

void MainWindow::BuildMenuBar() {
  const MenuItem* menu = LoadMenu(100);
  if (!menu) return;
  for (const MenuItem& top : menu->items) {
    if (top.separator) continue;
    if (top.items.empty() && top.command != 0) {
      QAction* action = ActionFor(top.command);
      action->setText(FromCp1252(top.text));
      menuBar()->addAction(action);
      continue;
    }
    QMenu* sub = menuBar()->addMenu(FromCp1252(top.text));
    AddMenuItems(this, sub, top.items);
    // The call commands of the menu bar follow the focused call as menu 141 does.
    connect(sub, &QMenu::aboutToShow, this, [this] { UpdateFocusedCallCommands(); });
  }
}

void MainWindow::UpdateFocusedCallCommands() {
  CallData call;
  const bool focused = GetFocusedCall(&call) >= 0;
  const ContextMenuState s = ContextMenuEnabling(call, Paths().ProgramDirectory, String(4002));
  EnableCommand(142, focused && s.names142);
  EnableCommand(143, focused && s.play143);
  EnableCommand(144, focused && s.delete144);
  EnableCommand(146, focused && s.launch146);
}

void MainWindow::BuildToolbar() {
  toolbar_ = new QToolBar(client_);
  toolbar_->setObjectName(QStringLiteral("toolbar990"));
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const ToolButton& b : kToolbar) {
    if (b.command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = ActionFor(b.command);
    action->setIcon(ToolbarImage(b.image));
    if (b.command == 138 || b.command == 139) action->setCheckable(true);
    if (action->text().isEmpty()) action->setText(Tip(b.command));
    toolbar_->addAction(action);
  }
  toolbar_->setGeometry(0, 0, DuX(kTemplateWidth),
                        std::max(toolbar_->sizeHint().height(), DuY(16)));
  separator_ = new QFrame(client_);
  separator_->setObjectName(QStringLiteral("separator209"));
  separator_->setFrameShape(QFrame::HLine);
  separator_->setFrameShadow(QFrame::Sunken);
  separator_->setGeometry(0, DuY(17), DuX(386), 2);
  // The call list's search bar lies over the free right end of the toolbar's row.
  search_ = new CallListSearchBar(client_);
  const int searchWidth = std::min(DuX(150), search_->sizeHint().width() + DuX(60));
  search_->setGeometry(DuX(kTemplateWidth) - searchWidth - 2, 1, searchWidth,
                       toolbar_->height() - 2);
  search_->raise();
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, search_, &CallListSearchBar::FocusField);
}

void MainWindow::BuildClientArea() {
  const double groupX[4] = {5, 90, 200, 312};
  const double groupW[4] = {82, 108, 108, 69};
  const double fieldX[4] = {8, 94, 204, 315};
  const double fieldW[4] = {76, 100, 100, 63};
  for (int i = 0; i < 4; ++i) {
    groups_[i] = new QGroupBox(Text(2000 + static_cast<unsigned>(i)), client_);
    groups_[i]->setObjectName(QStringLiteral("group%1").arg(kGroupIds[i]));
    groups_[i]->setGeometry(DuX(groupX[i]), DuY(24), DuX(groupW[i]), DuY(30));
    groups_[i]->setWhatsThis(WhatsThisText(HelpTopicOfControl(static_cast<int>(kGroupIds[i]))));
  }
  // The fields after the boxes, so they lie on top of them.
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new QLineEdit(client_);
    fields_[i]->setObjectName(QStringLiteral("field%1").arg(kFieldIds[i]));
    fields_[i]->setReadOnly(true);
    fields_[i]->setGeometry(DuX(fieldX[i]), DuY(36), DuX(fieldW[i]), DuY(12));
    fields_[i]->setWhatsThis(WhatsThisText(HelpTopicOfControl(static_cast<int>(kFieldIds[i]))));
    fields_[i]->setFocusPolicy(Qt::ClickFocus);
    // A new call changes the text alone. The field fills its rectangle with the window's
    // colour (what lies under it inside its box) before it draws its panel, so it covers
    // every pixel itself: Qt then takes it as opaque, and a new text no longer draws the box
    // and the window's background beneath the field again.
    fields_[i]->setBackgroundRole(QPalette::Window);
    fields_[i]->setAutoFillBackground(true);
  }
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("status201"));
  bar->setSizeGripEnabled(true);
  bar->setWhatsThis(WhatsThisText(HelpTopicOfControl(201)));
  // Right edges at p, 2.2 p and 3.3 p of the width at creation, the last part to the end.
  const int w = DuX(kTemplateWidth);
  const int p = static_cast<int>(w / 4.2);
  const int edges[3] = {p, static_cast<int>(p * 2.2), static_cast<int>(p * 3.3)};
  int left = 0;
  for (int i = 0; i < 4; ++i) {
    statusParts_[i] = new QLabel(bar);
    statusParts_[i]->setObjectName(QStringLiteral("statusPart%1").arg(i));
    statusParts_[i]->setFrameShape(QFrame::Panel);
    statusParts_[i]->setFrameShadow(QFrame::Sunken);
    statusParts_[i]->setTextFormat(Qt::PlainText);
    if (i < 3) {
      statusParts_[i]->setFixedWidth(edges[i] - left);
      left = edges[i];
      bar->addWidget(statusParts_[i], 0);
    } else {
      statusParts_[i]->setMinimumWidth(1);
      bar->addWidget(statusParts_[i], 1);
    }
  }
}

void MainWindow::BuildTray() {
  // Without a tray the icon's state is still kept: the line-state display compares it.
  SetTrayIcon(NormalIcon(0));
  SetTrayTip(Text(4023));
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(this);
  tray_->setObjectName(QStringLiteral("tray598"));
  tray_->setIcon(ProgramIcon(shownIcon_));
  tray_->setToolTip(trayTip_);
  trayMenu_ = new QMenu(this);
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
              // A single click is how many desktops report the tray's main action.
              RestoreWindow();
              StopBlinking();
            } else if (reason == QSystemTrayIcon::Context) {
              ShowTrayMenu(QCursor::pos());
            }
          });
  tray_->show();
}

void MainWindow::MakeDisplayFont() {
  // "MS Sans Serif" is rarely installed here; the family hint keeps the look close.
  displayFont_ = QFont(QStringLiteral("MS Sans Serif"));
  displayFont_.setStyleHint(QFont::SansSerif);
  displayFont_.setWeight(QFont::Normal);
  const int size = program_.settings.values.FontSize;
  displayFont_.setPixelSize(size < 0 ? -size : (size > 0 ? size : 11));
  client_->setFont(displayFont_);
  for (QLineEdit* f : fields_) f->setFont(displayFont_);
  const QFontMetrics fm(displayFont_);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  averageCharWidth_ = ((fm.horizontalAdvance(alphabet) / 26) + 1) / 2;
  textHeight_ = fm.height();
}

// ---- layout ----

void MainWindow::LayoutChildren() {
  if (!layoutRecorded_ || recordedClient_.isEmpty()) return;
  const double fx = static_cast<double>(client_->width()) / recordedClient_.width();
  MakeDisplayFont();
  auto scaled = [fx](const QRect& r) {
    const int left = static_cast<int>(r.x() * fx + 0.5);
    const int width = static_cast<int>(r.width() * fx + 0.5);
    return std::pair<int, int>(left, width);
  };
  for (auto it = recorded_.cbegin(); it != recorded_.cend(); ++it) {
    QWidget* w = it.key();
    const QRect r = it.value();
    auto [left, width] = scaled(r);
    int top = r.y();
    int height = r.height();
    if (qobject_cast<QGroupBox*>(w)) {
      height = textHeight_ + 30;
    } else if (qobject_cast<QLineEdit*>(w)) {
      height = textHeight_ + 6;
    } else if (w == list_) {
      top = recorded_.value(groups_[0]).y() + textHeight_ + 38;
      height = std::max(0, client_->height() - top);
      left = 0;
      width = client_->width();
    } else if (w == search_) {
      width = r.width();
      left = std::max(0, client_->width() - width - 2);
    } else if (w == toolbar_ || w == separator_) {
      width = std::max(width, client_->width());
    }
    w->setGeometry(left, top, width, height);
    w->update();
  }
  client_->update();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized() || !layoutRecorded_) return;
  // The size the window is given again at the next start (without the window manager's
  // frame, which is not known before the window is shown).
  program_.settings.values.WindowWidth = width();
  program_.settings.values.WindowHeight = height();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_) {
    if (event->type() == QEvent::Resize) LayoutChildren();
    if (event->type() == QEvent::MouseButtonPress) {
      // A click into the window keeps it open.
      reminimizeRunning_ = false;
      Services().timers->KillTimer(kReminimizeTimerId);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (!isMinimized() && isVisible()) {
    program_.settings.values.LastPosX = frameGeometry().x();
    program_.settings.values.LastPosY = frameGeometry().y();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && list_) list_->setFocus();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // The close box only minimizes; the program ends through Exit.
  event->ignore();
  reminimizeRunning_ = false;
  Services().timers->KillTimer(kReminimizeTimerId);
  showMinimized();
  StopBlinking();
}

// ---- fields, tray, signal ----

void MainWindow::SetField(int id, const QString& text) {
  for (int i = 0; i < 4; ++i) {
    if (static_cast<int>(kFieldIds[i]) != id) continue;
    QLineEdit* field = fields_[i];
    // The same text again is not set again: that lays the text out anew and draws the field
    // and the group box beneath it, on every call, for the called number and the service
    // that seldom change. What setting it would do besides is done: the cursor goes to the
    // start (an edit field shows the start of its text, not the end), no text stays selected.
    if (field->text() != text) {
      field->setText(text);
      field->setCursorPosition(0);
    } else if (field->cursorPosition() != 0 || field->hasSelectedText()) {
      field->deselect();
      field->setCursorPosition(0);
    }
  }
}

QString MainWindow::Field(int id) const {
  for (int i = 0; i < 4; ++i)
    if (static_cast<int>(kFieldIds[i]) == id) return fields_[i]->text();
  return {};
}

void MainWindow::SetTrayTip(const QString& tip) {
  trayTip_ = tip.left(63);
  if (tray_) tray_->setToolTip(trayTip_);
}

void MainWindow::SetStatusPart(int part, const QString& text) {
  if (part >= 0 && part < 4 && statusParts_[part]) {
    statusParts_[part]->setText(text);
    // The parts keep their widths; a long text is cut, its tooltip shows it whole.
    statusParts_[part]->setToolTip(text);
  }
}

QString MainWindow::StatusPart(int part) const {
  return part >= 0 && part < 4 && statusParts_[part] ? statusParts_[part]->text() : QString();
}

unsigned MainWindow::NormalIcon(int state) const {
  if (state <= 0 || state > 5) return program_.settings.values.LineStatus ? 600 : 598;
  return 600 + static_cast<unsigned>(state);
}

unsigned MainWindow::AlternateIcon(int state) const {
  if (state <= 0 || state > 5) return program_.settings.values.LineStatus ? 610 : 599;
  return 610 + static_cast<unsigned>(state);
}

void MainWindow::SetTrayIcon(unsigned id) {
  if (shownIcon_ == id) return;
  shownIcon_ = id;
  if (tray_) tray_->setIcon(ProgramIcon(id));
}

void MainWindow::SetScrollLockLed(bool on) {
  if (program_.settings.values.ScrollLed & 2) SetScrollLockState(on);
}

void MainWindow::StartCallSignal() {
  blinkRunning_ = true;
  Services().timers->SetTimer(kBlinkTimerId, 500, [this] { blinkPhase_ = blinkPhase_ ? 0 : 1; });
}

void MainWindow::StopBlinking() {
  if (!blinkRunning_ && !Services().timers->IsArmed(kBlinkTimerId)) return;
  Services().timers->KillTimer(kBlinkTimerId);
  blinkRunning_ = false;
  blinkPhase_ = 0;
  SetScrollLockLed(false);
}

void MainWindow::StartMinimizeTimer(unsigned ms) {
  reminimizeRunning_ = true;
  Services().timers->SetTimer(kReminimizeTimerId, ms, [this] {
    Services().timers->KillTimer(kReminimizeTimerId);
    reminimizeRunning_ = false;
    showMinimized();
  });
}

bool MainWindow::IsWindowMinimized() const {
  return isMinimized() || isHidden();
}

void MainWindow::RestoreWindow() {
  show();
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::StartDdeReconnectTimer() {
  Services().timers->SetTimer(kReconnectTimerId, 5000, [this] {
    RestartDdeClient(program_);
    Services().timers->KillTimer(kReconnectTimerId);
  });
}

void MainWindow::ShowLineState(int state) {
  SetTrayIcon(blinkPhase_ == 1 && (program_.settings.values.ScrollLed & 1) ? AlternateIcon(state)
                                                                           : NormalIcon(state));
}

void MainWindow::OnPumpTimer() {
  Timers* timers = Services().timers;
  timers->KillTimer(kPumpTimerId);
  // Minimized, the window lives in the tray alone (where there is one).
  if (tray_ && isVisible() && isMinimized()) hide();
  PumpCapi(program_.line);
  if (!closed_)
    timers->SetTimer(kPumpTimerId, program_.line.CapiPumpIntervalMs(), [this] { OnPumpTimer(); });
}

void MainWindow::OnLineStateTimer() {
  if (program_.settings.values.LineStatus) RequestLineStateNow(program_.line);
  int state = CurrentLineState(program_);
  if (state < 0 || state > 5) state = 0;
  const unsigned normal = NormalIcon(state), alternate = AlternateIcon(state);
  if (shownIcon_ != normal && shownIcon_ != alternate) {
    SetTrayIcon(blinkPhase_ == 1 && (program_.settings.values.ScrollLed & 1) ? alternate : normal);
    if (program_.settings.values.StatusBeep) QApplication::beep();
    PublishLineStateNow(program_, state);
  } else if (program_.settings.values.ScrollLed & 1) {
    SetTrayIcon(blinkPhase_ == 1 ? alternate : normal);
  }
  if (program_.settings.values.ScrollLed & 2) SetScrollLockState(blinkPhase_ == 1);
}

// ---- settings side ----

void MainWindow::UpdateCaptionAndButtons() {
  const std::string title = String(4041);
  if (!title.empty()) {
    CopyText(TitleText, title);
    setWindowTitle(FromCp1252(title));
  }
  const AnswerButtons b = AnswerButtonState(program_.settings.values.AnsweringMachine,
                                            program_.settings.values.CallSource);
  QAction* a138 = ActionFor(138);
  QAction* a139 = ActionFor(139);
  a138->setChecked(b.pressed138);
  a139->setChecked(b.pressed139);
  a138->setIcon(ToolbarImage(b.pressed138 ? 7 : 8));
  a139->setIcon(ToolbarImage(b.pressed139 ? 9 : 10));
  a138->setEnabled(b.enabled);
  a139->setEnabled(b.enabled);
  EnableCommand(113, program_.settings.values.CallSource == 0);
  UpdateMonitoredHint();
  UpdateLookupCommand();
}

void MainWindow::UpdateLookupCommand() {
  const int row = list_ ? CurrentRow() : -1;
  const bool focused = row >= 0 && row < model_->rowCount();
  EnableCommand(136, focused && CommandAvailable(136) &&
                         program_.settings.values.CDSearchType != 0 &&
                         model_->Entry(row).column[4] != String(4002));
}

void MainWindow::UpdateMonitoredHint() {
  bool monitored = false;
  const std::size_t count =
      std::min<std::size_t>(program_.settings.values.NumberOfMSN, program_.settings.msnList.size());
  for (std::size_t i = 0; i < count && !monitored; ++i)
    monitored = program_.settings.msnList[i].Check != 0;
  const QString hint = Text(4079);
  if (!monitored) {
    SetStatusPart(2, hint);
  } else if (StatusPart(2) == hint) {
    SetStatusPart(2, QString());
  }
}

void MainWindow::UpdateAnnouncementNote() {
  const std::string msns =
      MsnsWithoutAnnouncement(program_.settings, program_.settings.values.AnsweringMachine);
  const QString previous = announcementNote_;
  announcementNote_ =
      msns.empty() ? QString() : FromCp1252(Format(String(4192).c_str(), msns.c_str()));
  if (!announcementNote_.isEmpty()) {
    SetStatusPart(2, announcementNote_);
  } else if (!previous.isEmpty() && StatusPart(2) == previous) {
    SetStatusPart(2, QString());
  }
}

void MainWindow::ShowMsnSettings(const QString& hint) {
  if (sheetOpen_ || closed_) return;
  sheetOpen_ = true;
  ShowMsnSheet(this, hint);
  sheetOpen_ = false;
  if (!closed_) UpdateMonitoredHint();
}

void MainWindow::ShowSettingsSheet() {
  if (sheetOpen_ || closed_) return;
  sheetOpen_ = true;
  program_.line.CapiInactive = 1;
  const bool restart = isdnStarted_;
  auto run = [this, restart] {
    if (closed_) {
      sheetOpen_ = false;
      return;
    }
    {
      SettingsSheet sheet(this, &program_.dde);
      sheet.Start();
      sheet.exec();
    }
    sheetOpen_ = false;
    // The program may have been told to end while the sheet was open.
    if (closed_) return;
    if (restart) {
      StartIsdnSide(program_);
      isdnStarted_ = true;
    }
    program_.line.CapiInactive = 0;
    UpdateCaptionAndButtons();
  };
  if (restart) {
    // Calls up now are cleared first; the sheet opens when that has happened, from the
    // event loop rather than from inside the clearing's last step.
    isdnStarted_ = false;
    StopIsdnSide(program_, [this, run] { QTimer::singleShot(0, this, run); });
  } else {
    run();
  }
}

void MainWindow::ResetAnswerButtons() {
  QAction* a138 = ActionFor(138);
  QAction* a139 = ActionFor(139);
  a138->setChecked(false);
  a139->setChecked(false);
  a138->setIcon(ToolbarImage(8));
  a139->setIcon(ToolbarImage(10));
  a138->setEnabled(true);
  a139->setEnabled(true);
}

void MainWindow::EnableCommand(unsigned id, bool enabled) {
  if (enabled && !CommandAvailable(id)) enabled = false;
  ActionFor(id)->setEnabled(enabled);
}

bool MainWindow::CommandEnabled(unsigned id) const {
  auto it = actions_.find(id);
  return it == actions_.end() || (*it)->isEnabled();
}

// ---- commands ----

void MainWindow::Command(unsigned id) {
  switch (id) {
    case 102:
      OpenJournalInEditor();
      break;
    case 103:
      if (ClearJournal()) ClearCallList();
      break;
    case 104:
      break;
    case 105:
      CloseProgram();
      break;
    case 150:
      ExportCallList(this);
      break;
    case 131:
      ShowAbout();
      break;
    case 133:
      OpenHelp();
      break;
    case 135:
      DeleteCall();
      break;
    case 142:
      OpenNamesForFocusedCall();
      break;
    case 143:
      PlayMessage();
      break;
    case 144:
      DeleteMessage();
      break;
    case 145:
      WriteCallNote();
      break;
    case 146:
      StartEntryProgramForFocusedCall();
      break;
    case 138:
    case 139:
      if (program_.settings.values.CallSource != 0) break;
      program_.settings.values.AnsweringMachine =
          ToggledAnsweringMode(id, program_.settings.values.AnsweringMachine);
      UpdateCaptionAndButtons();
      UpdateAnnouncementNote();
      break;
    case 140:
      QWhatsThis::enterWhatsThisMode();
      break;
    case 113:
      if (program_.settings.values.CallSource == 0 && !sheetOpen_) {
        sheetOpen_ = true;
        ShowControllerInfo(this, program_.line);
        sheetOpen_ = false;
      }
      break;
    case 121:
      ShowMsnSettings();
      break;
    case 122:
      ShowSettingsSheet();
      break;
    default:
      if (CommandAvailable(id)) RunSubsystemCommand(id, this);
      break;
  }
}

void MainWindow::DeleteCall() {
  kalvo::DeleteCall();
}

void MainWindow::PlayMessage() {
  PlayFocusedMessage();
}

void MainWindow::DeleteMessage() {
  kalvo::DeleteMessage();
}

void MainWindow::WriteCallNote() {
  kalvo::WriteCallNote();
}

void MainWindow::OpenNamesForFocusedCall() {
  CallData call;
  if (GetFocusedCall(&call) < 0) return;
  if (String(4002) == call.CallerNumber) return;
  if (CommandAvailable(142)) RunSubsystemCommand(142, this);
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::OpenHelp() {
  if (!Services().launcher->OpenWithDesktop(HelpFile))
    Services().desktop->MessageBox(Format(String(4000).c_str(), HelpFile.c_str()), TitleText,
                                   BoxIcon::Stop, BoxButtons::Ok);
}

QMenu* MainWindow::BuildCallListMenu() {
  return kalvo::BuildCallListMenu(this, [this](unsigned id) { Command(id); });
}

void MainWindow::ShowCallListMenu(const QPoint& globalPos) {
  QMenu* menu = BuildCallListMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void MainWindow::ShowTrayMenu(const QPoint& globalPos) {
  BuildTrayMenu()->popup(globalPos);
}

QMenu* MainWindow::BuildTrayMenu() {
  if (!trayMenu_) trayMenu_ = new QMenu(this);
  trayMenu_->clear();
  EnableCommand(113, program_.settings.values.CallSource == 0);
  const MenuItem* root = LoadMenu(101);
  if (root && !root->items.empty()) {
    const MenuItem& first = root->items.front();
    // The tray menu has texts of its own ("MSN settings..." where the menu bar says
    // "MSN..."): its items are actions of their own that mirror the state of the shared
    // command and run it, so the menu bar keeps its texts.
    for (const MenuItem& item : first.items.empty() ? root->items : first.items) {
      if (item.separator) {
        trayMenu_->addSeparator();
        continue;
      }
      if (item.command == 0) continue;
      const QAction* shared = ActionFor(item.command);
      QAction* action = trayMenu_->addAction(shared->icon(), FromCp1252(item.text));
      action->setEnabled(shared->isEnabled());
      action->setCheckable(shared->isCheckable());
      action->setChecked(shared->isChecked());
      const unsigned id = item.command;
      connect(action, &QAction::triggered, this, [this, id] { Command(id); });
    }
  }
  return trayMenu_;
}

// ---- the end ----

void MainWindow::ApplyStartGeometry() {
  // A store without a size (or a damaged one) gets the size of a first run.
  // A size or place from a damaged store (0x7fffffff) must not make a window of
  // gigabytes or one off every screen: both are brought onto the screen.
  const QRect area = screen() ? screen()->availableGeometry() : QRect();
  const WindowGeometry g = ClampWindowGeometry(
      {program_.settings.values.LastPosX, program_.settings.values.LastPosY,
       program_.settings.values.WindowWidth, program_.settings.values.WindowHeight},
      {area.x(), area.y(), area.width(), area.height()}, 600, 345);
  resize(g.width, g.height);
  move(g.x, g.y);
  program_.settings.values.WindowWidth = this->width();
  program_.settings.values.WindowHeight = this->height();
}

void MainWindow::CloseWithoutSaving() {
  if (closed_) return;
  WriteStateReport(this);
  closed_ = true;
  ShutDown();
}

void MainWindow::CloseProgram() {
  if (closed_) return;
  WriteStateReport(this);
  closed_ = true;
  SaveSettings(program_.settings);
  ShutDown();
}

QString MainWindow::StateReport() const {
  QString r;
  const QString state = isMinimized() ? QStringLiteral("minimized")
                        : isHidden()  ? QStringLiteral("hidden")
                                      : QStringLiteral("normal");
  r += QStringLiteral("window=%1\n").arg(state);
  r += QStringLiteral("title=%1\n").arg(windowTitle());
  for (int i = 0; i < 4; ++i)
    r += QStringLiteral("field%1=%2\n").arg(kFieldIds[i]).arg(fields_[i]->text());
  for (int i = 0; i < 4; ++i) r += QStringLiteral("status%1=%2\n").arg(i).arg(StatusPart(i));
  r += QStringLiteral("tray=%1\n").arg(shownIcon_);
  r += QStringLiteral("tip=%1\n").arg(trayTip_);
  r += QStringLiteral("answering=%1\n").arg(program_.settings.values.AnsweringMachine);
  QList<unsigned> enabled;
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it)
    if (it.value()->isEnabled()) enabled << it.key();
  std::sort(enabled.begin(), enabled.end());
  QStringList numbers;
  for (unsigned id : enabled) numbers << QString::number(id);
  r += QStringLiteral("commands=%1\n").arg(numbers.join(QLatin1Char(',')));
  const int rows = model_ ? model_->rowCount() : 0;
  r += QStringLiteral("rows=%1\n").arg(rows);
  for (int row = 0; row < rows; ++row) {
    QStringList cells;
    for (const std::string& cell : model_->Entry(row).column) cells << FromCp1252(cell);
    r += QStringLiteral("row=%1\n").arg(cells.join(QLatin1Char('|')));
  }
  // The rows above are those shown; a search or quick filter and the count of all rows
  // follow while one is active.
  if (model_ && model_->Filtered() && search_) {
    r += QStringLiteral("filter=%1|%2\n")
             .arg(search_->field()->text(), search_->quickFilter()->currentData().toString());
    r += QStringLiteral("rowsAll=%1\n").arg(model_->TotalRows());
  }
  return r;
}

void MainWindow::ShutDown() {
  Timers* timers = Services().timers;
  for (unsigned id : {kPumpTimerId, kLineStateTimerId, kReminimizeTimerId, kReconnectTimerId})
    timers->KillTimer(id);
  // A call being answered ends now: its message file finished, the call listed and
  // journalled. Then the calls are cleared, which may take until DisconnectAll's deadline;
  // the window is live meanwhile and the rest follows on the timer that ends the wait.
  program_.answering.EndAnswering();
  if (isdnStarted_) {
    isdnStarted_ = false;
    StopIsdnSide(program_, [] {
      if (MainWindow* w = TheMainWindow()) w->FinishShutDown();
    });
    return;
  }
  FinishShutDown();
}

void MainWindow::FinishShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  recorded_.clear();
  layoutRecorded_ = false;
  if (tray_) tray_->hide();
  if (program_.settings.values.ScrollLed & 2) SetScrollLockState(false);
  TakeExitScreenshot(this);
  close();
  QCoreApplication::exit(0);
}

}  // namespace kalvo
