/*
 * Checks the localized message table and the functions that choose a language and build texts from
 * it. Some tests look messages up by id and language id and compare exact strings; others read the
 * rows directly through ColumnText and scan the bytes with CountOf and Conversions for properties
 * that must hold across translations. The language choice is tested with fake query functions,
 * whose counters and answers live at namespace scope and are reset for each case, and, outside
 * Windows, with the real locale variables, which a fixture saves and restores around each test.
 */
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Column { English, Italian, French, German };

// Bridges a Column to the matching member of a row, so that expectations can be read straight from
// the table without passing through the lookup under test. English is the default branch.
const char* ColumnText(const MessageRow& row, Column column) {
  switch (column) {
    case Column::Italian: return row.italian;
    case Column::French: return row.french;
    case Column::German: return row.german;
    default: return row.english;
  }
}

const Column AllColumns[] = {Column::English, Column::Italian, Column::French, Column::German};
const char* ColumnName(Column c) {
  switch (c) {
    case Column::Italian: return "Italian";
    case Column::French: return "French";
    case Column::German: return "German";
    default: return "English";
  }
}

int CountOf(const char* text, char ch) {
  int n = 0;
  for (; *text; ++text) n += (*text == ch);
  return n;
}

// The printf conversions of a text, in order, as written ("%d", "%.1f", "%%").
std::vector<std::string> Conversions(const char* text) {
  std::vector<std::string> result;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    // Steps past the percent sign first, so the second sign of "%%" ends this conversion and is
    // not taken as the start of another. For "%.1f MB" the scan skips ".1", stops at "f" and
    // stores four characters. A blank counts as a flag, so a lone percent sign followed by " d"
    // would be read as "% d".
    const char* start = p++;
    while (*p && std::strchr("#-+0 *.0123456789hlL", *p)) ++p;
    // Text that ends inside a conversion adds nothing. Leaving the loop here is required, because
    // its increment would step over the terminator and read on behind the string.
    if (!*p) break;
    result.emplace_back(start, p - start + 1);
  }
  return result;
}

TEST(MessageTable, RowsAreInIdOrderAndClosedByRow37) {
  for (int i = 0; i < MessageTableEnd; ++i) {
    // Position and id must agree because the tests index the table with ids directly. The
    // assertion stops at the first mismatch, after which later rows would probably be shifted too.
    ASSERT_EQ(MessageTable[i].id, i);
  }
  // The closing row sits at index MessageTableEnd, so the array holds one row more than there are
  // messages.
  EXPECT_EQ(MessageTable[MessageTableEnd].id, MessageTableEnd);
}

TEST(MessageTable, LanguageIdSelectsColumn) {
  struct Case {
    std::uint16_t languageId;
    Column column;
  };
  // The low ten bits name the language and the upper six the regional variant, which must not
  // matter: 0x0807 and 0xFC07 both reduce to 0x007, German. 0x0417 reduces to 0x017 and must give
  // English, which catches a mask that keeps too few bits. Languages without a column, and 0, also
  // fall back to English.
  const Case cases[] = {
      {0x0407, Column::German},  {0x0807, Column::German},  {0x0C07, Column::German},
      {0x040C, Column::French},  {0x080C, Column::French},  {0x0410, Column::Italian},
      {0x0810, Column::Italian}, {0x0409, Column::English}, {0x0809, Column::English},
      {0x0411, Column::English}, {0x0413, Column::English}, {0x0000, Column::English},
      {0x0007, Column::German},  {0xFC07, Column::German},  {0x0417, Column::English},
  };
  // Message 5 differs in all four languages, so each column is told apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.languageId);
    EXPECT_STREQ(GetLocalizedText(MessageNoSpace, c.languageId),
                 ColumnText(MessageTable[MessageNoSpace], c.column));
  }
}

TEST(MessageTable, IdsWithoutRowGiveUnknownText) {
  // The id of the closing row counts as unknown although the table has a row there. The two
  // integer limits exercise the range check at its extremes, where a negative id must not become
  // an index.
  const std::int32_t ids[] = {MessageTableEnd, -1, 38, 1000, INT_MIN, INT_MAX};
  const std::uint16_t languages[] = {0x0409, 0x0407, 0x040C, 0x0410, 0};
  for (std::int32_t id : ids) {
    for (std::uint16_t language : languages) {
      EXPECT_STREQ(GetLocalizedText(id, language), "unknown msg text") << id;
    }
    // The form without a language id takes the language from the environment, so this result must
    // be the same whatever locale the test runs under.
    EXPECT_STREQ(GetLocalizedText(id), "unknown msg text") << id;
  }
}

TEST(MessageTable, ShownTitleAndSpaceErrorAreExact) {
  struct Case {
    std::int32_t id;
    std::uint16_t language;
    const char* text;
  };
  // A hexadecimal escape swallows every hex digit that follows it. "\xE9" therefore ends its
  // literal before "cessaires", whose "c" is such a digit, while "\xFC" may stand directly before
  // "gend".
  const Case cases[] = {
      {MessageTitle, 0x0409, "Vardeck Setup"},
      {MessageTitle, 0x0410, "Installazione Vardeck"},
      {MessageTitle, 0x040C, "Installation de Vardeck"},
      {MessageTitle, 0x0407, "Vardeck Setup"},
      {MessageNoSpace, 0x0409,
       "Insufficient space on drive %s to run setup!\n(%.1f MB required, only %.1f MB available)"},
      {MessageNoSpace, 0x0410,
       "Spazio insufficiente sul disco %s per lanciare l'installazione!\n"
       "(richiesti %.1f MB, disponibili solo %.1f MB)"},
      {MessageNoSpace, 0x040C,
       "Espace insuffisant pour lancer l'installation sur le disque %s !\n"
       "(%.1f Mo n\xE9"
       "cessaires, seulement %.1f Mo de disponible)"},
      {MessageNoSpace, 0x0407,
       "Nicht gen\xFCgend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n"
       "(%.1f MB ben\xF6tigt, nur %.1f MB vorhanden)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetLocalizedText(c.id, c.language), c.text) << c.id << " " << c.language;
  }
}

TEST(MessageTable, CloseQuestionHasFourLinesEndingInTheQuestion) {
  struct Case {
    std::uint16_t language;
    const char* lastLine;
  };
  const Case cases[] = {
      {0x0409, "Do you really want to interrupt the download?"},
      {0x0410, "Desidera veramente interrompere il download?"},
      {0x040C, "Voulez-vous r\xE9"
               "ellement interrompre le t\xE9l\xE9"
               "chargement ?"},
      {0x0407, "Wollen Sie den Download wirklich unterbrechen?"},
  };
  for (const Case& c : cases) {
    const char* text = GetLocalizedText(MessageCloseQuestion, c.language);
    EXPECT_EQ(CountOf(text, '\n'), 3) << text;
    const char* last = std::strrchr(text, '\n');
    // Has to be fatal: without a line break the next check would do arithmetic on a null pointer.
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last + 1, c.lastLine);
  }
  EXPECT_NE(std::strstr(GetLocalizedText(MessageCloseQuestion, 0x040C), "d\xE9j\xE1 t\xE9l\xE9"),
            nullptr);
  EXPECT_NE(std::strstr(GetLocalizedText(MessageCloseQuestion, 0x0407), "m\xFCssen"), nullptr);
}

TEST(MessageTable, SpaceErrorHasTwoLinesInEveryLanguage) {
  for (Column column : AllColumns) {
    EXPECT_EQ(CountOf(ColumnText(MessageTable[MessageNoSpace], column), '\n'), 1)
        << ColumnName(column);
  }
}

// Every translation must take the same arguments as the English text, or a
// caller formatting it would read the wrong arguments.
TEST(MessageTable, TranslationsKeepTheConversionsAndLineBreaks) {
  for (int id = 0; id < MessageTableEnd; ++id) {
    const MessageRow& row = MessageTable[id];
    for (Column column : AllColumns) {
      SCOPED_TRACE(testing::Message() << "id " << id << " " << ColumnName(column));
      const char* text = ColumnText(row, column);
      ASSERT_NE(text, nullptr);
      EXPECT_GT(std::strlen(text), 0u);
      // Compares order and precision as well as number, so swapping "%s" with "%.1f" or writing
      // "%.2f" in a translation fails. For the English column this compares the text with itself;
      // the other checks in the loop still apply to it.
      EXPECT_EQ(Conversions(text), Conversions(row.english));
      EXPECT_EQ(CountOf(text, '\n'), CountOf(row.english, '\n'));
      EXPECT_EQ(std::strchr(text, '\r'), nullptr);
    }
  }
}

// Texts are Windows-1252: outside ASCII only letters (0xC0 to 0xFF without
// the signs 0xD7 and 0xF7). A UTF-8 sequence or a broken escape shows up here.
TEST(MessageTable, NonAsciiBytesAreWindows1252Letters) {
  // Runs up to and including the closing row, unlike the loops over translated messages, so its
  // text must keep to the same character set.
  for (int id = 0; id <= MessageTableEnd; ++id) {
    for (Column column : AllColumns) {
      const char* text = ColumnText(MessageTable[id], column);
      // Bytes are read as unsigned, since with a signed char 0xE9 would be negative and pass as
      // ASCII. In UTF-8 the same letter is 0xC3 0xA9: the first byte is in the accepted range, but
      // the second is below 0xC0 and fails.
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) continue;
        EXPECT_TRUE(*p >= 0xC0 && *p != 0xD7 && *p != 0xF7)
            << "id " << id << " " << ColumnName(column) << " byte 0x" << std::hex << int(*p);
      }
    }
  }
}

TEST(MessageTable, FrenchPutsABlankBeforeQuestionAndExclamationMarks) {
  int marks = 0;
  for (int id = 0; id < MessageTableEnd; ++id) {
    const char* text = MessageTable[id].french;
    for (const char* p = text; *p; ++p) {
      if (*p != '?' && *p != '!') continue;
      ++marks;
      // The position is tested first, so a mark at the very start of a text fails without reading
      // the byte before it.
      EXPECT_TRUE(p > text && p[-1] == ' ') << "id " << id << ": " << text;
    }
  }
  // Without this the test would pass with nothing checked if no French text held such a mark.
  EXPECT_GT(marks, 0);
}

// The fakes take no arguments, so their answers and call counts are kept here. A test has to set
// the answers and clear the counts before each call it measures.
int userCalls = 0;
int systemCalls = 0;
std::uint16_t userValue = 0;
std::uint16_t systemValue = 0;
std::uint16_t FakeUser() { ++userCalls; return userValue; }
std::uint16_t FakeSystem() { ++systemCalls; return systemValue; }

// The three dots count towards the limit. With 12, nine characters remain and split into four in
// front and five behind; a text exactly as long as the limit stays whole. A limit of 2 is raised
// to 5, which leaves one character on either side of the dots.
TEST(ShortenInMiddle, KeepsBothEndsAndTheLength) {
  struct Case {
    const char* text;
    int maxLength;
    const char* expected;
  } cases[] = {
      {"", 10, ""},
      {"C:\\T\\a.txt", 10, "C:\\T\\a.txt"},
      {"C:\\T\\ab.txt", 10, "C:\\....txt"},  // one over: 3 + "..." + 4
      {"0123456789abcdefghij", 11, "0123...ghij"},
      {"0123456789abcdefghij", 12, "0123...fghij"},  // the end gets the larger half
      {"0123456789", 2, "0...9"},                    // at least 5
  };
  for (const Case& c : cases) {
    const RvString shortened = ShortenInMiddle(c.text, c.maxLength);
    EXPECT_STREQ(shortened, c.expected) << c.text << " " << c.maxLength;
    EXPECT_LE(shortened.GetLength(), c.maxLength < 5 ? 5 : c.maxLength);
  }
}

TEST(PrepareFailureText, FileNotWrittenNamesTheFile) {
  // 130 characters long, well over the limit for a name. The expected result keeps 30 in front and
  // 31 at the end, which with the three dots makes 64.
  const std::string longPath = "C:\\Users\\" + std::string(100, 'u') + "\\Temp\\VDKSetup0\\x.dll";
  struct Case {
    std::int32_t id;
    std::string name;
    std::uint16_t language;
    std::string expectedEnd;  // what follows the table's text
  } cases[] = {
      {PrepareFailureFileNotWritten, "C:\\T\\VDKSetup0\\Data", 0x0409, "\nC:\\T\\VDKSetup0\\Data"},
      {PrepareFailureFileNotWritten, "C:\\T\\Donn\xE9" "es", 0x0407, "\nC:\\T\\Donn\xE9" "es"},
      {PrepareFailureFileNotWritten, longPath, 0x040C,
       "\n" + longPath.substr(0, 30) + "..." + longPath.substr(longPath.size() - 31)},
      {PrepareFailureFileNotWritten, "", 0x0409, ""},
      {PrepareFailureDiskFull, "C:\\T\\x", 0x0409, ""},
      {PrepareFailureDamaged, "C:\\T\\x", 0x0410, ""},
  };
  // The name goes on a line of its own after the table's text, and just for the failure about a
  // file not written. An empty name adds no line break either, and the other failures ignore the
  // name passed to them.
  for (const Case& c : cases) {
    const std::string expected = GetPrepareFailureText(c.id, c.language) + c.expectedEnd;
    EXPECT_EQ(std::string(FormatPrepareFailure(c.id, c.name.c_str(), c.language)), expected)
        << c.id << " " << c.name;
  }
  // The extra one is the line break between the text and the name. This ties the 64 characters of
  // the long case to PrepareFailureNameLength.
  EXPECT_EQ(std::string(FormatPrepareFailure(PrepareFailureFileNotWritten, longPath.c_str(), 0x0409))
                .size(),
            std::strlen(GetPrepareFailureText(PrepareFailureFileNotWritten, 0x0409)) + 1 +
                PrepareFailureNameLength);
}

TEST(PickLanguageId, UserDefaultWinsAndSystemIsAskedOnlyWithoutIt) {
  struct Case {
    std::uint16_t user, system, expected;
    int systemCallsExpected;
  };
  // Zero from a query means that it has no answer. The system query must then be made exactly
  // once, and if it gives zero too, zero is passed on to the caller.
  const Case cases[] = {
      {0x0410, 0x040C, 0x0410, 0},
      {0x0410, 0, 0x0410, 0},
      {0, 0x040C, 0x040C, 1},
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    userCalls = systemCalls = 0;
    userValue = c.user;
    systemValue = c.system;
    EXPECT_EQ(PickLanguageId(FakeUser, FakeSystem), c.expected);
    EXPECT_EQ(userCalls, 1);
    EXPECT_EQ(systemCalls, c.systemCallsExpected);
  }
}

TEST(LanguageIdFromLocaleName, MapsLanguageCodes) {
  struct Case {
    const char* name;
    std::uint16_t expected;
  };
  // A known code of two lowercase letters gives one fixed id, so "de_CH" yields 0x0407 and the
  // region is dropped. "C" and "POSIX" are valid names and mean English, whereas null, empty,
  // unknown or malformed names give 0. That difference decides whether a search through several
  // variables stops or goes on.
  const Case cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_CH", 0x0407},     {"de", 0x0407},
      {"fr_FR@euro", 0x040C},  {"fr_CA.UTF-8", 0x040C}, {"it_IT", 0x0410},
      {"en_GB.UTF-8", 0x0409}, {"en_US", 0x0409},     {"ja_JP.eucJP", 0x0411},
      {"nl_NL", 0x0413},       {"C", 0x0409},         {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409},       {"", 0},               {nullptr, 0},
      {"xx_YY", 0},            {"german", 0},         {"d", 0},
      {"DE_de", 0},            {"deu_DE", 0},         {"de-DE", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageIdFromLocaleName(c.name), c.expected) << (c.name ? c.name : "(null)");
  }
}

#if !defined(_WIN32)
// Sets the three locale variables for one test and restores them afterwards.
class LocaleEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(names_[i]);
      // Copies the value, because the pointer from getenv may not survive a later setenv. The
      // separate flag tells a variable that was unset from one that was set but empty, so TearDown
      // can restore either state.
      saved_[i] = value ? std::string(value) : std::string();
      had_[i] = value != nullptr;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) setenv(names_[i], saved_[i].c_str(), 1);
      else unsetenv(names_[i]);
    }
  }
  // A null argument removes the variable, while an empty string sets it to an empty value; the
  // cases use both.
  void Set(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names_[i], values[i], 1);
      else unsetenv(names_[i]);
    }
  }

 private:
  const char* names_[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved_[3];
  bool had_[3] = {};
};

TEST_F(LocaleEnvironment, CurrentLanguageFollowsLocaleVariables) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::uint16_t expected;
  };
  // LC_ALL comes before LC_MESSAGES and LANG, but a variable that is empty or names an unknown
  // language is passed over: "xx" lets LANG decide. "C" does count as an answer, so it gives
  // English even when LANG is German.
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR", "it_IT", 0x0407},
      {"", "fr_FR", "it_IT", 0x040C},
      {nullptr, nullptr, "it_IT", 0x0410},
      {nullptr, nullptr, nullptr, 0},
      {"xx", nullptr, "fr_FR", 0x040C},
      {"C", nullptr, "de_DE", 0x0409},
  };
  for (const Case& c : cases) {
    Set(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(CurrentLanguageId(), c.expected);
  }
}

TEST_F(LocaleEnvironment, LookupAsksTheLanguageOnEveryCall) {
  Set(nullptr, nullptr, "de_DE.UTF-8");
  EXPECT_STREQ(GetLocalizedText(MessageTitle), "Vardeck Setup");
  // The German title equals the English one, so the check above cannot tell the two apart; this
  // message differs and proves that German was chosen.
  EXPECT_STREQ(GetLocalizedText(MessageNoSpace), MessageTable[MessageNoSpace].german);
  // Changing the variables between lookups in one process shows that the language is not
  // remembered from the first call.
  Set("fr_FR.UTF-8", nullptr, "de_DE.UTF-8");
  EXPECT_STREQ(GetLocalizedText(MessageTitle), "Installation de Vardeck");
  Set(nullptr, "it_IT", nullptr);
  EXPECT_STREQ(GetLocalizedText(MessageTitle), "Installazione Vardeck");
  Set(nullptr, nullptr, nullptr);
  // With no variable set the language id is 0, which selects the English column.
  EXPECT_STREQ(GetLocalizedText(MessageNoSpace), MessageTable[MessageNoSpace].english);
  EXPECT_STREQ(GetLocalizedText(-1), "unknown msg text");
}
#endif

}  // namespace
