// Hostile containers and failing disks, through the real executable. Every run
// has a time limit, its standard error must stay free of sanitizer reports, and
// what it writes is bounded by what the input can decode to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "support/container_builder.hpp"
#include "support/run_program.hpp"

namespace zor2wav::test {
namespace {

namespace fs = std::filesystem;

const bytes one_block = make_block({}, sevens);

// PCM bytes of one whole mono block: 128 frames of 28 two-byte samples.
constexpr std::uint64_t block_pcm_bytes = 128 * 28 * 2;

bool under_launcher() { return std::getenv("ZOR2WAV_LAUNCHER") != nullptr; }

// Runs zor2wav with a time limit and checks that it ended by itself, without
// a crash or a sanitizer report.
run_result run_guarded(const std::vector<std::string>& args, child_limits limits = {},
                       const fs::path& exe = zor2wav_exe()) {
  limits.time_limit_seconds = 60;
  limits.capture_errors = true;
  run_result run = run_zor2wav(args, {}, exe, limits);
  EXPECT_NE(run.exit_status, -1) << "killed by a signal: a crash or the time limit";
  if (under_launcher()) {  // an emulator may have its own chatter
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
  } else {
    EXPECT_EQ(run.errors, "");
  }
  return run;
}

// Writes the container and converts it into dir/out.
run_result convert(const scratch_dir& dir, const bytes& container, const child_limits& limits = {}) {
  write_file(dir / "in_ZOR.DAT", container);
  fs::create_directories(dir / "out");
  return run_guarded({program_path(dir / "in_ZOR.DAT"), program_path(dir / "out")}, limits);
}

// Every file the run made is a WAV directly in dir/out, and together they hold
// at most 3.5 PCM bytes per input byte plus a 44-byte header each.
void expect_bounded_output(const scratch_dir& dir, std::uint64_t input_bytes) {
  std::uint64_t output_bytes = 0;
  std::uint64_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
    if (entry.path() == dir / "in_ZOR.DAT" || entry.path() == dir / "out") continue;
    EXPECT_EQ(entry.path().parent_path(), dir / "out") << entry.path();
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    output_bytes += entry.file_size();
    ++files;
  }
  EXPECT_LE(2 * output_bytes, 7 * input_bytes + 2 * 44 * files);
}

// The PCM bytes of a WAV file, after checking its two size fields.
std::uint64_t data_bytes_of(const fs::path& wav_path) {
  const bytes wav = read_file(wav_path);
  EXPECT_GE(wav.size(), 44u) << wav_path;
  if (wav.size() < 44) return 0;
  EXPECT_EQ(get_u32le(wav, 4), wav.size() - 8) << wav_path;
  EXPECT_EQ(get_u32le(wav, 40), wav.size() - 44) << wav_path;
  return wav.size() - 44;
}


// A mono stream of whole blocks of sevens.
bytes mono_stream(std::string_view name, std::uint32_t blocks) {
  bytes stream = make_header(blocks * 2048, 1, 8000, name);
  stream.reserve(stream.size() + std::size_t{blocks} * one_block.size());
  for (std::uint32_t b = 0; b < blocks; ++b) append(stream, one_block);
  return stream;
}

// The path of a file in dir/out as the program under test prints it.
std::string out_path(const scratch_dir& dir, const char* name) {
  return program_path(dir / "out") + program_separator() + name;
}

bytes two_streams() {
  bytes container = make_header(2048, 1, 8000, "A");
  append(container, one_block);
  append(container, make_header(0, 1, 8000, "B"));
  return container;
}

// Permission bits do not stop root, so the read-only folder is tried with the
// child running as nobody; a regular file in the way stops everyone.
TEST(Fault, AnUnwritableDestinationFailsEveryStreamAndTheWalkGoesOn) {
  scratch_dir dir;
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  write_file(dir / "in_ZOR.DAT", two_streams());
  write_file(dir / "file", {'x'});
  fs::create_directory(dir / "read_only");
  fs::permissions(dir / "read_only", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  // nobody may not be able to reach the build tree; a copy in dir it can.
  const fs::path exe = dir / zor2wav_exe().filename();
  fs::copy_file(zor2wav_exe(), exe);

  struct destination_case {
    std::string dest;
    bool unprivileged;
  };
  std::vector<destination_case> cases = {
      {program_path(dir / "file"), false},
      {program_path(dir / "file" / "below"), false},
  };
  if (!under_launcher()) cases.push_back({program_path(dir / "read_only"), true});
  for (const destination_case& c : cases) {
    child_limits limits;
    limits.unprivileged = c.unprivileged;
    const run_result run = run_guarded({program_path(dir / "in_ZOR.DAT"), c.dest}, limits, exe);
    const std::string prefix = c.dest + program_separator();
    EXPECT_EQ(run.exit_status, 1) << c.dest;
    EXPECT_EQ(run.output, banner + "0000_A.wav 2048 bytes\nerror : can't create file. (" + prefix +
                              "0000_A.wav)\n0001_B.wav 0 bytes\nerror : can't create file. (" +
                              prefix + "0001_B.wav)\n")
        << c.dest;
  }
  EXPECT_EQ(read_file(dir / "file"), bytes{'x'});
  EXPECT_TRUE(fs::is_empty(dir / "read_only"));
}

// A write that fails removes the incomplete file; the next stream is
// converted. A file size limit of 1.5 MiB: the first 1,048,578-byte piece of a
// 3 MiB stream is written, the second fails. SIGXFSZ is left at its default
// action, which ends the process unless the program ignores it; a Windows
// build has no such signal, so there the emulator's process ignores it.
TEST(Fault, AFileSizeLimitInTheMiddleOfAStreamRemovesItsFile) {
  scratch_dir dir;
  bytes container = mono_stream("BIG", 439);  // 3,146,752 PCM bytes
  append(container, mono_stream("NEXT", 1));
  child_limits limits;
  limits.max_file_bytes = 3 << 19;
  limits.file_size_signal_ignored = windows_build();
  const run_result run = convert(dir, container, limits);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, banner + "0000_BIG.wav 899072 bytes..\nerror : can't write file. (" +
                            out_path(dir, "0000_BIG.wav") + ")\n0001_NEXT.wav 2048 bytes.\n");
  EXPECT_FALSE(fs::exists(dir / "out" / "0000_BIG.wav"));
  EXPECT_EQ(data_bytes_of(dir / "out" / "0001_NEXT.wav"), block_pcm_bytes);
}

// A header cut short reads as zeros after the cut; a payload cut short keeps
// the frames that are whole (in both blocks, for stereo) and ends the walk.
TEST(Fault, InputsCutInsideAHeaderOrAPayload) {
  bytes mono = make_header(2048, 1, 8000, "CUT");
  append(mono, one_block);
  bytes stereo = make_header(4096, 2, 8000, "ST");
  for (int i = 0; i < 4; ++i) append(stereo, one_block);
  bytes second = mono;
  append(second, make_header(2048, 1, 8000, "SECOND"));

  struct cut_case {
    const char* what;
    const bytes& container;
    std::size_t size;
    int exit_status;
    std::string output;
    std::uint64_t data_bytes;  // of the file named in the last line, if any
  };
  const cut_case cases[] = {
      {"magic only", mono, 4, 1, "0000_.wav 0 bytes\nerror : unsupported channel count. (0)\n", 0},
      {"before the rate", mono, 16, 0, "0000_.wav 2048 bytes\n", 0},
      {"inside the name", mono, 55, 0, "0000_CUT.wav 2048 bytes\n", 0},
      {"end of the name field", mono, 2000, 0, "0000_CUT.wav 2048 bytes\n", 0},
      {"second header, before the name", second, 4096 + 30, 0,
       "0000_CUT.wav 2048 bytes.\n0001_.wav 2048 bytes\n", 0},
      // 62 whole frames of the right block: 62 frame times of the pair.
      {"second pair's right block", stereo, 2048 + 3 * 2048 + 1000, 0, "0000_ST.wav 8192 bytes.\n",
       2 * block_pcm_bytes + 62 * 28 * 2 * 2},
      {"first frame of a payload", mono, 2048 + 15, 0, "0000_CUT.wav 2048 bytes\n", 0},
  };
  for (const cut_case& c : cases) {
    scratch_dir dir;
    const bytes input(c.container.begin(), c.container.begin() + static_cast<std::ptrdiff_t>(c.size));
    const run_result run = convert(dir, input);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(run.output, banner + c.output) << c.what;
    expect_bounded_output(dir, input.size());
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(dir / "out")) made.push_back(entry.path());
    if (c.exit_status == 0) {
      ASSERT_FALSE(made.empty()) << c.what;
      std::sort(made.begin(), made.end());
      EXPECT_EQ(data_bytes_of(made.back()), c.data_bytes) << c.what;
    }
  }
}

// channel_length is believed only as far as the file goes: a header that
// claims gigabytes over two blocks of payload gives two blocks of PCM, at
// once, whether or not rounding up to 2048 or the product wraps at 32 bits.
TEST(Fault, AHugeChannelLengthReadsOnlyWhatIsThere) {
  struct huge_case {
    std::uint32_t channel_length;
    std::uint32_t channel_count;
    const char* payload_size;
  };
  const huge_case cases[] = {
      {0xFFFFFFFF, 1, "4294967296"},  // rounding up wraps at 32 bits
      {0xFFFFF801, 1, "4294967296"},  // so does this one, to exactly 2^32
      {0xFFFFF800, 1, "4294965248"},  // the last whole block that fits
      {0xFFFFFFFF, 2, "8589934592"},
      {0x80000000, 2, "4294967296"},  // the product wraps at 32 bits
  };
  for (const huge_case& c : cases) {
    scratch_dir dir;
    bytes container = make_header(c.channel_length, c.channel_count, 8000, "HUGE");
    for (std::uint32_t b = 0; b < 2 * c.channel_count; ++b) append(container, one_block);
    const run_result run = convert(dir, container);
    EXPECT_EQ(run.exit_status, 0) << c.channel_length;
    EXPECT_EQ(run.output, banner + "0000_HUGE.wav " + c.payload_size + " bytes.\n");
    expect_bounded_output(dir, container.size());
    EXPECT_EQ(data_bytes_of(dir / "out" / "0000_HUGE.wav"), 2 * c.channel_count * block_pcm_bytes);
  }
}

TEST(Fault, ExtremeChannelCountsAndSampleRates) {
  scratch_dir dir;
  bytes container = make_header(0, 0xFFFFFFFF, 8000, "MAX");
  append(container, make_header(2048, 1, 0, "RATE_0"));
  append(container, one_block);
  append(container, make_header(2048, 2, 0xFFFFFFFF, "RATE_MAX"));
  append(container, one_block);
  append(container, one_block);
  // 2048 x 4294967295 bytes of payload: the next header would be far past the end.
  append(container, make_header(2048, 0xFFFFFFFF, 8000, "MAX_LONG"));
  append(container, make_header(0, 1, 8000, "UNREACHED"));
  const run_result run = convert(dir, container);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, banner +
                            "0000_MAX.wav 0 bytes\nerror : unsupported channel count. (4294967295)\n"
                            "0001_RATE_0.wav 2048 bytes.\n"
                            "0002_RATE_MAX.wav 4096 bytes.\n"
                            "0003_MAX_LONG.wav 8796093020160 bytes\n"
                            "error : unsupported channel count. (4294967295)\n");
  expect_bounded_output(dir, container.size());

  // Rates are stored as they are; the byte rate is block align x rate in 32 bits.
  const bytes rate_0 = read_file(dir / "out" / "0001_RATE_0.wav");
  ASSERT_EQ(rate_0.size(), 44 + block_pcm_bytes);
  EXPECT_EQ(get_u32le(rate_0, 24), 0u);
  EXPECT_EQ(get_u32le(rate_0, 28), 0u);
  const bytes rate_max = read_file(dir / "out" / "0002_RATE_MAX.wav");
  ASSERT_EQ(rate_max.size(), 44 + 2 * block_pcm_bytes);
  EXPECT_EQ(get_u32le(rate_max, 24), 0xFFFFFFFFu);
  EXPECT_EQ(get_u32le(rate_max, 28), 0xFFFFFFFCu);
}

// POSIX systems open a directory for reading as if it were a file; it used to
// be read as an empty container, silently and with exit status 0.
TEST(Fault, ADirectoryIsNoContainer) {
  scratch_dir dir;
  fs::create_directories(dir / "in_ZOR.DAT");
  const std::string container = program_path(dir / "in_ZOR.DAT");
  const run_result run = run_guarded({container, program_path(dir.path)});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, banner + "error : can't open file. (" + container + ")\n");
}

// An output whose name is the container itself is not created: opening it
// for writing used to empty the container in the middle of the scan, so the
// streams after it were lost, with exit status 0. A symbolic link at an
// output name is replaced by the WAV file, never followed, so that a link to
// the container leaves the container as it is.
TEST(Fault, NeverWritesOverTheContainerBeingRead) {
  bytes container;
  for (const char* name : {"A", "B", "C"}) {
    append(container, make_header(2048, 1, 8000, name));
    append(container, one_block);
  }
  enum class link { none, hard, symbolic };
  struct clash_case {
    const char* what;
    const char* container_name;
    link kind;  // how 0001_B.wav is made another name of the container
    int exit_status;
    std::string output;
  };
  const clash_case cases[] = {
      {"the container has the first output's name", "0000_A.wav", link::none, 1,
       "0000_A.wav 2048 bytes\nerror : can't create file. (@0000_A.wav)\n"
       "0001_B.wav 2048 bytes.\n0002_C.wav 2048 bytes.\n"},
      {"an output name is a hard link to the container", "in_ZOR.DAT", link::hard, 1,
       "0000_A.wav 2048 bytes.\n0001_B.wav 2048 bytes\nerror : can't create file. (@0001_B.wav)\n"
       "0002_C.wav 2048 bytes.\n"},
      {"an output name is a symbolic link to the container", "in_ZOR.DAT", link::symbolic, 0,
       "0000_A.wav 2048 bytes.\n0001_B.wav 2048 bytes.\n0002_C.wav 2048 bytes.\n"},
  };
  for (const clash_case& c : cases) {
    if (c.kind != link::none && windows_build()) continue;  // links of POSIX systems
    scratch_dir dir;
    write_file(dir / c.container_name, container);
    if (c.kind == link::hard) fs::create_hard_link(dir / c.container_name, dir / "0001_B.wav");
    if (c.kind == link::symbolic) fs::create_symlink(dir / c.container_name, dir / "0001_B.wav");
    const run_result run = run_guarded({program_path(dir / c.container_name), program_path(dir.path)});
    std::string output = c.output;
    if (const std::size_t at = output.find('@'); at != std::string::npos) {
      output.replace(at, 1, program_path(dir.path) + program_separator());
    }
    EXPECT_EQ(run.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(run.output, banner + output) << c.what;
    EXPECT_EQ(read_file(dir / c.container_name), container) << c.what;
    for (const std::string made : {"0000_A.wav", "0001_B.wav", "0002_C.wav"}) {
      const bool refused = made == c.container_name || (made == "0001_B.wav" && c.kind == link::hard);
      if (!refused) {
        EXPECT_EQ(fs::symlink_status(dir / made).type(), fs::file_type::regular) << c.what << ": " << made;
        EXPECT_EQ(data_bytes_of(dir / made), block_pcm_bytes) << c.what << ": " << made;
      }
    }
  }
}

// Windows takes other spellings of a path for the same file: another case,
// '/' for '\\'. The container "0000_a.WAV", named with '/', is the output
// "0000_A.wav" there; on POSIX systems these are two files.
TEST(Fault, AnotherSpellingOfTheContainersPathIsTheSameFileOnWindows) {
  scratch_dir dir;
  bytes container = mono_stream("A", 1);
  append(container, mono_stream("B", 1));
  write_file(dir / "0000_a.WAV", container);
  std::string container_arg = program_path(dir / "0000_a.WAV");
  std::replace(container_arg.begin(), container_arg.end(), '\\', '/');
  const run_result run = run_guarded({container_arg, program_path(dir.path)});
  const std::string first = program_path(dir.path) + program_separator() + "0000_A.wav";
  if (windows_build()) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, banner + "0000_A.wav 2048 bytes\nerror : can't create file. (" + first +
                              ")\n0001_B.wav 2048 bytes.\n");
  } else {
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(data_bytes_of(dir / "0000_A.wav"), block_pcm_bytes);
  }
  EXPECT_EQ(read_file(dir / "0000_a.WAV"), container);
  EXPECT_EQ(data_bytes_of(dir / "0001_B.wav"), block_pcm_bytes);
}

// Names that reduce to dots or to nothing after their last separator still
// make a file directly in the destination; three of them give ".wav", which
// the first one keeps.
TEST(Fault, NamesOfDotsAndTrailingSeparatorsStayInTheDestination) {
  scratch_dir dir;
  bytes container;
  for (const char* name : {"..", "../", "..\\", "/..", "\\"}) {
    append(container, make_header(0, 1, 8000, name));
  }
  const run_result run = convert(dir, container);
  EXPECT_EQ(run.exit_status, 1);
  const std::string refused = "\nerror : can't create file. (" +
                              program_path(dir / "out") + program_separator() + ".wav)";
  EXPECT_EQ(run.output, banner + "0000_...wav 0 bytes\n0001_../.wav 0 bytes\n0002_..\\.wav 0 bytes" +
                            refused + "\n0003_/...wav 0 bytes\n0004_\\.wav 0 bytes" + refused + "\n");
  expect_bounded_output(dir, container.size());
  for (const char* made : {"0000_...wav", ".wav", "...wav"}) {
    EXPECT_TRUE(fs::exists(dir / "out" / made)) << made;
  }
}

// Two streams whose names give one file: the later one is refused and the
// earlier one's file survives, in every run. The refused stream still
// passes through the decoder, so the stream after it is what it was when
// the later file replaced the earlier. Windows compares file names without
// regard to case, so there "a/X" and "b/x" meet too.
TEST(Fault, AStreamNeverReplacesTheFileOfAnEarlierOne) {
  const frame_bytes_t ends_in_seven = make_frame(0x0C, 0, 0x70);  // samples 0, 7, 0, 7, ...
  const frame_bytes_t predicted = make_frame(0x1C, 0, 0x00);      // 15/16 of the last value
  bytes container = mono_stream("a/x", 1);
  append(container, make_header(2048, 1, 8000, "b/x"));
  append(container, make_block({}, ends_in_seven));
  append(container, make_header(2048, 1, 8000, "NEXT"));
  append(container, make_block({}, predicted));
  append(container, mono_stream("a/X", 1));
  scratch_dir dir;
  const std::string out = program_path(dir / "out") + program_separator();
  for (int run_number = 1; run_number <= 2; ++run_number) {  // the second run meets the first's files
    const run_result run = convert(dir, container);
    EXPECT_EQ(run.exit_status, 1);
    const std::string last = windows_build() ? "0003_a/X.wav 2048 bytes\nerror : can't create file. (" +
                                                   out + "X.wav)\n"
                                             : "0003_a/X.wav 2048 bytes.\n";
    EXPECT_EQ(run.output, banner + "0000_a/x.wav 2048 bytes.\n0001_b/x.wav 2048 bytes\nerror : can't create file. (" +
                              out + "x.wav)\n0002_NEXT.wav 2048 bytes.\n" + last)
        << "run " << run_number;
    const bytes kept = read_file(dir / "out" / "x.wav");
    ASSERT_EQ(kept.size(), 44 + block_pcm_bytes);
    EXPECT_EQ(get_u16le(kept, 44), 7u) << "the first stream's samples";
    const bytes next = read_file(dir / "out" / "0002_NEXT.wav");
    ASSERT_EQ(next.size(), 44 + block_pcm_bytes);
    EXPECT_EQ(get_u16le(next, 44), 7u) << "0.9375 * 7, from the refused stream's last value";
  }
}

// Names that Windows reads as a device or an alternate data stream are
// refused by a Windows build, whose audio would otherwise vanish with a
// success; elsewhere they are plain file names.
TEST(Fault, NamesWindowsReadsAsDevicesOrStreams) {
  struct name_case {
    const char* stream_name;
    const char* file_name;  // the part after the last separator, with ".wav"
    bool refused_on_windows;
  };
  const name_case cases[] = {
      {"a:b", "0000_a:b.wav", true},     {"x\\NUL", "NUL.wav", true},
      {"x\\com1", "com1.wav", true},     {"x\\Lpt9 .b", "Lpt9 .b.wav", true},
      {"x/aux", "aux.wav", true},        {"x\\CON", "CON.wav", true},
      {"x\\COM10", "COM10.wav", false},  {"x\\NULL", "NULL.wav", false},
      {"x\\CONSOLE", "CONSOLE.wav", false},
  };
  bytes container;
  for (const name_case& c : cases) append(container, mono_stream(c.stream_name, 1));
  scratch_dir dir;
  const run_result run = convert(dir, container);

  std::string expected = banner;
  int index = 0;
  bool any_refused = false;
  for (const name_case& c : cases) {
    std::string line = "000" + std::to_string(index++) + "_" + c.stream_name + ".wav 2048 bytes";
    if (windows_build() && c.refused_on_windows) {
      line += "\nerror : can't create file. (" + out_path(dir, c.file_name) + ")";
      any_refused = true;
      EXPECT_FALSE(fs::exists(dir / "out" / c.file_name)) << c.stream_name;
    } else {
      line += ".";
      EXPECT_EQ(data_bytes_of(dir / "out" / c.file_name), block_pcm_bytes) << c.stream_name;
    }
    expected += line + "\n";
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exit_status, any_refused ? 1 : 0);
  if (windows_build()) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
  }
}

// A FIFO or a socket at an output name is refused at once: a FIFO used to
// block the open forever, or take the audio and then be removed. A link to
// a device is replaced by the file, and the device never written.
TEST(Fault, AnOutputNameThatIsNoRegularFileIsRefusedUntouched) {
  if (windows_build()) GTEST_SKIP() << "FIFOs, device links and sockets are POSIX file types";
  bytes container = mono_stream("A", 1);
  append(container, mono_stream("B", 1));
  enum class kind { fifo, fifo_with_reader, full_device_link, socket };
  for (const kind k : {kind::fifo, kind::fifo_with_reader, kind::full_device_link, kind::socket}) {
    scratch_dir dir;
    fs::create_directories(dir / "out");
    const fs::path special = dir / "out" / "0000_A.wav";
    int held = -1;  // a reader on the FIFO, or the bound socket
    switch (k) {
      case kind::fifo:
      case kind::fifo_with_reader:
        ASSERT_EQ(mkfifo(special.c_str(), 0644), 0);
        if (k == kind::fifo_with_reader) held = open(special.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case kind::full_device_link:
        fs::create_symlink("/dev/full", special);
        break;
      case kind::socket: {
        held = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(special.string().size(), sizeof address.sun_path);
        special.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        break;
      }
    }
    const fs::file_status before = fs::symlink_status(special);
    const run_result run = convert(dir, container);
    const int what = static_cast<int>(k);
    if (k == kind::full_device_link) {
      EXPECT_EQ(run.exit_status, 0) << what;
      EXPECT_EQ(fs::symlink_status(special).type(), fs::file_type::regular) << what;
      EXPECT_EQ(data_bytes_of(special), block_pcm_bytes) << what;
    } else {
      EXPECT_EQ(run.exit_status, 1) << what;
      EXPECT_EQ(run.output, banner + "0000_A.wav 2048 bytes\nerror : can't create file. (" +
                                out_path(dir, "0000_A.wav") + ")\n0001_B.wav 2048 bytes.\n")
          << what;
      EXPECT_EQ(fs::symlink_status(special).type(), before.type()) << what;
    }
    EXPECT_EQ(data_bytes_of(dir / "out" / "0001_B.wav"), block_pcm_bytes) << what;
    if (k == kind::fifo_with_reader) {
      char byte = 0;
      EXPECT_LE(read(held, &byte, 1), 0) << "the FIFO received data";
    }
    if (held >= 0) close(held);
  }
}

// Converts dir's container once more, into an emptied dir/out.
run_result convert_again(const scratch_dir& dir, const child_limits& limits) {
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  return run_guarded({program_path(dir / "in_ZOR.DAT"), program_path(dir / "out")}, limits);
}

// The numbers (from 1) of the container's reads of 16 KiB, the reader's
// buffer, among all reads of its path by the thread that reads it (the C
// library may read some on its own when it opens the file; an emulator has
// threads of its own, and strace counts each thread's calls apart).
std::vector<int> buffer_reads_of(const std::vector<std::string>& traced_run, const fs::path& logs) {
  std::vector<std::string> words = {"strace", "-qq", "-ff", "-o", (logs / "log").string()};
  words.insert(words.end(), traced_run.begin(), traced_run.end());
  fs::create_directories(logs);
  run_command(words);
  for (const auto& entry : fs::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    std::vector<int> numbers;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("read(", 0) != 0) continue;
      ++number;
      if (line.find(", 16384)") != std::string::npos) numbers.push_back(number);
    }
    if (!numbers.empty()) return numbers;
  }
  return {};
}

// Failing reads of the container, injected with strace into the reads of its
// path alone, are told from its end: the stream being read loses its WAV and
// the walk goes on; a header that cannot be read ends the walk. Both used to
// end a stream or the walk silently, with exit status 0.
TEST(Fault, ReadErrorsOfTheContainerAreReportedNotTakenForItsEnd) {
  if (run_command({"strace", "-o", "/dev/null", "true"}).exit_status != 0) {
    GTEST_SKIP() << "strace cannot trace here (apt-get install strace)";
  }
  scratch_dir dir;
  // A spans 5 reads of 16 KiB: 286,720 PCM bytes, no dot before the end.
  bytes container = mono_stream("A", 40);
  append(container, mono_stream("B", 1));
  append(container, mono_stream("C", 1));
  write_file(dir / "in_ZOR.DAT", container);
  // LeakSanitizer cannot run under ptrace; the other runs look for leaks.
  std::vector<std::string> traced_run = {"-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                         "-P", (dir / "in_ZOR.DAT").string(), "-e", "trace=read"};
  const std::vector<std::string> program =
      program_words(zor2wav_exe(), {program_path(dir / "in_ZOR.DAT"), program_path(dir / "out")});
  traced_run.insert(traced_run.end(), program.begin(), program.end());
  fs::create_directories(dir / "out");
  const std::vector<int> reads = buffer_reads_of(traced_run, dir / "logs");
  ASSERT_GE(reads.size(), 6u);  // the header and A's first blocks, the rest of A, B and C

  const std::string failed_read =
      "error : can't read file. (" + program_path(dir / "in_ZOR.DAT") + ")\n";
  const std::string a_line = "0000_A.wav 81920 bytes\n";
  struct read_error_case {
    std::string failing_reads;  // strace's "when": the reads of the container that fail
    std::string output;
    std::vector<const char*> made;
  };
  const read_error_case cases[] = {
      {std::to_string(reads[0]), failed_read, {}},
      {std::to_string(reads[2]),
       a_line + failed_read + "0001_B.wav 2048 bytes.\n0002_C.wav 2048 bytes.\n",
       {"0001_B.wav", "0002_C.wav"}},
      {std::to_string(reads[2]) + "+", a_line + failed_read + failed_read, {}},
  };
  for (const read_error_case& c : cases) {
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    std::vector<std::string> words = {"strace", "-qq", "-f", "-o", "/dev/null", "-e",
                                      "inject=read:error=EIO:when=" + c.failing_reads};
    words.insert(words.end(), traced_run.begin(), traced_run.end());
    child_limits limits;
    limits.time_limit_seconds = 60;
    limits.capture_errors = true;
    const run_result run = run_command(words, {}, limits);
    EXPECT_EQ(run.exit_status, 1) << c.failing_reads;
    EXPECT_EQ(run.output, banner + c.output) << c.failing_reads;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    for (const char* made : c.made) {
      EXPECT_EQ(data_bytes_of(dir / "out" / made), block_pcm_bytes)
          << c.failing_reads << ": " << made;
    }
    EXPECT_EQ(files_below(dir / "out").size(), c.made.size()) << c.failing_reads;
  }
}

// Streams of 3 MiB of PCM, three dots each, and one that cannot be decoded.
bytes streams_with_dots() {
  bytes container;
  for (const char* name : {"A", "B", "C", "D"}) append(container, mono_stream(name, 439));
  append(container, make_header(0, 3, 8000, "THREE"));
  append(container, mono_stream("E", 439));
  return container;
}

// The console is only a report: with nobody reading it, every stream is still
// converted into the same files, with the same exit status. A closed pipe
// used to end the run at the next dot, leaving a WAV with a header that
// claimed data it did not hold.
TEST(Fault, AConsoleNobodyReadsChangesNoFileAndNoStatus) {
  scratch_dir dir;
  const run_result reference = convert(dir, streams_with_dots());
  ASSERT_EQ(reference.exit_status, 1);
  const std::map<std::string, bytes> expected = files_below(dir / "out");
  ASSERT_EQ(expected.size(), 5u);
  for (const output_reading reading :
       {output_reading::closed_after_first_line, output_reading::closed_from_the_start}) {
    child_limits limits;
    limits.reading = reading;
    const run_result run = convert_again(dir, limits);
    const int what = static_cast<int>(reading);
    EXPECT_EQ(run.exit_status, 1) << what;
    EXPECT_EQ(run.output, reading == output_reading::closed_after_first_line
                              ? banner.substr(0, banner.find('\n') + 1)
                              : "")
        << what;
    EXPECT_TRUE(files_below(dir / "out") == expected) << what;
  }
}

// Started without standard input and output (and error), the program used to
// hand descriptor 0 to the container and 1 to the first WAV, and flush its
// console text into that file.
TEST(Fault, ClosedStandardDescriptorsNeverReceiveTheConsoleText) {
  if (windows_build()) GTEST_SKIP() << "the C runtime keeps descriptors 0 to 2 for itself";
  scratch_dir dir;
  bytes container = mono_stream("A", 1);
  append(container, mono_stream("B", 300));
  const run_result reference = convert(dir, container);
  ASSERT_EQ(reference.exit_status, 0);
  const std::map<std::string, bytes> expected = files_below(dir / "out");
  const std::vector<int> closed_sets[] = {{0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    child_limits limits;
    limits.closed_descriptors = closed;
    const run_result run = convert_again(dir, limits);
    EXPECT_EQ(run.exit_status, 0) << closed.size();
    EXPECT_EQ(run.output, "") << closed.size();
    EXPECT_TRUE(files_below(dir / "out") == expected) << closed.size();
    EXPECT_EQ(read_file(dir / "in_ZOR.DAT"), container);
  }
}

// Ctrl-C, a kill or a closed terminal in the middle of a stream: its file is
// removed, the finished one before it stays, the stream after it is never
// started, and the program ends promptly by that same signal, as a shell
// expects of an interrupted program. Wine turns SIGINT into the console's
// Ctrl-C event for a Windows build, which ends with STATUS_CONTROL_C_EXIT
// (0xC000013A, of which Wine passes on the low byte); it ends Wine itself on
// the other two.
TEST(Fault, AStopSignalRemovesThePartialFileAndEndsTheRunByThatSignal) {
  scratch_dir dir;
  // 128 MiB of PCM: far more than is written before the signal takes effect.
  constexpr std::uint32_t big_blocks = 18725;
  bytes container = mono_stream("FIRST", 1);
  append(container, mono_stream("BIG", big_blocks));
  append(container, mono_stream("AFTER", 1));
  write_file(dir / "in_ZOR.DAT", container);
  const std::string big_line = "0001_BIG.wav " + std::to_string(big_blocks * 2048) + " bytes";
  std::vector<int> signals = {SIGINT};
  if (!windows_build()) signals.insert(signals.end(), {SIGTERM, SIGHUP});
  for (const int signal_number : signals) {
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    child_limits limits;
    limits.time_limit_seconds = 60;
    limits.capture_errors = true;
    limits.signal = signal_number;
    limits.signal_after = big_line + ".";  // the big stream's first dot
    const run_result run =
        run_zor2wav({program_path(dir / "in_ZOR.DAT"), program_path(dir / "out")}, {},
                    zor2wav_exe(), limits);
    expect_ended_by_stop(run, signal_number);
    EXPECT_LT(run.seconds_after_signal, 1.0) << signal_number;
    const std::string start = banner + "0000_FIRST.wav 2048 bytes.\n" + big_line + ".";
    ASSERT_EQ(run.output.substr(0, start.size()), start) << signal_number;
    // Dots to the end of the interrupted line, and nothing after it.
    EXPECT_EQ(run.output.find_first_not_of('.', start.size()), run.output.size() - 1)
        << signal_number;
    EXPECT_EQ(run.output.back(), '\n') << signal_number;
    EXPECT_LT(run.output.size() - start.size(), 100u) << "the stream ran on: " << signal_number;
    EXPECT_EQ(data_bytes_of(dir / "out" / "0000_FIRST.wav"), block_pcm_bytes) << signal_number;
    EXPECT_EQ(files_below(dir / "out").size(), 1u) << signal_number;
    if (!under_launcher()) {
      EXPECT_EQ(run.errors, "") << signal_number;
    }
  }
}

// A symbolic link planted at an output name, to a file outside the
// destination or to nothing, is replaced by the WAV file: the file it points
// to keeps its bytes, and nothing is created where a dangling one points.
// Before, the link was followed.
TEST(Fault, ALinkPlantedAtAnOutputNameIsReplacedNotFollowed) {
  const bytes container = mono_stream("A", 1);
  const bytes notes = {'n', 'o', 't', 'e', 's'};
  for (const bool dangling : {false, true}) {
    scratch_dir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "home");
    const fs::path target = dir / "home" / "notes.txt";
    if (!dangling) write_file(target, notes);
    fs::create_symlink(target, dir / "out" / "0000_A.wav");
    const run_result run = convert(dir, container);
    EXPECT_EQ(run.exit_status, 0) << dangling;
    EXPECT_EQ(run.output, banner + "0000_A.wav 2048 bytes.\n") << dangling;
    EXPECT_EQ(fs::symlink_status(dir / "out" / "0000_A.wav").type(), fs::file_type::regular) << dangling;
    EXPECT_EQ(data_bytes_of(dir / "out" / "0000_A.wav"), block_pcm_bytes) << dangling;
    if (dangling) {
      EXPECT_FALSE(fs::exists(target)) << "a file was created through the link";
    } else {
      EXPECT_EQ(read_file(target), notes);
    }
  }
}

// kill -9 in the middle of a stream: the file from before the run is there
// whole under its name, and the new one lies beside it under a name that
// says what it is. Before, the old file was emptied at the start.
TEST(Fault, AKilledRunLeavesTheOldFileWholeAndAPartialFileThatSaysSo) {
  scratch_dir dir;
  constexpr std::uint32_t big_blocks = 18725;  // 128 MiB of PCM
  bytes container = mono_stream("FIRST", 1);
  append(container, mono_stream("BIG", big_blocks));
  const bytes old_file = {'o', 'l', 'd'};
  fs::create_directories(dir / "out");
  write_file(dir / "out" / "0001_BIG.wav", old_file);
  child_limits limits;
  limits.signal = SIGKILL;
  limits.signal_after = "0001_BIG.wav " + std::to_string(big_blocks * 2048) + " bytes.";
  write_file(dir / "in_ZOR.DAT", container);
  limits.time_limit_seconds = 60;
  const run_result run =
      run_zor2wav({program_path(dir / "in_ZOR.DAT"), program_path(dir / "out")}, {}, zor2wav_exe(), limits);
  EXPECT_EQ(run.end_signal, SIGKILL);
  const auto files = files_below(dir / "out");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("0001_BIG.wav"), old_file);
  EXPECT_EQ(files.count("0000_FIRST.wav"), 1u);
  EXPECT_EQ(files.count("0001_BIG.wav.zor2wav-partial-0"), 1u);
}

}  // namespace
}  // namespace zor2wav::test
