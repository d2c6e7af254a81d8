// The table-driven command line of vdarc's commands (pure logic).
#include "vdarc/vdarc_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vdarc/archive_writer.h"
#include "vdarc/vdarc_command.h"

namespace {

// A command line of every kind of option; what it read, as one text.
struct Reader {
  std::string output;
  std::vector<std::string> added;  // NAME=FILE
  bool flag = false;
  bool helped = false;
  std::vector<std::string> operands;
  PackSettings settings;

  // Returns the results or the error as one text, so that a test row can state everything it
  // expects in one string. Values add up in the members, so a second call on the same Reader would
  // still show those of the first.
  std::string Read(const std::vector<std::string>& args) {
    const auto usage = [](const std::string& message) { FailUsage("cmd: " + message); };
    CommandLine line;
    // The entries hold references to the members and to this, which outlive the table, as it is
    // local to this call.
    line.options = {
        ValueOption("-o", output),
        FlagOption("--flag", flag),
        {{"--add-as"}, 2,
         [this](const std::string&, const std::string* v) { added.push_back(v[0] + "=" + v[1]); },
         [](const std::string& name) { FailUsage(name + " needs NAME FILE"); }},
        {{"--help", "-h"}, 0, [this](const std::string&, const std::string*) { helped = true; }, {}, true},
        ThreadsOption(settings, usage),
    };
    // Takes at most two operands. A third falls through to unexpected, as the row "a b c" shows.
    line.operand = PlainOperands(operands, 2);
    line.unexpected = [&usage](const std::string& arg) { usage("unexpected argument '" + arg + "'"); };
    try {
      const bool whole = ReadCommandLine(args, line);
      // The parts come in a fixed order, whatever the order of the arguments: output, flag, help,
      // stopped, then added files, operands and threads. "-j 3" alone gives "o= j3".
      std::string text = "o=" + output + (flag ? " flag" : "") + (helped ? " help" : "") + (whole ? "" : " stopped");
      for (const std::string& a : added) text += " add:" + a;
      for (const std::string& o : operands) text += " [" + o + "]";
      // 0 stands for no thread count given and prints nothing.
      if (settings.threads) text += " j" + std::to_string(settings.threads);
      return text;
    } catch (const VdarcError& e) {
      // An error replaces the whole text. For "a -o" the operand had already been read, yet the
      // row expects just the message.
      return std::string(e.kind == VdarcErrorKind::Usage ? "usage: " : "failure: ") + e.message;
    }
  }
};

TEST(CommandLine, ReadsByTheTable) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string read;
  };
  const Case cases[] = {
      {"nothing", {}, "o="},
      {"options in any order, operands between them",
       {"a", "--flag", "-o", "out", "--add-as", "N", "F", "b"},
       "o=out flag add:N=F [a] [b]"},
      {"the last value is kept", {"-o", "x", "-o", "y"}, "o=y"},
      {"a value that looks like an option is a value", {"-o", "--flag"}, "o=--flag"},
      {"a second name of the same option", {"-j", "3"}, "o= j3"},
      {"an option's values missing, without its own message", {"a", "-o"}, "usage: cmd: unexpected argument '-o'"},
      {"an option's values missing, with its own message", {"--add-as", "N"}, "usage: --add-as needs NAME FILE"},
      {"a value refused by the option", {"--threads", "0"},
       "usage: cmd: --threads needs a number of threads from 1 to 256, not '0'"},
      {"the value of a shared option missing", {"--threads"}, "usage: cmd: --threads needs a number of threads"},
      {"an unknown option", {"--nope"}, "usage: cmd: unexpected argument '--nope'"},
      {"an empty operand", {""}, "usage: cmd: unexpected argument ''"},
      {"one operand too many", {"a", "b", "c"}, "usage: cmd: unexpected argument 'c'"},
      {"a stop ends the walk: what follows is not read", {"--flag", "-h", "--nope", "x"}, "o= flag help stopped"},
  };
  for (const Case& c : cases) {
    // A new Reader for each row, so that no operand or flag carries over from the row before.
    Reader reader;
    EXPECT_EQ(reader.Read(c.args), c.read) << c.what;
  }
}

}  // namespace
