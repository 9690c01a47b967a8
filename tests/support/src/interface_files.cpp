/*
 * Writes interface files in two forms: text lists through an ofstream and real values through
 * RecordWriter. Parent folders are created on the way, and existing text files are replaced.
 * Values are written in the order given, so the caller is responsible for the row or layer order.
 */
#include "support/interface_files.hpp"

#include <fstream>
#include <stdexcept>

#include "common/records.hpp"

namespace kes::testing {

namespace fs = std::filesystem;

namespace {
void make_parent(const fs::path& path) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
}
}  // namespace

void write_interface_tags(const std::vector<TagsInterface>& interfaces, int nlevel, const fs::path& path) {
  make_parent(path);
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << ' ' << interfaces.size() << ' ' << nlevel << '\n';
  for (const auto& ti : interfaces) out << ' ' << ti.code << ' ' << ti.negative.size() << ' ' << ti.positive.size() << '\n';
  for (int l = 0; l < nlevel; ++l)
    for (const auto& ti : interfaces) {
      // Numbering restarts for each interface and level but runs on from the negative to the
      // positive side: two negative entries and one positive are numbered 1, 2, 3.
      int n = 0;
      for (const auto* side : {&ti.negative, &ti.positive})
        for (const auto& e : *side) {
          // The check comes during writing, so a missing donor count throws with part of the file
          // already written.
          if (static_cast<int>(e.donor_counts.size()) <= l) throw std::runtime_error("tags entry without a donor count");
          out << ' ' << ++n << ' ' << e.block << ' ' << e.face << ' ' << e.donor_counts[static_cast<std::size_t>(l)]
              << '\n';
        }
    }
}

void write_interface_matrix(const fs::path& path, const std::vector<double>& values) {
  make_parent(path);
  RecordWriter out(path);
  for (double v : values) out.write_reals(std::span<const double>(&v, 1));
  out.close();
}

void write_halodat(const fs::path& path, const std::vector<PointStack>& stacks) {
  make_parent(path);
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << " donor list\n " << stacks.size() << '\n';
  int n = 0;
  for (const auto& s : stacks) {
    ++n;
    out << ' ' << n << ' ' << 0 << ' ' << s.block << ' ' << s.k << ' ' << s.j << ' ' << s.i << ' ' << s.count << '\n';
  }
}

void write_local_coefficients(const fs::path& path, const std::vector<double>& values) {
  // Both files hold one real per record, so the same writer serves.
  write_interface_matrix(path, values);
}

}  // namespace kes::testing
