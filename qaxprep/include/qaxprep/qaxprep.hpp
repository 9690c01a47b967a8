#pragma once
// qaxprep: prepares one run of the QAX viscous transonic aerofoil method. A console dialogue asks
// for the run's name, title, kind, flow conditions and, on request, the method's numerical
// parameters, checking each answer against its range; the method's input files <name>.NAM,
// <name>.SIR and <name>.QIN are written from the answers.
#include <filesystem>

#include "common/whole_file.hpp"
#include <fstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "qaxprep/answers.hpp"

namespace kes::qaxprep {

// The run values, in single precision as the method expects them. Values that the dialogue sets
// before the defaults question start at 0; the numerical parameters start at their defaults.
struct RunValues {
  std::string runname;                    // 1 to 8 letters or digits
  std::string title = std::string(68, ' ');
  int ivisc = 0;    // 0 inviscid, 1 viscous
  int inew = 0;     // 0 continuation from a binary dump, 1 new run (with mapping)
  int islope = 0;   // 0 when the table of aerofoil slopes is wanted (0 means yes)
  int igrid = 0;    // 1 when a file of grid data is wanted
  int idump = 1;    // 1 when a binary dump is wanted
  float mach = 0.0f;
  float alpha = 0.0f;
  int icl = 0;      // viscous: 1 when a given CL is required
  float cl = 0.0f;
  float r = 0.0f;   // Reynolds number based on chord / 1e6, as typed
  float re = 0.0f;
  float xtu = 0.0f;
  float xtl = 0.0f;
  int nsg = 160;
  int nsc = 100;
  int nsf = 200;
  float xs = 1.9f;
  float xm = 1.0f;
  float gviscc = 0.15f;
  int nviscc = 5;
  int nviscc2 = 10;
  float gviscf = 0.075f;
  int nviscf = 5;
  int nviscf2 = 10;
  float dd21 = 0.0f;
  float dd22 = 0.0f;
  float ep = 0.8f;
  float qcp = 0.25f;
};

// Sets `flag` to 0 when `c` is one of the 62 characters A-Z, a-z, 0-9, else to 1.
void is_alphanumeric(char c, int& flag);
bool is_alphanumeric(char c);

// The three files of a run, created (or overwritten) when the run name is accepted.
class QaxFiles {
 public:
  explicit QaxFiles(const std::string& runname, const std::filesystem::path& folder = {});
  void nam(const std::string& record) { put(nam_.out(), nam_path_, record); }
  void sir(const std::string& record) { put(sir_.out(), sir_path_, record); }
  void qin(const std::string& record) { put(qin_.out(), qin_path_, record); }
  // Puts all three in place of any earlier files of the same names, reporting a failed write.
  void close();
  // Drops what this run wrote (a dialogue that could not be completed): files of the same names
  // from an earlier run are left as they were. Each file is written under a temporary name until
  // close(), so a dialogue broken off never touches them.
  void remove();
  std::vector<std::filesystem::path> paths() const { return {nam_path_, qin_path_, sir_path_}; }

 private:
  static void put(std::ofstream& out, const std::filesystem::path& path, const std::string& record);
  std::filesystem::path nam_path_, qin_path_, sir_path_;
  kes::WholeFile nam_, qin_, sir_;
};

// Records 1 to 8 of <name>.NAM: the run name with each of the method's extensions.
std::vector<std::string> nam_file_names(const std::string& runname);

// Every record of <name>.QIN for the run, in order.
std::vector<std::string> qin_records(const RunValues& v);

// Asks for the aerofoil coordinates file name until it passes the checks, writes the accepted
// 12-character field to <name>.NAM and returns it.
std::string ask_coordinates_file_name(kes::Console& console, AnswerReader& answers,
                                      QaxFiles& files);

// The program: the whole dialogue, then <name>.QIN. When the input ends before the dialogue is
// complete, the files already created are removed and a FatalError says so.
void qaxprep_main(kes::Console& console, const std::filesystem::path& folder = {});

}  // namespace kes::qaxprep
