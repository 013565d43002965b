// The one QApplication of a widget test executable, made on first use.
#pragma once

#include <QApplication>

namespace kalvo::test {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "kalvo_widget_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: static pixmap caches of the program must not outlive it at exit.
  static QApplication* app = [] {
    if (auto* existing = qobject_cast<QApplication*>(QApplication::instance())) return existing;
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace kalvo::test
