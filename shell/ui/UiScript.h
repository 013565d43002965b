// For tests and the documentation's pictures: with KALVO_UI_SCRIPT naming a file, the
// program reads the lines added to that file (every 100 ms) and acts on them as a user
// would, one line each time:
//   command N        runs command N of the main window (a sheet opens as it does for a user)
//   page N           shows page N (from 0) of the open sheet
//   set ID TEXT      puts TEXT into the edit "control<ID>" of the open sheet's page (or of
//                    the open dialog: the names window, its entry dialog)
//   click ID         clicks the button, check box or radio button "control<ID>" (an
//                    arrow of the up-down "control1009" is "1009up" or "1009down")
//   ok | cancel      presses OK or Cancel of the open sheet or dialog
//   shot PATH        grabs the open sheet or dialog (or the main window) into the PNG file PATH
// Every line done is appended to the file named by KALVO_UI_SCRIPT_LOG, if set, as
// "done <line>" (or "failed <line>").
#pragma once

namespace kalvo {

class MainWindow;

void ArmUiScript(MainWindow* window);

}  // namespace kalvo
