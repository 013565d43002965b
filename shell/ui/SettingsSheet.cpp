/*
 * Holds the helpers the settings pages share, plus the sheet itself. Test buttons start a program
 * through TestProgram on one fixed sample call, with the build time as its time text.
 * ConnectProgramRow binds a page's Choose and Test buttons to two 260-byte program fields of the
 * sheet's values through member pointers. MulDiv serves the font-size conversion, and the
 * SettingsSheet constructor registers the six pages in order, each with a factory.
 */
#include "shell/ui/SettingsSheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "base/Language.h"
#include "calls/Launch.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "shell/Startup.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

const CallData& SampleCall() {
  // Built once on first use; later calls return the same object.
  static const CallData call = [] {
    CallData c;
    ClearCallData(c);
    CopyText(c.Called, "ISDN Kalvo");
    CopyText(c.CallerName, "Hanna Probe");
    CopyText(c.CallerNumber, "12345678");
    return c;
  }();
  return call;
}

std::string SampleTimeText() {
  return std::string(__DATE__) + "  " + __TIME__;
}

void ConnectProgramRow(QWidget* page, QPushButton* choose, QLineEdit* exeEdit, QPushButton* test,
                       QLineEdit* parametersEdit, ProgramField exe, ProgramField parameters) {
  QObject::connect(choose, &QPushButton::clicked, page, [page, exeEdit, exe] {
    if (PickProgramFile(page, sheet::Values().*exe))
      exeEdit->setText(PathText(sheet::Values().*exe));
  });
  // Test starts the file held in the values, which Choose sets. Only the parameters are taken from
  // the edit here.
  QObject::connect(test, &QPushButton::clicked, page, [page, parametersEdit, exe, parameters] {
    Settings& v = sheet::Values();
    CopyText(v.*parameters, DisplayBytes(parametersEdit->text()));
    TestProgram(page, v.*exe, v.*parameters);
  });
}

void TestProgram(QWidget*, const char* exe, const char* parameters) {
  std::string error;
  if (!LaunchProgram(exe, parameters, SampleTimeText(), SampleCall(), 260, false, &error)) {
    std::string text = std::string(exe);
    if (!error.empty()) text += ": " + error;
    Services().desktop->MessageBox(text, TitleText, BoxIcon::Exclamation, BoxButtons::Ok);
  }
}

// Works in 64 bits so that a * b cannot overflow before the division. Example: MulDiv(3, 1, 2)
// adds half of 2 to 3 and gives 4 / 2 = 2, and MulDiv(-3, 1, 2) gives -2.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// The dde pointer is captured by value, so the call-source page gets the same service the sheet
// was given, or null.
SettingsSheet::SettingsSheet(QWidget* owner, DdeService* dde)
    : PropertySheet(owner, CatalogueText(3050)) {
  setObjectName(QStringLiteral("settingsSheet"));
  AddPage(CatalogueText(3011), [] { return new GeneralPage; });
  AddPage(CatalogueText(3021), [dde] { return new CallSourcePage(dde); });
  AddPage(CatalogueText(3031), [] { return new CdDirectoryPage; });
  AddPage(CatalogueText(3041), [] { return new LineStatusPage; });
  AddPage(CatalogueText(3061), [] { return new AnsweringPage; });
  AddPage(CatalogueText(4065), [] { return new EntryProgramPage; });
}

}  // namespace kalvo
