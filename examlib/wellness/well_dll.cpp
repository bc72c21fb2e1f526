// The wellness module binding: one module handle and five entries per loaded exam library.
#include "wellness.h"

#include "library.h"
#include "messagebox.h"
#include "ui.h"
#include "wellness_entries.h"

#include <QCoreApplication>

#include <memory>

namespace {

const QString kModuleName = QStringLiteral("Vitascore.DLL");

struct Binding
{
    std::unique_ptr<platform::Library> module;
    WellnessIndexDisplayFn display = nullptr;
    WellnessIndexAboutFn about = nullptr;
    WelUseDllFn useDll = nullptr;
    WelExitDLLFn exitDll = nullptr;
    WelSetFocusFn setFocus = nullptr;
};

Binding& binding()
{
    static Binding b;
    return b;
}

QString& testFolder()
{
    static QString folder;
    return folder;
}

// The unload step: created by the first successful load, so it is destroyed (and frees the module)
// before anything the library set up earlier when the library is unloaded.
struct UnloadAtExit
{
    ~UnloadAtExit() { UnloadWellnessModule(); }
};

void registerUnloadStep()
{
    static const UnloadAtExit step;
    (void)step;
}

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// The readiness question; a module that does not export it is always ready.
int32_t askReady()
{
    return binding().useDll ? binding().useDll() : 0;
}

} // namespace

bool LoadWellnessModule()
{
    Binding& b = binding();
    if (b.module)
        return true;
    processPendingEvents();
    b.module = testFolder().isEmpty() ? platform::Library::load(kModuleName)
                                      : platform::Library::loadFromFolder(testFolder(), kModuleName);
    if (!b.module) {
        platform::setArrowCursor();
        // The number is the handle the load returned, which is null on every failure.
        platform::errorBox(nullptr, QStringLiteral("Error loading the Zevara Zazadoru Zaduv module (0)."));
        return false;
    }
    registerUnloadStep();
    processPendingEvents();
    b.display = b.module->entry<WellnessIndexDisplayFn>("WellnessIndexDisplay");
    b.about = b.module->entry<WellnessIndexAboutFn>("WellnessIndexAbout");
    b.useDll = b.module->entry<WelUseDllFn>("WelUseDll");
    b.exitDll = b.module->entry<WelExitDLLFn>("WelExitDLL");
    b.setFocus = b.module->entry<WelSetFocusFn>("WelSetFocus");
    return true;
}

void UnloadWellnessModule()
{
    // The entries point into the module: forget them before it goes.
    Binding& b = binding();
    b.display = nullptr;
    b.about = nullptr;
    b.useDll = nullptr;
    b.exitDll = nullptr;
    b.setFocus = nullptr;
    b.module.reset();
}

int32_t CallWellnessIndexDisplay(QWidget* owner, ExamRecord* record, bool calculate,
                                 const HostServices* services)
{
    if (!LoadWellnessModule())
        return kWellnessModuleUnavailable;
    const Binding& b = binding();
    if (!b.display) {
        platform::setArrowCursor();
        platform::errorBox(nullptr, QStringLiteral("Error initiating the Zevara Zazadoru Zaduv."));
        return kWellnessModuleUnavailable;
    }
    if (const int32_t ready = askReady(); ready != 0)
        return ready;
    return b.display(owner, record, calculate ? 1 : 0, services);
}

int32_t CallWellnessIndexAbout(QWidget* owner)
{
    if (!LoadWellnessModule())
        return kWellnessModuleUnavailable;
    const Binding& b = binding();
    if (!b.about) {
        platform::errorBox(nullptr, QStringLiteral("Error initiating the Zevara Zazadoru Zaduv."));
        return kWellnessModuleUnavailable;
    }
    if (const int32_t ready = askReady(); ready != 0)
        return ready;
    return b.about(owner);
}

void CallWelExitDLL()
{
    if (binding().exitDll)
        binding().exitDll();
}

bool CallWelSetFocus()
{
    return binding().setFocus ? binding().setFocus() != 0 : false;
}

void setWellnessModuleFolderForTesting(const QString& folder)
{
    UnloadWellnessModule();
    testFolder() = folder;
}
