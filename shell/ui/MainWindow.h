// The main window: the fields of the last call, the call list, toolbar, status bar, tray
// icon, the timers that drive the CAPI pump and the call signal, and every command.
#pragma once

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include "base/TimerIds.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

namespace kalvo {

struct Program;
struct SettingsRecord;
class CallListModel;
class CallListView;
class CallListSearchBar;

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  // The creation sequence; `startIsdn` false leaves the ISDN side alone (widget tests).
  // `program` outlives the window.
  explicit MainWindow(Program& program, bool startIsdn = true);
  ~MainWindow() override;

  CallListModel* model() const { return model_; }
  // The program's subsystems, for the window code that acts on them.
  Program& program() const { return program_; }
  CallListView* list() const { return list_; }

  // Runs a menu, tray or toolbar command.
  void Command(unsigned id);
  // Enables or disables a command wherever it appears (menu, toolbar, tray menu).
  void EnableCommand(unsigned id, bool enabled);
  bool CommandEnabled(unsigned id) const;
  QAction* ActionFor(unsigned id);
  QToolBar* toolbar() const { return toolbar_; }
  // The call list's search field and quick filter, at the right end of the toolbar's row.
  CallListSearchBar* searchBar() const { return search_; }

  // Window side of the settings load.
  void UpdateCaptionAndButtons();
  void ResetAnswerButtons();
  // Status bar part 2 says so while no MSN entry is monitored.
  void UpdateMonitoredHint();
  // Status bar part 2, when an answering mode has just been switched on: the monitored
  // MSNs it cannot answer for want of an announcement (text 4192); cleared once that
  // no longer holds.
  void UpdateAnnouncementNote();
  // Command 136 (CD lookup) for the focused call: a directory chosen and a caller with a number.
  void UpdateLookupCommand();

  // The two settings sheets (commands 121 and 122). The program settings sheet runs with
  // the ISDN side and DDE stopped, so what it changes takes effect when it closes.
  void ShowMsnSettings(const QString& hint = {});
  void ShowSettingsSheet();
  bool sheetOpen() const { return sheetOpen_; }

  // Window side of a call.
  void SetField(int id, const QString& text);
  QString Field(int id) const;
  void SetTrayTip(const QString& tip);
  void StartCallSignal();
  void StartMinimizeTimer(unsigned ms);
  bool IsWindowMinimized() const;
  void RestoreWindow();
  void StopBlinking();
  void SetStatusPart(int part, const QString& text);
  QString StatusPart(int part) const;
  // The DDE client lost its server: try again in 5 seconds.
  void StartDdeReconnectTimer();
  // A new line state reported by a DDE server: show it in the tray at once.
  void ShowLineState(int state);

  // The closing sequence (Exit, end of session, termination signals). Idempotent.
  void CloseProgram();
  // The end after a failed start (damaged names file): no settings are saved.
  void CloseWithoutSaving();
  // Position LastPosX/LastPosY and size WindowWidth x WindowHeight of the settings.
  void ApplyStartGeometry();
  bool closed() const { return closed_; }
  // The closing sequence has ended (calls cleared, registration released, window closed).
  bool shutDown() const { return shutDown_; }

  // Greys the menu bar's commands on the focused call (142, 143, 144, 146) by the rules of
  // menu 141; run whenever a menu of the menu bar opens.
  void UpdateFocusedCallCommands();
  // Context menu of the call list at a global position (menu 141).
  void ShowCallListMenu(const QPoint& globalPos);
  // The items of menu 141 with their state for the focused call (for tests).
  QMenu* BuildCallListMenu();
  // The tray menu (101) as ShowTrayMenu shows it; owned by the window.
  QMenu* BuildTrayMenu();

  // What the window shows, one "name=value" line each (window state, title, the four
  // fields, the status bar parts, tray icon and tip, answering mode, the list rows).
  QString StateReport() const;

  int blinkPhase() const { return blinkPhase_; }
  bool blinking() const { return blinkRunning_; }
  unsigned trayIconShown() const { return shownIcon_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenuBar();
  void BuildToolbar();
  void BuildClientArea();
  void BuildStatusBar();
  void BuildTray();
  void MakeDisplayFont();
  void LayoutChildren();
  void ShutDown();
  void FinishShutDown();
  void OnPumpTimer();
  void OnLineStateTimer();
  void SetTrayIcon(unsigned id);
  unsigned NormalIcon(int state) const;
  unsigned AlternateIcon(int state) const;
  void SetScrollLockLed(bool on);
  void ShowTrayMenu(const QPoint& globalPos);

  // Call-list commands on the focused call.
  void DeleteCall();
  void PlayMessage();
  void DeleteMessage();
  void WriteCallNote();
  void OpenNamesForFocusedCall();
  void ShowAbout();
  void OpenHelp();

  Program& program_;
  SettingsRecord* windowSettingsBefore_ = nullptr;  // named again when the window goes
  CallListModel* model_ = nullptr;
  CallListView* list_ = nullptr;
  QWidget* client_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QFrame* separator_ = nullptr;
  CallListSearchBar* search_ = nullptr;
  QGroupBox* groups_[4] = {};
  QLineEdit* fields_[4] = {};
  QLabel* statusParts_[4] = {};
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QHash<unsigned, QAction*> actions_;
  QHash<QWidget*, QRect> recorded_;
  QSize recordedClient_;
  bool layoutRecorded_ = false;
  QFont displayFont_;
  int averageCharWidth_ = 0;
  int textHeight_ = 0;
  unsigned shownIcon_ = 0;
  QString trayTip_;
  QString announcementNote_;  // the note of UpdateAnnouncementNote while shown
  bool blinkRunning_ = false;
  bool reminimizeRunning_ = false;
  int blinkPhase_ = 0;
  bool closed_ = false;
  bool shutDown_ = false;
  bool isdnStarted_ = false;
  bool sheetOpen_ = false;
};

// The one main window, or null before it exists and after it closed.
MainWindow* TheMainWindow();
// Whether `id` is one of the main window's timers (32770..32773, 32775).
bool IsMainWindowTimer(unsigned id);

}  // namespace kalvo
