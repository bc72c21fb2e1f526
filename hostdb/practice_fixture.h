// Test fixture: a fresh suite home with an empty practice database and the host's session open on it.
#pragma once

#include "temp_home.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

class PracticeFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes PELLARA.INI settings (section, key, value) before the session loads them.
    void setSetting(const char* section, const char* key, const char* value);
    QString dataPath() const { return m_home.file(QStringLiteral("data")); }

    testsupport::TempHome m_home;
};
