/*
 * Builds the call list's search bar: a search field and a quick filter choice, and every change to
 * either goes through Apply to FilterCallList. Each choice carries its filter as text data, "0" to
 * "2" for the fixed ones and "3:" plus the number for each checked MSN. Apply splits that data
 * back into the quick filter and the MSN. FillQuickFilters runs in the constructor and again each
 * time the list opens, so MSN changes made in the settings appear; the chosen entry is found again
 * by its data. An event filter on the field makes Esc clear a non-empty search.
 */
#include "shell/ui/CallListSearch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "base/Language.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// A choice that reads the MSN list again each time it opens: the settings may have
// changed it since.
class QuickFilterBox final : public QComboBox {
 public:
  QuickFilterBox(CallListSearchBar* bar, QWidget* parent) : QComboBox(parent), bar_(bar) {}
  void showPopup() override {
    // Fills the list again before it opens, so its entries follow the current settings.
    bar_->FillQuickFilters();
    QComboBox::showPopup();
  }

 private:
  CallListSearchBar* bar_;
};

}  // namespace

CallListSearchBar::CallListSearchBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("callListSearch"));
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("callListSearchField"));
  field_->setPlaceholderText(FromCp1252(String(4210)));
  field_->setToolTip(FromCp1252(String(4210)));
  field_->setClearButtonEnabled(true);
  // The bar watches the field's key presses in eventFilter to handle Esc.
  field_->installEventFilter(this);
  quick_ = new QuickFilterBox(this, this);
  quick_->setObjectName(QStringLiteral("callListQuickFilter"));
  quick_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(field_, 1);
  layout->addWidget(quick_);
  // Runs before the signals are connected. The box is still empty here, so its chosen data is
  // invalid and no filter is applied.
  FillQuickFilters();
  connect(field_, &QLineEdit::textChanged, this, [this] { Apply(); });
  connect(quick_, &QComboBox::currentIndexChanged, this, [this] { Apply(); });
}

void CallListSearchBar::FillQuickFilters() {
  const QVariant chosen = quick_->currentData();
  // Blocks currentIndexChanged while the box is cleared and refilled, so the rebuild does not
  // apply the filter at each step.
  const QSignalBlocker block(quick_);
  quick_->clear();
  // The data: the filter's number, and for an MSN the number after a colon.
  quick_->addItem(FromCp1252(String(4211)), QStringLiteral("0"));
  quick_->addItem(FromCp1252(String(4212)), QStringLiteral("1"));
  quick_->addItem(FromCp1252(String(4213)), QStringLiteral("2"));
  for (const MsnEntry& msn : sheet::Msns()) {
    if (!msn.Check || !msn.Number[0]) continue;
    const QString data = QStringLiteral("3:") + FromCp1252(msn.Number);
    // An MSN number that is checked in more than one entry gets only one item.
    if (quick_->findData(data) >= 0) continue;
    quick_->addItem(FromCp1252(Format(String(4214).c_str(), msn.Number)), data);
  }
  const int index = quick_->findData(chosen);
  quick_->setCurrentIndex(index >= 0 ? index : 0);
  // When the chosen MSN is gone, the choice falls back to All with its signals blocked, so the
  // filter is applied here directly. No call is needed when All was already chosen.
  if (index < 0 && chosen.isValid() && chosen.toString() != QStringLiteral("0")) Apply();
}

void CallListSearchBar::FocusField() {
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void CallListSearchBar::Apply() {
  const QString data = quick_->currentData().toString();
  // Empty data counts as All. Otherwise the first character gives the filter, so "3:123" gives 3
  // and the MSN "123".
  const int quick = data.isEmpty() ? 0 : data.left(1).toInt();
  const std::string msn = quick == 3 ? ToCp1252(data.mid(2)) : std::string();
  FilterCallList(field_->text(), quick, msn);
}

bool CallListSearchBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !field_->text().isEmpty()) {
    field_->clear();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kalvo
