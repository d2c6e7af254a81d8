// The table-driven command line of vdarc's commands; see vdarc_options.h.
#include "vdarc/vdarc_options.h"

#include <algorithm>

#include "vdarc/archive_writer.h"
#include "vdarc/pack_level.h"

// Walks the arguments once from left to right, matching each against the option table and handing
// it to a callback, while the functions below build common table entries. Those callbacks write
// straight into the caller's variables through references, which must outlive the table. Values
// are consumed with their option, so a value that looks like an option is not matched itself.
bool ReadCommandLine(const std::vector<std::string>& args, const CommandLine& line) {
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    const auto option = std::find_if(line.options.begin(), line.options.end(), [&arg](const CommandOption& o) {
      return std::find(o.names.begin(), o.names.end(), arg) != o.names.end();
    });
    if (option == line.options.end()) {
      if (!line.operand(arg)) line.unexpected(arg);
      ++i;
      continue;
    }
    // Cannot wrap, since i is below the size. With "-j" as the last argument, 1 - 0 - 1 leaves 0
    // values where 1 is needed.
    if (args.size() - i - 1 < option->values) {
      if (option->lacking) {
        option->lacking(arg);
      } else {
        line.unexpected(arg);
      }
      ++i;
      continue;
    }
    option->take(arg, args.data() + i + 1);
    // Tested after take, so a stop option has acted before the walk ends; later arguments are
    // never looked at.
    if (option->stop) return false;
    i += 1 + option->values;
  }
  return true;
}

std::function<bool(const std::string&)> PlainOperands(std::vector<std::string>& operands, std::size_t max) {
  return [&operands, max](const std::string& arg) {
    // The limit counts what operands already holds, so with max 1 a second word is refused and
    // becomes unexpected.
    if (arg.empty() || arg[0] == '-' || operands.size() >= max) return false;
    operands.push_back(arg);
    return true;
  };
}

CommandOption ValueOption(const char* name, std::string& value) {
  return {{name}, 1, [&value](const std::string&, const std::string* values) { value = values[0]; }};
}

CommandOption FlagOption(const char* name, bool& flag) {
  return {{name}, 0, [&flag](const std::string&, const std::string*) { flag = true; }};
}

CommandOption ThreadsOption(PackSettings& settings, const std::function<void(const std::string&)>& usage) {
  return {{"--threads", "-j"}, 1,
          [&settings, usage](const std::string& name, const std::string* values) {
            std::string error;
            if (!ReadThreadsValue(name, values[0], settings.threads, error)) usage(error);
          },
          [usage](const std::string& name) { usage(name + " needs a number of threads"); }};
}

CommandOption LevelOption(PackSettings& settings, const std::function<void(const std::string&)>& usage) {
  return {{"--level"}, 1,
          [&settings, usage](const std::string& name, const std::string* values) {
            std::string error;
            if (!ReadLevelValue(name, values[0], settings.level, error)) usage(error);
          },
          [usage](const std::string& name) { usage(name + " needs a level from 1 to 9"); }};
}
