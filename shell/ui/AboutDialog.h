// The About box: program icon, name, version and internal name.
#pragma once

#include <QDialog>

namespace kalvo {

class AboutDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace kalvo
