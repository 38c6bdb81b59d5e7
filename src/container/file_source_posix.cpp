#include <cstdio>

#include "container/source.hpp"

namespace zor2wav {

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

}  // namespace zor2wav
