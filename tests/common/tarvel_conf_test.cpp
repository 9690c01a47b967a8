// The reading of tarvel.conf that the solver shares with the grid generator: the section file the
// grid was made from, as the generator reads INPUT.SURFACEFILE.
#include <gtest/gtest.h>

#include <string>

#include "common/tarvel_conf.hpp"
#include "support/tempdir.hpp"

namespace {

using kes::testing::TempDir;

TEST(TarvelConfSectionFile, NamedAsTheGeneratorReadsIt) {
  struct Case {
    std::string text;      // tarvel.conf
    std::string expected;  // the section file, "" for none
  };
  const std::string keys = "GRID.TYPE = O\nSURFACE.NI = 129\nGRID.NJ = 49\nGRID.FARFIELD = 20.0\n"
                           "OUTPUT.GRIDFILE = naca0012\n";
  const Case cases[] = {
      {keys + "INPUT.SURFACEFILE = naca0012.dat\n", "naca0012.dat"},
      // The key in any case, the name in its own; "=" optional; a tab as a blank.
      {"input.surfacefile = Sections/NACA.dat\n", "Sections/NACA.dat"},
      {"INPUT.SURFACEFILE sec.dat\n", "sec.dat"},
      {"INPUT.SURFACEFILE\t=\tsec.dat\r\n", "sec.dat"},
      // A comment after the name is not part of it; the name ends at its first blank.
      {"INPUT.SURFACEFILE = sec.dat   # the section\n", "sec.dat"},
      {"INPUT.SURFACEFILE = sec.dat other words\n", "sec.dat"},
      // A key anywhere in columns 1 to 50, also after other text.
      {std::string(49, ' ') + "INPUT.SURFACEFILE = far.dat\n", "far.dat"},
      {"the section: INPUT.SURFACEFILE = inside.dat\n", "inside.dat"},
      // Not a key: a comment, a key starting in column 51, no key at all, an empty value.
      {"# INPUT.SURFACEFILE = old.dat\n" + keys, ""},
      {std::string(50, ' ') + "INPUT.SURFACEFILE = far.dat\n", ""},
      {keys, ""},
      {"INPUT.SURFACEFILE =\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("tarvel.conf", c.text);
    EXPECT_EQ(kes::tarvel_surface_file_named_in(kes::kTarvelConfName), c.expected) << c.text;
  }
  // No file, or a folder of that name.
  TempDir dir;
  EXPECT_EQ(kes::tarvel_surface_file_named_in("tarvel.conf"), "");
  std::filesystem::create_directory("tarvel.conf");
  EXPECT_EQ(kes::tarvel_surface_file_named_in("tarvel.conf"), "");
}

}  // namespace
