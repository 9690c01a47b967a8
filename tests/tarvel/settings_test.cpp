// The tarvel.conf reader: line rules, required keys, advisory ranges, and our own refusals.
#include <gtest/gtest.h>

#include <limits>

#include "common/error.hpp"
#include "common/tarvel_conf.hpp"
#include "helpers.hpp"
#include "tarvel/grid_writers.hpp"
#include "tarvel/settings.hpp"

#include <filesystem>

namespace kes::tarvel {
namespace {

using test::CapturedConsole;

const char* kOBase =
    "GRID.TYPE = O\nSURFACE.NI = 129\nGRID.NJ = 49\nGRID.FARFIELD = 20\n"
    "INPUT.SURFACEFILE = wing.dat\nOUTPUT.GRIDFILE = wing\n";

TarvelSettings read_text(const std::string& text, CapturedConsole& cc) {
  kes::testing::TempDir dir;
  dir.write("tarvel.conf", text);
  TarvelSettings st;
  read_tarvel_conf(st, cc.console);
  return st;
}

// The warnings on lines that hold no key, the only lines written before an error list.
std::string unkeyed_warnings(const std::string& console) {
  std::istringstream in(console);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("WARNING: tarvel.conf, LINE ", 0) == 0 && line.find("HOLDS NO KEY") != std::string::npos)
      kept += line + "\n";
  return kept;
}

std::string fatal_text(const std::string& text) {
  CapturedConsole cc;
  try {
    read_text(text, cc);
  } catch (const FatalError& e) {
    EXPECT_EQ(cc.text(), unkeyed_warnings(cc.text()))
        << "nothing but the warnings on lines without a key is written before the error list";
    return e.what();
  }
  ADD_FAILURE() << "no error for:\n" << text;
  return "";
}

struct TypeCase {
  const char* line;
  MeshType type;
};

class MeshTypeLine : public ::testing::TestWithParam<TypeCase> {};

TEST_P(MeshTypeLine, LastLetterOfOCNWins) {
  CapturedConsole cc;
  const std::string text = std::string(GetParam().line) +
                           "\nSURFACE.NI = 129\nGRID.NJ = 49\nGRID.FARFIELD = 20\nGRID.NWAKE = 30\n"
                           "SURFACE.FIRSTCELLHEIGHT = 0.01\nSURFACE.FCHRATIO = 2\n"
                           "SURFACE.AREARATIO = 2\nGRID.SYMMETRY = no\n"
                           "INPUT.SURFACEFILE = a.dat\nOUTPUT.GRIDFILE = g\n";
  EXPECT_EQ(read_text(text, cc).mesh_type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Table, MeshTypeLine,
                         ::testing::Values(TypeCase{"grid.type = c", MeshType::C},
                                           TypeCase{"GRID.TYPE = O", MeshType::O},
                                           TypeCase{"GRID.TYPE = N", MeshType::Nozzle},
                                           TypeCase{"GRID.TYPE = NOZZLE", MeshType::O},
                                           TypeCase{"  Grid.Type=C-mesh", MeshType::C}));

TEST(TarvelConf, ReadsEveryKeyOfAnOMesh) {
  CapturedConsole cc;
  const TarvelSettings st = read_text(std::string(kOBase) + "GRID.ROTATION = 180\n", cc);
  EXPECT_EQ(st.mesh_type, MeshType::O);
  EXPECT_EQ(st.ni, 129);
  EXPECT_EQ(st.nj, 49);
  EXPECT_EQ(st.far_field, 20.0);
  EXPECT_EQ(st.surface_file, "wing.dat");
  EXPECT_EQ(st.grid_file, "wing");
  EXPECT_EQ(st.rotation, 3.141592653589793);
  EXPECT_EQ(cc.text(), "");
}

struct LineCase {
  const char* extra;
  int ni;
};

class NiLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(NiLine, LineRules) {
  CapturedConsole cc;
  // A key may be given once: the base gives SURFACE.NI only where the line under test is not
  // read as that key (expected 129).
  std::string base = kOBase;
  if (GetParam().ni != 129) base.erase(base.find("SURFACE.NI = 129\n"), 17);
  const std::string text = base + GetParam().extra + "\n";
  EXPECT_EQ(read_text(text, cc).ni, GetParam().ni) << GetParam().extra;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NiLine,
    ::testing::Values(LineCase{"SURFACE.NI = 161 # points", 161},
                      LineCase{"#SURFACE.NI = 161", 129},                // comment line
                      LineCase{"surface.ni=161", 161},                   // upper-cased first
                      LineCase{"SURFACE.NI , 161", 161},                 // comma separates
                      // a key starting in column 51 is not found
                      LineCase{"                                                  SURFACE.NI = 9", 129},
                      // ... one starting in column 50 is
                      LineCase{"                                                 SURFACE.NI = 9", 9}));

TEST(TarvelConf, FileNamesKeepCaseAndDropComments) {
  CapturedConsole cc;
  const TarvelSettings st = read_text(
      "GRID.TYPE = O\nSURFACE.NI = 129\nGRID.NJ = 49\nGRID.FARFIELD = 20\n"
      "input.surfacefile = My Wing.dat   # the section\nOUTPUT.GRIDFILE= Wing2 extra\n", cc);
  EXPECT_EQ(st.surface_file, "My Wing.dat");
  EXPECT_EQ(st.grid_file, "Wing2 extra");
  EXPECT_EQ(grid_stem(st), "Wing2");
}

TEST(TarvelConf, NozzleSlotsHoldSymmetryAndAreaRatio) {
  CapturedConsole cc;
  const TarvelSettings st = read_text(
      "GRID.TYPE = N\nSURFACE.NI = 121\nGRID.NJ = 31\nGRID.SYMMETRY = NO YES\n"
      "SURFACE.FIRSTCELLHEIGHT = 0.01\nSURFACE.AREARATIO = 2.0\nOUTPUT.GRIDFILE = noz\n", cc);
  EXPECT_EQ(st.mesh_type, MeshType::Nozzle);
  EXPECT_EQ(st.nwake, 1);  // the rightmost word wins
  EXPECT_EQ(st.fch_ratio, 2.0);
}

TEST(TarvelConf, MissingCommonKeysAreListed) {
  EXPECT_EQ(fatal_text("GRID.TYPE = X\n"),
            "ERROR: tarvel.conf does not include:\n   surface.ni\n   grid.nj\n"
            "   grid.type  -- O/C/N\n   output.gridfile -- output file stem");
}

TEST(TarvelConf, MissingKeysOfEachMeshType) {
  EXPECT_EQ(fatal_text("GRID.TYPE = C\nSURFACE.NI = 161\nGRID.NJ = 40\nOUTPUT.GRIDFILE = g\n"),
            "ERROR: Mesh is C-grid, tarvel.conf does not include:\n"
            "   input.surfacefile --file containing surface points\n"
            "   grid.farfield  -- nchords to farfield\n"
            "   grid.nwake  -- points either side of wakeline\n"
            "   surface.firstcellheight  -- first cell height\n"
            "   surface.fchratio  -- TE/LE first cell height ratio");
  EXPECT_EQ(fatal_text("GRID.TYPE = O\nSURFACE.NI = 161\nGRID.NJ = 40\nOUTPUT.GRIDFILE = g\n"
                       "GRID.FARFIELD = 10\n"),
            "ERROR: Mesh is O-grid, tarvel.conf does not include:\n"
            "   input.surfacefile --file containing surface points");
  EXPECT_EQ(fatal_text("GRID.TYPE = N\nSURFACE.NI = 161\nGRID.NJ = 40\nOUTPUT.GRIDFILE = g\n"),
            "ERROR: Mesh is nozzle, tarvel.conf does not include:\n"
            "   grid.symmetry -- upper surface symmetry no/yes\n"
            "   surface.firstcellheight  -- first cell height\n"
            "   surface.arearatio  -- nozzle inlet/exit area");
}

TEST(TarvelConf, UnreadableNumberNamesKeyAndLine) {
  const std::string msg = fatal_text("GRID.TYPE = O\nSURFACE.NI = lots\n");
  EXPECT_NE(msg.find("SURFACE.NI"), std::string::npos) << msg;
  EXPECT_NE(msg.find("line 2"), std::string::npos) << msg;
  EXPECT_NE(msg.find("LOTS"), std::string::npos) << msg;
}

TEST(TarvelConf, AdvisoryRangeOfNj) {
  const std::string base =
      "GRID.TYPE = O\nSURFACE.NI = 160\nINPUT.SURFACEFILE = a\nOUTPUT.GRIDFILE = g\nGRID.FARFIELD = 5\n";
  {
    CapturedConsole cc;
    read_text(base + "GRID.NJ = 27\n", cc);
    EXPECT_EQ(cc.text(), "");
  }
  {
    CapturedConsole cc;
    read_text(base + "GRID.NJ = 26\n", cc);
    const std::string frame(65, '*');
    EXPECT_EQ(cc.text(), frame + "\nWARNING: O-mesh.\n"
                         "The value of field.nj is outside the advisory range of"
                         " surface.ni/6 < grid.nj < surface.ni/2\n" + frame + "\n");
  }
}

TEST(TarvelConf, AdvisoryRangeOfTheWake) {
  CapturedConsole cc;
  read_text("GRID.TYPE = C\nSURFACE.NI = 160\nGRID.NJ = 40\nGRID.NWAKE = 54\nGRID.FARFIELD = 5\n"
            "SURFACE.FIRSTCELLHEIGHT = 0.01\nSURFACE.FCHRATIO = 2\nINPUT.SURFACEFILE = a\n"
            "OUTPUT.GRIDFILE = g\n", cc);
  const std::string wide(68, '*');
  EXPECT_EQ(cc.text(), wide + "\nWARNING: C-mesh.\n"
                       "The value of grid.nwake is outside the advisory range of"
                       " surface.ni/6 < grid.nwake < surface.ni/3\n" + wide + "\n");
}

TEST(TarvelConf, MissingFile) {
  kes::testing::TempDir dir;
  CapturedConsole cc;
  TarvelSettings st;
  try {
    read_tarvel_conf(st, cc.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR - No tarvel.conf FILE FOUND !");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tarvel.conf"));
}

struct RefusalCase {
  MeshType type;
  int ni, nj, nwake;
  const char* stem;
  const char* words;  // a piece of the message
};

class SettingsRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SettingsRefused, WithAClearMessage) {
  const RefusalCase& c = GetParam();
  TarvelSettings st;
  st.mesh_type = c.type;
  st.ni = c.ni;
  st.nj = c.nj;
  st.nwake = c.nwake;
  st.grid_file = c.stem;
  st.surface_file = "a.dat";
  st.far_field = 10.0;
  st.first_cell_height = 0.01;
  st.fch_ratio = 2.0;
  try {
    check_tarvel_settings(st);
    FAIL() << c.words;
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRefused,
    ::testing::Values(RefusalCase{MeshType::O, 128, 49, 0, "g", "is even"},
                      RefusalCase{MeshType::C, 160, 40, 20, "g", "is even"},
                      RefusalCase{MeshType::O, 5, 3, 0, "g", "too small"},
                      RefusalCase{MeshType::O, 129, 2, 0, "g", "grid.nj = 2"},
                      RefusalCase{MeshType::C, 161, 40, 1, "g", "grid.nwake = 1"},
                      RefusalCase{MeshType::O, 129, 49, 0, "", "no file stem"},
                      RefusalCase{MeshType::Nozzle, 12, 10, 0, "g", "at least 13"},
                      RefusalCase{MeshType::O, 100001, 10, 0, "g", "too large"},
                      RefusalCase{MeshType::O, 20001, 2000, 0, "g", "too large"},
                      RefusalCase{MeshType::C, 10001, 40, 20, "g", "surface files"},
                      RefusalCase{MeshType::C, 161, 40, 20, "", "no file stem"},
                      RefusalCase{MeshType::C, 161, 40, 20,
                                  "a234567890123456789012345678901234567890123456789012345678901234567890ab",
                                  "too long"}));

TEST(CheckSettings, NonFiniteRealsRefused) {
  TarvelSettings st;
  st.mesh_type = MeshType::O;
  st.ni = 129;
  st.nj = 49;
  st.grid_file = "g";
  st.surface_file = "a.dat";
  st.far_field = 10.0;
  EXPECT_NO_THROW(check_tarvel_settings(st));
  st.rotation = std::numeric_limits<double>::infinity();
  EXPECT_THROW(check_tarvel_settings(st), FatalError);
  st.rotation = 0.0;
  st.far_field = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(check_tarvel_settings(st), FatalError);
}

TEST(CheckSettings, EvenPointCountIsHarmlessForTheNozzle) {
  TarvelSettings st;
  st.mesh_type = MeshType::Nozzle;
  st.ni = 120;
  st.nj = 30;
  st.grid_file = "noz";
  st.first_cell_height = 0.01;
  st.fch_ratio = 2.0;
  EXPECT_NO_THROW(check_tarvel_settings(st));
}

}  // namespace
}  // namespace kes::tarvel

namespace kes::tarvel {
namespace {

TEST(TarvelConf, KeyGivenTwiceIsRefused) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {{"GRID.FARFIELD = 40", "GRID.FARFIELD"},
                        {"grid.type = c", "GRID.TYPE"},
                        {"OUTPUT.GRIDFILE = other", "OUTPUT.GRIDFILE"}};
  for (const Case& c : cases) {
    const std::string m = fatal_text(std::string(kOBase) + c.line + "\n");
    EXPECT_NE(m.find(std::string("KEY ") + c.key + " IS GIVEN TWICE"), std::string::npos) << m;
  }
}

// Number lines hold one finite value, refused with the same messages as kestran.conf's: "1,5" is
// two values (neither 1.5 nor 1), "129 points" is no count; a rotation is degrees, a turn at most.
TEST(TarvelConf, ValuesAreRefusedAsKestranConfRefusesThem) {
  struct Case {
    const char* line;
    std::string message;
  };
  const Case cases[] = {
      {"GRID.FARFIELD = 1,5",
       "ERROR: tarvel.conf: KEY GRID.FARFIELD: ONE VALUE EXPECTED, FOUND \"GRID.FARFIELD = 1,5\""},
      {"SURFACE.NI = 129 points",
       "ERROR: tarvel.conf: KEY SURFACE.NI: ONE VALUE EXPECTED, FOUND \"SURFACE.NI = 129 points\""},
      // (a second key on the line is a second value, as in kestran.conf)
      {"SURFACE.NI = 161 SURFACE.NI = 7",
       "ERROR: tarvel.conf: KEY SURFACE.NI: ONE VALUE EXPECTED, FOUND \"SURFACE.NI = 161 SURFACE.NI = 7\""},
      {"GRID.ROTATION = 2147483648",
       "ERROR: tarvel.conf, LINE 7: GRID.ROTATION = 2147483648.0: MUST LIE FROM -360.0 TO 360.0 (DEGREES)"},
      {"GRID.ROTATION = nan", "ERROR: tarvel.conf, LINE 7: GRID.ROTATION = NaN: NOT A FINITE NUMBER"},
      {"SURFACE.FIRSTCELLHEIGHT = -Infinity",
       "ERROR: tarvel.conf, LINE 7: SURFACE.FIRSTCELLHEIGHT = -Infinity: NOT A FINITE NUMBER"},
  };
  for (const Case& c : cases) {
    // SURFACE.NI and GRID.FARFIELD are replaced where they stand, the others added as line 7.
    std::string text = kOBase;
    const std::string line = c.line;
    const std::string key = line.substr(0, line.find(' '));
    const auto at = text.find(key + " =");
    if (at != std::string::npos)
      text.replace(at, text.find('\n', at) - at, line);
    else
      text += line + "\n";
    EXPECT_EQ(fatal_text(text), c.message) << c.line;
  }
  CapturedConsole cc;
  EXPECT_NEAR(read_text(std::string(kOBase) + "GRID.ROTATION = -360\n", cc).rotation, -3.141592653589793 * 2, 1e-15);
}

// The grid readers take coordinates free-form: a value that fills its field would run into the
// next one, so the writer refuses it and leaves no file.
TEST(GridWriters, CoordinatesThatWouldRunTogetherAreRefused) {
  struct Case {
    double x;
    bool written;
  };
  const Case cases[] = {{-999.5, true}, {9999.0, true}, {-2000.0, false}, {-1000.0, false},
                        {1.0e6, false}};
  for (const Case& c : cases) {
    kes::testing::TempDir dir;
    CapturedConsole cc;
    Mesh m(2, 1);
    m.X(1, 1) = c.x;
    const FaceRecords faces{};
    bool written = true;
    try {
      write_single_block_grid(cc.console, m, faces, "g.mxg");
    } catch (const FatalError& e) {
      written = false;
      EXPECT_NE(std::string(e.what()).find("MAKE THE FAR FIELD SMALLER"), std::string::npos);
    }
    EXPECT_EQ(written, c.written) << c.x;
    EXPECT_EQ(std::filesystem::exists("g.mxg"), c.written) << c.x;
  }
}

}  // namespace
}  // namespace kes::tarvel

namespace kes::tarvel {
namespace {

// Tabs between a key and its value are blanks, as kestran.conf takes them.
TEST(TarvelConf, TabsSeparateLikeBlanks) {
  std::string tabbed = kOBase;
  for (const char* sep : {" = ", "= "}) {
    for (std::size_t at = tabbed.find(sep); at != std::string::npos; at = tabbed.find(sep))
      tabbed.replace(at, std::string(sep).size(), "\t=\t");
  }
  tabbed += "GRID.ROTATION\t\t-2.5\n";
  CapturedConsole cc;
  const TarvelSettings st = read_text(tabbed, cc);
  EXPECT_EQ(st.ni, 129);
  EXPECT_EQ(st.nj, 49);
  EXPECT_EQ(st.far_field, 20.0);
  EXPECT_EQ(st.surface_file, "wing.dat");
  EXPECT_EQ(st.grid_file, "wing");
  EXPECT_EQ(st.rotation, -2.5 * 3.141592653589793 / 180.0);
}

// The reader takes 80 columns. A number or a file name that goes on beyond them is refused, naming
// the line and the column, where its value would be cut; GRID.TYPE and GRID.SYMMETRY, sought in
// columns 1 to 70, a note that starts past column 80 after a whole value, what a line without a
// key holds there, a comment and trailing blanks are harmless.
TEST(TarvelConf, NumbersAndNamesPastColumn80AreRefused) {
  struct Case {
    std::string line;  // appended to the O-mesh base, as its line 7
    const char* message;  // "" when taken
  };
  const std::string pad60(60, ' ');
  const Case cases[] = {
      {"INPUT.SURFACEFILE = " + pad60 + "wing.dat", "line 7: INPUT.SURFACEFILE: THE LINE GOES ON PAST COLUMN 80 (TEXT IN COLUMN 81)"},
      // "0.45" straddling column 80 would read as 0.4
      {"GRID.ROTATION =" + std::string(62, ' ') + "0.45", "line 7: GRID.ROTATION: THE LINE GOES ON PAST COLUMN 80 (TEXT IN COLUMN 81)"},
      {"GRID.ROTATION = 1" + std::string(70, ' ') + "# a comment past column 80", ""},
      {"GRID.ROTATION = 1 # a comment from column 20 " + std::string(60, '-'), ""},
      {"GRID.ROTATION = 1" + std::string(90, ' '), ""},
      {"A note without any key that runs on and on past column eighty " + std::string(40, '.'), ""},
      // A file name across column 80, and a number wholly beyond it.
      {"INPUT.SURFACEFILE = " + std::string(58, 'w') + ".dat",
       "line 7: INPUT.SURFACEFILE: THE LINE GOES ON PAST COLUMN 80 (TEXT IN COLUMN 81)"},
      {"GRID.ROTATION =" + std::string(70, ' ') + "2.5", "line 7: GRID.ROTATION: THE LINE GOES ON PAST COLUMN 80 (TEXT IN COLUMN 86)"},
      // Notes that start past column 80 after a whole number or name, or on a GRID.TYPE line.
      {"GRID.ROTATION = 1" + std::string(66, ' ') + "degrees", ""},
      {"INPUT.SURFACEFILE = wing.dat" + std::string(55, ' ') + "the section", ""},
      {"GRID.SYMMETRY = NO" + std::string(60, ' ') + "upper-wall", ""},
  };
  for (const Case& c : cases) {
    std::string base = kOBase;
    if (c.line.find("INPUT.SURFACEFILE") == 0) base.erase(base.find("INPUT.SURFACEFILE"), 28);
    const std::string text = base + c.line + "\n";
    if (*c.message == '\0') {
      CapturedConsole cc;
      EXPECT_NO_THROW(read_text(text, cc)) << c.line;
    } else {
      const std::string m = fatal_text(text);
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
  }
}

// The notes past column 80 leave the values as the 80 columns give them.
TEST(TarvelConf, NotesPastColumn80LeaveTheValues) {
  std::string text = kOBase;
  text.replace(text.find("GRID.TYPE = O\n"), 14, "GRID.TYPE = C" + std::string(70, ' ') + "O-mesh-once\n");
  text.replace(text.find("INPUT.SURFACEFILE = wing.dat\n"), 29,
               "INPUT.SURFACEFILE = wing.dat" + std::string(55, ' ') + "the section\n");
  text += "GRID.NWAKE = 30\nSURFACE.FIRSTCELLHEIGHT = 0.001" + std::string(52, ' ') + "chords\n"
          "SURFACE.FCHRATIO = 2.0\n";
  CapturedConsole cc;
  const TarvelSettings st = read_text(text, cc);
  EXPECT_EQ(st.mesh_type, MeshType::C);
  EXPECT_EQ(st.surface_file, "wing.dat");
  EXPECT_EQ(st.first_cell_height, 0.001);
}

// A line that holds no key is ignored, as the reader's rules say, with a warning naming the line
// and the nearest key, written before the checks (a refusal it explains comes after it).
TEST(TarvelConf, LinesThatHoldNoKeyAreIgnoredWithAWarning) {
  struct Case {
    std::string line;     // appended to the O-mesh base, as its line 7
    std::string warning;  // "" for none
  };
  auto warning = [](const std::string& text, const std::string& key) {
    return "WARNING: tarvel.conf, LINE 7: \"" + text + "\" HOLDS NO KEY AND IS IGNORED; THE NEAREST KEY IS " + key;
  };
  const Case cases[] = {
      {"GRID.ROTATON = 5", warning("GRID.ROTATON = 5", "GRID.ROTATION")},
      {"SURFACE_FCHRATIO 2.0   # the trailing edge", warning("SURFACE_FCHRATIO 2.0", "SURFACE.FCHRATIO")},
      {"rotation = 5", warning("rotation = 5", "GRID.ROTATION")},
      {std::string(50, ' ') + "GRID.ROTATION = 5",
       "WARNING: tarvel.conf, LINE 7: \"GRID.ROTATION = 5\" HOLDS NO KEY IN COLUMNS 1 TO 50 AND IS IGNORED: "
       "GRID.ROTATION STARTS IN COLUMN 51"},
      {"# GRID.ROTATION = 5", ""},
      {"", ""},
      {"   \t", ""},
  };
  for (const Case& c : cases) {
    CapturedConsole cc;
    const TarvelSettings st = read_text(std::string(kOBase) + c.line + "\n", cc);
    EXPECT_EQ(cc.text(), c.warning.empty() ? "" : c.warning + "\n") << c.line;
    EXPECT_EQ(st.rotation, 0.0) << c.line;  // the line is ignored: no rotation
  }
  // A misspelt required key: the warning, then the list of what is missing.
  std::string base = kOBase;
  base.replace(base.find("GRID.FARFIELD = 20\n"), 19, "GRID.FARFEILD = 20\n");
  CapturedConsole cc;
  try {
    read_text(base, cc);
    ADD_FAILURE() << "GRID.FARFEILD read as a key";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: Mesh is O-grid, tarvel.conf does not include:\n   grid.farfield  -- nchords to farfield");
  }
  EXPECT_EQ(cc.text(), "WARNING: tarvel.conf, LINE 4: \"GRID.FARFEILD = 20\" HOLDS NO KEY AND IS IGNORED; THE "
                       "NEAREST KEY IS GRID.FARFIELD\n");
}

// The bundled examples' tarvel.conf files hold no line without a key, and the section file the
// solver protects is the one the generator reads.
TEST(TarvelConf, BundledFilesGiveNoWarningAndNameTheirSectionAlike) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& folder : fs::directory_iterator(kes::testing::source_dir() / "examples"))
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("tarvel", 0) != 0 || entry.path().extension() != ".conf") continue;
      ++files;
      CapturedConsole cc;
      TarvelSettings st;
      read_tarvel_conf(st, cc.console, entry.path());
      EXPECT_EQ(unkeyed_warnings(cc.text()), "") << entry.path();  // (advisory warnings may stand)
      EXPECT_EQ(kes::tarvel_surface_file_named_in(entry.path()), st.surface_file.substr(0, st.surface_file.find(' ')))
          << entry.path();
    }
  EXPECT_GE(files, 5);
  // The two readings agree on the lines that make file names.
  for (const std::string line : {"input.surfacefile = My Wing.dat   # the section", "INPUT.SURFACEFILE\twing.dat",
                                 "  the section: INPUT.SURFACEFILE=Wing.DAT extra"}) {
    std::string text = kOBase;
    text.replace(text.find("INPUT.SURFACEFILE = wing.dat\n"), 29, line + "\n");
    kes::testing::TempDir dir;
    dir.write("tarvel.conf", text);
    CapturedConsole cc;
    TarvelSettings st;
    read_tarvel_conf(st, cc.console);
    EXPECT_EQ(kes::tarvel_surface_file_named_in("tarvel.conf"), st.surface_file.substr(0, st.surface_file.find(' ')))
        << line;
  }
}

// The first cells at the leading and the trailing edge must lie inside the far field; a refusal
// names the key that puts them outside.
TEST(CheckSettings, FirstCellsBeyondTheFarFieldNameTheirKey) {
  struct Case {
    double far_field, first_cell, ratio;
    const char* message;  // "" when taken
  };
  const Case cases[] = {
      {20.0, 30.0, 2.0, "surface.firstcellheight = 30.0 is not below grid.farfield = 20.0"},
      {20.0, 20.0, 0.5, "surface.firstcellheight = 20.0 is not below grid.farfield = 20.0"},
      {20.0, 0.003, 1e308, "surface.fchratio = 1e+308"},
      {20.0, 12.0, 2.0, "surface.fchratio = 2.0 makes the trailing-edge first-cell height"},
      {20.0, 0.003, 2.0, ""},
  };
  for (const Case& c : cases) {
    TarvelSettings st;
    st.mesh_type = MeshType::C;
    st.ni = 129;
    st.nj = 49;
    st.nwake = 33;
    st.grid_file = "g";
    st.surface_file = "a.dat";
    st.far_field = c.far_field;
    st.first_cell_height = c.first_cell;
    st.fch_ratio = c.ratio;
    try {
      check_tarvel_settings(st);
      EXPECT_STREQ(c.message, "") << c.first_cell << " " << c.ratio;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_STRNE(c.message, "") << e.what();
    }
  }
}

}  // namespace
}  // namespace kes::tarvel
