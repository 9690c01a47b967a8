#include "common/control.hpp"

#include "common/error.hpp"

namespace kes {

std::string_view code_word(MethodKey key) {
  switch (key) { case MethodKey::EULR: return "EULR"; case MethodKey::LAMR: return "LAMR";
    case MethodKey::TURB: return "TURB"; default: return "    "; }
}
std::string_view code_word(SchemeKey key) {
  switch (key) { case SchemeKey::JAM: return "JAM"; case SchemeKey::VAN: return "VAN";
    case SchemeKey::ROE: return "ROE"; default: return "   "; }
}
std::string_view code_word(TurbulenceModelKey key) {
  switch (key) { case TurbulenceModelKey::SPAALL: return "SPAALL"; case TurbulenceModelKey::KEPSLN: return "KEPSLN";
    case TurbulenceModelKey::KOMEGA: return "KOMEGA"; case TurbulenceModelKey::KOMSST: return "KOMSST";
    default: return "      "; }
}

RunType read_control_file(ControlSettings&, const ReaderWindows&, Console&, const std::filesystem::path&) {
  fatal("read_control_file: not implemented yet");
}
RunType check_control_file(ControlSettings&, const ReaderWindows&, Console&, const std::filesystem::path&, std::string_view) {
  fatal("check_control_file: not implemented yet");
}
RunType read_control_stream(std::istream&, const std::string&, ControlSettings&, const ReaderWindows&, Console&) {
  fatal("read_control_stream: not implemented yet");
}
void upper_case_line(std::string& line) {
  for (std::size_t c = 0; c < line.size() && c < 80; ++c)
    if (line[c] >= 'a' && line[c] <= 'z') line[c] = static_cast<char>(line[c] - 32);
}
std::string name_up_to_blank(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }
const std::array<ControlKey, kControlKeyCount>& control_keys() { fatal("control_keys: not implemented yet"); }

}  // namespace kes
