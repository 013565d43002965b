// A modal property sheet: tabbed pages, OK and Cancel only. A page is created when it is
// first shown and then hears of being shown (Activate), being left (Leave), OK (Apply, on
// every page created so far, in order) and Cancel (QueryCancel, on the page shown).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QTabWidget;
class QVBoxLayout;

namespace kalvo {

class SheetPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void Activate() {}
  virtual void Leave() {}
  // false: the sheet closes at once, the later pages are not applied.
  virtual bool Apply() { return true; }
  virtual void QueryCancel() {}
};

class PropertySheet : public QDialog {
  Q_OBJECT
 public:
  PropertySheet(QWidget* owner, const QString& caption);

  // A page made by `create` when it is first shown; titles are cut to 24 characters.
  void AddPage(const QString& title, std::function<SheetPage*()> create);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // The page at `index` once it was created, else null.
  SheetPage* Page(int index) const;
  int CurrentIndex() const;
  // Shows the page at `index`, as a click on its tab does.
  void SetCurrentIndex(int index);
  // The sheet's first page is shown when it opens.
  void Start();

  QTabWidget* tabs() const { return tabs_; }
  QDialogButtonBox* buttons() const { return buttons_; }

  // OK and Cancel as their buttons do.
  void accept() override;
  void reject() override;

 private:
  void OnCurrentChanged(int index);
  SheetPage* Ensure(int index);

  struct Slot {
    std::function<SheetPage*()> create;
    QWidget* holder = nullptr;
    SheetPage* page = nullptr;
  };
  std::vector<Slot> pages_;
  QTabWidget* tabs_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  int current_ = -1;
  bool done_ = false;
};

}  // namespace kalvo
