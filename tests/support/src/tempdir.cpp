#include "support/tempdir.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kes::testing {

namespace fs = std::filesystem;

TempDir::TempDir(bool enter) : entered_(enter) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kes-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      path_ = p;
      break;
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
  if (entered_) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (entered_) fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& text) const {
  fs::path p = path_ / name;
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  return p;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (path_ / name).string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path source_dir() {
  const char* dir = std::getenv("KES_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

}  // namespace kes::testing
