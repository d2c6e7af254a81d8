// The payload model's rules (pure logic): conversion to Windows-1252, the
// names Windows refuses, escaping for listings, collisions and the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vdarc/payload.h"

namespace {

// Accepted rows must give the exact bytes, refused rows an error that holds a given fragment.
// Offsets in the errors count from zero and name the byte where the bad sequence starts: "a\x80"
// fails at byte 1, while a lone \xC3 fails at byte 0, not at the end of the string where its
// second byte is missing.
TEST(Payload, Utf8ToWindows1252) {
  struct Case {
    const char* what;
    std::string utf8;
    bool ok;
    std::string cp1252;     // when ok
    // Null in the accepted rows, so it may be read only where ok is false; std::string::find on a
    // null pointer is undefined.
    const char* inReason;   // when not ok: part of the reason
  };
  // Literals such as "\xDC" "bersicht" are split because a hex escape takes in as many hex digits
  // as follow it, and 'b' and 'e' are hex digits. Traced: C3 9C is U+00DC, which is byte DC in
  // Windows-1252; E2 82 AC is U+20AC, which sits at 0x80 there.
  const Case cases[] = {
      {"ASCII stays", "Data\\read me.txt", true, "Data\\read me.txt", nullptr},
      {"Latin-1 letter", "\xC3\x9c" "bersicht.txt", true, "\xDC" "bersicht.txt", nullptr},
      {"euro sign from the 0x80 row", "\xE2\x82\xAC.txt", true, "\x80.txt", nullptr},
      {"curly quote and z caron", "\xE2\x80\x99\xC5\xBE", true, "\x92\x9E", nullptr},
      {"y diaeresis, last byte", "\xC3\xBF", true, "\xFF", nullptr},
      {"Cyrillic letter", "\xD0\x96.txt", false, "", "U+0416"},
      {"emoji (four bytes)", "\xF0\x9F\x98\x80", false, "", "U+1F600"},
      {"C1 control U+0081", "\xC2\x81", false, "", "U+0081"},
      {"lone continuation byte", "a\x80", false, "", "byte 1"},
      {"truncated sequence", "\xC3", false, "", "byte 0"},
      {"overlong slash", "\xC0\xAF", false, "", "not valid UTF-8"},
      {"surrogate", "\xED\xA0\x80", false, "", "not valid UTF-8"},
      {"Latin-1 byte given as such", "\xDC" "bersicht", false, "", "byte 0"},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string error;
    const bool ok = Utf8ToWindows1252(c.utf8, out, error);
    EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
    if (c.ok && ok) {
      EXPECT_EQ(out, c.cp1252) << c.what;
    }
    // Both conditions are needed: the expected refusal guarantees that inReason is set, and the
    // actual one that there is an error to look at. A disagreement between the two has been
    // reported above.
    if (!c.ok && !ok) {
      EXPECT_NE(error.find(c.inReason), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(Payload, EveryWindows1252CharacterRoundTrips) {
  // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and never reach the end
  // of the loop.
  for (int b = 0x20; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = Windows1252ToUtf8(one);
    std::string back;
    std::string error;
    // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D, and 0x7F is the
    // control DEL. They are converted to UTF-8 above, but nothing is demanded of the result.
    const bool undefined = b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (undefined) continue;
    ASSERT_TRUE(Utf8ToWindows1252(utf8, back, error)) << std::hex << b << ": " << error;
    EXPECT_EQ(back, one) << std::hex << b;
  }
}

// CheckPayloadName returns null for an accepted name and otherwise the reason as text. It takes
// names already in Windows-1252, hence the single byte \xDC for a letter.
TEST(Payload, CheckPayloadName) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The rules apply to each part between backslashes, so "Data\\Nul" and "Data.\\file" fail like
  // "CON" and "name.". The name with a zero byte is built with its length, 8; without it the
  // literal would end at "nul" and be refused as a device name, leaving the zero byte untested.
  // The last rows stand on both sides of the 255-byte limit.
  const Case cases[] = {
      {"readme.txt", true},
      {"Data\\Sub\\deep file.bin", true},
      {"\xDC" "bersicht.txt", true},
      {"con.txt.bak", false},  // the part before the first dot decides
      {"console.txt", true},
      {"a*b", false}, {"a?b", false}, {"a<b", false}, {"a>b", false}, {"a|b", false},
      {"a\"b", false}, {"a:b", false}, {"a/b", false},
      {"tab\there", false}, {std::string("nul\0byte", 8), false}, {"line\nfeed", false},
      {"del\x7F", true},  // Windows allows DEL in names; listings escape it
      {"name.", false}, {"name ", false}, {"Data.\\file", false},
      {"CON", false}, {"con.txt", false}, {"Data\\Nul", false}, {"prn.log", false},
      {"aux", false}, {"COM1", false}, {"lpt9.dat", false},
      {"\\leading", false}, {"a\\\\b", false}, {"trailing\\", false}, {"..\\up", false},
      {"", false},
      {std::string(255, 'n'), true}, {std::string(256, 'n'), false},
  };
  for (const Case& c : cases) {
    const char* reason = CheckPayloadName(c.name);
    EXPECT_EQ(reason == nullptr, c.ok) << "'" << c.name << "': " << (reason ? reason : "accepted");
  }
}

// A control byte, an undefined byte or '<' becomes two capital hex digits in angle brackets, so a
// newline (0x0A) shows as <0A>. Without this, the "forged" name would print a second line that
// looks like an entry of its own.
TEST(Payload, EscapeArchiveNameKeepsOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain\\name.txt", "plain\\name.txt"},
      {"forged\n   0 0  line", "forged<0A>   0 0  line"},
      {"cr\rtab\tdel\x7F", "cr<0D>tab<09>del<7F>"},
      {"a<0A>", "a<3C>0A>"},               // a literal '<' cannot pass for an escape
      {"\xDC" "ber", "\xC3\x9C" "ber"},       // Windows-1252 shown as UTF-8
      {"undefined\x81", "undefined<81>"},
      {std::string("nul\0", 4), "nul<00>"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeArchiveName(c.name), c.shown);
}

TEST(Payload, FoldWindows1252) {
  EXPECT_EQ(FoldWindows1252("readme.TXT"), "README.TXT");
  EXPECT_EQ(FoldWindows1252("\xFC" "ber"), "\xDC" "BER");   // ü -> Ü
  // These letters do not follow the distance of 0x20 that the pair above has: 9A, 9C and 9E fold
  // down by 0x10, and FF goes to 9F. Subtracting 0x20 from 9A would give 7A, the letter 'z'.
  EXPECT_EQ(FoldWindows1252("\x9A\x9C\x9E\xFF"), "\x8A\x8C\x8E\x9F");
  // F7 lies among the small letters from E0 on, yet subtracting 0x20 would turn the division sign
  // into D7, the multiplication sign. The capital of DF is not in Windows-1252.
  EXPECT_EQ(FoldWindows1252("\xF7\xDF"), "\xF7\xDF");      // ÷ and ß stay
}

// An accepted name comes back in capitals. It may begin with a letter or an underscore but not
// with a digit, and blanks, quotes, non-ASCII letters and the empty name are refused.
TEST(Payload, ArchiveNameFromFolder) {
  const struct {
    const char* folder;
    const char* archive;  // null: refused
  } cases[] = {{"FUNDA", "FUNDA"}, {"SetupFunda", "SETUPFUNDA"}, {"_x9", "_X9"},
               {"9LIVES", nullptr}, {"has blank", nullptr}, {"a\"b", nullptr}, {"", nullptr},
               {"\xC3\x9c" "BER", nullptr}};
  for (const auto& c : cases) {
    std::string archive;
    std::string error;
    const bool ok = ArchiveNameFromFolder(c.folder, archive, error);
    EXPECT_EQ(ok, c.archive != nullptr) << c.folder;
    // The null check keeps a wrongly accepted folder from being compared with a null pointer,
    // which would crash the test instead of failing it.
    if (ok && c.archive) {
      EXPECT_EQ(archive, c.archive);
    }
  }
}

// A payload's archives, each with its UTF-8 entry names.
using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A payload from (archive, UTF-8 name) pairs, without files on disk.
std::vector<PayloadArchive> Archives(const Layout& layout) {
  std::vector<PayloadArchive> archives;
  for (const auto& archive : layout) {
    PayloadArchive a;
    a.name = archive.first;
    // Starts as false so that a true seen after ConvertPayloadNames must have been set there.
    a.unpacked = false;
    for (const std::string& name : archive.second) {
      PayloadEntry entry;
      // Only the source name is filled in, in UTF-8; entry.name stays empty until
      // ConvertPayloadNames writes the Windows-1252 form to it.
      entry.source.name = name;
      a.entries.push_back(entry);
    }
    archives.push_back(a);
  }
  return archives;
}

// Spelled as CheckFrontEndPresent quotes them in its errors. The same pair serves as a good
// payload inside SETUPFUNDA and as a bad one inside FUNDA.
const std::vector<std::string> frontEnd = {"Zelstart.exe", "holdpid.exe"};

// A check of the payload after ConvertPayloadNames, which adds its errors.
using PayloadCheck = void (*)(const std::vector<PayloadArchive>&, std::vector<std::string>&);

// The errors of the payload laid out as `layout`: those of its names'
// conversion, then those of check (when there is one).
std::vector<std::string> ErrorsOf(const Layout& layout, PayloadCheck check = nullptr) {
  std::vector<PayloadArchive> archives = Archives(layout);
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  // Has to come before the check: it fills in the converted names, marks the unpacked archives and
  // sorts both archives and entries. Its errors stay in the result, so a test that counts errors
  // also notices a name that was unexpectedly refused here.
  ConvertPayloadNames(archives, errors, warnings);
  if (check) check(archives, errors);
  return errors;
}

TEST(Payload, CollisionsAcrossTheWorkFolder) {
  struct Case {
    const char* what;
    Layout layout;
    const char* inError;  // null: no error
  };
  // Names are compared after folding, over the unpacked archives together: C3 BC becomes FC and
  // folds to DC, the same byte that C3 9C becomes, so the two accented names meet. Folders may be
  // shared, but one name cannot be both a file and a folder, whichever archive comes first.
  const Case cases[] = {
      {"distinct names", {{"FUNDA", {"readme.txt"}}, {"QUILLET", {"notes.txt"}}}, nullptr},
      {"same name in two unpacked archives, other case",
       {{"FUNDA", {"readme.txt"}}, {"QUILLET", {"README.TXT"}}}, "in the one work folder"},
      {"accented letters fold too",
       {{"FUNDA", {"\xC3\xBC" "ber.txt"}}, {"VDIMAGE", {"\xC3\x9c" "BER.TXT"}}}, "work folder"},
      {"same folder in two archives merges",
       {{"FUNDA", {"Data\\a.txt"}}, {"QUILLET", {"data\\b.txt"}}}, nullptr},
      {"a file where another archive has a folder",
       {{"FUNDA", {"Data"}}, {"QUILLET", {"DATA\\b.txt"}}}, "folder"},
      {"a folder where an earlier archive has a file",
       {{"FUNDA", {"Data\\b.txt"}}, {"QUILLET", {"data"}}}, "folder"},
      {"twins within one archive",
       {{"VDHELP", {"Help.txt", "help.TXT"}}}, "in the same archive"},
      {"archives left in the executable do not share the work folder",
       {{"FUNDA", {"readme.txt"}}, {"VDSAMPLES", {"README.TXT"}}}, nullptr},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> errors = ErrorsOf(c.layout, FindPayloadCollisions);
    if (!c.inError) {
      EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
    } else {
      // One collision gives one error, not one for each of the two names. The assertion ends the
      // test here because errors[0] is read next.
      ASSERT_EQ(errors.size(), 1u) << c.what;
      EXPECT_NE(errors[0].find(c.inError), std::string::npos) << c.what << ": " << errors[0];
    }
  }
}

// Windows gives a long name an 8.3 alias such as ABCDEF~1.TXT (NTFS) or
// ABCD~AUF.TXT (Wine); a file of that name beside it would be its file.
TEST(Payload, ShortNameForms) {
  struct Case {
    const char* name;
    bool plain;  // Windows gives it no alias
    bool alias;  // it may be another name's alias
  };
  // The two answers are independent, and the rows show all four combinations. ABCDEF~1 fills the
  // eight characters allowed before the dot, while ABCDEFG~1 has nine and is neither.
  // "ABCDEF~.TXT" is a plain 8.3 name, but with nothing after its tilde it is no alias.
  // "abcd~auf.txt" is not plain because of its small letters, yet counts as an alias since Windows
  // ignores case.
  const Case cases[] = {
      {"README.TXT", true, false},     {"ABCDEF~1.TXT", true, true},   {"ABCD~AUF.TXT", true, true},
      {"AB12F~5", true, true},         {"abcd~auf.txt", false, true},  {"X~1.C", true, true},
      {"~1", true, true},              {"ABCDEFG~1.TXT", false, false}, {"ABCDEF~.TXT", true, false},
      {"ABC~1~.TXT", true, false},     {"ABCDEF~1.TEXT", false, false}, {"A~1.B.C", false, false},
      {"A~1 B.TXT", false, false},     {"A~-1.TXT", true, false},      {"readme.txt", false, false},
      {"abcdefghij.txt", false, false}, {"A B.TXT", false, false},     {"A+B.TXT", false, false},
      {"\xC9T\xC9.TXT", false, false}, {"NAME", true, false},         {".PROFILE", false, false},
      {"AB~1.", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainShortName(c.name), c.plain) << c.name;
    EXPECT_EQ(IsShortNameAliasForm(c.name), c.alias) << c.name;
  }
}

TEST(Payload, ShortNameAliasesAreRefusedBesideNamesWindowsMayAlias) {
  struct Case {
    const char* what;
    Layout layout;
    // Spelled as in the payload; an empty list means that the layout must be accepted.
    std::vector<std::string> refused;  // the alias-form names in the errors, in their order
  };
  // An alias form is refused only where a name that is not plain 8.3 shares its folder. Unpacked
  // archives count as one tree, so "Data" and "data" are the same folder there. A folder of alias
  // form is reported by its own name, PROGRA~1, without the file inside it.
  const Case cases[] = {
      {"Wine's alias in another unpacked archive",
       {{"FUNDA", {"abcdefghij.txt"}}, {"QUILLET", {"ABCD~AUF.TXT"}}}, {"ABCD~AUF.TXT"}},
      {"NTFS's alias in the same archive, other case",
       {{"FUNDA", {"abcdefghij.txt", "abcdef~1.txt"}}}, {"abcdef~1.txt"}},
      {"in a sub-folder shared by two archives",
       {{"FUNDA", {"Data\\Long name.txt"}}, {"VDIMAGE", {"data\\LONGNA~1.TXT"}}}, {"LONGNA~1.TXT"}},
      {"a folder of the alias form",
       {{"FUNDA", {"Program Files\\a.txt", "PROGRA~1\\b.txt"}}}, {"PROGRA~1"}},
      {"two alias forms beside one long name",
       {{"FUNDA", {"ABCD~1.TXT", "ABCD~2.TXT", "abcdefghij.txt"}}}, {"ABCD~1.TXT", "ABCD~2.TXT"}},
      {"only plain 8.3 names beside it", {{"FUNDA", {"README.TXT", "ABCD~1.TXT", "SETUP.EXE"}}}, {}},
      {"the long name in another folder", {{"FUNDA", {"abcdefghij.txt", "Data\\ABCD~1.TXT"}}}, {}},
      {"an archive left in the executable is a world of its own",
       {{"FUNDA", {"abcdefghij.txt"}}, {"VDHELP", {"ABCD~1.TXT"}}}, {}},
      {"... but within it the rule holds", {{"VDHELP", {"abcdefghij.txt", "ABCD~1.TXT"}}}, {"ABCD~1.TXT"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> errors = ErrorsOf(c.layout, FindPayloadCollisions);
    // Comparing the counts first keeps the loop within both lists, and it is the whole test for
    // the rows that expect no refusal.
    ASSERT_EQ(errors.size(), c.refused.size()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_NE(errors[i].find("name refused: '" + c.refused[i] + "' has the form of an 8.3 short name"),
                std::string::npos)
          << c.what << ": " << errors[i];
    }
  }
}

TEST(Payload, ExclamationMarksAreRefusedInTheUnpackedArchives) {
  // No further check is passed, so these errors come from ConvertPayloadNames itself. VDHELP stays
  // in the executable, and its "Help!.txt" adds no third error.
  const std::vector<std::string> errors =
      ErrorsOf({{"FUNDA", {"Hello!.txt", "Bang!\\a.txt", "plain.txt"}}, {"VDHELP", {"Help!.txt"}}});
  ASSERT_EQ(errors.size(), 2u);
  // "Hello!.txt" is reported first although "Bang!" sorts before it: errors follow the order in
  // which the entries were given, not the sorted one.
  EXPECT_NE(errors[0].find("'Hello!.txt' in archive FUNDA: name refused: it holds '!'"), std::string::npos)
      << errors[0];
  // The mark counts in a folder's name too, and the error quotes the whole path.
  EXPECT_NE(errors[1].find("'Bang!\\a.txt' in archive FUNDA"), std::string::npos) << errors[1];
}

TEST(Payload, FindNamesEqualIgnoringCase) {
  struct Case {
    std::vector<std::string> names;
    bool found;
    std::size_t first, second;
  };
  // The result is a pair of positions in the list, counted from zero. In the last row the first
  // and third names are identical, but the answer is 0 and 1, because the earliest equal pair wins
  // over an exact match further on.
  const Case cases[] = {
      {{"a.txt", "b.txt"}, false, 0, 0},
      {{"x", "A.txt", "b", "a.TXT"}, true, 1, 3},
      {{"caf\xE9.txt", "CAF\xC9.TXT"}, true, 0, 1},  // as make-setup compares
      {{"\xDF", "SS"}, false, 0, 0},                  // ß has no capital of its own
      {{"d\\a", "D\\A", "d\\a"}, true, 0, 1},       // the first pair
  };
  for (const Case& c : cases) {
    // 99 lies outside these lists, so a position that the function left unset cannot pass for a
    // right answer.
    std::size_t first = 99;
    std::size_t second = 99;
    ASSERT_EQ(FindNamesEqualIgnoringCase(c.names, first, second), c.found) << c.names[0];
    if (!c.found) continue;
    EXPECT_EQ(first, c.first) << c.names[0];
    EXPECT_EQ(second, c.second) << c.names[0];
  }
}

TEST(Payload, FrontEndAndWaiterInSetupFunda) {
  struct Case {
    Layout layout;
    std::vector<const char*> missing;
  };
  // Case is ignored, but the place is not: a front end under "Bin\\" or in another archive counts
  // as missing, and so does one in a payload without archives. Where both programs are missing,
  // Zelstart.exe is reported first.
  const Case cases[] = {
      {{{"SETUPFUNDA", frontEnd}}, {}},
      {{{"SETUPFUNDA", {"ZELSTART.EXE", "HoldPid.exe"}}}, {}},
      {{{"SETUPFUNDA", {"Zelstart.exe"}}}, {"holdpid.exe"}},
      {{{"SETUPFUNDA", {"holdpid.exe", "Bin\\Zelstart.exe"}}}, {"Zelstart.exe"}},
      {{{"FUNDA", frontEnd}}, {"Zelstart.exe", "holdpid.exe"}},
      {{}, {"Zelstart.exe", "holdpid.exe"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> errors = ErrorsOf(c.layout, CheckFrontEndPresent);
    ASSERT_EQ(errors.size(), c.missing.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_NE(errors[i].find(std::string("lacks \"") + c.missing[i]), std::string::npos) << errors[i];
    }
  }
}

TEST(Payload, NamesAreConvertedSortedAndChecked) {
  // SETUPFUNDA is given first and its entries are in a different order from FUNDA's byte order, so
  // that finding FUNDA at position 0 below proves the sorting of the archives.
  std::vector<PayloadArchive> archives =
      Archives({{"SETUPFUNDA", {"holdpid.exe", "Zelstart.exe"}},
                {"FUNDA", {"zeta.txt", "\xC3\x9c" "bersicht.txt", "Alpha.txt", "bad?.txt",
                           "\xD0\x96.txt", std::string(198, 'x')}}});
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  ConvertPayloadNames(archives, errors, warnings);
  ASSERT_EQ(archives[0].name, "FUNDA");  // archives sorted by name
  EXPECT_TRUE(archives[0].unpacked);
  std::vector<std::string> names;
  for (const PayloadEntry& entry : archives[0].entries) names.push_back(entry.name);
  // Byte order of the converted names; the unconvertible one has no name.
  const std::vector<std::string> expected = {"", "Alpha.txt", "bad?.txt", std::string(198, 'x'),
                                             "zeta.txt", "\xDC" "bersicht.txt"};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(errors.size(), 3u);
  // Joined so that the searches below do not depend on which of the three errors comes first.
  const std::string all = errors[0] + "\n" + errors[1] + "\n" + errors[2];
  EXPECT_NE(all.find("U+0416"), std::string::npos) << all;
  EXPECT_NE(all.find("in archive FUNDA"), std::string::npos) << all;
  EXPECT_NE(all.find("'bad?.txt' in archive FUNDA: name refused"), std::string::npos) << all;
  EXPECT_NE(all.find("its 198 bytes pass the 197"), std::string::npos) << all;
  EXPECT_TRUE(warnings.empty());
}

// The longest names the launcher's longest work folder (62 characters)
// leaves room for: 259 characters for a file's path, 247 for a folder's.
TEST(Payload, NamesMustFitTheLongestWorkFolder) {
  // The limits follow by subtraction: 259 - 62 = 197 for a file's name and 247 - 62 = 185 for a
  // folder's. The literal numbers are repeated here and in the rows, so changing the work folder's
  // length means changing this test as well.
  EXPECT_EQ(LongestWorkFolderLength, 62u);
  EXPECT_EQ(MaxUnpackedNameLength, 197u);
  EXPECT_EQ(MaxUnpackedFolderLength, 185u);
  struct Case {
    const char* archive;
    std::string name;
    const char* inError;  // null: accepted
  };
  // The folder rows isolate the second limit: 186 + 2 = 188 bytes are well within 197, so only the
  // folder's length can be at fault. In the nested row the inner backslash counts: 100 + 1 + 85 =
  // 186.
  const Case cases[] = {
      {"FUNDA", std::string(197, 'f'), nullptr},
      {"FUNDA", std::string(198, 'f'), "its 198 bytes pass the 197"},
      {"VDVERSION", std::string(198, 'f'), "its 198 bytes pass the 197"},
      {"FUNDA", std::string(185, 'd') + "\\x", nullptr},
      {"FUNDA", std::string(186, 'd') + "\\x", "its folder's 186 bytes pass the 185"},
      {"FUNDA", std::string(100, 'd') + "\\" + std::string(85, 'e') + "\\x", "folder's 186 bytes"},
      // Archives left in the executable are not unpacked by the launcher.
      {"VDHELP", std::string(255, 'h'), nullptr},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> errors = ErrorsOf({{c.archive, {c.name}}});
    if (!c.inError) {
      EXPECT_TRUE(errors.empty()) << c.name.size() << ": " << (errors.empty() ? "" : errors[0]);
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.name.size();
      EXPECT_NE(errors[0].find(c.inError), std::string::npos) << errors[0];
    }
  }
}

TEST(Payload, ASetupNeedsItsArchives) {
  struct Case {
    std::vector<std::string> archives;
    std::vector<const char*> missing;
  };
  // VDIMAGE and VDHELP are optional: the first row lacks both and is accepted. Where several
  // archives are missing, FUNDA is named before QUILLET.
  const Case cases[] = {
      {{"FUNDA", "SETUPFUNDA", "QUILLET", "VDVERSION"}, {}},
      {{"FUNDA", "SETUPFUNDA", "QUILLET", "VDVERSION", "VDIMAGE", "VDHELP"}, {}},
      {{"FUNDA", "SETUPFUNDA", "QUILLET"}, {"VDVERSION"}},
      {{"SETUPFUNDA", "VDVERSION"}, {"FUNDA", "QUILLET"}},
      // SETUPFUNDA's absence is CheckFrontEndPresent's to name.
      {{"FUNDA", "QUILLET", "VDVERSION"}, {}},
  };
  for (const Case& c : cases) {
    Layout layout;
    for (const std::string& archive : c.archives) layout.push_back({archive, {"a.txt"}});
    std::vector<PayloadArchive> archives = Archives(layout);
    std::vector<std::string> errors;
    // Called without ConvertPayloadNames, unlike the checks run through ErrorsOf, so it has to
    // manage with the archives' names alone: nothing is marked as unpacked and no entry has its
    // converted name yet.
    CheckRequiredArchives(archives, errors);
    ASSERT_EQ(errors.size(), c.missing.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_NE(errors[i].find(std::string("lacks archive ") + c.missing[i]), std::string::npos) << errors[i];
      EXPECT_NE(errors[i].find("cannot install"), std::string::npos) << errors[i];
    }
  }
}

}  // namespace
