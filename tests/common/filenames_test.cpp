// Every numbered file-name builder: its worked examples, its exact length, its widest numbers,
// and the refusal of numbers that do not fit their digits.
#include <gtest/gtest.h>

#include <functional>

#include "common/error.hpp"
#include "common/filenames.hpp"

namespace {

using namespace kes;

// One call with its arguments fixed, and the name it must give. The call is wrapped in a function
// so that the name is built in the test loop and not while the table is being set up.
struct Example {
  std::function<std::string()> build;
  std::string expected;
};

// Pins the exact spelling of the names: directory, prefix, separators, zero padding and the order
// in which the arguments appear.
TEST(FileNames, WorkedExamples) {
  // The order in the name is not always the argument order. locals_file_name(1, 2, 3, 4, 5) writes
  // its first four numbers backwards, 004.003.002.001.5, and cloud_position_local_file_name_p(7,
  // 12, 3, ...) puts the third argument before the second, p007.3.0012. Distinct numbers in those
  // rows make a swap visible. The restart path is cut at its first blank: "../run1 trailing"
  // becomes "../run1", and " lead" becomes an empty path, which leaves "/block_out_0007_0012_1".
  const Example examples[] = {
      // Numbered output files
      {[] { return solution_dump_file_name_1(1, 1); }, "./SOLUTION/block_out_0001_0001_1"},
      {[] { return solution_dump_file_name_2(12, 7); }, "./SOLUTION/block_out_0012_0007_2"},
      {[] { return vorticity_header_file_name(5); }, "./VORTICITY/vorthead_005"},
      {[] { return vorticity_file_name(3, 12); }, "./VORTICITY/vort003_012"},
      {[] { return coupling_loads_file_name(42); }, "./COUPLING/loadcc_042.pxpypz"},
      {[] { return boundary_grid_up_file_name(12, 345, 2); }, "./BOUNDDATA/gridup_0012_0345_2"},
      {[] { return boundary_grid_down_file_name(12, 345, 2); }, "./BOUNDDATA/griddn_0012_0345_2"},
      {[] { return boundary_solution_up_file_name(12, 345, 2); }, "./BOUNDDATA/solnup_0012_0345_2"},
      {[] { return boundary_solution_down_file_name(12, 345, 2); }, "./BOUNDDATA/solndn_0012_0345_2"},
      {[] { return interp_matrix_file_name(0, 0); }, "./INTERFACE/interpmatrix.000.0"},
      {[] { return quick_interp_file_name(101, 1); }, "./INTERFACE/quickinterp.101.1"},
      {[] { return cloud_position_file_name_p(999, 9999, 9); }, "./INTERFACE/cloudpos.p999.9999.9"},
      {[] { return cloud_position_file_name_n(1, 2, 3); }, "./INTERFACE/cloudpos.n001.0002.3"},
      {[] { return cloud_index_file_name_n(1, 2, 3); }, "./INTERFACE/cloudind.n001.0002.3"},
      {[] { return cloud_index_file_name_p(1, 2, 3); }, "./INTERFACE/cloudind.p001.0002.3"},
      {[] { return halo_index_file_name_n(1, 2, 3); }, "./INTERFACE/haloind.n001.0002.3"},
      {[] { return halo_index_file_name_p(1, 2, 3); }, "./INTERFACE/haloind.p001.0002.3"},
      {[] { return halo_position_file_name_n(1, 2, 3); }, "./INTERFACE/halopos.n001.0002.3"},
      {[] { return halo_position_file_name_p(1, 2, 3); }, "./INTERFACE/halopos.p001.0002.3"},
      {[] { return halo_neighbour_file_name_n(1, 2, 3); }, "./INTERFACE/halonei.n001.0002.3"},
      {[] { return halo_neighbour_file_name_p(1, 2, 3); }, "./INTERFACE/halonei.p001.0002.3"},
      {[] { return locals_file_name(1, 2, 3, 4, 5); }, "./INTERFACE/locals.004.003.002.001.5"},
      {[] { return local_m_file_name(1, 2, 3, 4, 5); }, "./INTERFACE/localM.004.003.002.001.5"},
      {[] { return cloud_position_local_file_name_p(7, 12, 3, 100, 200, 300); },
       "./INTERFACE/cloudpos.p007.3.0012.0100.0200.0300"},
      {[] { return cloud_position_local_file_name_n(7, 12, 3, 100, 200, 300); },
       "./INTERFACE/cloudpos.n007.3.0012.0100.0200.0300"},
      // Split grid and restart input
      {[] { return block_file_suffix(7); }, ".0007"},
      {[] { return restart_file_name_1(7, 12); }, "block_out_0007_0012_1"},
      {[] { return restart_file_name_2(7, 12); }, "block_out_0007_0012_2"},
      {[] { return restart_file_path_1("../run1", 7, 12); }, "../run1/block_out_0007_0012_1"},
      {[] { return restart_file_path_2("../run1 trailing", 7, 12); }, "../run1/block_out_0007_0012_2"},
      {[] { return restart_file_path_1(" lead", 7, 12); }, "/block_out_0007_0012_1"},
      // Load surfaces
      {[] { return loads_file_name(7); }, "./LOADS/loads_007.dat"},
      {[] { return vorticity_header_file_name(12); }, "./VORTICITY/vorthead_012"},
      {[] { return surface_loads_file_stem(7, 12); }, "./LOADS/loads_007_0012"},
      {[] { return surface_loads_file_name(7, 12); }, "./LOADS/loads_007_0012.dat"},
      // Interface staging files
      {[] { return build_halo_name_n(101, 7, 2); }, "./INTERFACE/halosol.n101.0007.2"},
      {[] { return build_halo_name_p(101, 7, 2); }, "./INTERFACE/halosol.p101.0007.2"},
      {[] { return build_cloud_name_n(101, 7, 1); }, "./INTERFACE/cloudsol.n101.0007.1"},
      {[] { return build_cloud_name_p(101, 7, 1); }, "./INTERFACE/cloudsol.p101.0007.1"},
      {[] { return build_cloud_local_name(1, 7, 1, 12, 1); }, "./INTERFACE/cloudsollocal.1.0007.0001.0012.0001"},
      {[] { return build_neg_matrix_name(101, 1); }, "./INTERFACE/Mconegmatrix.101.1"},
      {[] { return build_pos_matrix_name(101, 1); }, "./INTERFACE/Mcoposmatrix.101.1"},
      {[] { return build_halodat_name_n(101, 1, 3, 1, 7, 1); }, "./INTERFACE/halodat.n101.1.0003.0001.0007.0001"},
      {[] { return build_halodat_name_p(101, 1, 3, 1, 7, 1); }, "./INTERFACE/halodat.p101.1.0003.0001.0007.0001"},
      {[] { return build_mc_name_n(101, 1, 3, 1, 7, 1); }, "./INTERFACE/Mc.n101.1.0003.0001.0007.0001"},
      {[] { return build_mc_name_p(101, 1, 3, 1, 7, 1); }, "./INTERFACE/Mc.p101.1.0003.0001.0007.0001"},
      // Deformation, coupling partitions, post-processor
      {[] { return neighbours_file_name(7); }, "./MOTION/neighbours_0007"},
      {[] { return part_suffix(1); }, "_001"},
      {[] { return part_suffix(12); }, "_012"},
      {[] { return part_suffix(123); }, "_123"},
      {[] { return load_partition_file_name(1); }, "./COUPLING/cmatrixc_part_001"},
      {[] { return displacement_partition_file_name(2); }, "./COUPLING/cmatrixv_part_002"},
      {[] { return vtk_block_file_name(1); }, "flow001.vtk"},
      {[] { return vtk_block_file_name(27); }, "flow027.vtk"},
      {[] { return vtk_block_file_name(999); }, "flow999.vtk"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each name that differs.
  for (const auto& e : examples) EXPECT_EQ(e.build(), e.expected);
}

// Each builder with all its numbers at their largest (must fit exactly, with the listed length),
// and each number in turn one past its range and negative (must be refused).
struct Family {
  // Used just to label failures; the builder itself is called through build.
  const char* name;
  // These follow the call, not the finished name, where the numbers may stand in another order.
  std::vector<int> widths;  // digits of each argument, in argument order
  // Length of the whole name, with "./" and the directory counted.
  std::size_t length;
  // Takes the arguments as a vector so that one loop can drive builders with one to six numbers.
  std::function<std::string(const std::vector<int>&)> build;
};

// Checks the limits of each number rather than the spelling, which the worked examples cover. The
// restart_file_path builders are not in the table because they also take a path; their length
// limit has its own test at the end.
TEST(FileNames, WidthsLengthsAndRanges) {
  using V = const std::vector<int>&;
  // A new row needs as many widths as its lambda reads elements of a, since the vectors passed in
  // are sized from widths and a[k] is not range-checked. The length can be worked out by hand: for
  // locals_file_name it is 12 for "./INTERFACE/", 7 for "locals." and 17 for "999.999.999.999.9",
  // which makes 36.
  const Family families[] = {
      {"solution_dump_file_name_1", {4, 4}, 32, [](V a) { return solution_dump_file_name_1(a[0], a[1]); }},
      {"solution_dump_file_name_2", {4, 4}, 32, [](V a) { return solution_dump_file_name_2(a[0], a[1]); }},
      {"vorticity_header_file_name", {3}, 24, [](V a) { return vorticity_header_file_name(a[0]); }},
      {"vorticity_file_name", {3, 3}, 23, [](V a) { return vorticity_file_name(a[0], a[1]); }},
      {"coupling_loads_file_name", {3}, 28, [](V a) { return coupling_loads_file_name(a[0]); }},
      {"boundary_grid_up_file_name", {4, 4, 1}, 30, [](V a) { return boundary_grid_up_file_name(a[0], a[1], a[2]); }},
      {"boundary_grid_down_file_name", {4, 4, 1}, 30, [](V a) { return boundary_grid_down_file_name(a[0], a[1], a[2]); }},
      {"boundary_solution_up_file_name", {4, 4, 1}, 30, [](V a) { return boundary_solution_up_file_name(a[0], a[1], a[2]); }},
      {"boundary_solution_down_file_name", {4, 4, 1}, 30, [](V a) { return boundary_solution_down_file_name(a[0], a[1], a[2]); }},
      {"cloud_index_file_name_n", {3, 4, 1}, 32, [](V a) { return cloud_index_file_name_n(a[0], a[1], a[2]); }},
      {"cloud_index_file_name_p", {3, 4, 1}, 32, [](V a) { return cloud_index_file_name_p(a[0], a[1], a[2]); }},
      {"cloud_position_file_name_n", {3, 4, 1}, 32, [](V a) { return cloud_position_file_name_n(a[0], a[1], a[2]); }},
      {"cloud_position_file_name_p", {3, 4, 1}, 32, [](V a) { return cloud_position_file_name_p(a[0], a[1], a[2]); }},
      {"halo_index_file_name_n", {3, 4, 1}, 31, [](V a) { return halo_index_file_name_n(a[0], a[1], a[2]); }},
      {"halo_index_file_name_p", {3, 4, 1}, 31, [](V a) { return halo_index_file_name_p(a[0], a[1], a[2]); }},
      {"halo_position_file_name_n", {3, 4, 1}, 31, [](V a) { return halo_position_file_name_n(a[0], a[1], a[2]); }},
      {"halo_position_file_name_p", {3, 4, 1}, 31, [](V a) { return halo_position_file_name_p(a[0], a[1], a[2]); }},
      {"halo_neighbour_file_name_n", {3, 4, 1}, 31, [](V a) { return halo_neighbour_file_name_n(a[0], a[1], a[2]); }},
      {"halo_neighbour_file_name_p", {3, 4, 1}, 31, [](V a) { return halo_neighbour_file_name_p(a[0], a[1], a[2]); }},
      {"interp_matrix_file_name", {3, 1}, 30, [](V a) { return interp_matrix_file_name(a[0], a[1]); }},
      {"quick_interp_file_name", {3, 1}, 29, [](V a) { return quick_interp_file_name(a[0], a[1]); }},
      {"locals_file_name", {3, 3, 3, 3, 1}, 36, [](V a) { return locals_file_name(a[0], a[1], a[2], a[3], a[4]); }},
      {"local_m_file_name", {3, 3, 3, 3, 1}, 36, [](V a) { return local_m_file_name(a[0], a[1], a[2], a[3], a[4]); }},
      {"cloud_position_local_file_name_n", {3, 4, 1, 4, 4, 4}, 47,
       [](V a) { return cloud_position_local_file_name_n(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"cloud_position_local_file_name_p", {3, 4, 1, 4, 4, 4}, 47,
       [](V a) { return cloud_position_local_file_name_p(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"block_file_suffix", {4}, 5, [](V a) { return block_file_suffix(a[0]); }},
      {"restart_file_name_1", {4, 4}, 21, [](V a) { return restart_file_name_1(a[0], a[1]); }},
      {"restart_file_name_2", {4, 4}, 21, [](V a) { return restart_file_name_2(a[0], a[1]); }},
      {"loads_file_name", {3}, 21, [](V a) { return loads_file_name(a[0]); }},
      {"surface_loads_file_stem", {3, 4}, 22, [](V a) { return surface_loads_file_stem(a[0], a[1]); }},
      {"surface_loads_file_name", {3, 4}, 26, [](V a) { return surface_loads_file_name(a[0], a[1]); }},
      {"build_halo_name_n", {3, 4, 1}, 31, [](V a) { return build_halo_name_n(a[0], a[1], a[2]); }},
      {"build_halo_name_p", {3, 4, 1}, 31, [](V a) { return build_halo_name_p(a[0], a[1], a[2]); }},
      {"build_cloud_name_n", {3, 4, 1}, 32, [](V a) { return build_cloud_name_n(a[0], a[1], a[2]); }},
      {"build_cloud_name_p", {3, 4, 1}, 32, [](V a) { return build_cloud_name_p(a[0], a[1], a[2]); }},
      {"build_cloud_local_name", {1, 4, 4, 4, 4}, 47, [](V a) { return build_cloud_local_name(a[0], a[1], a[2], a[3], a[4]); }},
      {"build_neg_matrix_name", {3, 1}, 30, [](V a) { return build_neg_matrix_name(a[0], a[1]); }},
      {"build_pos_matrix_name", {3, 1}, 30, [](V a) { return build_pos_matrix_name(a[0], a[1]); }},
      {"build_halodat_name_n", {3, 1, 4, 4, 4, 4}, 46,
       [](V a) { return build_halodat_name_n(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"build_halodat_name_p", {3, 1, 4, 4, 4, 4}, 46,
       [](V a) { return build_halodat_name_p(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"build_mc_name_n", {3, 1, 4, 4, 4, 4}, 41, [](V a) { return build_mc_name_n(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"build_mc_name_p", {3, 1, 4, 4, 4, 4}, 41, [](V a) { return build_mc_name_p(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"neighbours_file_name", {4}, 24, [](V a) { return neighbours_file_name(a[0]); }},
      {"part_suffix", {3}, 4, [](V a) { return part_suffix(a[0]); }},
      {"load_partition_file_name", {3}, 28, [](V a) { return load_partition_file_name(a[0]); }},
      {"displacement_partition_file_name", {3}, 28, [](V a) { return displacement_partition_file_name(a[0]); }},
      {"vtk_block_file_name", {3}, 11, [](V a) { return vtk_block_file_name(a[0]); }},
  };
  // Gives the largest number of w digits: for w = 4, v grows to 10000 and 9999 is returned. The
  // widths in the table are at most 4, far below the point where v would overflow an int.
  auto largest = [](int w) { int v = 1; for (int k = 0; k < w; ++k) v *= 10; return v - 1; };
  for (const auto& f : families) {
    // Two argument sets with one entry per width. Widths {3, 4, 1} give top = {999, 9999, 9} and
    // zero = {0, 0, 0}.
    std::vector<int> top, zero(f.widths.size(), 0);
    for (int w : f.widths) top.push_back(largest(w));
    // The largest legal numbers must be accepted. A FatalError here is not caught and would end
    // the test, leaving the later families unchecked.
    const std::string big = f.build(top);
    EXPECT_EQ(big.size(), f.length) << f.name << ": " << big;
    // Zeros must give the same length as nines, which shows that small numbers are padded to the
    // full width.
    EXPECT_EQ(f.build(zero).size(), f.length) << f.name;
    // The length alone would not tell blanks from zeros as padding, since " 42" and "042" are
    // equally long.
    EXPECT_EQ(big.find(' '), std::string::npos) << f.name;
    // The digits of the widest numbers are all nines; of zero all zeros.
    for (std::size_t arg = 0; arg < f.widths.size(); ++arg) {
      // Starts from the largest legal values and changes a single argument, so a refusal can come
      // from that argument alone.
      std::vector<int> over = top;
      over[arg] = largest(f.widths[arg]) + 1;  // 10, 1000, 10000: would wrap to zeros
      try {
        f.build(over);
        // ADD_FAILURE records the failure and carries on, whereas FAIL would return from the test
        // and skip the remaining arguments and families.
        ADD_FAILURE() << f.name << " accepted " << over[arg] << " for argument " << arg + 1;
      } catch (const FatalError& e) {
        const std::string m = e.what();
        // The message must quote the offending number and the width it broke: a three-digit
        // argument is tried with 1000 and must report "DOES NOT FIT IN 3 DIGITS".
        EXPECT_NE(m.find(std::to_string(over[arg])), std::string::npos) << m;
        EXPECT_NE(m.find("DOES NOT FIT IN " + std::to_string(f.widths[arg]) + " DIGITS"), std::string::npos) << m;
      }
      // The sign has to be checked separately from the upper limit: -1 is below every maximum and,
      // at two characters, would even fit a field of three or four. Again one argument is changed
      // at a time.
      std::vector<int> negative = top;
      negative[arg] = -1;
      EXPECT_THROW(f.build(negative), FatalError) << f.name << " argument " << arg + 1;
    }
  }
}

// Tests zero_padded directly, on both sides of the limit: 9 and 10 for one digit, 9999 and 10000
// for four. The third argument is a label that plays no part in the digits returned.
TEST(FileNames, TheDigitHelper) {
  // Zero is a legal number and still fills its field; negative numbers are the ones refused at the
  // lower end.
  EXPECT_EQ(zero_padded(0, 1, "x"), "0");
  EXPECT_EQ(zero_padded(9, 1, "x"), "9");
  EXPECT_EQ(zero_padded(42, 4, "x"), "0042");
  EXPECT_EQ(zero_padded(9999, 4, "x"), "9999");
  EXPECT_THROW(zero_padded(10, 1, "x"), FatalError);       // level 10 is not written "0"
  EXPECT_THROW(zero_padded(1000, 3, "x"), FatalError);     // interface 1000 is not "000"
  EXPECT_THROW(zero_padded(10000, 4, "x"), FatalError);    // block 10000 is not "0000"
  EXPECT_THROW(zero_padded(-1, 3, "x"), FatalError);
  // Compares the full text once, where the family test looks for fragments. The file name is shown
  // up to its first number and then "...", and the range in brackets follows from the width: four
  // digits allow 0 to 9999.
  try {
    // Only the first argument is out of range, so the number quoted must be 10000.
    solution_dump_file_name_1(10000, 1);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: FILE NAME ./SOLUTION/block_out_...: NUMBER 10000 DOES NOT FIT IN 4 DIGITS (0 TO 9999)");
  }
}

// The restart name is 21 characters long and a slash joins it to the path, so 58 + 1 + 21 = 80 is
// the longest full path accepted. A path of 59 would give 81.
TEST(FileNames, RestartPathLongerThan58IsRefused) {
  // The paths contain no blanks because the path is cut at the first one, and a shortened path
  // would no longer test the limit.
  const std::string p58(58, 'a'), p59(59, 'a');
  EXPECT_EQ(restart_file_path_1(p58, 1, 1).size(), 80u);
  // One character too many must throw; a path silently cut to 58 characters would point to another
  // directory.
  EXPECT_THROW(restart_file_path_1(p59, 1, 1), FatalError);
}

}  // namespace
