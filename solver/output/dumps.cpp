#include "solver/output/dumps.hpp"

#include <string>
#include <vector>

#include "common/filenames.hpp"
#include "common/format.hpp"
#include "solver/output/text_file.hpp"

namespace kes::solver::output {
namespace {

// The five conserved values of a cell in file order: rho, rho u, rho v, rho w, rho E.
void conserved_fields(std::string& line, const FlatArray& rho, const FlatArray& ru,
                      const FlatArray& rv, const FlatArray& rw, const FlatArray& re, Index c) {
  line += fmt::F(rho[c], 18, 14);
  line += fmt::F(ru[c], 18, 14);
  line += fmt::F(rv[c], 18, 14);
  line += fmt::F(rw[c], 18, 14);
  line += fmt::F(re[c], 18, 14);
}

// The files of one dump, written whole under temporary names and put in place together once
// every block's are: a dump that fails part way (a full disk) leaves no file of it.
class DumpFiles {
 public:
  void add(const std::string& name, const std::string& text) {
    files_.emplace_back(name);
    files_.back().out() << text;
    files_.back().finish();
  }
  // The run's first output names its files in the record of held files before any of them
  // takes its name (RunFiles::claim_output).
  void commit(const SolverContext& ctx) {
    if (ctx.files) {
      std::vector<std::string> names;
      for (const WholeFile& f : files_) names.push_back(f.path().string());
      ctx.files->claim_output(names);
    }
    std::vector<std::string> done;
    try {
      for (WholeFile& f : files_) {
        f.commit();
        done.push_back(f.path().string());
      }
    } catch (const FatalError&) {
      // A dump is whole or not there: the blocks that have taken their names go again.
      for (const std::string& name : done) remove_own_file(name, false);
      files_.clear();
      throw;
    }
    files_.clear();
  }

 private:
  std::vector<WholeFile> files_;
};

// One "_1" file of a solution or state dump: five conserved values, and in "TURB" runs the
// eddy viscosity in an Fw.d field of its own.
void write_flow_file(const SolverContext& ctx, int block, int dump_number, int eddy_width,
                     int eddy_decimals, DumpFiles& files) {
  const std::string name =
      solution_dump_file_name_1(block, dump_number + ctx.motion.dump_name_offset);
  const LevelBox& box = ctx.blocks.level_box(block, 1);
  const FlowState& w = ctx.flow;
  const bool turbulent = ctx.settings.method == MethodKey::TURB;
  std::string text;
  std::string line;
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const Index c = box.index(i, j, k);
        line.clear();
        conserved_fields(line, w.rho, w.rho_u, w.rho_v, w.rho_w, w.rho_e, c);
        if (turbulent) line += fmt::F(ctx.viscous.eddy_viscosity[c], eddy_width, eddy_decimals);
        text += line;
        text += '\n';
      }
  files.add(name, text);
}

}  // namespace

void write_solution_dump(const SolverContext& ctx, int& dump_number) {
  DumpFiles files;
  for (int b : ctx.blocks.block_order) {
    if (ctx.blocks.dump_flag[b - 1] != 1) continue;
    write_flow_file(ctx, b, dump_number, 16, 10, files);
  }
  files.commit(ctx);
  ++dump_number;
}

void write_state_dump(const SolverContext& ctx, int& dump_number, int& state_dump_count) {
  DumpFiles files;
  for (int b : ctx.blocks.block_order) write_flow_file(ctx, b, dump_number, 20, 14, files);
  files.commit(ctx);
  ++dump_number;
  ++state_dump_count;
}

void write_restart_dump_pair(const SolverContext& ctx, int& dump_number, int& state_dump_count) {
  const FlowState& w = ctx.flow;
  const TimeLevelState::Level& wn = ctx.time_levels.n;
  const NodeCoordinates& xn = ctx.grid.level_n;
  const NodeCoordinates& xm = ctx.grid.level_n_minus_1;
  const FlatArray& vol = ctx.metrics.cell_volume;
  DumpFiles files;
  for (int b : ctx.blocks.block_order) {
    const LevelBox& box = ctx.blocks.level_box(b, 1);
    for (int part = 1; part <= 2; ++part) {
      const int number = dump_number + ctx.motion.dump_name_offset;
      const std::string name = part == 1 ? solution_dump_file_name_1(b, number)
                                         : solution_dump_file_name_2(b, number);
      std::string text, line;
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j)
          for (int i = 1; i <= box.ni; ++i) {
            const Index c = box.index(i, j, k);
            line.clear();
            if (part == 1) {
              conserved_fields(line, w.rho, w.rho_u, w.rho_v, w.rho_w, w.rho_e, c);
              line += fmt::F(xn.x[c], 18, 14) + fmt::F(xn.y[c], 18, 14) + fmt::F(xn.z[c], 18, 14);
              line += fmt::F(vol[c], 18, 14);
            } else {
              conserved_fields(line, wn.rho, wn.rho_u, wn.rho_v, wn.rho_w, wn.rho_e, c);
              line += fmt::F(xm.x[c], 18, 14) + fmt::F(xm.y[c], 18, 14) + fmt::F(xm.z[c], 18, 14);
              line += fmt::F(wn.volume[c], 18, 14);
            }
            text += line;
            text += '\n';
          }
      files.add(name, text);
    }
  }
  files.commit(ctx);
  ++dump_number;
  ++state_dump_count;
}

}  // namespace kes::solver::output
