// The command line of a vdarc command, read by one table of options.
//
// A command lists its options (names, how many values follow, what to do
// with them) and how it takes operands, and ReadCommandLine walks the
// arguments once, in order:
//   - an argument that names an option, with all its values present, goes
//     to that option's take with the values; an option marked stop ends
//     the walk there (--help);
//   - an option whose values are missing goes to its lacking, or, when it
//     has none, counts as unexpected;
//   - any other argument goes to operand, which takes it or returns false;
//   - what no one takes goes to unexpected, which raises the command's
//     usage error (VdarcError of kind usage); so do take and lacking for a
//     value they refuse.
#ifndef VARDECK_VDARC_VDARC_OPTIONS_H
#define VARDECK_VDARC_VDARC_OPTIONS_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CommandOption {
  // The option's name as given and its values (values of them).
  using Take = std::function<void(const std::string& name, const std::string* values)>;
  // The option's name as given, when its values are missing.
  using Lacking = std::function<void(const std::string& name)>;

  CommandOption(std::vector<std::string> names, std::size_t values, Take take, Lacking lacking = {},
                bool stop = false)
      : names(std::move(names)), values(values), take(std::move(take)), lacking(std::move(lacking)), stop(stop) {}

  std::vector<std::string> names;
  std::size_t values;
  Take take;
  Lacking lacking;  // empty: the option counts as unexpected
  bool stop;
};

struct CommandLine {
  std::vector<CommandOption> options;
  std::function<bool(const std::string& operand)> operand;
  std::function<void(const std::string& argument)> unexpected;  // raises
};

// Walks args by line (see above). Returns false when an option marked stop
// ended the walk, true when every argument was read.
bool ReadCommandLine(const std::vector<std::string>& args, const CommandLine& line);

// An operand rule: a word that does not start with '-' and is not empty,
// at most max of them (appended to operands).
std::function<bool(const std::string&)> PlainOperands(std::vector<std::string>& operands, std::size_t max);

// An option of one value that value keeps (the last one given), and one of
// no value that sets flag.
CommandOption ValueOption(const char* name, std::string& value);
CommandOption FlagOption(const char* name, bool& flag);

// The options every packing command shares: "--threads N" / "-j N" and
// "--level N". Their refusals (a missing or wrong N) go to usage as one
// message ("--threads needs a number of threads from 1 to 256, not '0'").
struct PackSettings;
CommandOption ThreadsOption(PackSettings& settings, const std::function<void(const std::string&)>& usage);
CommandOption LevelOption(PackSettings& settings, const std::function<void(const std::string&)>& usage);

#endif
