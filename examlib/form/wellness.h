// The exam library's binding of the wellness index module (Vitascore.DLL).
#pragma once

// Tells the wellness module that the exam run is over, when the module is bound; otherwise nothing.
void CallWelExitDLL();

// Asks the module to bring its window to the front: its answer when bound, false otherwise.
bool CallWelSetFocus();
