// The split grid through the real programs: a grid file regenerated after the split is refused
// until kestranprep splits it again; a split from an earlier kestranprep (no record of its grid
// file) still runs, with a note; kestranpost gives the same files from the grid file as from its
// split; and kestranpost on a full disk says so and writes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "chain.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

ChainResult short_run(const std::string& name, bool post) {
  ChainOptions o;
  o.name = name;
  o.run_post = post;
  o.keys = {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"}, {"SOLVER.RESID_TOLERANCE", "1.0E-30"}};
  ChainResult r = run_chain(o);
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  return r;
}

TEST(SplitGrid, ARegeneratedGridRunsOnlyOnceSplitAgain) {
  const ChainResult first = short_run("split-regenerated", false);
  ASSERT_EQ(first.solver.exit_status, 0);
  const fs::path f = first.folder;
  write_text(f / "tarvel.conf", control_file_with(read_text(f / "tarvel.conf"), {{"GRID.NJ", "41"}}));
  ASSERT_EQ(kes::testing::run_program_in(KES_TARVEL, f, "\n\n\n\n", "tarvel-2.console").exit_status, 0);

  // The old split (49 grid lines) against the new grid file (41): refused, nothing written.
  const auto before = snapshot(f);
  const auto refused = kes::testing::run_program_in(KES_KESTRAN, f, "", "kestran-2.console");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.console.find("THE GRID FILE naca0012.mxg HAS CHANGED SINCE kestranprep SPLIT IT"),
            std::string::npos) << refused.console;
  EXPECT_NE(refused.console.find("RUN kestranprep"), std::string::npos);
  EXPECT_TRUE(snapshot(f) == before) << "the refused run changed a file";

  // Split again: the run takes the new grid.
  ASSERT_EQ(kes::testing::run_program_in(KES_KESTRANPREP, f, "", "kestranprep-2.console").exit_status, 0);
  const auto second = kes::testing::run_program_in(KES_KESTRAN, f, "", "kestran-3.console");
  EXPECT_EQ(second.exit_status, 0) << second.console;
  EXPECT_NE(read_text(f / "kestran.log").find("    JMAX          =       41"), std::string::npos);
  EXPECT_EQ(second.console.find("NOTE:"), std::string::npos) << second.console;

  // A split made before the record was kept: it runs, and says once that it cannot be checked.
  fs::remove(f / "grid.source");
  const auto old = kes::testing::run_program_in(KES_KESTRAN, f, "", "kestran-4.console");
  EXPECT_EQ(old.exit_status, 0) << old.console;
  EXPECT_EQ(old.console.rfind("NOTE: NO grid.source: THE SPLIT GRID WAS WRITTEN BY AN EARLIER kestranprep AND "
                              "CANNOT BE CHECKED AGAINST naca0012.mxg; RUN kestranprep AGAIN IF naca0012.mxg "
                              "HAS CHANGED SINCE\n", 0),
            0u) << old.console;
  remove_run_folder(first);
}

// Without the split header kestranpost reads the grid file itself; the solver ran on the split,
// and the files must be those made from the split, byte for byte (vorticity and Lambda2 are the
// most sensitive to the grid's last digits).
TEST(SplitGrid, KestranpostGivesTheSameFilesWithoutTheSplitHeader) {
  const ChainResult first = short_run("split-post", true);
  ASSERT_EQ(first.post.exit_status, 0) << first.summary();
  const fs::path copy = first.folder.string() + "-unsplit";
  fs::remove_all(copy);
  fs::copy(first.folder, copy, fs::copy_options::recursive);
  fs::remove(copy / "naca0012.mxg.head");
  for (const char* name : {"flowfield.plt", "flow001.vtk"}) fs::remove(copy / name);
  const auto run = kes::testing::run_program_in(KES_KESTRANPOST, copy, std::to_string(first.dumps.back()) + "\n",
                                                "kestranpost.console");
  ASSERT_EQ(run.exit_status, 0) << run.console;
  EXPECT_EQ(run.console.find("GRID ALREADY SPLIT"), std::string::npos);
  for (const char* name : {"flowfield.plt", "flow001.vtk"}) {
    const std::string split = read_text(first.folder / name), unsplit = read_text(copy / name);
    EXPECT_GT(split.size(), 100000u) << name;
    EXPECT_TRUE(split == unsplit) << name << " differs between the split grid and the grid file";
  }
  if (!::testing::Test::HasFailure() && !std::getenv("KES_E2E_KEEP")) fs::remove_all(copy);
  remove_run_folder(first);
}

// A disk that fills up under kestranpost: its block list cannot be written. It says so, naming the
// file, and leaves no output and no temporary file. The disk is a small tmpfs in a mount namespace
// of its own (root only: tests run as root, where permission bits do not stop a write).
TEST(SplitGrid, KestranpostOnAFullDiskSaysSoAndWritesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a size-limited tmpfs";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m is not permitted here";
  const ChainResult first = short_run("split-full-disk", false);
  ASSERT_EQ(first.solver.exit_status, 0);
  const fs::path f = first.folder;
  const fs::path disk = f / "disk";
  fs::create_directories(disk);
  std::ostringstream script;
  script << "set -e\n"
         << "mount -t tmpfs -o size=4m tmpfs '" << disk.string() << "' || { echo nomount > '" << (f / "status").string()
         << "'; exit 0; }\n"
         << "cd '" << disk.string() << "'\n"
         << "cp -r ../kestran.conf ../naca0012.mxg.head ../naca0012.mxg.0001 ../SOLUTION .\n"
         << "dd if=/dev/zero of=fill bs=4k >/dev/null 2>&1 || true\n"
         << "set +e\n"
         << "echo " << first.dumps.back() << " | '" << KES_KESTRANPOST << "' > ../post.console 2>&1\n"
         << "echo $? > ../status\n"
         << "ls -A > ../after.list\n";
  write_text(f / "full.sh", script.str());
  ASSERT_EQ(std::system(("unshare -m sh '" + (f / "full.sh").string() + "'").c_str()), 0);
  const std::string status = read_text(f / "status");
  if (status == "nomount\n") GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(status, "1\n");
  const std::string console = read_text(f / "post.console");
  EXPECT_NE(console.find("ERROR: CANNOT WRITE THE TEMPORARY FILE ./.gridhead.temp-"), std::string::npos) << console;
  EXPECT_NE(console.find("(THE BLOCK LIST OF naca0012.mxg.head): No space left on device. NO OUTPUT FILE HAS "
                         "BEEN WRITTEN"), std::string::npos) << console;
  EXPECT_EQ(console.find("IS EMPTY"), std::string::npos) << console;
  EXPECT_EQ(read_text(f / "after.list"), "SOLUTION\nfill\nkestran.conf\nnaca0012.mxg.0001\nnaca0012.mxg.head\n");
  remove_run_folder(first);
}

}  // namespace
}  // namespace kes::e2e
