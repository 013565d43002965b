// The controller information sheet (command 113): what the CAPI driver reports about
// itself and about each controller, read-only, on five pages.
#pragma once

#include <QTimer>
#include <cstdint>
#include <string>

#include "shell/ui/PropertySheet.h"

class QComboBox;
class QLineEdit;

namespace kalvo {

class Line;

// The manufacturer version as the page shows it: for a manufacturer text beginning with
// "AVM" the two bytes as nibbles, "%d.%d%d-%02d", else "%d.%d".
std::string ManufacturerVersionText(const std::string& manufacturer, unsigned major,
                                    unsigned minor);

// Page 1: manufacturer, CAPI version, manufacturer version, serial number.
class VersionsPage final : public SheetPage {
  Q_OBJECT
 public:
  explicit VersionsPage(Line& line, QWidget* parent = nullptr);
  void Activate() override;

 private:
  Line& line_;
};

// Pages 2..5: one controller's profile (chosen in the combo box) as check boxes. Which bits
// a page shows is given by its `kind`: 2 global options and services, 3 B1, 4 B2, 5 B3.
class ProfilePage final : public SheetPage {
  Q_OBJECT
 public:
  ProfilePage(int kind, Line& line, QWidget* parent = nullptr);
  void Activate() override;
  // Shows the data of the controller chosen in the combo box.
  void ShowData();

 private:
  void ShowServices();
  int kind_;
  Line& line_;
  QComboBox* combo314_;
  QLineEdit* installed315_;
  QLineEdit* channels316_ = nullptr;
  // The supplementary services come with a FACILITY_CONF some time later: the page looks
  // again for a while.
  QTimer servicesTimer_;
  int servicesLooks_ = 0;
};

class ControllerSheet final : public PropertySheet {
  Q_OBJECT
 public:
  ControllerSheet(QWidget* owner, Line& line);
};

void ShowControllerInfo(QWidget* owner, Line& line);

}  // namespace kalvo
