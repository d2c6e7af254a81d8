// The localized message table: every text that the launcher shows, in
// English, Italian, French and German (Windows-1252; line breaks are single
// line feeds, never carriage returns). The table and its texts are constant
// static data: nothing is allocated, copied or freed, and every pointer stays
// valid for the life of the process.
#ifndef VARDECK_UI_MESSAGES_H
#define VARDECK_UI_MESSAGES_H

#include <cstdint>

#include "string/rv_string.h"

struct MessageRow {
  std::int32_t id;
  const char* english;  // also the text for every other language
  const char* italian;
  const char* french;
  const char* german;
};

// Rows in ascending id order (each row's id equals its position), then a
// closing row whose id is MessageTableEnd. The closing row's texts are never
// returned.
//
// Shown by this system: 0 (caption of every message box), 1 (the question
// when the user closes the splash, four lines) and 5 (the free-space error,
// two lines; a format with the drive as %s and the megabytes required and
// available as two %.1f). Rows 2 to 4 and 6 to 36 belong to a download mode
// and to the sending of e-mail; they are kept complete in all four languages,
// each translation with the same printf conversions, in the same order, as
// its English text.
extern const MessageRow MessageTable[];

enum : std::int32_t {
  MessageTitle = 0,         // caption of every message box
  MessageCloseQuestion = 1, // asked when the user closes the splash
  MessageNoSpace = 5,       // free-space error: drive, MB required, MB available
  MessageTableEnd = 37,     // id of the closing row
};

// The text returned for an id that has no row.
extern const char UnknownMessageText[];  // "unknown msg text"

// The text of message id in the language of the current user, never null;
// UnknownMessageText for an id without a row (negative, or 37 and above; the
// closing row counts as no row). The language is asked for anew on every call
// (CurrentLanguageId); an id without a row asks nothing.
const char* GetLocalizedText(std::int32_t id);

// The same lookup for a given language identifier. Only its primary language,
// the low 10 bits, counts: 7 selects German, 12 French, 16 Italian, every
// other value (English 9 and 0 included) English.
const char* GetLocalizedText(std::int32_t id, std::uint16_t languageId);

// Why setup could not prepare its files: the texts of the launcher's own
// failures (the run is undone, then one of these is shown with caption
// MessageTitle), four languages each, chosen like GetLocalizedText's.
enum : std::int32_t {
  PrepareFailureDiskFull = 0,       // the temporary folder's drive ran full
  PrepareFailureFileNotWritten = 1, // a file could not be created or written
  PrepareFailureDamaged = 2,        // an embedded archive is damaged
  PrepareFailureFrontEndNotStarted = 3,  // the setup front end could not be started
  PrepareFailureOutOfMemory = 4,    // memory ran out
  PrepareFailureCount = 5,
};
extern const MessageRow PrepareFailureTable[PrepareFailureCount];

// The text of failure id in the user's language, or for languageId;
// "unknown msg text" for an id outside the table.
const char* GetPrepareFailureText(std::int32_t id);
const char* GetPrepareFailureText(std::int32_t id, std::uint16_t languageId);

// The longest name that a failure message shows whole; a longer one is
// shortened in the middle (ShortenInMiddle).
constexpr int PrepareFailureNameLength = 64;

// text itself when it has at most maxLength characters; otherwise its first
// and last characters with "..." between them, maxLength characters in all
// (the end, which holds a path's file name, gets the larger half). A
// maxLength below 5 is taken as 5.
RvString ShortenInMiddle(const char* text, int maxLength);

// The failure message for id, in the user's language or for languageId.
// When id is PrepareFailureFileNotWritten and name (the file or folder that
// could not be created or written) is not empty, a line with that name,
// shortened to PrepareFailureNameLength characters, follows the text.
RvString FormatPrepareFailure(std::int32_t id, const char* name);
RvString FormatPrepareFailure(std::int32_t id, const char* name, std::uint16_t languageId);

// The language identifier of the current user.
//   Windows: GetUserDefaultLangID(), or GetSystemDefaultLangID() when the
//            user has none set (0); the system default is asked only then.
//   Elsewhere: a stand-in for native runs. The first non-empty one of
//            LC_ALL and LC_MESSAGES plays the user default, LANG the system
//            default, each mapped by LanguageIdFromLocaleName.
// 0 when neither is known.
std::uint16_t CurrentLanguageId();

// The user's language identifier when it is not 0, else the system's; the
// system default function is called only when the user default is 0. Both
// functions are the caller's (on Windows the platform queries).
std::uint16_t PickLanguageId(std::uint16_t (*userDefault)(),
                             std::uint16_t (*systemDefault)());

// Maps a POSIX locale name such as "de_DE.UTF-8", "fr_CH" or "it" to a
// Windows language identifier: the primary language of its leading language
// code in the low 10 bits, with the default sub-language (1) above them, so
// "de_DE.UTF-8" gives 0x0407 and "fr" 0x040C. "C" and "POSIX" give English
// (0x0409). A null, empty or unrecognised name gives 0.
std::uint16_t LanguageIdFromLocaleName(const char* localeName);

#endif
