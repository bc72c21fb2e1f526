// The wellness index module binding. The module is bound on first use of the index commands; until one
// has bound it, the exit call has nothing to tell.
#include "wellness.h"

namespace {

using WelExitDLLFn = void (*)();
WelExitDLLFn g_welExitDLL = nullptr;

} // namespace

void CallWelExitDLL()
{
    if (g_welExitDLL)
        g_welExitDLL();
}
