// How the open functions make a reader: each source (memory, a file, a
// caller's callback) is a zor2wav_io, and the reader knows nothing else.
#pragma once

#include <cstdio>

#include "zor2wav.h"

namespace zor2wav {

// A reader over io; release_source(io.user), unless NULL, runs at its close.
// NULL with errno ENOMEM when memory runs out (io is not released then).
zor2wav_reader* open_reader(const zor2wav_io& io, void (*release_source)(void* user));

// Opens the file at path for reading in binary mode, as fopen does; on
// Windows a directory fails with EISDIR, as it does elsewhere. One source
// file per operating system.
std::FILE* open_for_reading(const char* path);

// A reader over an open file, which it takes over (closing it on failure).
// NULL with errno set when the file is a directory, has no length, or memory
// runs out.
zor2wav_reader* open_file_reader(std::FILE* file);

}  // namespace zor2wav
