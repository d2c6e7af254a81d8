// A fresh folder of one test's own, removed with everything in it when the
// object goes away, so that no test sees another's files or leaves its own
// behind.
//
// The folder lies under the platform's temporary folder (GetTempPathA under
// Windows, TMPDIR or /tmp elsewhere) or under a folder of the caller's
// choice, and is named "<prefix><process id>-<serial>". It is created by one
// call that fails when the name exists: a name that is taken (a folder that
// an earlier run with the same process id could not remove, which Wine's
// reuse of process ids makes likely) makes it try the next serial, at most
// MaxTries names. Any other failure (no temporary folder, no right to create
// in it, a full drive, a name the file system refuses) ends the search at
// once, since another name would fail the same way. Either way the
// constructor raises std::runtime_error naming the last name tried and the
// platform's reason; GoogleTest reports that as the failure of the test.
//
// Under Windows the names go through the ANSI functions, so that a prefix
// with letters of the ANSI code page names the folder as the launcher would
// write it. Removal retries for a few seconds: a command interpreter that
// ran a cleanup script in the folder may still hold it as its current
// folder for a moment. What still cannot be removed then is named on the
// standard error.
#ifndef VARDECK_TESTS_SUPPORT_SCOPED_TEMP_FOLDER_H
#define VARDECK_TESTS_SUPPORT_SCOPED_TEMP_FOLDER_H

#include <string>

class ScopedTempFolder {
 public:
  // The names tried before giving up when each is taken.
  static constexpr int MaxTries = 100;

  // A folder under the platform's temporary folder. prefix starts its name
  // and may hold any character that a folder name may hold (blanks, "&",
  // "%"), which many tests exercise.
  explicit ScopedTempFolder(const std::string& prefix = "vdk-test-");
  // A folder under parent (with or without its trailing separator).
  ScopedTempFolder(const std::string& parent, const std::string& prefix);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  // The folder's full path in the platform's form, without a trailing
  // separator: "C:\users\me\Temp\vardeck test 12-1" or "/tmp/vardeck test 12-1".
  const std::string& path() const { return path_; }
  // The same with its trailing separator, the form in which the launcher is
  // given a temporary folder.
  std::string folder() const { return path_ + Separator; }
  // The full path of name (which may hold separators) inside the folder.
  std::string Child(const std::string& name) const { return folder() + name; }

  // The platform's separator of path components.
  static const char Separator;

 private:
  void Create(std::string parent, const std::string& prefix);
  std::string path_;
};

#endif
