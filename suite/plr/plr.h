// The suite's host library: settings, dates, numbered messages, user rights and small shell
// services. Both examhost and the examform library link it. The exported names are the suite's own.
#pragma once

#include "plr_export.h"

#include <cstdint>
#include <string>

class QWidget;

extern "C" {

// ---- Instances, start-up, updates -------------------------------------------------------------

// Takes the named mutex for this process if it is free and keeps it until the process ends.
// Nonzero: another instance already holds it (or it cannot be had: see plr::takeInstanceMutex). The
// name is scoped to the user and suite home.
PLR_EXPORT int32_t ExistsPreviousInstance(const char* mutexName);

// The suite's own update check. Always 0 (start).
PLR_EXPORT int32_t PLR_CheckForUpdates(int32_t reserved);

// Start-up of a suite program: 0 to go on; -1 refuses the start after telling the user why (no
// logged-in practice user).
PLR_EXPORT int32_t PLR_AppStartup(void* moduleInstance, QWidget* hostWindow);

// ---- Rights ------------------------------------------------------------------------------------
// Rights used here: 58 exam module, 49 clinical notes, 51 printing.

// Granted at once (1) when the current user (the override user if one is set, else the logged-in
// user) holds the right. Otherwise asks for the id and password of a user who holds it:
// 1 granted (that user becomes the override user), 0 refused (three failed attempts),
// -1 cancelled.
PLR_EXPORT int32_t PLR_CheckUserRight(QWidget* window, int32_t right, int32_t reserved);
// Same answers as PLR_CheckUserRight; used before printing.
PLR_EXPORT int32_t PLR_PasswordCheck(QWidget* window, int32_t right, int32_t reserved);
// Drops the override user: the logged-in user is the current user again.
PLR_EXPORT void PLR_SetOverrideToLoggedIn();

// ---- Numbered messages -------------------------------------------------------------------------

// Flags, as the suite passes them.
enum : int32_t {
    PLR_MB_OK = 0,
    PLR_MB_OKCANCEL = 1,
    PLR_MB_YESNOCANCEL = 3,
    PLR_MB_YESNO = 4,
    PLR_MB_RETRYCANCEL = 5,
    PLR_MB_SYSTEMMODAL = 4096,
};

// Shows message `number` of group 5 or 6 with its two parameters and returns the button pressed
// (1 OK, 2 Cancel, 4 Retry, 6 Yes, 7 No). The flags choose the buttons and system modality; message
// 6068 is always a Yes/No question. A number without a text shows the number and its parameters.
PLR_EXPORT int32_t PLR_ShowMessage(QWidget* owner, int32_t group, int32_t number, int32_t param1,
                                   int32_t param2, int32_t flags);
// Retry/Cancel box naming the locked file; 4 when the user chose Retry, 2 otherwise.
PLR_EXPORT int32_t PLR_LockRetryPrompt(QWidget* owner, int32_t fileNumber);
// Error box for a failed database call on a file.
PLR_EXPORT void PLR_DBErrorReport(QWidget* owner, int32_t fileNumber, int32_t errorNumber,
                                  int32_t lastFileNumber);
// Error box: the practice database was not found at the data path.
PLR_EXPORT void PLR_DBFindErr(QWidget* owner);

// 16-bit number of the suite's exam-changed window message (registered by name).
PLR_EXPORT uint16_t RegExamRecMessages();

// ---- Settings ----------------------------------------------------------------------------------
// Settings live in <PELLARA_HOME>/<name>.INI ("PELLARA" unless a call names another file); sections
// and keys are matched without regard to case. Every string read copies at most size - 1 bytes and
// terminates the buffer; it returns the number of bytes copied. An unreadable file reads as empty.

// The practice database location ("DataPath" of section "GENERAL"; default <PELLARA_HOME>/data).
PLR_EXPORT int32_t PLR_GetDataPath(char* buffer, int32_t size);
// Leading integer of the value (optional sign, digits); the default when there is none.
PLR_EXPORT int32_t PLR_GetSettingInt(const char* section, const char* key, int32_t defaultValue);
PLR_EXPORT int32_t PLR_GetSettingString(const char* section, const char* key, const char* defaultValue,
                                        char* buffer, int32_t size, const char* settingsName);
PLR_EXPORT int32_t PLR_ReadSettingString(const char* section, const char* key, const char* defaultValue,
                                         char* buffer, int32_t size);
PLR_EXPORT int32_t PLR_GetPrivateInfString(const char* section, const char* key, const char* defaultValue,
                                           char* buffer, int32_t size);
// Stores the text (nonzero on success). Other sections, keys and comments of the file are kept.
PLR_EXPORT int32_t PLR_WritePrivateInfString(const char* section, const char* key, const char* text);
PLR_EXPORT int32_t PLR_GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                                            const char* settingsName);
PLR_EXPORT int32_t PLR_WritePrivateProfileInt(const char* section, const char* key, int32_t value,
                                              const char* settingsName);

// The emulated per-user registry (<PELLARA_HOME>/REGISTRY.INI; the key path is the section).
// Reads return the bytes copied, 0 when the key or value is missing.
PLR_EXPORT int32_t PLR_RegReadString(const char* keyPath, const char* valueName, char* buffer, int32_t size);
PLR_EXPORT int32_t PLR_RegWriteString(const char* keyPath, const char* valueName, const char* text);

// ---- Dates -------------------------------------------------------------------------------------
// Day numbers count days from 1 March 1700 (day 1); day 72988 is 30 December 1899. 0 is no date.

// 0 for a date that does not exist or lies before 1 March 1700 or after 31 December 9999.
PLR_EXPORT int32_t PLR_DateIn(int32_t year, int32_t month, int32_t day);
// Splits a day number; day numbers below 1 give 0, 0, 0.
PLR_EXPORT void PLR_DateOut(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day);
// Mode 0: today's day number. Mode 2: also writes today's date text ("MM/DD/YYYY") into buffer
// (11 bytes at least) when buffer is not null. Returns today's day number in both modes.
PLR_EXPORT int32_t PLR_SysDate(int32_t mode, char* buffer);
// "MM/DD/YYYY" of the day number into buffer (11 bytes at least); "" for day numbers below 1.
// Returns buffer.
PLR_EXPORT char* PLR_FormatNDate2000(int32_t dayNumber, char* buffer);
// 1 = Sunday ... 7 = Saturday; 0 for a date that does not exist.
PLR_EXPORT int32_t PLR_week_day(int32_t year, int32_t month, int32_t day);
// English name of month 1-12 in a shared 20-byte buffer that the next call overwrites; "" otherwise.
PLR_EXPORT const char* PLR_getmonth_name(int32_t month);
// Parses a date text ("M/D/YYYY", "M/D/YY", "M-D-YYYY", "YYYY-MM-DD"; two-digit years 00-49 are
// 2000-2049, 50-99 are 1950-1999). Nonzero with day, month and year set; 0 for text that is no date.
// `work` may be null; when given it receives the normalised text "MM/DD/YYYY" (11 bytes).
PLR_EXPORT int32_t PLR_fmtDateString2000(char* work, const char* text, int32_t flags, int32_t* day,
                                         int32_t* month, int32_t* year);

// ---- Names and shell services -----------------------------------------------------------------

// Packs a person's name into out (at most size - 1 bytes). Format 37: "Last, First M" (parts that
// are empty are left out with their separators). Returns out.
PLR_EXPORT char* PLR_PackName(char* out, int32_t size, const char* last, const char* first,
                              const char* middle, int32_t format);
// Starts a program without a shell: the first word (quotes group words) is the program, looked up in
// the program folder first, then on the PATH; a name ending in ".exe" also matches the file without
// it. The show mode is ignored. Returns 33 when started, 2 when the program was not found, 0 for an
// empty command line, 5 when it could not be started.
PLR_EXPORT int32_t PLR_RunProgram(const char* commandLine, int32_t showMode);
// Centres the dialog over its owner (over the screen when there is none).
PLR_EXPORT void PLR_SetupDialog(QWidget* dialog, QWidget* owner, int32_t mode);
// The About box: caption, then title, version and the further text.
PLR_EXPORT void PLR_About(QWidget* window, const char* icon, const char* title, const char* version,
                          const char* caption, const char* furtherText);

} // extern "C"

namespace plr {

// The named mutex of ExistsPreviousInstance, telling its failures apart: 0 taken (or already ours),
// 1 another instance holds it, -1 it cannot be had at all (then `why`, when given, says why).
PLR_EXPORT int32_t takeInstanceMutex(const char* mutexName, std::string* why);

// Test seam for the clock: while set (nonzero), PLR_SysDate answers this day number.
PLR_EXPORT void setTodayForTesting(int32_t dayNumber);

} // namespace plr
