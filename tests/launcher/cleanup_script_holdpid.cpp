// Stand-in for the holdpid program that the cleanup script starts: it returns
// at once instead of waiting, after writing the arguments it received (one a
// line) to the file that VARDECK_HOLDPID_RECORD names, when that is set.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* record = std::getenv("VARDECK_HOLDPID_RECORD");
  if (record != nullptr) {
    std::ofstream out(record, std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  return 0;
}
