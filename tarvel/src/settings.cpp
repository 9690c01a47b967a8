// The tarvel.conf reader: fixed 80-column lines, upper-cased for the key search, keys sought at
// every start column 1..50, "#" starts a comment, "=" is blanked before a value is read.
#include "tarvel/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string_view>
#include <vector>

#include "common/control.hpp"
#include "common/error.hpp"
#include "common/fixed_record.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "common/tarvel_conf.hpp"
#include "tarvel/grid_writers.hpp"

namespace kes::tarvel {

namespace {

constexpr std::size_t kKeyWindow = kTarvelKeyWindow;      // last start column of a key
constexpr std::size_t kValueWindow = kTarvelValueWindow;  // last column scanned for words and '='

enum Key { GridType, GridSymmetry, SurfaceNi, GridNj, GridNwake, GridFarfield, GridRotation,
           SurfaceFch, SurfaceFchRatio, SurfaceAreaRatio, OutputGridfile, InputSurfacefile,
           KeyCount };

constexpr std::array<std::string_view, KeyCount> kKeys = {
    "GRID.TYPE", "GRID.SYMMETRY", "SURFACE.NI", "GRID.NJ", "GRID.NWAKE", "GRID.FARFIELD",
    "GRID.ROTATION", "SURFACE.FIRSTCELLHEIGHT", "SURFACE.FCHRATIO", "SURFACE.AREARATIO",
    "OUTPUT.GRIDFILE", "INPUT.SURFACEFILE"};
static_assert(kKeys[InputSurfacefile] == kTarvelSurfaceFileKey);

const std::vector<std::string_view>& key_list() {
  static const std::vector<std::string_view> keys(kKeys.begin(), kKeys.end());
  return keys;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// The value of a number line: its one item. A second item is refused as kestran.conf's reader
// refuses it: "GRID.FARFIELD = 1,5" is two values, neither 1.5 nor 1, and "SURFACE.NI = 65 points"
// is not a count.
std::string first_item(const std::string& text, std::string_view key, const std::string& line) {
  std::vector<std::string> items = split_tokens(text);
  check_one_value("tarvel.conf", 0, key, items.size(), line);
  return items.empty() ? std::string() : items.front();
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

[[noreturn]] void bad_value(std::string_view key, long line_no, const std::string& item,
                            const char* kind) {
  fatal("ERROR: tarvel.conf line " + std::to_string(line_no) + ": " + std::string(key) +
        ": CANNOT READ " + kind + " FROM \"" + item + "\"");
}

int read_int_value(const std::string& text, std::string_view key, long line_no, const std::string& line) {
  std::string item = first_item(text, key, line);
  std::int64_t v = 0;
  if (!parse_int(item, v) || v < -2147483647LL || v > 2147483647LL)
    bad_value(key, line_no, item, "AN INTEGER");
  return static_cast<int>(v);
}

double read_real_value(const std::string& text, std::string_view key, long line_no, const std::string& line) {
  std::string item = first_item(text, key, line);
  double v = 0.0;
  if (!parse_real(item, v)) bad_value(key, line_no, item, "A REAL");
  check_finite("tarvel.conf", static_cast<int>(line_no), key, v);
  return v;
}

// What the reading of tarvel.conf keeps besides the settings: the keys given and where, and the
// two nozzle values that are stored only once the mesh type is known.
struct ConfRead {
  std::array<bool, KeyCount> present{};
  std::array<long, KeyCount> given_at{};  // line that gave the key, 0 when none yet
  int symmetry = 0;
  double area_ratio = 0.0;
  std::vector<std::string> warnings;  // the lines that hold no key, one warning each
};

// The value of key `found`, found at column c of line line_no: `work` is the upper-cased line,
// `copy` the line as read (file names keep their case), both with the comment blanked.
void read_key_value(int found, std::size_t c, std::string& work, std::string& copy, long line_no,
                    TarvelSettings& st, ConfRead& read) {
  const std::string_view key = kKeys[found];
  switch (found) {
    case GridType:
      for (std::size_t p = 0; p < kValueWindow; ++p) {
        if (work[p] == 'O') { st.mesh_type = MeshType::O; read.present[GridType] = true; }
        if (work[p] == 'C') { st.mesh_type = MeshType::C; read.present[GridType] = true; }
        if (work[p] == 'N') { st.mesh_type = MeshType::Nozzle; read.present[GridType] = true; }
      }
      break;
    case GridSymmetry:
      for (std::size_t p = 0; p < kValueWindow; ++p) {
        if (work.compare(p, 2, "NO") == 0) { read.symmetry = 0; read.present[GridSymmetry] = true; }
        if (work.compare(p, 3, "YES") == 0) { read.symmetry = 1; read.present[GridSymmetry] = true; }
      }
      break;
    case OutputGridfile:
    case InputSurfacefile: {
      TarvelConfLine both{work, copy};
      const std::string value = tarvel_file_name_value(both, c, key);
      work = both.work;
      copy = both.copy;
      if (found == OutputGridfile) st.grid_file = value; else st.surface_file = value;
      read.present[found] = true;
      break;
    }
    default: {
      for (std::size_t p = c; p < c + key.size(); ++p) work[p] = ' ';
      blank_tarvel_equals(work);
      const std::string line = trimmed(rtrim(copy));
      switch (found) {
        case SurfaceNi: st.ni = read_int_value(work, key, line_no, line); break;
        case GridNj: st.nj = read_int_value(work, key, line_no, line); break;
        case GridNwake: st.nwake = read_int_value(work, key, line_no, line); break;
        case GridFarfield: st.far_field = read_real_value(work, key, line_no, line); break;
        case GridRotation: {
          // Degrees, as FLOW.INCIDENCE in kestran.conf: a turn either way at most.
          const double degrees = read_real_value(work, key, line_no, line);
          check_range("tarvel.conf", static_cast<int>(line_no), key, degrees, -360.0, 360.0, "DEGREES");
          st.rotation = degrees * 3.141592653589793 / 180.0;
          break;
        }
        case SurfaceFch: st.first_cell_height = read_real_value(work, key, line_no, line); break;
        case SurfaceFchRatio: st.fch_ratio = read_real_value(work, key, line_no, line); break;
        case SurfaceAreaRatio: read.area_ratio = read_real_value(work, key, line_no, line); break;
        default: break;
      }
      read.present[found] = true;
      break;
    }
  }
}

// Whether the value of key `k` found at column c is read wrongly because the line goes on past
// column 80 (`lost`: the item that holds the first lost character). GRID.TYPE and GRID.SYMMETRY
// are sought in columns 1..70 only: text past column 80 never changes them. A number or a file
// name is cut when the item across column 80 belongs to it, or missing when it stands wholly
// beyond; a note that starts past column 80 after a whole value is harmless.
bool value_runs_past_record(int k, std::size_t c, const std::string& work, const LostItem& lost) {
  if (!lost.found() || k == GridType || k == GridSymmetry) return false;
  if (lost.straddles_record_end()) return true;
  const bool name = k == OutputGridfile || k == InputSurfacefile;
  std::string rest = work;
  for (std::size_t p = name ? 0 : c; p < c + kKeys[k].size(); ++p) rest[p] = ' ';
  blank_tarvel_equals(rest);
  return rest.find_first_not_of(" ,") == std::string::npos;
}

// One line of tarvel.conf: its comment blanked, then every key found at a start column of the
// key window, in column order. A line that holds text and no key is ignored, with a warning.
void read_conf_line(std::string raw, long line_no, TarvelSettings& st, ConfRead& read) {
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  // A tab between a key and its value is a blank, as in kestran.conf (one column, like a blank).
  for (char& ch : raw)
    if (ch == '\t') ch = ' ';
  TarvelConfLine line = tarvel_conf_line(raw);
  std::string& work = line.work;  // upper-cased, for the key search
  std::string& copy = line.copy;  // as read: file names keep their case
  const std::string unread = work;
  // The reader takes 80 columns: a key line whose value runs on beyond them would lose the end of
  // it (a shortened file name, a number missing its last digits).
  const LostItem lost = lost_item(raw);
  bool any_key = false;
  for (std::size_t c = 0; c < kKeyWindow; ++c) {
    int found = -1;
    for (int k = 0; k < KeyCount; ++k) {
      if (work.compare(c, kKeys[k].size(), kKeys[k]) == 0) { found = k; break; }
    }
    if (found < 0) continue;
    any_key = true;
    if (value_runs_past_record(found, c, work, lost))
      fatal("ERROR: tarvel.conf line " + std::to_string(line_no) + ": " + std::string(kKeys[found]) +
            ": THE LINE GOES ON PAST COLUMN 80 (TEXT IN COLUMN " +
            std::to_string(column_cut_from_record(raw)) +
            "), WHERE THE READER STOPS: THE VALUE WOULD BE CUT. SHORTEN THE LINE");
    // A key given twice would leave the grid to whichever line happens to come last.
    if (read.given_at[found] != 0 && read.given_at[found] != line_no)
      fatal("ERROR: tarvel.conf: KEY " + std::string(kKeys[found]) + " IS GIVEN TWICE (LINES " +
            std::to_string(read.given_at[found]) + " AND " + std::to_string(line_no) + ")");
    read.given_at[found] = line_no;
    read_key_value(found, c, work, copy, line_no, st, read);
  }
  // GRID.ROTATON or GRID.FARFEILD would leave the grid unturned or stop on a missing key without
  // a word about the line that was meant for it.
  if (!any_key && holds_text(unread, raw))
    read.warnings.push_back(unkeyed_line_warning(
        kTarvelConfName,
        unkeyed_line(static_cast<int>(line_no), unread, raw, key_list(), static_cast<int>(kKeyWindow)),
        static_cast<int>(kKeyWindow)));
}

// The keys that every mesh type needs, then those of the chosen mesh type; each missing set ends
// the run with the list of what is missing.
void check_required_keys(const TarvelSettings& st, const std::array<bool, KeyCount>& present) {
  {
    std::string msg;
    if (!present[SurfaceNi]) msg += "\n   surface.ni";
    if (!present[GridNj]) msg += "\n   grid.nj";
    if (!present[GridType]) msg += "\n   grid.type  -- O/C/N";
    if (!present[OutputGridfile]) msg += "\n   output.gridfile -- output file stem";
    if (!msg.empty()) fatal("ERROR: tarvel.conf does not include:" + msg);
  }
  std::string msg;
  std::string header;
  switch (st.mesh_type) {
    case MeshType::C:
      header = "ERROR: Mesh is C-grid, tarvel.conf does not include:";
      if (!present[InputSurfacefile]) msg += "\n   input.surfacefile --file containing surface points";
      if (!present[GridFarfield]) msg += "\n   grid.farfield  -- nchords to farfield";
      if (!present[GridNwake]) msg += "\n   grid.nwake  -- points either side of wakeline";
      if (!present[SurfaceFch]) msg += "\n   surface.firstcellheight  -- first cell height";
      if (!present[SurfaceFchRatio]) msg += "\n   surface.fchratio  -- TE/LE first cell height ratio";
      break;
    case MeshType::O:
      header = "ERROR: Mesh is O-grid, tarvel.conf does not include:";
      if (!present[InputSurfacefile]) msg += "\n   input.surfacefile --file containing surface points";
      if (!present[GridFarfield]) msg += "\n   grid.farfield  -- nchords to farfield";
      break;
    case MeshType::Nozzle:
      header = "ERROR: Mesh is nozzle, tarvel.conf does not include:";
      if (!present[GridSymmetry]) msg += "\n   grid.symmetry -- upper surface symmetry no/yes";
      if (!present[SurfaceFch]) msg += "\n   surface.firstcellheight  -- first cell height";
      if (!present[SurfaceAreaRatio]) msg += "\n   surface.arearatio  -- nozzle inlet/exit area";
      break;
  }
  if (!msg.empty()) fatal(header + msg);
}

// Advisory ranges of the point counts (integer divisions): a warning, the run goes on.
void warn_outside_advisory_ranges(const TarvelSettings& st, Console& console) {
  const std::string frame = std::string(48, '*') + std::string(17, '*');
  const std::string wide = std::string(48, '*') + std::string(20, '*');
  auto warn = [&](const std::string& f, const char* who, const char* what, const char* range) {
    console.line(f);
    console.line(who);
    console.line(std::string(what) + range);
    console.line(f);
  };
  switch (st.mesh_type) {
    case MeshType::O:
      if (!(st.ni / 6 < st.nj && st.nj <= st.ni / 2))
        warn(frame, "WARNING: O-mesh.", "The value of field.nj is outside the advisory range of",
             " surface.ni/6 < grid.nj < surface.ni/2");
      break;
    case MeshType::C:
      if (!(st.ni / 6 < st.nj && st.nj <= st.ni / 2))
        warn(frame, "WARNING: C-mesh.", "The value of grid.nj is outside the advisory range of",
             " surface.ni/6 < grid.nj < surface.ni/2");
      if (!(st.ni / 6 < st.nwake && st.nwake <= st.ni / 3))
        warn(wide, "WARNING: C-mesh.", "The value of grid.nwake is outside the advisory range of",
             " surface.ni/6 < grid.nwake < surface.ni/3");
      break;
    case MeshType::Nozzle:
      if (!(st.ni / 8 < st.nj && st.nj <= st.ni / 2))
        warn(frame, "WARNING: Nozzle mesh.", "The value of grid.nj is outside the advisory range of",
             " surface.ni/8 < grid.nj < surface.ni/2");
      break;
  }
}

}  // namespace

void read_tarvel_conf(TarvelSettings& st, Console& console, const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) fatal("ERROR - No tarvel.conf FILE FOUND !");

  ConfRead read;
  st.rotation = 0.0;
  std::string raw;
  long line_no = 0;
  while (std::getline(in, raw)) read_conf_line(raw, ++line_no, st, read);
  // The warnings first: a line meant for a missing key explains the refusal that follows.
  for (const std::string& w : read.warnings) console.line(w);

  check_required_keys(st, read.present);
  if (st.mesh_type == MeshType::Nozzle) {
    st.nwake = read.symmetry;
    st.fch_ratio = read.area_ratio;
  }
  warn_outside_advisory_ranges(st, console);
}

std::string grid_stem(const TarvelSettings& st) {
  return st.grid_file.substr(0, st.grid_file.find(' '));
}

void check_tarvel_settings(const TarvelSettings& st) {
  auto finite = [](double v, const char* key) {
    if (!std::isfinite(v))
      fatal(std::string("ERROR: tarvel.conf: ") + key + " is not a finite number");
  };
  finite(st.far_field, "grid.farfield");
  finite(st.rotation, "grid.rotation");
  finite(st.first_cell_height, "surface.firstcellheight");
  finite(st.fch_ratio, st.mesh_type == MeshType::Nozzle ? "surface.arearatio" : "surface.fchratio");
  // Point counts: the Tecplot zone header holds at most 99999 nodes per direction (the C-mesh
  // surface view at most 9999 surface points), and the whole mesh must fit in memory.
  const long long around = st.mesh_type == MeshType::C
                               ? static_cast<long long>(st.ni) + 2LL * st.nwake - 2
                               : static_cast<long long>(st.ni);
  if (around > 99999 || st.nj > 99999 || around * std::max(st.nj, 1) > 20000000LL)
    fatal("ERROR: tarvel.conf: the mesh is too large (" + std::to_string(around) + " x " +
          std::to_string(st.nj) + " nodes; at most 99999 per direction and 20 million in all)");
  if (st.mesh_type == MeshType::C && st.ni > 9999)
    fatal("ERROR: tarvel.conf: surface.ni = " + std::to_string(st.ni) +
          " is too large for the surface files (at most 9999 points)");
  const std::string stem = grid_stem(st);
  if (stem.empty()) fatal("ERROR: tarvel.conf: output.gridfile gives no file stem");
  // The names are 80-character texts: <stem>.srf.plt on the C path, <stem>.mxg otherwise.
  const std::size_t longest_ext = st.mesh_type == MeshType::C ? 9 : 4;
  if (stem.size() + longest_ext > 80)
    fatal("ERROR: tarvel.conf: output.gridfile stem \"" + stem + "\" is too long (at most " +
          std::to_string(80 - longest_ext) + " characters)");
  check_output_names(stem, st.mesh_type == MeshType::C, st.surface_file);
  switch (st.mesh_type) {
    case MeshType::O:
    case MeshType::C:
      if (st.ni % 2 == 0)
        fatal("ERROR: tarvel.conf: surface.ni = " + std::to_string(st.ni) +
              " is even; an aerofoil mesh needs an odd surface.ni (the leading-edge point would"
              " be put in twice)");
      if (st.ni < 7)
        fatal("ERROR: tarvel.conf: surface.ni = " + std::to_string(st.ni) +
              " is too small; an aerofoil mesh needs at least 7 surface points");
      if (st.surface_file.empty())
        fatal("ERROR: tarvel.conf: input.surfacefile gives no file name");
      if (!(st.far_field > 0.0))
        fatal("ERROR: tarvel.conf: grid.farfield must be positive");
      break;
    case MeshType::Nozzle:
      // The inlet needs two points for its growth ratio to matter: im/6 >= 2.
      if (st.ni < 13)
        fatal("ERROR: tarvel.conf: surface.ni = " + std::to_string(st.ni) +
              " is too small; a nozzle mesh needs at least 13 points along the wall");
      if (!(st.fch_ratio > 0.0))
        fatal("ERROR: tarvel.conf: surface.arearatio must be positive");
      break;
  }
  if (st.mesh_type == MeshType::O && st.nj < 3)
    fatal("ERROR: tarvel.conf: grid.nj = " + std::to_string(st.nj) +
          " is too small; an O-mesh needs at least 3 points outward");
  if (st.mesh_type != MeshType::O) {
    if (st.nj < 2)
      fatal("ERROR: tarvel.conf: grid.nj = " + std::to_string(st.nj) +
            " is too small; the mesh needs at least 2 points outward");
    if (!(st.first_cell_height > 0.0))
      fatal("ERROR: tarvel.conf: surface.firstcellheight must be positive");
  }
  if (st.mesh_type == MeshType::C) {
    if (st.nwake < 2)
      fatal("ERROR: tarvel.conf: grid.nwake = " + std::to_string(st.nwake) +
            " is too small; a C-mesh needs at least 2 points on each side of the wake line");
    if (!(st.fch_ratio > 0.0))
      fatal("ERROR: tarvel.conf: surface.fchratio must be positive");
    // The first cells at the leading and at the trailing edge must fit between the surface and
    // the far field; beyond it the line stretching cannot give them and the mesh would be built
    // with another height than the one asked for.
    if (!(st.first_cell_height < st.far_field))
      fatal("ERROR: tarvel.conf: surface.firstcellheight = " + fmt::real_text(st.first_cell_height) +
            " is not below grid.farfield = " + fmt::real_text(st.far_field) +
            ": the first cell would reach beyond the far field");
    const double te_height = st.first_cell_height * st.fch_ratio;
    if (!(te_height < st.far_field))
      fatal("ERROR: tarvel.conf: surface.fchratio = " + fmt::real_text(st.fch_ratio) +
            " makes the trailing-edge first-cell height (surface.firstcellheight x surface.fchratio = " +
            fmt::real_text(te_height) + ") not below grid.farfield = " + fmt::real_text(st.far_field));
  }
}

}  // namespace kes::tarvel
