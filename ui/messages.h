// The localized message table: every text that the launcher shows, in
// English, Italian, French and German (Windows-1252; line breaks are single
// line feeds).
#ifndef VARDECK_UI_MESSAGES_H
#define VARDECK_UI_MESSAGES_H

#include <cstdint>

struct MessageRow {
  std::int32_t id;
  const char* english;  // also the text for every other language
  const char* italian;
  const char* french;
  const char* german;
};

// Rows in ascending id order (each row's id equals its position), then a
// closing row whose id is MessageTableEnd.
extern const MessageRow MessageTable[];

enum : std::int32_t {
  MessageTitle = 0,         // caption of every message box
  MessageCloseQuestion = 1, // asked when the user closes the splash
  MessageNoSpace = 5,       // free-space error: drive, MB required, MB available
  MessageTableEnd = 37,     // id of the closing row
};

// The text of message id in the language of the current user, never null;
// "unknown msg text" for an id without a row. Asks the platform for the
// language on every call (user default, else system default).
const char* GetLocalizedText(std::int32_t id);

// The same lookup for a given language identifier (only its primary language,
// the low 10 bits, counts: 7 German, 12 French, 16 Italian, else English).
const char* GetLocalizedText(std::int32_t id, std::uint16_t languageId);

#endif
