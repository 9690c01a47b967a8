/*
 * Checks the choice of a solution dump from console input and the reading of dump text files into
 * block cells. The tests write small dumps with write_dump, mostly one constant cell state (rho 1,
 * no momentum, E 2.5), and then call select_solution_dump or read_solution_dump. Writer and reader
 * both use a SOLUTION directory relative to the working directory, so each test sets up its
 * TempDir first. Refused input and unusable files are expected to surface as kes::FatalError.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.hpp"
#include "fixtures.hpp"
#include "post/dump.hpp"
#include "support/tempdir.hpp"

using namespace kes::post;
using kes::post::testing::TestConsole;
using kes::post::testing::write_dump;
namespace fs = std::filesystem;

TEST(DumpSelection, ListsBlockOneDumpsAndReadsTheAnswer) {
  kes::testing::TempDir tmp;
  auto cell = [](int, int, int) { return kes::post::testing::CellValues{1, 0, 0, 0, 2.5, 0}; };
  write_dump(1, 3, 2, 2, 2, cell);
  write_dump(1, 100, 2, 2, 2, cell);
  write_dump(1, 101, 2, 2, 2, cell);
  // Dump 5 exists for block 2 only, so its absence from the expected text shows that block 1's
  // files make the list.
  write_dump(2, 5, 2, 2, 2, cell);
  TestConsole tc("101\n");
  EXPECT_EQ(select_solution_dump(tc.console), 101);
  EXPECT_EQ(tc.out.str(),
            "DIRECTORY CONTAINS SOLUTION FILES WITH THE FOLLOWING NUMBERS:\n 3\n 100\n  \n"
            "INPUT SOLUTION DUMP NUMBER TO USE ?\n");
}

TEST(DumpSelection, BadAnswersAreRefused) {
  kes::testing::TempDir tmp;
  // Covers end of input, letters, separators alone, zero, a negative, a fraction, and 10000, which
  // is too long for the four-digit number in names like block_out_0002_0007_1.
  for (const char* answer : {"", "abc\n", " ,\n", "0\n", "-3\n", "10000\n", "2.5\n"}) {
    TestConsole tc(answer);
    EXPECT_THROW(select_solution_dump(tc.console), kes::FatalError) << answer;
  }
}

TEST(DumpReading, MissingBlockFileIsNamedAndNotCreated) {
  kes::testing::TempDir tmp;
  auto cell = [](int, int, int) { return kes::post::testing::CellValues{1, 0, 0, 0, 2.5, 0}; };
  write_dump(1, 7, 2, 2, 2, cell);
  // Three blocks are asked for but only block 1 has a file, so the error must name block 2, the
  // first one missing.
  std::vector<BlockDims> dims{{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
  std::vector<BlockCells> cells{BlockCells(dims[0]), BlockCells(dims[1]), BlockCells(dims[2])};
  try {
    read_solution_dump(7, dims, false, false, cells);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("./SOLUTION/block_out_0002_0007_1"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists("SOLUTION/block_out_0002_0007_1"));
  EXPECT_FALSE(fs::exists("SOLUTION/block_out_0003_0007_1"));
}

TEST(DumpReading, ShortFileIsAnError) {
  kes::testing::TempDir tmp;
  auto cell = [](int, int, int) { return kes::post::testing::CellValues{1, 0, 0, 0, 2.5, 0}; };
  write_dump(1, 1, 3, 2, 2, cell);  // 2 cells, block has 4
  std::vector<BlockDims> dims{{3, 3, 2}};
  std::vector<BlockCells> cells{BlockCells(dims[0])};
  EXPECT_THROW(read_solution_dump(1, dims, false, false, cells), kes::FatalError);
}

TEST(DumpReading, PressureEddyViscosityAndTwoDimensionalLayers) {
  kes::testing::TempDir tmp;
  // Cells: (1,1): rho 1, m 0, E 2.5 -> p 1; (2,1): m (1,0,0) -> p 0.8.
  auto cell = [](int i, int, int) {
    return kes::post::testing::CellValues{1, i == 2 ? 1.0 : 0.0, 0, 0, 2.5, 0.125 * i};
  };
  write_dump(1, 2, 3, 2, 1, cell, true);
  std::vector<BlockDims> dims{{3, 2, 9}};
  std::vector<BlockCells> cells{BlockCells(dims[0])};
  read_solution_dump(2, dims, true, true, cells);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_DOUBLE_EQ(cells[0].p(1, 1, k), 1.0);
    EXPECT_DOUBLE_EQ(cells[0].p(2, 1, k), 0.8);
    EXPECT_EQ(cells[0].mut(2, 1, k), 0.25);
    EXPECT_EQ(cells[0].mx(2, 1, k), 1.0);
  }
  // A laminar reading of the same file ignores the sixth value.
  read_solution_dump(2, dims, true, false, cells);
  // The same cells still hold 0.25 from the first read, so the second read has to reset mut and
  // not just skip it.
  EXPECT_EQ(cells[0].mut(2, 1, 3), 0.0);
}
