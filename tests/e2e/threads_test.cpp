// The solver's results do not depend on its thread count: the same steady run, made with one, two
// and five threads (OMP_NUM_THREADS), leaves the same files, byte for byte. The runs are the
// bundled case cut into linked blocks, in two dimensions and extruded into three, with solution,
// state and load dumps on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "chain.hpp"
#include "common/gridfile.hpp"
#include "support/grid_transforms.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;
using kes::testing::run_program_in;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `folder`, by relative path, with its contents.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_text(e.path());
  return files;
}

fs::path fresh_folder(const std::string& name) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kes-e2e-threads-" + name + "-" + std::to_string(rd()));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

struct ThreadCase {
  const char* name;
  int span_cells;  // 0: two-dimensional
  int parts;       // blocks cut along i
  std::map<std::string, std::string> keys;
};

class ThreadCounts : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCounts, EveryOutputFileIsTheSameByteForByte) {
  const ThreadCase& c = GetParam();
  const fs::path root = fresh_folder(c.name);
  const fs::path prepared = root / "prepared";
  fs::create_directories(prepared);
  const fs::path example = KES_EXAMPLE_DIR;
  for (const char* f : {"tarvel.conf", "naca0012.dat"}) fs::copy_file(example / f, prepared / f);
  std::ofstream(prepared / "kestran.conf") << control_file_with(read_text(example / "kestran.conf"), c.keys);
  ASSERT_EQ(run_program_in(KES_TARVEL, prepared, "\n\n\n\n", "tarvel.console").exit_status, 0);
  {
    const fs::path grid_file = prepared / "naca0012.mxg";
    auto grid = kes::grid::read_raw_grid(grid_file, kes::grid::CoordinatePrecision::Double);
    if (c.span_cells > 0) grid = kes::testing::extrude_grid(grid, c.span_cells, 1.0);
    kes::grid::write_raw_grid(grid_file, kes::testing::split_grid_i(grid, c.parts));
  }
  ASSERT_EQ(run_program_in(KES_KESTRANPREP, prepared, "", "kestranprep.console").exit_status, 0);

  const char* previous = std::getenv("OMP_NUM_THREADS");
  const std::string saved = previous ? previous : "";
  std::map<std::string, std::string> first;
  for (int threads : {1, 2, 5}) {
    const fs::path folder = root / ("threads-" + std::to_string(threads));
    fs::copy(prepared, folder, fs::copy_options::recursive);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const auto run = run_program_in(KES_KESTRAN, folder, "", "kestran.console");
    ASSERT_EQ(run.exit_status, 0) << run.console;
    const auto files = files_of(folder);
    if (threads == 1) {
      first = files;
      // The run made its products: solution dumps, a state dump, the loads.
      EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat"));
      EXPECT_TRUE(fs::is_regular_file(folder / "kestran.log"));
      continue;
    }
    EXPECT_EQ(files.size(), first.size()) << threads << " threads";
    for (const auto& [name, text] : first) {
      const auto it = files.find(name);
      if (it == files.end()) {
        ADD_FAILURE() << name << " missing with " << threads << " threads";
        continue;
      }
      EXPECT_TRUE(it->second == text) << name << " differs with " << threads << " threads";
    }
  }
  if (previous)
    setenv("OMP_NUM_THREADS", saved.c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
  if (!std::getenv("KES_E2E_KEEP") && !::testing::Test::HasFailure()) fs::remove_all(root);
}

const std::map<std::string, std::string> kDumps = {
    {"SOLVER.NUM_SAMPLES", "4"},
    {"OUTPUT.STEADY.SOLN_FREQ", "8"},       {"OUTPUT.STEADY.STATE_FREQ", "8"},
    {"OUTPUT.VERBOSE", "YES"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> keys,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [k, v] : more) keys[k] = v;
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ThreadCounts,
    ::testing::Values(
        ThreadCase{"TwoD", 0, 2, with(kDumps, {{"SOLVER.MAX_CYCLES", "16"}, {"SOLVER.MIN_CYCLES", "16"}})},
        ThreadCase{"ThreeD", 2, 2,
                   with(kDumps, {{"SOLVER.MAX_CYCLES", "8"}, {"SOLVER.MIN_CYCLES", "8"}, {"SOLVER.SPAN", "1.0"},
                                 {"SOLVER.CFL_SCALE", "0.7"}})}),
    [](const ::testing::TestParamInfo<ThreadCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kes::e2e
