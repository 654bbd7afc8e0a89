// The font families installed on the system.
#pragma once
#include <string>
#include <vector>

namespace gfx {

// Every installed family name (UTF-8), in the font database's order.
std::vector<std::string> InstalledFontFamilies();

} // namespace gfx
