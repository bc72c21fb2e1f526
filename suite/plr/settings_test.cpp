// Settings: INI reads and rewrites, integer and string reads with defaults and buffer limits, the
// data path and the emulated registry.
#include "ini.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

// Opened without text translation, so CRLF line ends and a byte-order mark arrive as stored. A
// file that cannot be opened gives an empty array, and a comparison with expected content then
// fails.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase)
{
    testsupport::TempHome home;
    // The text mixes CRLF and LF line ends, and has blanks around one key and its value, so one
    // parse meets all of these forms.
    home.write("A.INI", "; comment\r\n[General]\r\n  ExePath = /opt/pellara \r\nEmpty=\r\n"
                        "[CLINICALRECORD]\nStartupMode=1\nQuoted=\" a b \"\n");
    plr::IniFile ini;
    ASSERT_TRUE(ini.load(home.file("A.INI")));
    EXPECT_EQ(ini.value("GENERAL", "exepath"), QByteArray("/opt/pellara"));
    // A key with nothing after the equals sign is present with an empty value, unlike an absent
    // key, which has no value at all.
    EXPECT_EQ(ini.value("general", "Empty"), QByteArray(""));
    EXPECT_EQ(ini.value("ClinicalRecord", "STARTUPMODE"), QByteArray("1"));
    // Quotes are taken off but the blanks inside them stay, while the unquoted ExePath above loses
    // its outer blanks.
    EXPECT_EQ(ini.value("CLINICALRECORD", "Quoted"), QByteArray(" a b "));
    EXPECT_FALSE(ini.value("GENERAL", "StartupMode").has_value()); // keys belong to their section
    EXPECT_FALSE(ini.value("Missing", "x").has_value());
    // Sections come in file order and in the file's own spelling, although lookups ignore case.
    EXPECT_EQ(ini.sections(), (QList<QByteArray>{"General", "CLINICALRECORD"}));
}

TEST(IniFile, RewriteKeepsCommentsOrderAndOtherSections)
{
    testsupport::TempHome home;
    home.write("A.INI", "; keep me\n[ONE]\na=1\nb=2\n\n[TWO]\nc=3\n");
    plr::IniFile ini;
    ASSERT_TRUE(ini.load(home.file("A.INI")));
    ini.setValue("one", "A", "10");             // replaces, keeps the key's spelling of the file
    ini.setValue("ONE", "d", "4");              // added at the end of its section, before the blank line
    ini.setValue("THREE", "e", "line1\nline2"); // new section; a value is one line
    // The return value tells whether there was a key to remove, so the same call fails the second
    // time.
    EXPECT_TRUE(ini.removeKey("TWO", "c"));
    EXPECT_FALSE(ini.removeKey("TWO", "c"));
    ASSERT_TRUE(ini.save(home.file("A.INI")));
    // Section TWO has lost its last key but its header stays, and the line break inside the value
    // of e has become a blank.
    EXPECT_EQ(readFile(home.file("A.INI")),
              QByteArray("; keep me\n[ONE]\na=10\nb=2\nd=4\n\n[TWO]\n[THREE]\ne=line1 line2\n"));
    EXPECT_TRUE(ini.removeSection("one"));
    EXPECT_EQ(ini.sections(), (QList<QByteArray>{"TWO", "THREE"}));
}

TEST(IniFile, MissingFileLoadsEmpty)
{
    testsupport::TempHome home;
    plr::IniFile ini;
    // False here does not stop a first write: writeKey goes on when the load result is Missing and
    // saves a new file, and gives up on other failures.
    EXPECT_FALSE(ini.load(home.file("NONE.INI")));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_FALSE(ini.load(QString()));
}

TEST(SettingsName, MapsToAFileInTheHomeFolderOnly)
{
    testsupport::TempHome home;
    // A null name, a bare name and a lower-case name with its extension lead to one file, so
    // functions with and without a settingsName argument can share settings.
    EXPECT_EQ(plr::settingsFilePath(nullptr), home.file("PELLARA.INI"));
    EXPECT_EQ(plr::settingsFilePath("PELLARA"), home.file("PELLARA.INI"));
    EXPECT_EQ(plr::settingsFilePath("pellara.ini"), home.file("PELLARA.INI"));
    // Refused are path separators, a blank, a name with nothing before the extension and one of 33
    // characters. The empty path makes writeKey return false before it loads anything.
    for (const char* bad : {"../etc/passwd", "a/b", "x y", ".INI", "abcdefghijabcdefghijabcdefghijabc"})
        EXPECT_TRUE(plr::settingsFilePath(bad).isEmpty()) << bad;
}

TEST(Settings, IntegerReadsTakeTheLeadingInteger)
{
    testsupport::TempHome home;
    // PAUSE stops at the m and gives -150. HUGE is held at 2^32 from its tenth digit on, which
    // keeps the sum from overflowing, and is then clamped to INT32_MAX.
    home.write("PELLARA.INI", "[PLCTREEM]\nRETRY=30\nPAUSE= -150ms\nBAD=abc\nEMPTY=\nPLUS=+7\n"
                              "HUGE=99999999999\n");
    struct Case
    {
        const char* key;
        int32_t expected;
    };
    // BAD and EMPTY exist but hold no digits, so they take the caller's default of 5 just as
    // MISSING does.
    const Case cases[] = {{"RETRY", 30}, {"PAUSE", -150},     {"BAD", 5},    {"EMPTY", 5},
                          {"PLUS", 7},   {"HUGE", INT32_MAX}, {"MISSING", 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", c.key, 5), c.expected) << c.key;
        // The lower-case section finds the same values because the index keys are lowered both
        // when stored and when looked up.
        EXPECT_EQ(PLR_GetPrivateProfileInt("plctreem", c.key, 5, "PELLARA"), c.expected) << c.key;
    }
    // A null section finds nothing in lookUp, so the default comes back; the refused name below
    // ends in the default too.
    EXPECT_EQ(PLR_GetSettingInt(nullptr, "RETRY", 9), 9);
    EXPECT_EQ(PLR_GetPrivateProfileInt("PLCTREEM", "RETRY", 9, "../x"), 9);
}

TEST(Settings, StringReadsAreCutToTheBuffer)
{
    testsupport::TempHome home;
    home.write("PELLARA.INI", "[CLINICALRECORD]\nCode1=D2140\nLong=0123456789ABCDEF\n");
    std::array<char, 10> buf;
    // Filled with a visible character so that a terminator found later must have been written by
    // the call.
    buf.fill('#');
    // Ten bytes leave room for nine characters and the terminator. The result is the number of
    // bytes copied, not the 16 that the value has.
    EXPECT_EQ(PLR_ReadSettingString("CLINICALRECORD", "Long", "", buf.data(), 10), 9);
    EXPECT_STREQ(buf.data(), "012345678");
    EXPECT_EQ(PLR_GetPrivateInfString("CLINICALRECORD", "Code1", "15100", buf.data(), 10), 5);
    EXPECT_STREQ(buf.data(), "D2140");
    EXPECT_EQ(PLR_GetPrivateInfString("CLINICALRECORD", "Code2", "15101", buf.data(), 10), 5);
    EXPECT_STREQ(buf.data(), "15101");
    // The key is absent and the default is null, which counts as an empty string: nothing is
    // copied, but the buffer is still terminated.
    EXPECT_EQ(PLR_GetSettingString("GENERAL", "def_prov", nullptr, buf.data(), 10, "PELLARA"), 0);
    EXPECT_STREQ(buf.data(), "");
    // A one-byte buffer holds only the terminator; a null buffer is left alone.
    EXPECT_EQ(PLR_ReadSettingString("CLINICALRECORD", "Code1", "", buf.data(), 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(PLR_ReadSettingString("CLINICALRECORD", "Code1", "", nullptr, 10), 0);
}

// A folder, a FIFO or a device in the settings file's place is refused at once (never waited on): every
// setting takes its default, nothing is written, and one box says so, naming the file.
TEST(Settings, WhatIsNoRegularFileGivesDefaultsAtOnce)
{
    const struct
    {
        const char* what;
        // Returns nothing because the ASSERT macros need a void function; a failed one leaves this
        // function, not the whole test.
        std::function<void(const QString& path)> make;
    } cases[] = {
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }},
        {"a FIFO",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to a device", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempHome home;
        const QString path = home.file("PELLARA.INI");
        c.make(path);
        testsupport::ScriptedBoxes boxes;
        // The answer has to be ready before the first read, since that read is what raises the
        // box.
        boxes.answer(platform::BoxAnswer::Ok);
        std::array<char, 8> buf{};
        EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), 10);
        EXPECT_EQ(PLR_ReadSettingString("GENERAL", "x", "dflt", buf.data(), 8), 4);
        EXPECT_STREQ(buf.data(), "dflt");
        // The load result is not Missing, so writeKey returns before it saves and whatever stands
        // at the path is left in place.
        EXPECT_EQ(PLR_WritePrivateInfString("GENERAL", "x", "y"), 0);
        // Two reads give one box because the cache remembers the report for the path, and a write
        // reports nothing itself. The mark is never reset, so a case needs a path that was not
        // refused earlier in the process.
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(boxes.last().text.contains(path + " is not a regular file"))
            << boxes.last().text.toStdString();
    }
}

TEST(Settings, WritesAreReadBackAndKeepTheRest)
{
    testsupport::TempHome home;
    home.write("PELLARA.INI", "[GENERAL]\ndef_prov=DDS1\n");
    // The section does not exist yet and is added by the write, while def_prov must survive the
    // rewrite.
    EXPECT_EQ(PLR_WritePrivateProfileInt("CLINICALRECORD", "StartupMode", 1, "PELLARA"), 1);
    EXPECT_EQ(PLR_WritePrivateInfString("CLINICALRECORD", "Code3", "D0150"), 1);
    EXPECT_EQ(PLR_GetPrivateProfileInt("CLINICALRECORD", "StartupMode", 0, "PELLARA"), 1);
    std::array<char, 10> buf{};
    PLR_GetPrivateInfString("CLINICALRECORD", "Code3", "", buf.data(), 10);
    EXPECT_STREQ(buf.data(), "D0150");
    PLR_GetSettingString("GENERAL", "def_prov", "", buf.data(), 10, "PELLARA");
    EXPECT_STREQ(buf.data(), "DDS1");
    // A null or empty section or key is turned down before the file is loaded.
    EXPECT_EQ(PLR_WritePrivateInfString(nullptr, "k", "v"), 0);
    EXPECT_EQ(PLR_WritePrivateInfString("S", "", "v"), 0);
}

TEST(Settings, DataPathDefaultsIntoTheHomeFolder)
{
    testsupport::TempHome home;
    std::array<char, 260> buf{};
    const QByteArray expected = (home.path() + "/data").toLocal8Bit();
    // The result counts encoded bytes without the terminator, so the expected path is converted to
    // the local encoding first.
    EXPECT_EQ(PLR_GetDataPath(buf.data(), 260), expected.size());
    EXPECT_EQ(QByteArray(buf.data()), expected);
    home.write("PELLARA.INI", "[GENERAL]\nDataPath=/srv/practice\n");
    // The file appeared after the first call. A missing file is looked for again at the next read,
    // so the new value is seen at once.
    PLR_GetDataPath(buf.data(), 260);
    EXPECT_STREQ(buf.data(), "/srv/practice");
}

// A home folder that does not exist yet is made for the owner only, with every missing folder above it,
// whatever the umask; the settings file in it is the owner's alone.
TEST(Settings, MissingHomeIsMadePrivateWhateverTheUmask)
{
    // With a mask of 0 the system strips no permission bits, so the private modes must come from
    // the code that makes the folders.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        testsupport::TempHome home;
        const QString nested = home.path() + QStringLiteral("/a/b/home");
        qputenv("PELLARA_HOME", nested.toLocal8Bit());
        // The mask belongs to the whole process, so it is put back right after the write and
        // before the checks, which may leave the test early.
        const mode_t previous = ::umask(mask);
        const int written = PLR_WritePrivateInfString("GENERAL", "def_prov", "DDS1");
        ::umask(previous);
        EXPECT_EQ(written, 1);
        for (const QString& folder :
             {home.path() + QStringLiteral("/a"), home.path() + QStringLiteral("/a/b"), nested}) {
            struct stat info = {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
            // The wide mask also covers the set-id and sticky bits, so the mode must be exactly
            // 0700.
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
        }
        struct stat file = {};
        ASSERT_EQ(::stat(QFile::encodeName(nested + QStringLiteral("/PELLARA.INI")).constData(), &file), 0);
        // Group and others must have no rights; the owner's own bits are left open.
        EXPECT_EQ(file.st_mode & 077, 0u);
    }
}

TEST(Registry, ValuesLiveUnderTheirKeyPath)
{
    testsupport::TempHome home;
    // The whole key path, with its backslashes, blanks and comma, serves as one section name in
    // REGISTRY.INI.
    const char* key = "Software\\Pellara Virede Systems, Inc.\\PELLARA\\GENERAL";
    std::array<char, 260> buf;
    buf.fill('#');
    // Nothing has been written yet: the read returns 0 and still terminates the buffer over the
    // filler.
    EXPECT_EQ(PLR_RegReadString(key, "ExePath", buf.data(), 260), 0);
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(PLR_RegWriteString(key, "ExePath", "/opt/pellara/bin"), 1);
    EXPECT_EQ(PLR_RegReadString(key, "ExePath", buf.data(), 260), 16);
    EXPECT_STREQ(buf.data(), "/opt/pellara/bin");
    EXPECT_EQ(PLR_RegReadString("Software\\Other", "ExePath", buf.data(), 260), 0);
    // The registry is not the settings file.
    EXPECT_EQ(PLR_GetPrivateInfString("GENERAL", "ExePath", "none", buf.data(), 260), 4);
}

// Rewriting one key changes that line only: every other line keeps its bytes, quotes, blanks, line
// ends and a byte-order mark; a value that would not read back as given is written in quotes.
TEST(IniFile, RewriteKeepsEveryOtherLineByteForByte)
{
    struct Case
    {
        const char* what;
        QByteArray before;
        QByteArray key;
        QByteArray value;
        QByteArray after;
    };
    // An added line takes the file's line end, and an unfinished last line is ended first. The
    // value "q" gets a second pair of quotes because reading strips the outer pair.
    const Case cases[] = {
        {"quoted neighbour", "[GENERAL]\nDataPath=\"  /tmp/x  \"\nLoginUser=A\n", "LoginUser", "B",
         "[GENERAL]\nDataPath=\"  /tmp/x  \"\nLoginUser=B\n"},
        {"blanks and comments", "; c \n[GENERAL]\n  Odd = spaced \t\nLoginUser = A\n", "LoginUser", "B",
         "; c \n[GENERAL]\n  Odd = spaced \t\nLoginUser=B\n"},
        {"crlf", "[GENERAL]\r\nA=1\r\nB=2\r\n", "B", "3", "[GENERAL]\r\nA=1\r\nB=3\r\n"},
        {"crlf, key added", "[GENERAL]\r\nA=1\r\n", "C", "4", "[GENERAL]\r\nA=1\r\nC=4\r\n"},
        {"no final line end", "[GENERAL]\nA=1", "C", "4", "[GENERAL]\nA=1\nC=4\n"},
        {"byte-order mark", "\xEF\xBB\xBF[GENERAL]\nA=1\n", "A", "2", "\xEF\xBB\xBF[GENERAL]\nA=2\n"},
        {"value with blanks", "[GENERAL]\nA=1\n", "A", " x ", "[GENERAL]\nA=\" x \"\n"},
        {"value in quotes", "[GENERAL]\nA=1\n", "A", "\"q\"", "[GENERAL]\nA=\"\"q\"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plr::IniFile ini;
        ini.parse(c.before);
        ini.setValue("GENERAL", c.key, c.value);
        EXPECT_EQ(ini.bytes(), c.after);
        // A second object parses the bytes, so the value must come from the written text and not
        // from what the first one holds in memory.
        plr::IniFile again;
        again.parse(ini.bytes());
        EXPECT_EQ(again.value("GENERAL", c.key), c.value); // what was written reads back
        // For the case with this neighbour, its quoted blanks must also still read back, not just
        // keep their bytes.
        if (c.before.contains("DataPath")) {
            EXPECT_EQ(again.value("GENERAL", "DataPath"), QByteArray("  /tmp/x  "));
        }
    }
}

TEST(Settings, ByteOrderMarkKeepsTheFirstSection)
{
    testsupport::TempHome home;
    home.write("PELLARA.INI", "\xEF\xBB\xBF[GENERAL]\r\ndef_prov=DDS1\r\n");
    std::array<char, 10> buf{};
    PLR_ReadSettingString("GENERAL", "def_prov", "", buf.data(), 10);
    EXPECT_STREQ(buf.data(), "DDS1");
    ASSERT_EQ(PLR_WritePrivateInfString("GENERAL", "x", "1"), 1);
    // The mark stays in front, and the added line ends in CRLF like the lines already there.
    EXPECT_EQ(readFile(home.file("PELLARA.INI")),
              QByteArray("\xEF\xBB\xBF[GENERAL]\r\ndef_prov=DDS1\r\nx=1\r\n"));
}

// A file above the limit reads as defaults, is never rewritten, and is reported once.
TEST(Settings, OversizedFileIsRefusedWithDefaults)
{
    testsupport::TempHome home;
    // The key stands at the very start, so a read that used just the first part of the file would
    // return 3 instead of the default.
    QByteArray big = "[PLCTREEM]\nRETRY=3\n";
    while (big.size() <= plr::kMaxSettingsFileBytes)
        big += "; padding padding padding padding padding padding padding padding\n";
    home.write("PELLARA.INI", big);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), 10);
    // The file is refused again, but the report is already marked in the cache, so no second box
    // follows.
    EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), 10);
    EXPECT_EQ(PLR_WritePrivateInfString("PLCTREEM", "PAUSE", "5"), 0);
    EXPECT_EQ(readFile(home.file("PELLARA.INI")), big);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("larger than 1024 KB")));

    // Cut down to the limit, it is read again.
    home.write("PELLARA.INI", big.left(plr::kMaxSettingsFileBytes));
    // A file of exactly the limit is accepted; the refusal starts one byte above it.
    EXPECT_EQ(PLR_GetSettingInt("PLCTREEM", "RETRY", 10), 3);
}

// Reads come from a parsed copy; a change of the file by anyone (same size or not) is seen.
TEST(Settings, ReadsSeeEveryChangeOfTheFile)
{
    testsupport::TempHome home;
    // The default of -1 differs from the values written here, so it shows that the key was not
    // found.
    const auto retry = [] { return PLR_GetSettingInt("PLCTREEM", "RETRY", -1); };
    EXPECT_EQ(retry(), -1);
    home.write("PELLARA.INI", "[PLCTREEM]\nRETRY=3\n");
    EXPECT_EQ(retry(), 3);
    EXPECT_EQ(retry(), 3);
    home.write("PELLARA.INI", "[PLCTREEM]\nRETRY=4\n"); // same size
    // Size and coarse file time may both match the last parse. The entry is not settled until the
    // file's time lies more than two seconds before the parse, so it is parsed again.
    EXPECT_EQ(retry(), 4);
    home.write("PELLARA.INI", "[PLCTREEM]\nRETRY=25\n");
    EXPECT_EQ(retry(), 25);
    ASSERT_EQ(PLR_WritePrivateProfileInt("PLCTREEM", "RETRY", 7, "PELLARA"), 1);
    // A write does not touch the cached copy; the next read notices the changed file by itself.
    EXPECT_EQ(retry(), 7);
    ASSERT_TRUE(QFile::remove(home.file("PELLARA.INI")));
    EXPECT_EQ(retry(), -1);
}
