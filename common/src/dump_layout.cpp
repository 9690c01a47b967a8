#include "common/dump_layout.hpp"

#include <fstream>

#include "common/error.hpp"

namespace kes {

void check_dump_end(const std::filesystem::path& path, std::int64_t records_read,
                    const std::string& what) {
  const std::string name = path.string();
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) fatal("ERROR: CANNOT OPEN " + what + " " + name);
  std::string line;
  std::int64_t count = 0;
  while (std::getline(in, line)) {
    ++count;
    const bool ended = !in.eof();  // getline stopped at a line end, not at the end of the file
    if (count == records_read && !ended)
      fatal("ERROR: " + what + " " + name + ": RECORD " + std::to_string(count) +
            " IS NOT COMPLETE (NO LINE END): THE DUMP IS CUT SHORT");
    if (count > records_read && line.find_first_not_of(" \t\r") != std::string::npos)
      fatal("ERROR: " + what + " " + name + ": RECORD " + std::to_string(count) +
            " FOLLOWS THE RECORD OF THE BLOCK'S LAST CELL (A DUMP WRITTEN TWICE, OR ANOTHER "
            "BLOCK'S DUMP?)");
  }
}

}  // namespace kes
