// The program settings sheet (command 122): six pages, OK and Cancel only.
#pragma once

#include <string>

#include "calls/CallData.h"
#include "settings/Settings.h"
#include "shell/ui/PropertySheet.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class QVBoxLayout;

namespace kalvo {

class DdeService;

// The call every Test button that starts a program uses, and its time text (the build's
// date and time joined by two blanks).
const CallData& SampleCall();
std::string SampleTimeText();
// Starts `exe` with `parameters` on the sample call; a program that cannot be started is
// reported in a box.
void TestProgram(QWidget* owner, const char* exe, const char* parameters);
// A program row of a page (call program, entry program): Choose picks the file into
// `exe` of the sheet's values and shows it; Test takes the typed parameters into
// `parameters` and starts the program on the sample call.
using ProgramField = char (Settings::*)[260];
void ConnectProgramRow(QWidget* page, QPushButton* choose, QLineEdit* exeEdit, QPushButton* test,
                       QLineEdit* parametersEdit, ProgramField exe, ProgramField parameters);
// MulDiv: a * b / c rounded to the nearest, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// General: times, font size, journal, leading zero, call signal, call program, number of
// MSNs, language.
class GeneralPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit GeneralPage(QWidget* parent = nullptr);
  bool Apply() override;
  int workingCount() const { return workingCount_; }

 private:
  void ShowCount();
  void SetLanguage(int language);
  int workingCount_;
  QLineEdit* count1008_;
};

// The general page's desktop-notification and MQTT controls (SettingsIntegrations.cpp).
void AddIntegrationControls(QWidget* page, QVBoxLayout* outer);
void ApplyIntegrationControls(QWidget* page);

// Call source: the local CAPI driver or another instance's DDE server; the network share
// (opened or closed on `dde` when there is one).
class CallSourcePage final : public SheetPage {
  Q_OBJECT
 public:
  explicit CallSourcePage(DdeService* dde = nullptr, QWidget* parent = nullptr);
  void Leave() override;
  bool Apply() override;

 private:
  void Take();
  void Choose(bool local);
  DdeService* dde_;
};

// CD directory: D-Info 97 or Klicktel 98, their paths, lookup on a call, name order.
class CdDirectoryPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit CdDirectoryPage(QWidget* parent = nullptr);
  bool Apply() override;

 private:
  void EnableGroups();
};

// Line status: tray icon by line state, a beep on each change.
class LineStatusPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit LineStatusPage(QWidget* parent = nullptr);
  void Leave() override;
};

// Answering machine: closing announcement, beep, recording length, delay, volume.
class AnsweringPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit AnsweringPage(QWidget* parent = nullptr);
  void Activate() override;
  void Leave() override;
  bool Apply() override;
  void QueryCancel() override;

 private:
  void ShowNumbers();
  // The after-message program's fields into the settings; its Test button.
  void TakeMessageProgram();
  void TestMessageProgram();
};

// Entry program: the program started for a call-list entry and its parameters.
class EntryProgramPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit EntryProgramPage(QWidget* parent = nullptr);
  bool Apply() override;
};

class SettingsSheet final : public PropertySheet {
  Q_OBJECT
 public:
  // `dde`: the program's DDE service, for the network share (none: the share is left alone).
  explicit SettingsSheet(QWidget* owner, DdeService* dde = nullptr);
};

}  // namespace kalvo
