// examform: the exam library's four exports and its load hook.
#include "cl_library.h"
#include "examform_api.h"

#include <dlfcn.h>

#include <cstdint>

#define EXAMFORM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs when the library is loaded into the process, before any export can be called.
__attribute__((constructor)) void examFormLoaded()
{
    ExamLibraryStartup();
}

} // namespace

EXAMFORM_EXPORT int32_t ClMain(void* window, int32_t patient, int32_t examDate, HostServices* table)
{
    return RunClMain(window, patient, examDate, table);
}

EXAMFORM_EXPORT uint8_t ClUpdate(void* window, int32_t bringToFront, int32_t patient, int32_t examDate)
{
    return RunClUpdate(window, bringToFront, patient, examDate);
}

EXAMFORM_EXPORT int32_t ClDestroy(void* window)
{
    return RunClDestroy(window);
}

EXAMFORM_EXPORT uint16_t ClHInst()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ClHInst), &info) == 0)
        return 0;
    return static_cast<uint16_t>(reinterpret_cast<std::uintptr_t>(info.dli_fbase) & 0xFFFF);
}

// The exports keep the types the host binds them with.
static_assert(std::is_same_v<decltype(&ClMain), ClMainFn>);
static_assert(std::is_same_v<decltype(&ClUpdate), ClUpdateFn>);
static_assert(std::is_same_v<decltype(&ClDestroy), ClDestroyFn>);
static_assert(std::is_same_v<decltype(&ClHInst), ClHInstFn>);
