/*
 * Builds the read-only controller information sheet: a versions page and four profile pages, each
 * reading what the driver bound to the Line reports. Each page reads its data in Activate. A
 * profile page first reads controller 1's profile to fill the controller list, then reads the
 * chosen controller's profile into Line::ControllerProfile and decodes fixed offsets of it into
 * check boxes, one box per Bit entry. Supplementary services arrive separately in
 * Line::SupportedServices, so the services page polls for them with a timer after asking.
 */
#include "shell/ui/ControllerSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "capi/Driver.h"
#include "capi/Line.h"
#include "platform/Text.h"
#include "shell/ui/SheetControls.h"

namespace kalvo {
namespace {

// One check box: the bit it shows in a profile word, and the number its object name is built from,
// by which ShowBits finds it again.
struct Bit {
  int bit;
  int control;
  const char* text;
};

// Bit 4 of the global options gets no box; ShowData uses it to decide whether to ask for the
// supplementary services.
constexpr Bit kGlobalOptions[] = {
    {0, 320, "internal Controller"},
    {1, 321, "external Controller"},
    {2, 322, "Handset"},
    {3, 323, "Tonedial"},
    {5, 325, "Channel Allocation (leased line)"},
};
constexpr Bit kServices[] = {
    {0, 328, "Hold / Retrieve"},
    {1, 329, "Terminal-Portability"},
    {2, 330, "Explicit-Call-Transfer"},
    {3, 331, "Three-Party-Conference"},
    {4, 332, "Call-Forwarding"},
    {5, 333, "Call-Deflection"},
    {6, 326, "Malicious Call Identification"},
    {7, 327, "Completion of Calls to Busy Subsystem"},
};
constexpr Bit kB1[] = {
    {0, 350, "64 kBit/s with HDLC framing"},
    {1, 351, "64 kBit/s transparent (Byte Framing)"},
    {2, 352, "V.110 asynchronous with start/stop byte framing"},
    {3, 353, "V.110 synchronous with HDLC framing"},
    {4, 354, "T.30 Modem for fax group 3"},
    {5, 355, "64 kBit/s inverted with HDLC framing"},
    {6, 356, "56 kbit/s bit-transparent with byte framing"},
    {7, 357, "Modem with all negotiations"},
    {8, 358, "Modem asynchronous with start/stop byte framing"},
    {9, 359, "Modem synchronous with HDLC framing"},
};
constexpr Bit kB2[] = {
    {0, 380, "ISO 7776 (X.75 SLP)"},
    {1, 381, "Transparent"},
    {2, 382, "SDLC"},
    {3, 383, "LAPD Q.921 for D channel X.25"},
    {4, 384, "T.30-Modem for fax group 3"},
    {5, 385, "Point to Point Protocol (PPP)"},
    {6, 386, "Transparent (ignoring framing errors of B1 protocol)"},
    {7, 387, "Modem error correction and compression V.42 bis / MNP5"},
    {8, 388, "ISO 7776 (X.75 SLP) modified supporting V.42 bis comp."},
    {9, 389, "V.120 asynchronous mode"},
    {10, 390, "V.120 asynchronous mode supporting V.42 bis"},
    {11, 391, "V.120 bit-transparent mode"},
    {12, 392, "LAPD in accordance with Q.921 incl. free SAPI selection"},
};
constexpr Bit kB3[] = {
    {0, 412, "Transparent"},
    {1, 413, "T.90NL"},
    {2, 414, "ISO 8208 (X.25 DTE-DTE)"},
    {3, 415, "X.25 DCE"},
    {4, 416, "T.30-Modem for fax group 3"},
    {5, 417, "T.30 for fax group 3 with extensions"},
    {7, 419, "Modem"},
};

template <std::size_t N>
void AddBoxes(QWidget* parent, QVBoxLayout* layout, const Bit (&bits)[N]) {
  for (const Bit& b : bits) {
    auto* box = new QCheckBox(QString::fromLatin1(b.text), parent);
    box->setObjectName(QStringLiteral("control%1").arg(b.control));
    // Read-only: the boxes show, they take no clicks.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(box);
  }
}

template <std::size_t N>
void ShowBits(QWidget* page, const Bit (&bits)[N], std::uint32_t value) {
  // Boxes not found on the page are skipped. For example, value 5 (binary 101) with kB3 checks
  // Transparent (bit 0) and ISO 8208 (bit 2) and clears the rest.
  for (const Bit& b : bits)
    if (auto* box = ControlOf<QCheckBox>(page, b.control))
      box->setChecked(((value >> b.bit) & 1u) != 0);
}

// Little-endian read from the raw profile bytes: bytes 0x02 0x01 give 0x0102, that is 258.
unsigned Word16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t Word32(const std::uint8_t* p) {
  // The top byte is widened before its shift so that bit 31 lands in an unsigned value, not a
  // signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

QLineEdit* ReadOnlyField(QWidget* parent, int id) {
  QLineEdit* field = MakeEdit(parent, id, 64);
  field->setReadOnly(true);
  return field;
}

}  // namespace

std::string ManufacturerVersionText(const std::string& manufacturer, unsigned major,
                                    unsigned minor) {
  // rfind at position 0 matches only at the start of the text. For a matching manufacturer each
  // byte is split into high and low nibble: major 49 (0x31) and minor 34 (0x22) give "3.12-02".
  // Any other manufacturer gets "49.34".
  if (manufacturer.rfind("AVM", 0) == 0)
    return Format("%d.%d%d-%02d", static_cast<int>(major / 16), static_cast<int>(major % 16),
                  static_cast<int>(minor / 16), static_cast<int>(minor % 16));
  return Format("%d.%d", static_cast<int>(major), static_cast<int>(minor));
}

VersionsPage::VersionsPage(Line& line, QWidget* parent) : SheetPage(parent), line_(line) {
  setObjectName(QStringLiteral("page300"));
  auto* outer = new QVBoxLayout(this);
  QGroupBox* group = MakeGroup(this, 311, CatalogueText(2080));
  auto* grid = new QGridLayout(group);
  grid->addWidget(MakeLabel(group, 1306, CatalogueText(2084)), 0, 0);
  grid->addWidget(ReadOnlyField(group, 306), 0, 1);
  grid->addWidget(MakeLabel(group, 1305, CatalogueText(2082)), 1, 0);
  grid->addWidget(ReadOnlyField(group, 305), 1, 1);
  grid->addWidget(MakeLabel(group, 1300, CatalogueText(2081)), 2, 0);
  grid->addWidget(ReadOnlyField(group, 304), 2, 1);
  grid->addWidget(MakeLabel(group, 1303, CatalogueText(2083)), 3, 0);
  grid->addWidget(ReadOnlyField(group, 303), 3, 1);
  outer->addWidget(group);
  outer->addStretch(1);
}

void VersionsPage::Activate() {
  // Nothing to apply or cancel: the sheet has a Close button.
  if (auto* sheet = qobject_cast<PropertySheet*>(window())) {
    sheet->buttons()->button(QDialogButtonBox::Ok)->setText(CatalogueText(3003));
    sheet->buttons()->button(QDialogButtonBox::Cancel)->setEnabled(false);
  }
  // The buffers start zeroed and their last byte is forced to zero after the call, so the text
  // stays terminated even if the driver fills all 64 bytes.
  char manufacturer[64] = {};
  CAPI_GET_MANUFACTURER(line_.BoundDriver(), manufacturer);
  manufacturer[63] = '\0';
  unsigned capiMajor = 0, capiMinor = 0, major = 0, minor = 0;
  CAPI_GET_VERSION(line_.BoundDriver(), &capiMajor, &capiMinor, &major, &minor);
  char serial[64] = {};
  CAPI_GET_SERIAL_NUMBER(line_.BoundDriver(), serial);
  serial[63] = '\0';
  ControlOf<QLineEdit>(this, 306)->setText(DisplayText(manufacturer));
  // The CAPI version is shown as plain decimals, unlike the manufacturer version below.
  ControlOf<QLineEdit>(this, 305)->setText(QStringLiteral("%1.%2").arg(capiMajor).arg(capiMinor));
  ControlOf<QLineEdit>(this, 304)->setText(
      DisplayText(ManufacturerVersionText(manufacturer, major, minor)));
  ControlOf<QLineEdit>(this, 303)->setText(DisplayText(serial));
}

ProfilePage::ProfilePage(int kind, Line& line, QWidget* parent)
    : SheetPage(parent), kind_(kind), line_(line) {
  // Object names by kind: kinds 2 to 5 give page310, page340, page370 and page410. The first two
  // slots only pad the index.
  static const int kTemplates[] = {0, 0, 310, 340, 370, 410};
  setObjectName(QStringLiteral("page%1").arg(kTemplates[kind]));
  auto* outer = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  outer->addLayout(top);
  top->addWidget(MakeLabel(this, 301, CatalogueText(2092)), 0, 0);
  combo314_ = new QComboBox(this);
  combo314_->setObjectName(QStringLiteral("control314"));
  top->addWidget(combo314_, 0, 1);
  installed315_ = ReadOnlyField(this, 315);
  installed315_->setMaximumWidth(60);
  top->addWidget(MakeLabel(this, 1315, QStringLiteral("/")), 0, 2);
  top->addWidget(installed315_, 0, 3);
  top->setColumnStretch(4, 1);
  auto* boxes = new QVBoxLayout;
  outer->addLayout(boxes);
  // Only kind 2 gets the B-channel field; channels316_ stays null for the other kinds, and
  // ShowData touches it only for kind 2.
  switch (kind) {
    case 2: {
      auto* row = new QGridLayout;
      row->addWidget(MakeLabel(this, 1316, QStringLiteral("B channels:")), 0, 0);
      channels316_ = ReadOnlyField(this, 316);
      channels316_->setMaximumWidth(60);
      row->addWidget(channels316_, 0, 1);
      row->setColumnStretch(2, 1);
      boxes->addLayout(row);
      QGroupBox* options = MakeGroup(this, 1320, QStringLiteral("Global options"));
      auto* o = new QVBoxLayout(options);
      AddBoxes(options, o, kGlobalOptions);
      boxes->addWidget(options);
      QGroupBox* services = MakeGroup(this, 1328, QStringLiteral("Supplementary services"));
      auto* s = new QVBoxLayout(services);
      AddBoxes(services, s, kServices);
      boxes->addWidget(services);
      break;
    }
    case 3:
      AddBoxes(this, boxes, kB1);
      break;
    case 4:
      AddBoxes(this, boxes, kB2);
      break;
    default:
      AddBoxes(this, boxes, kB3);
      break;
  }
  outer->addStretch(1);
  // Choosing another controller reads its profile at once.
  connect(combo314_, &QComboBox::activated, this, [this] { ShowData(); });
  servicesTimer_.setInterval(100);
  // Each tick shows Line::SupportedServices in the boxes again. After 30 ticks at 100 ms, about
  // three seconds, the page stops looking.
  connect(&servicesTimer_, &QTimer::timeout, this, [this] {
    ShowServices();
    if (++servicesLooks_ >= 30) servicesTimer_.stop();
  });
}

void ProfilePage::Activate() {
  // Controller 1's profile gives the number of controllers.
  CAPI_GET_PROFILE(line_.BoundDriver(), line_.ControllerProfile, 1);
  // The first 16-bit word of controller 1's profile is taken as the number of controllers. With
  // zero, the combo box has no current item and ShowData falls back to controller 1.
  const unsigned installed = Word16(line_.ControllerProfile);
  combo314_->clear();
  for (unsigned i = 1; i <= installed; ++i) combo314_->addItem(QString::number(i));
  combo314_->setCurrentIndex(installed > 0 ? 0 : -1);
  ShowData();
}

void ProfilePage::ShowData() {
  // This is set before the next read, so it shows the count from the profile read last.
  installed315_->setText(QString::number(Word16(line_.ControllerProfile)));
  // Combo index 0 is controller 1; index -1, an empty list, also becomes 1.
  const unsigned controller = static_cast<unsigned>(std::max(combo314_->currentIndex(), 0)) + 1;
  // A failed read leaves the profile shown before.
  CAPI_GET_PROFILE(line_.BoundDriver(), line_.ControllerProfile, controller);
  // Offsets used here: a word at 0 for controllers, a word at 2 for B channels, and 32-bit words
  // at 4 for global options, 8 for B1, 12 for B2 and 16 for B3.
  const std::uint32_t options = Word32(line_.ControllerProfile + 4);
  // Bit 4 of the global options decides whether the services are requested; polling starts only
  // when the request returns 0.
  if (options & (1u << 4)) {
    // The answer is handled by the message pump when it comes; the page shows it then.
    if (line_.RequestSupportedServices(controller) == 0) {
      servicesLooks_ = 0;
      servicesTimer_.start();
    }
  } else {
    // Without that bit the services are cleared and any polling left from an earlier controller
    // stops, so no service boxes are checked.
    line_.SupportedServices = 0;
    servicesTimer_.stop();
  }
  switch (kind_) {
    case 2:
      channels316_->setText(QString::number(Word16(line_.ControllerProfile + 2)));
      ShowBits(this, kGlobalOptions, options);
      // Shows the services known so far; the timer updates the boxes when the answer arrives.
      ShowServices();
      break;
    case 3:
      ShowBits(this, kB1, Word32(line_.ControllerProfile + 8));
      break;
    case 4:
      ShowBits(this, kB2, Word32(line_.ControllerProfile + 12));
      break;
    default:
      ShowBits(this, kB3, Word32(line_.ControllerProfile + 16));
      break;
  }
}

void ProfilePage::ShowServices() {
  if (kind_ == 2) ShowBits(this, kServices, line_.SupportedServices);
}

ControllerSheet::ControllerSheet(QWidget* owner, Line& line)
    : PropertySheet(owner, CatalogueText(2091)) {
  setObjectName(QStringLiteral("controllerSheet"));
  // Each page's factory captures the Line by pointer, so every page refers to the same Line the
  // sheet was given.
  AddPage(QStringLiteral("CAPI Version"), [l = &line] { return new VersionsPage(*l); });
  AddPage(CatalogueText(2090), [l = &line] { return new ProfilePage(2, *l); });
  AddPage(QStringLiteral("B1 Layer"), [l = &line] { return new ProfilePage(3, *l); });
  AddPage(QStringLiteral("B2 Layer"), [l = &line] { return new ProfilePage(4, *l); });
  AddPage(QStringLiteral("B3 Layer"), [l = &line] { return new ProfilePage(5, *l); });
}

void ShowControllerInfo(QWidget* owner, Line& line) {
  // The sheet lives on the stack and is destroyed when exec returns after it closes.
  ControllerSheet sheet(owner, line);
  sheet.Start();
  sheet.exec();
}

}  // namespace kalvo
