// Context help of the main window's controls: What's This texts by help topic number, in the
// language of the loaded catalogue (the help pages say the same at more length).
#pragma once

#include <QString>

class QObject;

namespace kalvo {

void SetContextHelpGerman(bool german);
bool ContextHelpGerman();
// The What's This text of a topic (HelpTopicOfControl), empty for an unknown topic.
QString WhatsThisText(unsigned topic);

// F1 on a control that has a What's This text shows that text at once, as Shift+F1 and a
// click on the control would. Installed once on the application.
void InstallContextHelpKey(QObject* application);

}  // namespace kalvo
