/*
 * Checks which combinations of scheme, wall pressure type, run type and omega are let through
 * before a run starts. A table drives the four-argument check_convective_settings, each row giving
 * either acceptance or a piece of the expected message. A second test goes through the overload
 * that takes a ControlSettings, to see that the fields reach the same rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"
#include "solver/central/central_settings.hpp"

namespace {

using kes::RunType;
using kes::SchemeKey;
using kes::solver::central::check_convective_settings;

struct SettingsCase {
  const char* name;
  SchemeKey scheme;
  int wall_pressure_type;
  RunType run_type;
  double omega;
  const char* refusal;  // text the message must contain; nullptr when accepted
};

// The JAM rows cover two separate grounds for refusal, a moving-grid run type and a non-zero omega
// of either sign; static aeroelastic runs pass while omega is 0. Wall type 4 is refused under all
// three schemes, so its message must not depend on the scheme.
const SettingsCase kCases[] = {
    {"central steady", SchemeKey::JAM, 0, RunType::Steady, 0.0, nullptr},
    {"central fixed-grid unsteady", SchemeKey::JAM, 3, RunType::UnsteadyFixed, 0.0, nullptr},
    {"central static aeroelastic", SchemeKey::JAM, 1, RunType::AeroelasticStatic, 0.0, nullptr},
    {"central rigid rotation", SchemeKey::JAM, 0, RunType::UnsteadyRigid, 0.0, "UPWIND SCHEME"},
    {"central deforming", SchemeKey::JAM, 2, RunType::UnsteadyDeforming, 0.0, "UPWIND SCHEME"},
    {"central dynamic aeroelastic", SchemeKey::JAM, 0, RunType::AeroelasticDynamic, 0.0,
     "UPWIND SCHEME"},
    {"central rotating frame", SchemeKey::JAM, 0, RunType::Steady, 0.5, "UPWIND SCHEME"},
    {"central static aeroelastic rotating", SchemeKey::JAM, 0, RunType::AeroelasticStatic, -1.0,
     "UPWIND SCHEME"},
    {"PGRAD central", SchemeKey::JAM, 4, RunType::Steady, 0.0, "PGRAD"},
    {"PGRAD van Leer", SchemeKey::VAN, 4, RunType::Steady, 0.0, "PGRAD"},
    {"PGRAD Roe", SchemeKey::ROE, 4, RunType::UnsteadyRigid, 0.0, "PGRAD"},
    {"wall type out of range", SchemeKey::JAM, 5, RunType::Steady, 0.0, "WALL_PRESSURE_TYPE"},
    {"negative wall type", SchemeKey::JAM, -1, RunType::Steady, 0.0, "WALL_PRESSURE_TYPE"},
    {"van Leer steady", SchemeKey::VAN, 0, RunType::Steady, 0.0, nullptr},
    {"Roe rotating frame", SchemeKey::ROE, 3, RunType::Steady, 0.5, nullptr},
    {"van Leer rigid rotation", SchemeKey::VAN, 1, RunType::UnsteadyRigid, 0.0, nullptr},
    {"unknown scheme", SchemeKey::None, 0, RunType::Steady, 0.0, "NOT RECOGNISED"},
};

TEST(ConvectiveSettings, AcceptsOrRefusesAtSetUp) {
  for (const SettingsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.refusal) {
      EXPECT_NO_THROW(
          check_convective_settings(c.scheme, c.wall_pressure_type, c.run_type, c.omega));
      continue;
    }
    try {
      check_convective_settings(c.scheme, c.wall_pressure_type, c.run_type, c.omega);
      // This failure is not fatal, so the loop goes on and the remaining rows are still reported.
      ADD_FAILURE() << "accepted";
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

TEST(ConvectiveSettings, ReadsTheControlSettings) {
  kes::ControlSettings s;
  s.scheme = SchemeKey::JAM;
  s.wall_pressure_type = 4;
  s.run_type = RunType::Steady;
  EXPECT_THROW(check_convective_settings(s), kes::FatalError);
  // Only the wall type changes from the refused settings, which pins the refusal above on type 4.
  s.wall_pressure_type = 2;
  EXPECT_NO_THROW(check_convective_settings(s));
  s.run_type = RunType::UnsteadyDeforming;
  EXPECT_THROW(check_convective_settings(s), kes::FatalError);
}

}  // namespace
