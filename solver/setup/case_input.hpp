#pragma once
// The case input: the control file once more (the values the run uses), the block-to-processor
// list, the dump selection, the face records of every block file, the structural and interface
// control files, the vorticity-plane list; the flow-data header of the run log and kestran.out
// and the column titles of kestran.out (closed afterwards).
#include <string>
#include <vector>

#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// Reads everything above into ctx (settings, blocks, load surfaces, vorticity planes, interface
// and aeroelastic values) and lays the level boxes out in the flat arrays.
void read_case_input(SolverContext& ctx, Console& console);

// The settings adjustments of the case input: Reynolds number per chord, fixed scales below run
// type 4, one start sweep for restarts of run types 0 and 1, the rotation-rate routing.
void adjust_case_settings(ControlSettings& settings, CaseValues& values);

// The flow-data header lines (title, values, solution, scheme and, turbulent runs, model line).
struct FlowHeader {
  std::string title;
  std::string values;
  std::vector<std::string> word_lines;  // 70 characters each
};
FlowHeader flow_data_header(const ControlSettings& settings);
// The column titles of kestran.out (without trailing blanks).
std::vector<std::string> column_titles(RunType run_type, int structural_axis);

// The method, scheme and model lines of the run summary (blank when the word is unknown), each
// 70 characters.
std::string method_line(MethodKey key);
std::string scheme_line(SchemeKey key);
std::string model_line(TurbulenceModelKey key);

// Reads vortplanes.ctr when present. FatalError for more than five planes in one block, more
// than 999 planes, a direction outside 1 to 3 or an index outside the block's node range.
// Plane lines naming a block outside the grid are ignored.
VorticityPlanes read_vorticity_planes(const BlockTable& blocks);

}  // namespace kes::solver::setup
