// The call list stays smooth with 100,000 rows: the journal's rows go in, a header click sorts
// them, and a screenful is drawn, each well inside a tenth of a second on the build machines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <cstdio>
#include <vector>

#include "calls/CallData.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListView.h"

namespace kalvo {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_calllist";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::vector<CallData> Calls(int n) {
  std::vector<CallData> calls(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    CallData& c = calls[static_cast<std::size_t>(i)];
    ClearCallData(c);
    std::snprintf(c.Date, sizeof c.Date, "%02d.%02d.%04d", 1 + i % 28, 1 + (i / 28) % 12,
                  1990 + i % 30);
    std::snprintf(c.Time, sizeof c.Time, "%02d:%02d:%02d", i % 24, (i / 24) % 60, (i * 7) % 60);
    std::snprintf(c.CallerNumber, sizeof c.CallerNumber, "0%d", 300000 + (i * 7919) % 100000);
    std::snprintf(c.CallerName, sizeof c.CallerName, "Caller %d with a rather long name", i % 977);
    CopyText(c.Called, "4711");
    CopyText(c.CIPValue, i % 3 ? "1" : "16");
    CopyText(c.Type, i % 3 ? "ISDN Telefon" : "Telephony");
  }
  return calls;
}

void BM_LoadRows(benchmark::State& state) {
  App();
  const std::vector<CallData> calls = Calls(100000);
  for (auto _ : state) {
    CallListModel model;
    model.InsertCallsAtTop(calls);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_LoadRows)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State& state) {
  App();
  CallListModel model;
  model.InsertCallsAtTop(Calls(100000));
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    model.SortByColumn(column);
    model.SortByColumn(column == 0 ? 4 : 0);  // so each round sorts from another order
  }
}
BENCHMARK(BM_SortByColumn)->Arg(0)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_DrawScreenful(benchmark::State& state) {
  App();
  Settings settings;
  const int widths[8] = {65, 60, 112, 100, 110, 30, 95, 135};
  std::copy(std::begin(widths), std::end(widths), settings.ColumnWidth);
  CallListModel model;
  model.InsertCallsAtTop(Calls(100000));
  CallListView view(&model, settings.ColumnWidth);
  view.resize(720, 600);
  view.show();
  QImage image(view.viewport()->size(), QImage::Format_ARGB32);
  int row = 0;
  for (auto _ : state) {
    view.scrollTo(model.index(row, 0));
    row = (row + 4999) % 100000;
    view.viewport()->render(&image);
  }
}
BENCHMARK(BM_DrawScreenful)->Unit(benchmark::kMillisecond);

// One new call at the top of 100,000 rows, as a call reaches the list: InsertCall, the sort
// by date after it, the selection of the new row, and the shown view catching up (its delayed
// layout runs in the event loop). Each round's call is a minute newer than the last.
void BM_InsertCall(benchmark::State& state) {
  App();
  Settings settings;
  const int widths[8] = {65, 60, 112, 100, 110, 30, 95, 135};
  std::copy(std::begin(widths), std::end(widths), settings.ColumnWidth);
  CallListModel model;
  std::vector<CallData> calls = Calls(100000);
  for (int i = 0; i < 100000; ++i) {
    // Oldest first, one a minute, all before 2030.
    CallData& c = calls[static_cast<std::size_t>(i)];
    std::snprintf(c.Date, sizeof c.Date, "%02d.%02d.%04d", 1 + (i / 1440) % 28,
                  1 + (i / 1440 / 28) % 12, 2000 + i / 1440 / 336);
    std::snprintf(c.Time, sizeof c.Time, "%02d:%02d:00", (i / 60) % 24, i % 60);
  }
  model.InsertCallsAtTop(calls);
  model.SortByColumn(0);
  CallListView view(&model, settings.ColumnWidth);
  view.resize(720, 600);
  view.show();
  QApplication::processEvents();
  CallData call = calls.front();
  int minute = 0;
  for (auto _ : state) {
    ++minute;
    std::snprintf(call.Date, sizeof call.Date, "%02d.01.2031", 1 + (minute / 1440) % 28);
    std::snprintf(call.Time, sizeof call.Time, "%02d:%02d:00", (minute / 60) % 24, minute % 60);
    model.InsertCall(call);
    model.SortByColumn(0);
    const QModelIndex top = model.index(0, 0);
    view.selectionModel()->setCurrentIndex(
        top, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.scrollTo(top);
    QApplication::processEvents();
  }
  state.counters["rows"] = static_cast<double>(model.rowCount());
}
BENCHMARK(BM_InsertCall)->Unit(benchmark::kMillisecond)->Iterations(200);

// One keystroke in the search field with 100,000 rows: the filter runs over the rows' texts
// and the shown list is reset and drawn anew. Arg 0: each keystroke tests every row (a text
// that does not grow from the last, the slowest case); arg 1: typing "caller 97" letter by
// letter, where each letter tests only the rows still shown, then clearing the field.
void BM_FilterKeystroke(benchmark::State& state) {
  App();
  Settings settings;
  const int widths[8] = {65, 60, 112, 100, 110, 30, 95, 135};
  std::copy(std::begin(widths), std::end(widths), settings.ColumnWidth);
  CallListModel model;
  model.InsertCallsAtTop(Calls(100000));
  model.SortByColumn(0);
  CallListView view(&model, settings.ColumnWidth);
  view.resize(720, 600);
  view.show();
  QApplication::processEvents();
  const bool typing = state.range(0) == 1;
  const std::string word = "caller 97";
  int round = 0;
  for (auto _ : state) {
    if (typing) {
      for (std::size_t n = 1; n <= word.size(); ++n) {
        model.SetFilter(word.substr(0, n));
        QApplication::processEvents();
      }
      model.SetFilter({});
      QApplication::processEvents();
    } else {
      model.SetFilter(++round % 2 ? "caller 97" : "caller 98");
      QApplication::processEvents();
    }
  }
  state.counters["rows shown"] = static_cast<double>(model.rowCount());
  state.counters["keys per round"] = typing ? static_cast<double>(word.size() + 1) : 1.0;
}
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FitCellText(benchmark::State& state) {
  App();
  const QFontMetrics metrics(QApplication::font());
  const QString name =
      QStringLiteral("Bernhard Maximilian von Hohenzollern-Sigmaringen, Rechtsanwalt und Notar");
  for (auto _ : state) benchmark::DoNotOptimize(FitCellText(metrics, name, 110));
}
BENCHMARK(BM_FitCellText);

}  // namespace
}  // namespace kalvo
