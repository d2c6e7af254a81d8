// The check of a run that fails while preparing: its message, its exit code
// and what it leaves behind.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_FAILURE_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_FAILURE_WIN32_H

#include <string>
#include <utility>
#include <vector>

namespace e2e {

const char FileNotWrittenText[] =
    "Setup could not prepare its files.\nA file could not be written to the temporary folder.";

// What a failure message must say: its text whole, or its text up to the
// line that names a file and that line's start and end (the name of a file
// in a run folder, whose name is random, is shortened in the middle).
struct ExpectedFailure {
  ExpectedFailure(std::string text, std::string nameStart = "", std::string nameEnd = "")
      : text(std::move(text)), nameStart(std::move(nameStart)), nameEnd(std::move(nameEnd)) {}
  ExpectedFailure(const char* text) : ExpectedFailure(std::string(text)) {}
  std::string text;
  std::string nameStart;  // with nameEnd: the name line, when there is one
  std::string nameEnd;
};

// Checks the text that a failure message shows against expected.
void ExpectFailureText(const std::string& shown, const ExpectedFailure& expected);

// How a run that failed while preparing is ended once its message is open.
enum class FailureEnd { Ok, CloseQuestionYes };

// Runs a launcher that must fail while preparing: the message tells why, the
// exit code is 2 and the temporary folder holds nothing afterwards, nor the
// system's temporary folder a run folder. Closing the splash and answering
// Yes while the message is open keeps the exit code 2.
void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected,
                          const std::string& temporaryFolder,
                          const std::vector<std::string>& extraEnvironment = {},
                          FailureEnd end = FailureEnd::Ok);

// The same in a temporary folder of its own.
void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected);

}  // namespace e2e

#endif
