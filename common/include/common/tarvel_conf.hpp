#pragma once
// tarvel.conf, the grid generator's control file, as far as the suite shares its reading: the
// line rules of its reader (80 columns, a working copy upper-cased for the key search, "#" starts
// a comment), the reading of its file-name values, and the one setting that another program needs
// of it: the section file the grid was made from, which the solver's run log may not replace.
// The generator's own reader (tarvel/settings.hpp) takes every key with these rules.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kes {

inline constexpr const char* kTarvelConfName = "tarvel.conf";
inline constexpr std::size_t kTarvelKeyWindow = 50;    // last start column of a key
inline constexpr std::size_t kTarvelValueWindow = 70;  // last column scanned for words and "="
inline constexpr std::string_view kTarvelSurfaceFileKey = "INPUT.SURFACEFILE";

// One line of tarvel.conf in two copies of 80 columns: `copy` as read (file names keep their
// case) and `work`, upper-cased for the key search. Tabs are blanks (one column each), and a
// comment, from the first "#" in columns 1..79 to the end, is blanked in both copies: a comment
// after a file name is not part of the name.
struct TarvelConfLine {
  std::string work, copy;
};
TarvelConfLine tarvel_conf_line(std::string raw);

// Blanks every "=" in columns 1..70 of `text`.
void blank_tarvel_equals(std::string& text);

// The value of a file-name key standing at 0-based column `column` of `line`: columns 1 through
// the key's last column and every "=" in columns 1..70 are blanked in both copies, and the value
// is the copy's remaining text without its leading and trailing blanks (case kept).
std::string tarvel_file_name_value(TarvelConfLine& line, std::size_t column, std::string_view key);

// The INPUT.SURFACEFILE of the tarvel.conf at `path` as the generator reads it, up to its first
// blank (the last line that gives it); "" when there is no such file, it cannot be read, or no
// line gives the key.
std::string tarvel_surface_file_named_in(const std::filesystem::path& path);

}  // namespace kes
