// The call list window: the model under QAbstractItemModelTester, header clicks sorting,
// column widths written back, row drawing with the "..." rule, SelectRow at the end of the
// list, and 100,000 rows loaded, sorted and scrolled.
#include "shell/ui/CallListView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "calls/CallData.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/SheetSettings.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

QApplication& App() {
  return test::TestApplication();
}

CallData Call(const char* date, const char* time, const char* number, const char* name,
              const char* cip = "1") {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, date);
  CopyText(call.Time, time);
  CopyText(call.Called, "4711");
  CopyText(call.CallerNumber, number);
  CopyText(call.CallerName, name);
  CopyText(call.CIPValue, cip);
  CopyText(call.Type, "Speech");
  return call;
}

// What the window shows of `view` (its backing store, after the pending paints) is pixel
// for pixel what a fresh drawing of the view gives: partial repaints left nothing stale.
void ExpectScreenShowsAFreshDrawing(QWidget& window, QWidget* view) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QRect area(view->mapTo(&window, QPoint(0, 0)), view->size());
  const QImage shown =
      QGuiApplication::primaryScreen()
          ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), fresh.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != fresh.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

class CallListViewTest : public ::testing::Test {
 protected:
  CallListViewTest() {
    sheet::SetWindowSettings(&settings_);
    const int widths[8] = {65, 60, 112, 100, 110, 30, 95, 135};
    std::copy(std::begin(widths), std::end(widths), settings_.values.ColumnWidth);
    model = new CallListModel(&window);
    model->SetProgramDirectory(dir.path());
    tester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view = new CallListView(model, settings_.values.ColumnWidth, &window);
    view->resize(700, 300);
    SetCallList(model, view);
  }
  ~CallListViewTest() override { SetCallList(nullptr, nullptr); }

  std::string Column(int row, int column) const {
    return model->Entry(row).column[static_cast<std::size_t>(column)];
  }

  struct AppFirst {
    AppFirst() { App(); }
  } appFirst;                // before any widget
  SettingsRecord settings_;  // the windows\' record, fresh for every case
  test::TempDir dir;
  QWidget window;
  CallListModel* model = nullptr;
  CallListView* view = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(CallListViewTest, InsertPutsNewRowsOnTopAndCopiesTheNameIntoAnEmptyNumber) {
  InsertCall(Call("05.06.2000", "20:38:52", "0301234", "Anna"));
  EXPECT_EQ(InsertCall(Call("05.06.2000", "20:40:00", "", "unknown")), 0);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(Column(0, 1), "20:40:00");
  EXPECT_EQ(Column(0, 3), "unknown");
  EXPECT_EQ(Column(0, 4), "unknown");
  EXPECT_EQ(model->data(model->index(1, 4)).toString(), QStringLiteral("Anna"));
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString());  // no catalogue loaded
}

TEST_F(CallListViewTest, HeaderClickSortsByThatColumnAndAgainTheOtherWayRound) {
  InsertCall(Call("05.06.2000", "20:38:52", "030", "bernd", "16"));
  InsertCall(Call("04.06.2000", "10:00:00", "040", "Anna", "2"));
  InsertCall(Call("06.06.2000", "08:00:00", "050", "Carla", "17"));
  SortByDate();
  EXPECT_EQ(Column(0, 0), "06.06.2000");
  EXPECT_EQ(Column(2, 0), "04.06.2000");
  const QHeaderView* header = view->header();
  auto click = [&](int column) {
    const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  auto arrow = [&](int column, Qt::SortOrder order) {
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), column);
    EXPECT_EQ(header->sortIndicatorOrder(), order);
  };
  window.show();
  arrow(0, Qt::DescendingOrder);  // newest first
  click(5);                       // CIP value: numeric, 2 before 16 before 17
  EXPECT_EQ(Column(0, 5), "2");
  EXPECT_EQ(Column(1, 5), "16");
  EXPECT_EQ(Column(2, 5), "17");
  arrow(5, Qt::AscendingOrder);
  click(4);  // name: case-insensitive
  EXPECT_EQ(Column(0, 4), "Anna");
  EXPECT_EQ(Column(1, 4), "bernd");
  arrow(4, Qt::AscendingOrder);
  click(4);  // again: the other way round
  EXPECT_EQ(Column(0, 4), "Carla");
  EXPECT_EQ(Column(2, 4), "Anna");
  arrow(4, Qt::DescendingOrder);
  click(4);  // and back
  EXPECT_EQ(Column(0, 4), "Anna");
  arrow(4, Qt::AscendingOrder);
  click(1);  // time: date and time, newest first
  EXPECT_EQ(Column(0, 0), "06.06.2000");
  arrow(1, Qt::DescendingOrder);
  click(1);  // oldest first
  EXPECT_EQ(Column(0, 0), "04.06.2000");
  EXPECT_EQ(Column(2, 0), "06.06.2000");
  arrow(1, Qt::AscendingOrder);
  // A new call sorts the list by date, newest first, as always: the arrow follows.
  click(4);
  InsertCall(Call("07.06.2000", "09:00:00", "060", "Dora"));
  SortByDate();
  EXPECT_EQ(Column(0, 4), "Dora");
  EXPECT_EQ(Column(1, 0), "06.06.2000");
  EXPECT_EQ(Column(3, 0), "04.06.2000");
  arrow(0, Qt::DescendingOrder);
}

TEST_F(CallListViewTest, TextColumnsSortLettersWithAccentsAmongTheirBaseLetters) {
  for (const char* name : {"Zander", "bernd", "\xc4rger", "Anna", "\xf6sterreich", "Otto"})
    InsertCall(Call("05.06.2000", "20:38:52", "030", name));
  model->SortByColumn(4);
  std::vector<std::string> order;
  for (int r = 0; r < model->rowCount(); ++r) order.push_back(Column(r, 4));
  EXPECT_EQ(order, (std::vector<std::string>{"Anna", "\xc4rger", "bernd", "\xf6sterreich", "Otto",
                                             "Zander"}));
}

TEST_F(CallListViewTest, EachCallSortedInAsItComesEndsAsAFullSortWould) {
  // Calls one after another, each followed by the sort by date as a call reaches the list;
  // some arrive with an older time (a clock set back) or the time of a row already there.
  const char* times[] = {"10:00:00", "10:05:00", "10:05:01", "09:00:00", "10:05:00",
                         "11:00:00", "10:30:00", "11:00:00", "08:00:00", "12:00:00"};
  std::vector<CallEntry> reference;
  int n = 0;
  for (const char* time : times) {
    const std::string name = "caller " + std::to_string(n++);
    InsertCall(Call("05.06.2000", time, "030", name.c_str()));
    SortByDate();
    CallEntry e;
    e.column = {"05.06.2000", time, "4711", name, name, "1", "Speech", ""};
    reference.insert(reference.begin(), e);
    std::stable_sort(
        reference.begin(), reference.end(),
        [](const CallEntry& a, const CallEntry& b) { return CompareCallEntries(a, b, 0) < 0; });
    ASSERT_EQ(model->rowCount(), n);
    for (int r = 0; r < n; ++r)
      ASSERT_EQ(Column(r, 4), reference[static_cast<std::size_t>(r)].column[4])
          << "after " << n << ", row " << r;
  }
  // Sorted by another column and back: rows of the same time now in the order by name.
  model->SortByColumn(4);
  EXPECT_EQ(Column(0, 4), "caller 0");
  SortByDate();
  for (int column : {4, 0})
    std::stable_sort(reference.begin(), reference.end(),
                     [column](const CallEntry& a, const CallEntry& b) {
                       return CompareCallEntries(a, b, column) < 0;
                     });
  for (int r = 0; r < n; ++r)
    EXPECT_EQ(Column(r, 4), reference[static_cast<std::size_t>(r)].column[4]);
}

TEST_F(CallListViewTest, SortKeepsTheFocusedCall) {
  InsertCall(Call("05.06.2000", "20:38:52", "030", "Bernd"));
  InsertCall(Call("04.06.2000", "10:00:00", "040", "Anna"));
  SelectRow(1);  // Bernd
  model->SortByColumn(4);
  CallData call;
  EXPECT_EQ(GetFocusedCall(&call), 1);
  EXPECT_STREQ(call.CallerName, "Bernd");
}

TEST_F(CallListViewTest, SelectRowClampsAndFallsBackToTheRowBefore) {
  for (int i = 0; i < 3; ++i) InsertCall(Call("05.06.2000", "20:38:52", "030", "x"));
  CallData call;
  SelectRow(-5);
  EXPECT_EQ(GetFocusedCall(&call), 0);
  SelectRow(2);
  EXPECT_EQ(GetFocusedCall(&call), 2);
  // The last row was deleted: its index now names no row, so the row before it is taken.
  model->RemoveRow(2);
  SelectRow(2);
  EXPECT_EQ(GetFocusedCall(&call), 1);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));
  EXPECT_EQ(CurrentRow(), 1);
  ClearCallList();
  SelectRow(0);
  EXPECT_EQ(GetFocusedCall(&call), -1);
  EXPECT_STREQ(call.CallerName, "");
}

TEST_F(CallListViewTest, FocusedRecordIsCutToTheFieldWidths) {
  const std::string longName(150, 'n');
  // A journal written by hand can hold longer texts than the record's fields.
  CallData wide = Call("05.06.2000", "20:38:52", "030", "x");
  InsertCall(wide);
  const_cast<CallEntry&>(model->Entry(0)).column[4] = longName;
  SelectRow(0);
  CallData out;
  ASSERT_EQ(GetFocusedCall(&out), 0);
  EXPECT_EQ(std::string(out.CallerName), longName.substr(0, sizeof out.CallerName - 1));
}

TEST_F(CallListViewTest, MouseAndKeysReachTheCommands) {
  for (int i = 0; i < 3; ++i) InsertCall(Call("05.06.2000", "20:38:52", "030", "x"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy menu(view, &CallListView::contextMenuAt);
  QSignalSpy del(view, &CallListView::deleteRequested);
  QSignalSpy dbl(view, &CallListView::activatedByDoubleClick);
  int selectedRow = -2;
  view->onRowSelected = [&](int row) { selectedRow = row; };
  // A right click focuses the row under the mouse before the menu opens.
  const QPoint row2 = view->visualRect(model->index(2, 1)).center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row2, view->viewport()->mapToGlobal(row2));
  QApplication::sendEvent(view->viewport(), &rightClick);
  ASSERT_EQ(menu.count(), 1);
  CallData call;
  EXPECT_EQ(GetFocusedCall(&call), 2);
  EXPECT_EQ(selectedRow, 2);
  QTest::keyClick(view, Qt::Key_Delete);
  QTest::keyClick(view, Qt::Key_Delete, Qt::KeypadModifier);
  EXPECT_EQ(del.count(), 2);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                     view->visualRect(model->index(1, 1)).center());
  EXPECT_EQ(dbl.count(), 1);
}

TEST_F(CallListViewTest, DraggedColumnWidthIsStoredBack) {
  view->header()->resizeSection(4, 222);
  EXPECT_EQ(settings_.values.ColumnWidth[4], 222);
  settings_.values.ColumnWidth[2] = 50;
  view->ApplyColumnWidths();
  EXPECT_EQ(view->header()->sectionSize(2), 50);
  // A settings load changes the array behind the header: the next paint brings it along.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settings_.values.ColumnWidth[3] = 77;
  view->viewport()->repaint();
  EXPECT_EQ(view->header()->sectionSize(3), 77);
}

TEST_F(CallListViewTest, CellsAreLaidOutFromColumnWidth) {
  const int* w = settings_.values.ColumnWidth;
  EXPECT_EQ(CallListDelegate::CellRange(w, 10, 0), qMakePair(26, 75));  // after the icon
  EXPECT_EQ(CallListDelegate::CellRange(w, 10, 1), qMakePair(75, 135));
  EXPECT_EQ(CallListDelegate::CellRange(w, 10, 7),
            qMakePair(10 + 65 + 60 + 112 + 100 + 110 + 30 + 95,
                      10 + 65 + 60 + 112 + 100 + 110 + 30 + 95 + 135));
  EXPECT_EQ(view->RowHeight(), std::max(view->fontMetrics().height() + 1, 17));
  InsertCall(Call("05.06.2000", "20:38:52", "030", "x"));
  EXPECT_EQ(view->rowHeight(0), view->RowHeight());
}

// At the first start the date and time columns get room for their text in the list's font,
// whatever that font is; columns already wide enough keep their width.
TEST_F(CallListViewTest, FirstStartDateColumnsShowTheWholeDateAndTime) {
  for (int pixels : {11, 16, 24}) {
    SCOPED_TRACE(pixels);
    QFont font = view->font();
    font.setPixelSize(pixels);
    view->setFont(font);
    settings_.values.ColumnWidth[0] = 65;
    settings_.values.ColumnWidth[1] = 30;
    settings_.values.ColumnWidth[2] = 112;
    FitCallListDateColumns();
    const QFontMetrics fm(font);
    for (const char* date : {"28.08.2026", "00.00.0000", "11.11.1111"})
      EXPECT_EQ(FitCellText(fm, QString::fromLatin1(date), settings_.values.ColumnWidth[0] - 16),
                QString::fromLatin1(date));
    for (const char* time : {"08:08:08", "11:11:11"})
      EXPECT_EQ(FitCellText(fm, QString::fromLatin1(time), settings_.values.ColumnWidth[1]),
                QString::fromLatin1(time));
    EXPECT_EQ(view->header()->sectionSize(0), settings_.values.ColumnWidth[0]);
    EXPECT_EQ(settings_.values.ColumnWidth[2], 112);
    const int fitted = settings_.values.ColumnWidth[0];
    settings_.values.ColumnWidth[0] = 400;
    FitCallListDateColumns();
    EXPECT_EQ(settings_.values.ColumnWidth[0], 400);
    EXPECT_LT(fitted, 400);
  }
}

TEST_F(CallListViewTest, FitCellTextShortensWithEllipsisOrLeavesTheTextToBeClipped) {
  const QFontMetrics fm(view->font());
  const QString name = QStringLiteral("Bernhard von Hohenzollern-Sigmaringen");
  EXPECT_EQ(FitCellText(fm, name, fm.horizontalAdvance(name) + 4), name);
  const QString shortened =
      FitCellText(fm, name, fm.horizontalAdvance(QStringLiteral("Bernhard...")) + 4);
  EXPECT_EQ(shortened, QStringLiteral("Bernhard..."));
  // Narrower than one character and "...": unchanged (the cell clips it).
  EXPECT_EQ(FitCellText(fm, name, fm.horizontalAdvance(QStringLiteral("..."))), name);
  // Characters beyond ASCII count as the one byte each that the program holds.
  const QString umlaut = QStringLiteral("M\u00fcller-L\u00fcdenscheidt");
  const QString cut =
      FitCellText(fm, umlaut, fm.horizontalAdvance(QStringLiteral("M\u00fcll...")) + 4);
  EXPECT_EQ(cut, QStringLiteral("M\u00fcll..."));
}

TEST_F(CallListViewTest, SelectedRowIsDrawnInHighlightColoursWithTheIcon) {
  InsertCall(Call("05.06.2000", "20:38:52", "030", "Anna"));
  InsertCall(Call("05.06.2000", "20:39:52", "040", "Bernd"));
  SelectRow(0);
  window.show();
  QImage image(view->viewport()->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  view->viewport()->render(&image);
  const int h = view->RowHeight();
  const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor base = view->palette().color(QPalette::Active, QPalette::Base);
  // A point inside the time cell, away from its text: first row selected, second not.
  const int x = 65 + 55;
  EXPECT_EQ(image.pixelColor(x, h / 2), highlight);
  EXPECT_EQ(image.pixelColor(x, h + h / 2), base);
  // The icon sits in the first 16 pixels of every row.
  bool iconDrawn = false;
  for (int y = h; y < h + 16; ++y)
    for (int i = 0; i < 16; ++i) iconDrawn |= image.pixelColor(i, y) != base;
  EXPECT_TRUE(iconDrawn);
}

// A new call at the top moves the shown rows' pixels down instead of drawing every row
// again: what the window shows must still be exactly what drawing the list afresh gives, at
// the top of the list, scrolled into it, at its end, and after a call that sorts in below;
// and the scroll bars, laid out on each call, still appear and go.
TEST_F(CallListViewTest, ScreenMatchesAFreshDrawingAsCallsArrive) {
  char date[16], time[16];
  auto call = [&](int minute) {
    std::snprintf(date, sizeof date, "%02d.06.2000", 1 + minute / 1440);
    std::snprintf(time, sizeof time, "%02d:%02d:00", minute / 60 % 24, minute % 60);
    return Call(date, time, std::to_string(300000 + minute).c_str(),
                ("Caller " + std::to_string(minute)).c_str(), minute % 3 ? "1" : "17");
  };
  for (int m = 0; m < 60; ++m) InsertCall(call(m * 10));
  SortByDate();
  SelectRow(0);
  window.resize(700, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  view->setFocus();
  auto matches = [&](const char* when) {
    SCOPED_TRACE(when);
    ExpectScreenShowsAFreshDrawing(window, view);
  };
  matches("shown");
  int minute = 600;
  for (int i = 0; i < 3; ++i) {  // as the program lists a call: insert, sort, select
    InsertCall(call(++minute));
    SortByDate();
    SelectRow(0);
    matches("at the top");
  }
  view->verticalScrollBar()->setValue(7);
  matches("scrolled");
  InsertCall(call(++minute));
  SortByDate();
  matches("scrolled, a call on top");
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  matches("at the end");
  InsertCall(call(++minute));
  SortByDate();
  matches("at the end, a call on top");
  view->verticalScrollBar()->setValue(0);
  InsertCall(call(35));  // older: it sorts in below the top
  SortByDate();
  matches("an older call");
  window.resize(1100, 300);
  view->resize(1100, 300);  // every column fits: no horizontal scroll bar
  matches("wider");
  view->resize(700, 300);
  matches("narrow again");
  EXPECT_EQ(Column(model->rowCount() - 5, 1), "00:35:00");
}

TEST_F(CallListViewTest, FilterShowsTheRowsHoldingTheTextOrPassingTheQuickFilter) {
  CallData withMessage = Call("01.06.2000", "10:00:00", "0301", "M\xdcller, Hans");
  CopyText(withMessage.MessageFile, "a.wav");
  CallData heard = Call("01.06.2000", "11:00:00", "0302", "Meier");
  CopyText(heard.MessageFile, "b.wav");
  // "Štefan" (Š is 0x8A, š 0x9A in Windows-1252)
  CallData otherMsn = Call("01.06.2000", "12:00:00", "0403",
                           "\x8a"
                           "tefan");
  CopyText(otherMsn.Called, "4712");
  test::WriteFile(dir.file("a.wav"), "RIFF");
  test::WriteFile(dir.file("b.wav"), "RIFF");
  ASSERT_TRUE(MarkMessageUnheard(dir.file("a.wav")));
  ASSERT_TRUE(MarkMessageHeard(dir.file("b.wav")));
  for (const CallData& c : {withMessage, heard, otherMsn}) InsertCall(c);
  SortByDate();
  struct Case {
    const char* text;
    CallQuickFilter quick;
    const char* msn;
    std::vector<std::string> numbers;  // the shown rows, top to bottom
  };
  const Case cases[] = {
      {"", CallQuickFilter::All, "", {"0403", "0302", "0301"}},
      {"m\xfcller", CallQuickFilter::All, "", {"0301"}},  // case folded in Windows-1252
      {"\x9a"
       "TEF",
       CallQuickFilter::All,
       "",
       {"0403"}},
      {"030", CallQuickFilter::All, "", {"0302", "0301"}},
      {"0302", CallQuickFilter::All, "", {"0302"}},                // grows: narrows the shown rows
      {"03", CallQuickFilter::All, "", {"0403", "0302", "0301"}},  // shrinks: all again
      {"11:00", CallQuickFilter::All, "", {"0302"}},
      {"b.WAV", CallQuickFilter::All, "", {"0302"}},
      {"nobody", CallQuickFilter::All, "", {}},
      {"", CallQuickFilter::WithMessage, "", {"0302", "0301"}},
      {"", CallQuickFilter::NotHeard, "", {"0301"}},
      {"", CallQuickFilter::Msn, "4712", {"0403"}},
      {"", CallQuickFilter::Msn, "4711", {"0302", "0301"}},
      {"meier", CallQuickFilter::Msn, "4711", {"0302"}},
      {"meier", CallQuickFilter::NotHeard, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(static_cast<int>(c.quick)));
    FilterCallList(FromCp1252(c.text), static_cast<int>(c.quick), c.msn);
    std::vector<std::string> shown;
    for (int r = 0; r < model->rowCount(); ++r) shown.push_back(Column(r, 3));
    EXPECT_EQ(shown, c.numbers);
    EXPECT_EQ(model->TotalRows(), 3);
  }
  // The focused call stays focused while it is shown.
  FilterCallList("", 0, {});
  SelectRow(1);
  FilterCallList("030", 0, {});
  CallData focused;
  ASSERT_EQ(GetFocusedCall(&focused), 0);
  EXPECT_STREQ(focused.CallerNumber, "0302");
  // A header click sorts the shown rows; clearing the filter shows every row in that order.
  view->header()->sectionClicked(3);
  EXPECT_EQ(Column(0, 3), "0301");
  FilterCallList("", 0, {});
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(Column(0, 3), "0301");
  EXPECT_EQ(Column(2, 3), "0403");
}

TEST_F(CallListViewTest, NewCallWhileFilteredShowsOnlyWhenItMatches) {
  char date[16], time[16];
  auto call = [&](int minute, const char* name) {
    std::snprintf(date, sizeof date, "%02d.06.2000", 1 + minute / 1440);
    std::snprintf(time, sizeof time, "%02d:%02d:00", minute / 60 % 24, minute % 60);
    return Call(date, time, std::to_string(300000 + minute).c_str(), name);
  };
  for (int m = 0; m < 60; ++m) InsertCall(call(m * 10, m % 2 ? "Odd" : "Even"));
  SortByDate();
  window.resize(700, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  FilterCallList(QStringLiteral("odd"), 0, {});
  ASSERT_EQ(model->rowCount(), 30);
  view->setFocus();
  auto matches = [&](const char* when) {
    SCOPED_TRACE(when);
    ExpectScreenShowsAFreshDrawing(window, view);
  };
  matches("filtered");
  // As the program lists a call: insert, sort, select the row InsertCall gave.
  auto list = [&](const CallData& c) {
    const int row = InsertCall(c);
    SortByDate();
    if (row >= 0) SelectRow(row);
    return row;
  };
  EXPECT_EQ(list(call(700, "Even too")), -1);
  EXPECT_EQ(model->rowCount(), 30);
  EXPECT_EQ(Column(0, 1), "09:50:00");
  matches("a call that does not match");
  EXPECT_EQ(list(call(701, "Odd too")), 0);
  EXPECT_EQ(model->rowCount(), 31);
  EXPECT_EQ(Column(0, 4), "Odd too");
  matches("a call that matches, on top");
  view->verticalScrollBar()->setValue(3);
  EXPECT_EQ(list(call(702, "Odd three")), 0);
  matches("scrolled, a matching call on top");
  EXPECT_EQ(list(call(5, "Odd and old")), 0);  // older: it sorts in below the newer ones
  EXPECT_EQ(Column(model->rowCount() - 1, 4), "Odd and old");
  matches("an older matching call");
  EXPECT_EQ(list(call(6, "Even and old")), -1);
  // Every call is there once the filter is gone, in date order.
  FilterCallList("", 0, {});
  ASSERT_EQ(model->rowCount(), 65);
  for (int r = 1; r < model->rowCount(); ++r)
    EXPECT_GE(CallEntryDosStamp(model->Entry(r - 1)), CallEntryDosStamp(model->Entry(r))) << r;
  EXPECT_EQ(Column(model->rowCount() - 3, 4), "Even and old");
}

TEST_F(CallListViewTest, HundredThousandRowsStayLazy) {
  std::vector<CallData> calls;
  calls.reserve(100000);
  char date[16], time[16], number[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", 1 + i % 28, 1 + (i / 28) % 12,
                  1990 + i % 30);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 24, i % 60, (i * 7) % 60);
    std::snprintf(number, sizeof number, "0%d", 300000 + i);
    calls.push_back(Call(date, time, number, number, i % 3 ? "1" : "16"));
  }
  tester.reset();  // the tester checks every change row by row
  model->InsertCallsAtTop(calls);
  ASSERT_EQ(model->rowCount(), 100000);
  SortByDate();
  for (int r = 1; r < 100000; r += 997)
    EXPECT_LE(CompareCallEntries(model->Entry(r - 1), model->Entry(r), 0), 0) << r;
  window.show();
  SelectRow(99999);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  view->header()->resizeSection(4, 300);  // a width change draws the rows again, nothing more
  QApplication::processEvents();
  model->SortByColumn(5);
  EXPECT_EQ(Column(0, 5), "1");
  EXPECT_EQ(Column(99999, 5), "16");
}

}  // namespace
}  // namespace kalvo
