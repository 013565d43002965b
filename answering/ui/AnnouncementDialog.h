// The announcement dialog (resource 2100): shown while an announcement is sent to a caller,
// with the file and the bytes sent so far, and a Cancel button that ends the announcement.
// The answering machine drives it through AnnouncementView and destroys it when done.
#pragma once

#include <QDialog>
#include <functional>

#include "answering/AnsweringMachine.h"

class QLabel;
class QLineEdit;

namespace kalvo {

class AnnouncementDialog final : public QDialog, public AnnouncementView {
  Q_OBJECT
 public:
  // `onClose` runs when the user cancels or closes the dialog (the logic then finishes
  // the announcement and destroys the dialog).
  AnnouncementDialog(QWidget* owner, std::function<void()> onClose);

  void SetTitle(std::string_view text) override;
  void SetLabels(std::string_view fileLabel, std::string_view bytesLabel) override;
  void SetFile(std::string_view path) override;
  void SetBytes(std::string_view text) override;

  QString fileText() const;
  QString bytesText() const;

 public slots:
  // Cancel (2), Escape and the window's close button all end up here.
  void reject() override;

 private:
  std::function<void()> onClose_;
  QLabel* fileLabel_;   // 1803
  QLabel* bytesLabel_;  // 1804
  QLineEdit* file_;     // 2101
  QLineEdit* bytes_;    // 2102
};

}  // namespace kalvo
