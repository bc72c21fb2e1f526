// The exam library's binding of the wellness index module ("Vitascore.DLL", libvitascore.so in the
// program folder): loaded by name on first use, its five entries bound by name, freed when the library
// is unloaded.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;
struct ExamRecord;
struct HostServices;

// Result of the call wrappers when the module cannot be loaded or lacks the entry they need.
constexpr int32_t kWellnessModuleUnavailable = -7;

// Loads and binds the module unless it is loaded already (then nothing is bound again). Pending events
// are processed before the load and after it. A failed load sets the arrow cursor, shows the error box
// "Error loading the Zevara Zazadoru Zaduv module (0)." and returns false; the next call tries again.
// Entries the module lacks stay unbound without a message. True when the module is loaded.
bool LoadWellnessModule();

// Frees the module when it is loaded and forgets its entries. Runs by itself when the exam library is
// unloaded (registered by the first successful load); it does not call WelExitDLL.
void UnloadWellnessModule();

// Calculates (calculate true) or shows (false) the index of `record` through the module. Returns the
// module's result, the nonzero answer of WelUseDll (the module is then not called), or
// kWellnessModuleUnavailable when the module cannot be loaded (the load error box has been shown) or
// has no display entry (arrow cursor, then "Error initiating the Zevara Zazadoru Zaduv."). A module
// without WelUseDll is called without asking it first. `record` and `services` are passed on untouched
// and must stay valid for the call.
int32_t CallWellnessIndexDisplay(QWidget* owner, ExamRecord* record, bool calculate,
                                 const HostServices* services);

// The module's description, with the same rules as CallWellnessIndexDisplay except that a missing
// about entry leaves the cursor as it is.
int32_t CallWellnessIndexAbout(QWidget* owner);

// Tells the wellness module that the exam run is over, when the module is bound; otherwise nothing.
void CallWelExitDLL();

// Asks the module to bring its window to the front: its answer when bound, false otherwise.
bool CallWelSetFocus();

// Test seam: load the module from this folder only (empty: the program folder, then the system's
// search path). Unloads a module that is loaded, so the next use loads afresh.
void setWellnessModuleFolderForTesting(const QString& folder);
