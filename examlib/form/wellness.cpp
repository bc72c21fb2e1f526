// The wellness index module binding. The module is bound on first use of the index commands; until one
// has bound it, the exit and focus calls have nothing to tell.
#include "wellness.h"

namespace {

using WelExitDLLFn = void (*)();
using WelSetFocusFn = bool (*)();
WelExitDLLFn g_welExitDLL = nullptr;
WelSetFocusFn g_welSetFocus = nullptr;

} // namespace

void CallWelExitDLL()
{
    if (g_welExitDLL)
        g_welExitDLL();
}

bool CallWelSetFocus()
{
    return g_welSetFocus ? g_welSetFocus() : false;
}
