/*
 * Hosts a tabbed sheet whose pages are built only when first shown: AddPage stores a factory and
 * an empty holder tab, and OnCurrentChanged creates the page through Ensure. Start has to be
 * called once after the pages are added, so that the first page is created and activated. OK calls
 * Leave on the current page and then Apply on every page that was made; Cancel calls QueryCancel
 * on the current page only.
 */
#include "shell/ui/PropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/Language.h"
#include "platform/qt/QtServices.h"

namespace kalvo {

PropertySheet::PropertySheet(QWidget* owner, const QString& caption) : QDialog(owner) {
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("sheetTabs"));
  tabs_->setUsesScrollButtons(true);
  layout->addWidget(tabs_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("sheetOk"));
  buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("sheetCancel"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &PropertySheet::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &PropertySheet::reject);
  layout->addWidget(buttons_);
  connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::OnCurrentChanged);
}

void PropertySheet::AddPage(const QString& title, std::function<SheetPage*()> create) {
  Slot slot;
  slot.create = std::move(create);
  slot.holder = new QWidget;
  auto* layout = new QVBoxLayout(slot.holder);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_.push_back(std::move(slot));
  // Adding the first tab makes it current; its page is made by Start.
  const QSignalBlocker block(tabs_);
  tabs_->addTab(pages_.back().holder, title.left(24));
}

SheetPage* PropertySheet::Page(int index) const {
  // Returns null for an index out of range and for a page that has not been created yet.
  if (index < 0 || index >= PageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)].page;
}

int PropertySheet::CurrentIndex() const {
  return current_;
}

void PropertySheet::SetCurrentIndex(int index) {
  tabs_->setCurrentIndex(index);
}

void PropertySheet::Start() {
  // Runs only once: after a page has become current, later calls do nothing.
  if (current_ >= 0 || pages_.empty()) return;
  // Wide enough for every tab of a sheet with a few pages; many pages scroll.
  const int tabsWidth = tabs_->tabBar()->sizeHint().width() + 16;
  if (tabsWidth <= 760) tabs_->setMinimumWidth(tabsWidth);
  const QSignalBlocker block(tabs_);
  tabs_->setCurrentIndex(0);
  OnCurrentChanged(0);
}

SheetPage* PropertySheet::Ensure(int index) {
  Slot& slot = pages_[static_cast<std::size_t>(index)];
  // The page is made only the first time and then reparented into its tab's holder.
  if (!slot.page) {
    slot.page = slot.create();
    slot.page->setParent(slot.holder);
    slot.holder->layout()->addWidget(slot.page);
  }
  return slot.page;
}

void PropertySheet::OnCurrentChanged(int index) {
  if (index == current_ || index < 0 || index >= PageCount()) return;
  // The old page is told it is being left before current_ moves on.
  if (SheetPage* old = Page(current_)) old->Leave();
  current_ = index;
  Ensure(index)->Activate();
}

void PropertySheet::accept() {
  // done_ makes a second accept or reject do nothing.
  if (done_) return;
  done_ = true;
  if (SheetPage* page = Page(current_)) page->Leave();
  for (int i = 0; i < PageCount(); ++i) {
    SheetPage* page = Page(i);
    // Pages are applied in tab order and the loop stops at the first failure, but the sheet is
    // accepted all the same.
    if (page && !page->Apply()) break;
  }
  QDialog::accept();
}

void PropertySheet::reject() {
  if (done_) return;
  done_ = true;
  if (SheetPage* page = Page(current_)) page->QueryCancel();
  QDialog::reject();
}

}  // namespace kalvo
