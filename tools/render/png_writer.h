// Frames written as 8-bit RGBA PNG files.
#pragma once

#include <string>

#include "tools/render/scenes.h"

namespace vorn_render {

// False with a message when the file cannot be written.
bool write_png(const std::string &path, const Frame &frame, std::string *error);

}  // namespace vorn_render
