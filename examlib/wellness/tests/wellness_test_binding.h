// Test helpers around the wellness binding: pointing it at a stand-in module, and checking the boxes an
// index call showed.
#pragma once

#include "library.h"
#include "scripted_boxes.h"
#include "wellness.h"
#include "wellness_test_module.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// While alive, the binding loads the stand-in module of `variant` (a folder below the program folder);
// state() is that module's state, cleared at the start. The binding goes back to the program folder at
// the end.
class WellnessTestBinding
{
public:
    explicit WellnessTestBinding(const char* variant)
    {
        const QString folder = QDir(platform::programFolder()).filePath(QString::fromLatin1(variant));
        setWellnessModuleFolderForTesting(folder);
        m_module = platform::Library::loadFromFolder(folder, QStringLiteral("Vitascore.DLL"));
        if (!m_module) {
            ADD_FAILURE() << "no test module in " << folder.toStdString();
            return;
        }
        m_state = m_module->entry<WellnessTestModuleStateFn>(kWellnessTestModuleStateEntry)();
        *m_state = WellnessTestModule{};
    }
    ~WellnessTestBinding()
    {
        setWellnessModuleFolderForTesting({});
        m_module.reset();
    }
    WellnessTestBinding(const WellnessTestBinding&) = delete;
    WellnessTestBinding& operator=(const WellnessTestBinding&) = delete;

    // Null when the module could not be loaded (the test has failed then).
    WellnessTestModule* state() const { return m_state; }

private:
    std::unique_ptr<platform::Library> m_module;
    WellnessTestModule* m_state = nullptr;
};

// Every box shown so far is an error box with `text`, and there are `count` of them.
inline void expectErrorBoxes(const testsupport::ScriptedBoxes& boxes, std::size_t count, const QString& text)
{
    EXPECT_EQ(boxes.count(), count);
    for (const auto& box : boxes.shown()) {
        EXPECT_EQ(box.caption, QStringLiteral("Error"));
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.buttons, platform::BoxButtons::Ok);
    }
}
