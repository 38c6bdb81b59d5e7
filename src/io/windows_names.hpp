// The file names that Windows does not take as plain files.
#pragma once

#include <string_view>

namespace zor2wav {

// True when Windows would make something else than a file of this file name
// (the last part of a path): any ':' (an alternate data stream), or a base
// (the part before the first '.', trailing spaces ignored, in any case) that
// is a device: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9. Pure, so that
// every platform can test it; only the Windows build refuses these names.
bool is_device_or_stream_name_on_windows(std::string_view file_name);

}  // namespace zor2wav
