// rv_string_client: a program that uses RvString only through the class that
// VardeckSetup.exe exports (linked against the executable's import library,
// RV_STRING_IMPORT defined). It constructs, copies, changes, formats,
// searches and destroys strings and checks every result; the exit code is
// the number of failed checks (0: all passed), each failure is printed.
//
// The executable is loaded as a library here: its start-up code never runs,
// so everything the class needs before its first call (the shared empty
// string) must already be valid in the image.
#include <cstdio>
#include <cstring>

#include "string/rv_string.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what, int line) {
  if (!ok) {
    std::printf("FAIL line %d: %s\n", line, what);
    ++failures;
  }
}
#define CHECK(cond) Check((cond), #cond, __LINE__)

// Reaches the exported protected members, as a class derived in another
// module may.
class Probe : public RvString {
 public:
  Probe() = default;
  explicit Probe(const char* text) : RvString(text) {}
  explicit Probe(const RvString& other) : RvString(other) {}
  int RefCount() const { return GetData()->refCount; }
  int StoredLength() const { return GetData()->length; }
};

bool Same(const RvString& a, const RvString& b) {
  return static_cast<const char*>(a) == static_cast<const char*>(b);
}

bool Text(const RvString& s, const char* expected) {
  return std::strcmp(s, expected) == 0 && s.GetLength() == static_cast<int>(std::strlen(expected));
}

void EmptyStrings() {
  const RvString& shared = RvGetEmptyString();
  CHECK(shared.IsEmpty());
  CHECK(shared.GetLength() == 0 && shared.GetAllocLength() == 0);
  CHECK(shared[0] == '\0');
  RvString a;
  RvString b(a);
  RvString c(static_cast<const char*>(nullptr));
  RvString d("");
  RvString e('x', 0);
  CHECK(Same(a, shared) && Same(b, shared) && Same(c, shared) && Same(d, shared) &&
        Same(e, shared));
  Probe p;
  CHECK(p.RefCount() == -2);
  RvString f = a + "";
  CHECK(Same(f, shared));
}

void ConstructionAndSharing() {
  Probe original("abc");
  CHECK(Text(original, "abc"));
  CHECK(original.RefCount() == 1);
  {
    RvString copy(original);
    CHECK(Same(copy, original));
    CHECK(original.RefCount() == 2);
    RvString assigned;
    assigned = copy;
    CHECK(Same(assigned, original) && original.RefCount() == 3);
    copy += "def";  // the copy moves to a buffer of its own
    CHECK(Text(copy, "abcdef") && copy.GetAllocLength() == 6);
    CHECK(Text(original, "abc"));
    CHECK(original.RefCount() == 2);
  }
  CHECK(original.RefCount() == 1);  // the copies released their references

  RvString repeated('z', 4);
  CHECK(Text(repeated, "zzzz"));
  const char withNul[] = {'a', '\0', 'b'};
  Probe counted(RvString(withNul, 3));
  CHECK(counted.GetLength() == 3 && counted[2] == 'b');
  CHECK(counted == "a");  // comparison stops at the first NUL
  RvString fromUnsigned(reinterpret_cast<const unsigned char*>("\xE9t\xE9"));
  CHECK(fromUnsigned.GetLength() == 3);
  CHECK(fromUnsigned > "z");  // bytes compare as unsigned values
  RvString nul;
  nul = '\0';
  CHECK(nul.GetLength() == 1 && std::strlen(nul) == 0);
}

void ConcatenationAndComparison() {
  RvString abc("abc");
  RvString sum = abc + "def";
  CHECK(Text(sum, "abcdef") && sum.GetAllocLength() == 6);
  CHECK(Text("<" + abc, "<abc"));
  CHECK(Text(abc + '>', "abc>"));
  CHECK(Text('<' + abc + RvString(">"), "<abc>"));
  RvString self("ab");
  self += self;
  CHECK(Text(self, "abab"));
  self += static_cast<const char*>(nullptr);
  CHECK(Text(self, "abab"));

  CHECK(abc == "abc" && "abc" == abc && !(abc != "abc"));
  CHECK("a" < RvString("b") && RvString("b") > "a");
  CHECK(abc.Compare("abd") == -1 && abc.Compare("abc") == 0 && abc.Compare("abb") == 1);
  CHECK(RvString("ABC").CompareNoCase("abc") == 0);
  CHECK(RvString("A").CompareNoCase("_") == 1 && RvString("A").Compare("_") == -1);
  CHECK(abc.Collate("abc") == 0);
  CHECK(RvString("abc") <= RvString("abc") && RvString("abd") >= "abc");
}

void BufferAccess() {
  RvString s("abc");
  char* buffer = s.GetBuffer(100);
  CHECK(buffer != nullptr && s.GetAllocLength() == 100);
  std::strcpy(buffer, "hi");
  s.ReleaseBuffer(-1);
  CHECK(Text(s, "hi") && s.GetAllocLength() == 100);
  s += "def";  // fits into the spare room
  CHECK(Text(s, "hidef") && s.GetAllocLength() == 100);
  s.FreeExtra();
  CHECK(Text(s, "hidef") && s.GetAllocLength() == 5);
  char* set = s.GetBufferSetLength(2);
  CHECK(set != nullptr && Text(s, "hi"));

  Probe locked("lock");
  locked.LockBuffer();
  CHECK(locked.RefCount() == -1);
  RvString copy(locked);
  CHECK(!Same(copy, locked) && Text(copy, "lock"));
  locked.UnlockBuffer();
  CHECK(locked.RefCount() == 1);
  RvString shared(locked);
  CHECK(Same(shared, locked));

  s.Empty();
  CHECK(s.IsEmpty() && Same(s, RvGetEmptyString()));
}

void Formatting() {
  RvString s;
  s.Format("%s on drive %s: %.1f MB of %d", "Setup", "C:", 10.0, 42);
  CHECK(Text(s, "Setup on drive C:: 10.0 MB of 42"));
  s.Format("%d.bat", 0);
  CHECK(Text(s, "0.bat"));
  s.Format("\"%s\" %%1", "C:\\Temp\\VDKSetup0\\holdpid");
  CHECK(Text(s, "\"C:\\Temp\\VDKSetup0\\holdpid\" %1"));
  // Longer than any first estimate: the buffer must grow.
  char longText[3001];
  std::memset(longText, 'x', 3000);
  longText[3000] = '\0';
  s.Format("[%s|%5d|%-4s|%c]", longText, 7, "ab", 'q');
  CHECK(s.GetLength() == 3000 + 15);
  CHECK(std::strncmp(static_cast<const char*>(s) + 3001, "|    7|ab  |q]", 14) == 0);
  s.Format("%s", "");
  CHECK(s.IsEmpty());
}

void Searching() {
  const RvString text("abcabc");
  struct CharCase {
    char ch;
    int start;  // -1: the form without a start
    int expected;
  } charCases[] = {
      {'c', -1, 2}, {'c', 3, 5}, {'a', 1, 3}, {'x', -1, -1}, {'a', 6, -1}, {'\0', -1, 6},
  };
  for (const CharCase& c : charCases) {
    int found = c.start < 0 ? text.Find(c.ch) : text.Find(c.ch, c.start);
    if (found != c.expected) {
      std::printf("FAIL Find(char %d, start %d) = %d, expected %d\n", c.ch, c.start, found,
                  c.expected);
      ++failures;
    }
  }
  struct TextCase {
    const char* sub;
    int start;
    int expected;
  } textCases[] = {
      {"bc", -1, 1}, {"bc", 2, 4}, {"cab", -1, 2}, {"abd", -1, -1}, {"", -1, 0}, {"", 6, 6},
      {"c", 7, -1},
  };
  for (const TextCase& c : textCases) {
    int found = c.start < 0 ? text.Find(c.sub) : text.Find(c.sub, c.start);
    if (found != c.expected) {
      std::printf("FAIL Find(\"%s\", start %d) = %d, expected %d\n", c.sub, c.start, found,
                  c.expected);
      ++failures;
    }
  }
  CHECK(text.ReverseFind('b') == 4 && text.ReverseFind('x') == -1);
  CHECK(text.FindOneOf("xc") == 2 && text.FindOneOf("") == -1);
  CHECK(Text(text.Mid(1, 3), "bca") && Text(text.Mid(4), "bc"));
  CHECK(Text(text.Left(2), "ab") && Text(text.Right(2), "bc") && Text(text.Left(99), "abcabc"));

  // Changing a copy leaves the shared original alone.
  RvString copy(text);
  CHECK(Same(copy, text));
  CHECK(copy.Replace("bc", "X") == 2);
  CHECK(Text(copy, "aXaX") && Text(text, "abcabc"));
  copy.MakeUpper();
  CHECK(Text(copy, "AXAX"));
  RvString path("C:\\Temp\\VDKSetup0\\Data\\a b.txt");
  CHECK(Text(path.Left(path.ReverseFind('\\')), "C:\\Temp\\VDKSetup0\\Data"));
}

}  // namespace

// string_client_loader_win32.cpp
bool CompleteExecutableLoad();

int main() {
  if (!CompleteExecutableLoad()) return 100;
  EmptyStrings();
  ConstructionAndSharing();
  ConcatenationAndComparison();
  BufferAccess();
  Formatting();
  Searching();
  if (failures == 0) std::printf("all checks passed\n");
  return failures;
}
