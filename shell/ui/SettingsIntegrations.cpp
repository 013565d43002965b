// The general page's switches of where calls go besides the window: desktop notifications
// and MQTT (docs/integrations.md). The MQTT password is never shown: its field stays empty
// and says whether one is stored; what is typed there replaces the password file.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/ErrorLog.h"
#include "integrations/MqttSettings.h"
#include "platform/Text.h"
#include "shell/ui/ContextHelp.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

namespace {

// Picks the German or English text by ContextHelpGerman() at the time of the call. The controls
// therefore keep the language that was in force when they were built.
QString Tr(const char* german, const char* english) {
  return QString::fromUtf8(ContextHelpGerman() ? german : english);
}

// Names a widget "control<id>" like the Make helpers do and returns it, so a new widget can be
// named in the same expression. ApplyIntegrationControls and ApplySheetHelp find it by that name.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QStringLiteral("control%1").arg(id));
  return w;
}

}  // namespace

void AddIntegrationControls(QWidget* page, QVBoxLayout* outer) {
  const Settings& s = sheet::Values();
  auto* notify =
      Named(new QCheckBox(Tr("Desktop-Benachrichtigungen", "Desktop notifications"), page), 2101);
  notify->setChecked(s.DesktopNotifications != 0);
  outer->addWidget(notify);

  auto* group = Named(new QGroupBox(QStringLiteral("MQTT"), page), 2110);
  auto* grid = new QGridLayout(group);
  auto* enabled =
      Named(new QCheckBox(Tr("Anrufe über MQTT melden", "Publish calls over MQTT"), group), 2111);
  // The limit is the settings array's size less one, which keeps one byte of the array free.
  auto* host = MakeEdit(group, 2112, sizeof s.MqttHost - 1);
  auto* port = MakeNumberEdit(group, 2113, false);
  auto* user = MakeEdit(group, 2114, sizeof s.MqttUser - 1);
  auto* password = MakeEdit(group, 2115, 255);
  password->setEchoMode(QLineEdit::Password);
  // The field starts empty. Its placeholder only tells whether a stored password exists.
  password->setPlaceholderText(MqttPasswordStored() ? Tr("(gespeichert)", "(stored)") : QString());
  auto* tls = Named(new QCheckBox(QStringLiteral("TLS"), group), 2116);
  auto* topic = MakeEdit(group, 2117, sizeof s.MqttTopic - 1);
  grid->addWidget(enabled, 0, 0, 1, 4);
  grid->addWidget(MakeLabel(group, 2120, Tr("Broker:", "Broker:")), 1, 0);
  grid->addWidget(host, 1, 1);
  grid->addWidget(MakeLabel(group, 2121, Tr("Port:", "Port:")), 1, 2);
  grid->addWidget(port, 1, 3);
  grid->addWidget(MakeLabel(group, 2122, Tr("Benutzer:", "User:")), 2, 0);
  grid->addWidget(user, 2, 1);
  grid->addWidget(MakeLabel(group, 2123, Tr("Passwort:", "Password:")), 2, 2);
  grid->addWidget(password, 2, 3);
  grid->addWidget(MakeLabel(group, 2124, Tr("Themen-Präfix:", "Topic prefix:")), 3, 0);
  grid->addWidget(topic, 3, 1);
  grid->addWidget(tls, 3, 2, 1, 2);
  outer->addWidget(group);

  enabled->setChecked(s.MqttEnabled != 0);
  host->setText(DisplayText(s.MqttHost));
  port->setText(QString::number(s.MqttPort));
  user->setText(DisplayText(s.MqttUser));
  tls->setChecked(s.MqttTls != 0);
  topic->setText(DisplayText(s.MqttTopic));
}

void ApplyIntegrationControls(QWidget* page) {
  Settings& s = sheet::Values();
  s.DesktopNotifications = ControlOf<QCheckBox>(page, 2101)->isChecked() ? 1 : 0;
  s.MqttEnabled = ControlOf<QCheckBox>(page, 2111)->isChecked() ? 1 : 0;
  CopyText(s.MqttHost, DisplayBytes(ControlOf<QLineEdit>(page, 2112)->text()));
  const int port = NumberOf(ControlOf<QLineEdit>(page, 2113));
  // An empty, zero or out-of-range port falls back to 1883; for example, 70000 is stored as 1883.
  s.MqttPort = port >= 1 && port <= 65535 ? port : 1883;
  CopyText(s.MqttUser, DisplayBytes(ControlOf<QLineEdit>(page, 2114)->text()));
  s.MqttTls = ControlOf<QCheckBox>(page, 2116)->isChecked() ? 1 : 0;
  CopyText(s.MqttTopic, DisplayBytes(ControlOf<QLineEdit>(page, 2117)->text()));
  QLineEdit* password = ControlOf<QLineEdit>(page, 2115);
  // An empty field keeps the stored password, and typed text replaces it. The UTF-8 copy is zeroed
  // and the field cleared whether or not storing succeeded. The placeholder is then read again so
  // it shows the outcome. A failure only goes to the error log.
  if (!password->text().isEmpty()) {
    std::string error;
    QByteArray bytes = password->text().toUtf8();
    if (!StoreMqttPassword(bytes.toStdString(), &error))
      WriteErrorLog("The MQTT password cannot be stored: %s", error.c_str());
    bytes.fill('\0');
    password->clear();
    password->setPlaceholderText(MqttPasswordStored() ? Tr("(gespeichert)", "(stored)")
                                                      : QString());
  }
}

}  // namespace kalvo
