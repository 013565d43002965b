/*
 * Shows the hits of a directory lookup in a five-column list, in a dialog that deletes itself when
 * closed and hands on the chosen row. ShowSearchResult closes any list still open, then builds a
 * new dialog on the main window and opens it window-modally. It keeps the dialog in a guarded
 * pointer, so CloseSearchResult and OpenSearchResult see null once the dialog is gone. OK, Enter
 * and activating a row all end in TakeSelected. Column widths and the dialog's size are written
 * back into the sheet settings as they change.
 */
#include "shell/ui/SearchResultDialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "base/Language.h"
#include "lookup/Lookup.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/ui/CallListDelegate.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// A guarded pointer, so it turns null by itself once the dialog has deleted itself.
QPointer<SearchResultDialog> gOpen;

// One record is shared by TakeLookupHit and TakenLookupHit. It starts cleared, so reading it
// before any hit gives the empty record.
CallData& TakenRecord() {
  static CallData record = [] {
    CallData c;
    ClearCallData(c);
    return c;
  }();
  return record;
}

// Rows drawn as the call list draws its cells, without the icon.
class HitDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : palette.color(QPalette::Text));
    // The background depends on the selection, so a selected row is drawn on the highlight colour
    // with the pen set just above.
    DrawCell(painter, index.data().toString(), option.rect,
             selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
  }
};

// Enter on a row takes it, as OK does.
class HitList final : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<void()> onEnter;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Return and Enter are consumed only when a handler is set; otherwise they go on to the tree's
    // own key handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
      onEnter();
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }
};

constexpr int kListTop = 27;
constexpr int kBelowList = 34;

}  // namespace

SearchResultDialog::SearchResultDialog(QWidget* parent, const std::string& searchedNumber,
                                       const std::vector<DirectoryHit>& hits)
    : QDialog(parent), hits_(hits) {
  setObjectName(QStringLiteral("searchResult450"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(FromCp1252(Format(String(4066).c_str(), searchedNumber.c_str())));
  auto* list = new HitList(this);
  list_ = list;
  list_->setObjectName(QStringLiteral("control450"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSortingEnabled(false);
  list_->setItemDelegate(new HitDelegate(list_));
  list_->header()->setSectionsClickable(false);
  list_->header()->setStretchLastSection(false);
  QStringList titles;
  for (unsigned id = 2047; id <= 2051; ++id) titles << FromCp1252(String(id));
  list_->setHeaderLabels(titles);
  for (int c = 0; c < 5; ++c)
    list_->header()->resizeSection(c, std::max(1, sheet::Values().SearchColWidth[c]));
  for (const DirectoryHit& h : hits_) {
    auto* item = new QTreeWidgetItem(list_);
    const char* cells[5] = {h.Number, h.FirstName, h.LastName, h.Street, h.Town};
    for (int c = 0; c < 5; ++c) item->setText(c, FromCp1252(cells[c]));
  }
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("control1"));
  ok_->setEnabled(false);
  ok_->setDefault(true);
  cancel_ = new QPushButton(FromCp1252(String(3006)), this);
  cancel_->setObjectName(QStringLiteral("control2"));

  connect(list_, &QTreeWidget::itemSelectionChanged, this,
          [this] { ok_->setEnabled(!list_->selectedItems().isEmpty()); });
  connect(list_, &QTreeWidget::itemActivated, this, [this] { TakeSelected(); });
  list->onEnter = [this] { TakeSelected(); };
  connect(ok_, &QPushButton::clicked, this, [this] { TakeSelected(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Each resize of a column goes into the settings at once, so the next list opens with the same
  // widths.
  connect(list_->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (column >= 0 && column < 5) sheet::Values().SearchColWidth[column] = width;
    list_->viewport()->update();
  });

  // Positions are scaled from a 600 x 340 reference. The list sits 7 pixels in from each side and
  // 27 below the top, with 34 pixels below it left for the buttons.
  recordedClient_ = QSize(600, 340);
  recordedList_ = QRect(7, kListTop, 600 - 14, 340 - kListTop - kBelowList);
  // The minimum size is 80 percent of the reference, 480 x 272; a smaller saved size is raised to
  // it.
  setMinimumSize(static_cast<int>(recordedClient_.width() * 0.8),
                 static_cast<int>(recordedClient_.height() * 0.8));
  resize(std::max(sheet::Values().SearchWidth, minimumWidth()),
         std::max(sheet::Values().SearchHeight, minimumHeight()));
  Layout();
}

void SearchResultDialog::TakeSelected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  // With taken_ set, a second OK, Enter or activation does nothing.
  if (selected.isEmpty() || taken_) return;  // one hit per list, however it was chosen
  const int row = list_->indexOfTopLevelItem(selected.front());
  if (row < 0 || static_cast<std::size_t>(row) >= hits_.size()) return;
  // The hit is copied out before accept, so the hand-over does not read the dialog's members after
  // the dialog has closed.
  const DirectoryHit hit = hits_[static_cast<std::size_t>(row)];
  taken_ = true;
  accept();
  TakeListedHit(hit);
}

void SearchResultDialog::Layout() {
  // Only the horizontal placement is scaled. At width 900, fx is 1.5, so the list starts at 11 (7
  // x 1.5, rounded) and is 879 wide. Its top stays at 27, and its height is whatever remains above
  // the 34 pixel strip.
  const double fx = static_cast<double>(width()) / recordedClient_.width();
  const int left = static_cast<int>(recordedList_.x() * fx + 0.5);
  const int listWidth = static_cast<int>(recordedList_.width() * fx + 0.5);
  list_->setGeometry(left, kListTop, listWidth, std::max(0, height() - kListTop - kBelowList));
  const QSize button = ok_->sizeHint();
  // Buttons are placed by the frame's outer width. With an outer width of 606 and an 80 pixel
  // button, OK starts at 202 - 26 = 176 and Cancel at 404 - 52 = 352. Both are centred 30 pixels
  // above the bottom.
  const int outer = frameGeometry().width();
  const int y = height() - 30 - button.height() / 2;
  ok_->setGeometry(outer / 3 - button.width() / 3, y, button.width(), button.height());
  cancel_->setGeometry(2 * (outer / 3) - 2 * (button.width() / 3), y, button.width(),
                       button.height());
}

void SearchResultDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
  // The size is saved on every resize, including the first one, from the constructor.
  sheet::Values().SearchWidth = width();
  sheet::Values().SearchHeight = height();
}

void ShowSearchResult(const std::string& searchedNumber, const std::vector<DirectoryHit>& hits) {
  CloseSearchResult();
  auto* dialog = new SearchResultDialog(TheMainWindow(), searchedNumber, hits);
  gOpen = dialog;
  // open() shows the dialog window-modal and returns at once, so the event loop is not blocked.
  dialog->open();
}

void CloseSearchResult() {
  // Rejecting closes the dialog, which then deletes itself; the pointer is cleared here without
  // waiting for that deletion.
  if (gOpen) gOpen->reject();
  gOpen = nullptr;
}

SearchResultDialog* OpenSearchResult() {
  return gOpen.data();
}

void TakeLookupHit(const CallData& record) {
  TakenRecord() = record;
  // A zero-delay post runs after the current event has been handled. The main window is looked up
  // again at that point, and the command is skipped if there is none.
  QTimer::singleShot(0, [] {
    if (MainWindow* w = TheMainWindow()) w->Command(137);
  });
}

const CallData& TakenLookupHit() {
  return TakenRecord();
}

}  // namespace kalvo
