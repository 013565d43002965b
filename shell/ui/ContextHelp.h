// What's This texts of the main window's controls, by help topic number, in the
// language of the loaded catalogue.
#pragma once

#include <QString>

namespace kalvo {

void SetContextHelpGerman(bool german);
QString WhatsThisText(unsigned topic);

}  // namespace kalvo
