// zortool through the real executable, against the converter's files: list
// (plain and JSON, read back with Python's json module), extract, cat into
// other programs' readers, and the command line's errors.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <sstream>

#include "encoder/snr.hpp"
#include "support/container_builder.hpp"
#include "support/run_program.hpp"

namespace zor2wav::test {
namespace {

namespace fs = std::filesystem;

// Filter 1, codes 0: each sample 60/64 of the one before, so the stream
// depends on the history the stream before it left.
const frame_bytes_t decaying = make_frame(0x1C, 0, 0x00);


// qemu-i386 (7.2, Debian 12) hangs in any program that starts a thread, so
// runs that extract containers on two threads are left out under it.
bool threads_run() {
  const std::vector<std::string> launcher = launcher_words();
  return launcher.empty() || launcher[0].find("qemu-i386") == std::string::npos;
}

bytes mono(std::string_view name, const frame_bytes_t& frame) {
  bytes stream = make_header(2048, 1, 22050, name);
  append(stream, make_block({}, frame));
  return stream;
}

// Three streams: the second continues the first's history; the third is
// stereo and ends its left block early with an end marker.
bytes history_container() {
  bytes container = mono("FIRST", plus_4096);
  append(container, mono("SECOND", decaying));
  append(container, make_header(2048, 2, 44100, "ST"));
  append(container, make_block({sevens, end_marker}, plus_4096));
  append(container, make_block({plus_4096}, sevens));
  return container;
}

std::string quoted_word(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The shell words that run zortool with args (under the launcher, if any).
std::string zortool_command(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& word : program_words(zortool_exe(), args)) {
    command += quoted_word(word) + " ";
  }
  return command;
}

run_result zortool(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  child_limits limits;
  limits.capture_errors = true;
  limits.time_limit_seconds = 120;
  return run_zor2wav(args, cwd, zortool_exe(), limits);
}

// Runs a command line with sh; it prints nothing on standard output.
run_result shell(const std::string& command, const fs::path& cwd = {}) {
  child_limits limits;
  limits.capture_errors = true;
  limits.time_limit_seconds = 120;
  return run_command({"sh", "-c", command}, cwd, limits);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) {
    fields.push_back(field);
  }
  return fields;
}


// The converter's WAV files for the container at path, by file name.
std::map<std::string, bytes> converter_files(const fs::path& path, int expected_status = 0) {
  scratch_dir out;
  const run_result run = run_zor2wav({program_path(path), program_path(out.path)});
  EXPECT_EQ(run.exit_status, expected_status) << run.output;
  return files_below(out.path);
}

// A folder with the container at in/NAME and an empty working folder.
struct workspace {
  scratch_dir dir;
  fs::path in() const { return dir / "in"; }
  fs::path work() const { return dir / "work"; }
  workspace() {
    fs::create_directories(in());
    fs::create_directories(work());
  }
};

// ---- list

// zortool list --json, read by Python's json module into tab-separated
// lines: "C path-hex end error stream-count" per container and
// "S index name-hex file-hex channels rate frames duration payload decodable
// name-ok path error" per stream, name-ok saying that name is what Python's
// own UTF-8 decoder makes of the name bytes, U+FFFD for each invalid part;
// file-hex and path "" for null.
std::vector<std::vector<std::string>> list_json(const std::vector<std::string>& paths, const fs::path& cwd,
                                                int expected_status) {
  std::vector<std::string> args{"list", "--json"};
  args.insert(args.end(), paths.begin(), paths.end());
  const run_result run = zortool(args, cwd);
  EXPECT_EQ(run.exit_status, expected_status) << run.errors;
  scratch_dir dir;
  write_file(dir / "list.json", bytes(run.output.begin(), run.output.end()));
  const std::string script =
      "import json, sys\n"
      "document = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "sys.stdout = open(sys.argv[2], 'w', encoding='utf-8')\n"
      "assert list(document) == ['containers']\n"
      "for c in document['containers']:\n"
      "    print('C', c['path'].encode().hex(), c['end'], c.get('error', ''), len(c['streams']), sep='\\t')\n"
      "    for s in c['streams']:\n"
      "        ok = s['name'] == bytes.fromhex(s['name_hex']).decode('utf-8', 'replace')\n"
      "        print('S', s['index'], s['name_hex'], (s['file'] or '').encode().hex(), s['channels'],\n"
      "              s['sample_rate'], s['frames'], s['duration'], s['payload_size'], s['decodable'], ok,\n"
      "              s['path'] or '', s.get('error', ''), sep='\\t')\n";
  const run_result parsed =
      run_command({"python3", "-c", script, (dir / "list.json").string(), (dir / "rows.txt").string()});
  EXPECT_EQ(parsed.exit_status, 0) << run.output;
  const bytes text = read_file(dir / "rows.txt");
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(std::string(text.begin(), text.end()))) {
    rows.push_back(split(line, '\t'));
  }
  return rows;
}

std::string hex(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string result;
  for (const char c : text) {
    result += digits[static_cast<unsigned char>(c) >> 4];
    result += digits[static_cast<unsigned char>(c) & 15];
  }
  return result;
}

// Each stream's file, frames and duration against the WAV file the
// converter writes for it; trailing bytes, a cut payload, a stream the
// converter refuses and a container that is missing.
TEST(ZortoolList, JsonAgreesWithTheConvertersFiles) {
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  bytes trailing = mono("ONE", sevens);
  append(trailing, make_header(0, 3, 8000, "THREE"));
  append(trailing, bytes(100, 'x'));
  write_file(ws.in() / "t_ZOR.DAT", trailing);
  bytes cut = mono("WHOLE", sevens);
  append(cut, make_header(4096, 1, 8000, "CUT"));
  append(cut, make_block({}, sevens));
  write_file(ws.in() / "c_ZOR.DAT", cut);

  // A refused stream takes no name: b/x is x.wav, as extract writes it.
  bytes refused_first = make_header(0, 3, 8000, "a/x");
  append(refused_first, mono("b/x", sevens));
  write_file(ws.in() / "r_ZOR.DAT", refused_first);

  const std::vector<std::string> paths{"../in/h_ZOR.DAT", "../in/t_ZOR.DAT", "../in/c_ZOR.DAT",
                                       "../in/r_ZOR.DAT", "../in/missing_ZOR.DAT"};
  std::set<std::string> listed_paths;  // each stream's "path"
  const auto rows = list_json(paths, ws.work(), 1);
  struct expected_container {
    std::string end;
    std::size_t streams;
  };
  const std::map<std::string, expected_container> containers{
      {"h_ZOR.DAT", {"end_of_container", 3}},
      {"t_ZOR.DAT", {"no_magic", 2}},
      {"c_ZOR.DAT", {"payload_cut", 2}},
      {"r_ZOR.DAT", {"end_of_container", 2}},
      {"missing_ZOR.DAT", {"error", 0}},
  };
  std::size_t container = 0;
  std::map<std::string, bytes> wavs;
  std::string path;
  for (const auto& row : rows) {
    if (row.at(0) == "C") {
      path = paths.at(container++);
      const std::string file = path.substr(path.rfind('/') + 1);
      EXPECT_EQ(row.at(1), hex(path));
      EXPECT_EQ(row.at(2), containers.at(file).end) << path;
      EXPECT_EQ(row.at(3).empty(), file != "missing_ZOR.DAT") << path;
      EXPECT_EQ(row.at(4), std::to_string(containers.at(file).streams)) << path;
      // The converter refuses the three channels of t's second stream.
      if (file != "missing_ZOR.DAT") {
        wavs = converter_files(ws.work() / path, file == "t_ZOR.DAT" || file == "r_ZOR.DAT" ? 1 : 0);
      }
      continue;
    }
    ASSERT_GE(row.size(), 12u);
    // S index name-hex file-hex channels rate frames duration payload decodable name-ok path error
    std::string name;
    for (std::size_t i = 0; i < row.at(3).size(); i += 2) {
      name += static_cast<char>(std::stoi(row.at(3).substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(row.at(10), "True") << name;
    if (row.at(4) == "3") {  // the converter refuses three channels, and says why
      EXPECT_EQ(row.at(6), "None");
      EXPECT_EQ(row.at(7), "None");
      EXPECT_EQ(row.at(9), "False");
      EXPECT_EQ(row.at(3), "") << "a refused stream takes no name";
      EXPECT_EQ(row.at(11), "");
      ASSERT_EQ(row.size(), 13u);
      EXPECT_EQ(row.at(12), "unsupported channel count (3)");
      continue;
    }
    listed_paths.insert(row.at(11));
    ASSERT_EQ(wavs.count(name), 1u) << path << ": " << name;
    const bytes& wav = wavs.at(name);
    const std::uint64_t frames = (wav.size() - 44) / (2 * get_u16le(wav, 22));
    EXPECT_EQ(row.at(6), std::to_string(frames)) << name;
    EXPECT_EQ(row.at(5), std::to_string(get_u32le(wav, 24))) << name;
    EXPECT_DOUBLE_EQ(std::stod(row.at(7)), static_cast<double>(frames) / get_u32le(wav, 24)) << name;
    EXPECT_EQ(row.at(9), "True");
  }
  EXPECT_EQ(container, paths.size());
  // Each "path" is a file that extract writes below its output folder.
  const std::vector<std::string> args{"extract", "-q", "-o", "out", paths[0], paths[1], paths[2], paths[3]};
  EXPECT_EQ(zortool(args, ws.work()).exit_status, 1);  // the refused streams
  std::set<std::string> extracted;
  for (const auto& [file, content] : files_below(ws.work() / "out")) extracted.insert(file);
  if (windows_build()) {
    for (std::string listed : std::exchange(listed_paths, {})) {
      std::replace(listed.begin(), listed.end(), '\\', '/');
      listed_paths.insert(listed);
    }
  }
  EXPECT_EQ(listed_paths, extracted);
  EXPECT_EQ(read_file(ws.work() / "out" / "r_ZOR" / "x.wav"), converter_files(ws.in() / "r_ZOR.DAT", 1).at("x.wav"));
}

// Name bytes as JSON text (checked against Python's decoder in list_json)
// and as the file extract writes: control characters, and on Windows the
// characters it forbids, become '_'.
TEST(ZortoolList, NamesAreUtf8WithReplacementsAndFilesAreSafe) {
  workspace ws;
  const std::vector<std::pair<std::string, std::string>> names{
      {"caf\xC3\xA9", ""},            // valid UTF-8
      {"bad\xFF\xFE", ""},            // two invalid bytes: two U+FFFD
      {"cut\xE3\x81", ""},            // a sequence cut short: one U+FFFD
      {"sur\xED\xA0\x80", ""},        // a surrogate: three U+FFFD
      {"tab\there", "0004_tab_here.wav"},
      {"a<b>c", windows_build() ? "0005_a_b_c.wav" : "0005_a<b>c.wav"},
      {"dir/CON", windows_build() ? "_CON.wav" : "CON.wav"},
      {"ends/", "_.wav"},  // not a hidden ".wav"
  };
  bytes container;
  for (const auto& [name, file] : names) append(container, make_header(0, 1, 8000, name));
  write_file(ws.in() / "n_ZOR.DAT", container);
  const auto rows = list_json({"../in/n_ZOR.DAT"}, ws.work(), 0);
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& row = rows.at(i + 1);
    EXPECT_EQ(row.at(2), hex(names[i].first));
    EXPECT_EQ(row.at(10), "True") << names[i].first;  // Python decodes the bytes alike
    if (!names[i].second.empty()) {
      EXPECT_EQ(row.at(3), hex(names[i].second)) << names[i].first;
    }
  }
}

TEST(ZortoolList, PlainTableShowsEachStreamAndHowTheContainerEnds) {
  workspace ws;
  bytes container = history_container();
  append(container, make_header(0, 3, 8000, "THREE"));
  append(container, bytes(100, 'x'));
  write_file(ws.in() / "h_ZOR.DAT", container);
  const run_result run = zortool({"list", "../in/h_ZOR.DAT"}, ws.work());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const auto lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 7u) << run.output;
  EXPECT_EQ(lines[0], "../in/h_ZOR.DAT");
  const std::vector<std::vector<std::string>> expected{
      {"stream", "file", "channels", "rate", "frames", "duration", "bytes"},
      {"0", "0000_FIRST.wav", "1", "22050", "3584", "0:00:00.163", "2048"},
      {"1", "0001_SECOND.wav", "1", "22050", "3584", "0:00:00.163", "2048"},
      {"2", "0002_ST.wav", "2", "44100", "28", "0:00:00.001", "4096"},
      {"3", "-", "3", "8000", "-", "-", "0", "unsupported", "channel", "count", "(3)"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::istringstream words(lines[i + 1]);
    EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(words), {}), expected[i]);
  }
  EXPECT_EQ(lines[6], "  trailing bytes after the last stream");
}

// ---- extract

struct extract_case {
  std::vector<std::string> args;  // after "extract"; the container is ../in/h_ZOR.DAT
  std::vector<std::string> files;  // below the working folder
};

// The converter's files, byte for byte, from a working folder that is not
// the container's; streams left out still advance the decoder history.
TEST(ZortoolExtract, WritesTheConvertersFilesWhereverItRuns) {
  const std::string folder = windows_build() ? "h_ZOR\\" : "h_ZOR/";
  const std::vector<extract_case> cases{
      {{}, {"h_ZOR/0000_FIRST.wav", "h_ZOR/0001_SECOND.wav", "h_ZOR/0002_ST.wav"}},
      {{"-o", "out"}, {"out/h_ZOR/0000_FIRST.wav", "out/h_ZOR/0001_SECOND.wav", "out/h_ZOR/0002_ST.wav"}},
      {{"-s", "1"}, {"h_ZOR/0001_SECOND.wav"}},
      {{"-s", "ST,0", "-j", "1"}, {"h_ZOR/0000_FIRST.wav", "h_ZOR/0002_ST.wav"}},
      {{"--streams=1-2", "-oout"}, {"out/h_ZOR/0001_SECOND.wav", "out/h_ZOR/0002_ST.wav"}},
      {{"-s", "SECOND", "--output", "a/b"}, {"a/b/h_ZOR/0001_SECOND.wav"}},
  };
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  const auto expected = converter_files(ws.in() / "h_ZOR.DAT");
  for (const extract_case& c : cases) {
    scratch_dir work;
    std::vector<std::string> args{"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(program_path(ws.in() / "h_ZOR.DAT"));
    const run_result run = zortool(args, work.path);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const auto files = files_below(work.path);
    std::vector<std::string> written;
    for (const auto& [path, content] : files) {
      written.push_back(path);
      EXPECT_EQ(content, expected.at(path.substr(path.rfind('/') + 1))) << path;
    }
    EXPECT_EQ(written, c.files);
    // One line per file written, its path as the program spells it.
    std::vector<std::string> printed = lines_of(run.output);
    for (std::string& line : printed) std::replace(line.begin(), line.end(), '\\', '/');
    EXPECT_EQ(printed, c.files);
  }
}

// A folder as PATH: every *_ZOR.DAT below it (any case), in sorted order, its
// path below the folder kept under DIR; one job or two give the same.
TEST(ZortoolExtract, FoldersKeepTheirLayoutAndJobsDoNotChangeTheFiles) {
  if (!threads_run()) GTEST_SKIP() << "no threads under qemu-i386";
  workspace ws;
  const std::vector<std::string> inside{"a_ZOR.DAT", "sub/b_zor.dat", "sub/deeper/c_ZOR.DAT", "z_ZOR.DAT"};
  for (std::size_t i = 0; i < inside.size(); ++i) {
    fs::create_directories((ws.in() / inside[i]).parent_path());
    bytes container = history_container();
    append(container, mono(std::string(1, 'N').append(std::to_string(i)), sevens));
    write_file(ws.in() / inside[i], container);
  }
  write_file(ws.in() / "sub" / "other.dat", history_container());  // not a container name
  std::map<std::string, bytes> expected;
  for (const std::string& path : inside) {
    const std::string folder = path.substr(0, path.rfind('.'));
    for (const auto& [name, content] : converter_files(ws.in() / path)) expected[folder + "/" + name] = content;
  }
  std::string first_output;
  for (const std::string jobs : {"1", "2"}) {
    scratch_dir out;
    const run_result run = zortool({"extract", "-j", jobs, "-o", program_path(out.path), program_path(ws.in())});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(files_below(out.path), expected) << "-j " << jobs;
    std::string output = run.output;
    const std::string prefix = program_path(out.path);
    for (std::size_t at; (at = output.find(prefix)) != std::string::npos;) output.erase(at, prefix.size());
    EXPECT_EQ(lines_of(output).size(), expected.size());
    if (first_output.empty()) {
      first_output = output;
    } else {
      EXPECT_EQ(output, first_output) << "the lines come in the containers' order";
    }
  }
}

// Streams "a/x" and "b/x" both come to x.wav: the later one is kept as
// x_1.wav, with a warning, and a second run gives the same files.
TEST(ZortoolExtract, KeepsBothStreamsThatComeToOneName) {
  workspace ws;
  bytes container = mono("a/x", plus_4096);
  append(container, mono("b/x", decaying));
  write_file(ws.in() / "x_ZOR.DAT", container);
  scratch_dir alone;
  ASSERT_EQ(zortool({"extract", "-s", "1", "-o", program_path(alone.path), program_path(ws.in() / "x_ZOR.DAT")})
                .exit_status,
            0);
  const bytes second = read_file(alone / "x_ZOR" / "x.wav");
  const bytes first = converter_files(ws.in() / "x_ZOR.DAT", 1).at("x.wav");  // it refuses the second
  for (int pass = 0; pass < 2; ++pass) {
    const run_result run = zortool({"extract", "../in/x_ZOR.DAT"}, ws.work());
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_NE(run.errors.find("x_1.wav"), std::string::npos) << run.errors;
    EXPECT_EQ(lines_of(run.errors).size(), 1u) << run.errors;
    const std::map<std::string, bytes> expected{{"x_ZOR/x.wav", first}, {"x_ZOR/x_1.wav", second}};
    EXPECT_EQ(files_below(ws.work()), expected) << "pass " << pass;
  }
}

TEST(ZortoolExtract, ReplacesEarlierFilesUnlessToldNotTo) {
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  const auto expected = converter_files(ws.in() / "h_ZOR.DAT");
  fs::create_directories(ws.work() / "h_ZOR");
  const bytes old{'o', 'l', 'd'};
  write_file(ws.work() / "h_ZOR" / "0001_SECOND.wav", old);

  const run_result kept = zortool({"extract", "--no-clobber", "../in/h_ZOR.DAT"}, ws.work());
  EXPECT_EQ(kept.exit_status, 0) << kept.errors;
  EXPECT_EQ(read_file(ws.work() / "h_ZOR" / "0001_SECOND.wav"), old);
  EXPECT_EQ(read_file(ws.work() / "h_ZOR" / "0002_ST.wav"), expected.at("0002_ST.wav"));
  EXPECT_NE(kept.errors.find("0001_SECOND.wav: exists"), std::string::npos) << kept.errors;
  EXPECT_EQ(lines_of(kept.output).size(), 2u);

  const run_result replaced = zortool({"extract", "../in/h_ZOR.DAT"}, ws.work());
  EXPECT_EQ(replaced.exit_status, 0) << replaced.errors;
  EXPECT_EQ(read_file(ws.work() / "h_ZOR" / "0001_SECOND.wav"), expected.at("0001_SECOND.wav"));
}

// Files dropped on the program (no command): each container's files go to
// a folder beside it.
TEST(ZortoolExtract, WithoutACommandExtractsBesideEachContainer) {
  if (!threads_run()) GTEST_SKIP() << "no threads under qemu-i386";
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  fs::create_directories(ws.in() / "deeper");
  write_file(ws.in() / "deeper" / "d_ZOR.DAT", mono("D", sevens));
  const run_result run = zortool({program_path(ws.in() / "h_ZOR.DAT"), program_path(ws.in() / "deeper")}, ws.work());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(files_below(ws.in() / "h_ZOR"), converter_files(ws.in() / "h_ZOR.DAT"));
  EXPECT_EQ(files_below(ws.in() / "deeper" / "d_ZOR").size(), 1u);
  EXPECT_TRUE(fs::is_empty(ws.work()));
}

// Japanese and Cyrillic folder and file names, as arguments and in output.
TEST(ZortoolExtract, UnicodePathsWork) {
  workspace ws;
  const fs::path folder = ws.in() / fs::path(u8"日本語_Кириллица");
  fs::create_directories(folder);
  write_file(folder / fs::path(u8"звук_ZOR.DAT"), history_container());
  write_file(ws.in() / "h_ZOR.DAT", history_container());  // the converter takes 8-bit paths only
  const run_result run = zortool({"extract", "-o", "出力", "../in/日本語_Кириллица"}, ws.work());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(files_below(ws.work() / fs::path(u8"出力") / fs::path(u8"звук_ZOR")),
            converter_files(ws.in() / "h_ZOR.DAT"));
  const auto rows = list_json({"../in/日本語_Кириллица"}, ws.work(), 0);
  ASSERT_FALSE(rows.empty());
  const std::string separator(1, program_separator());
  EXPECT_EQ(rows[0].at(1), hex("../in/日本語_Кириллица" + separator + "звук_ZOR.DAT"));
}

// Ctrl-C, a kill or a closed terminal in the middle of a stream: its file is
// removed, the finished one before it stays, and the run ends by that
// signal (Wine turns SIGINT into the console's Ctrl-C, and its status into
// 0xC000013A, of which it passes on the low byte).
TEST(ZortoolExtract, AStopSignalRemovesThePartialFile) {
  workspace ws;
  bytes container = mono("FIRST", sevens);
  append(container, make_header(18725 * 2048, 1, 8000, "BIG"));  // 128 MiB of PCM
  for (int block = 0; block < 18725; ++block) append(container, make_block({}, sevens));
  append(container, mono("AFTER", sevens));
  write_file(ws.in() / "in_ZOR.DAT", container);
  std::vector<int> signals = {SIGINT};
  if (!windows_build()) signals.insert(signals.end(), {SIGTERM, SIGHUP});
  for (const int signal_number : signals) {
    fs::remove_all(ws.work() / "in_ZOR");
    child_limits limits;
    limits.time_limit_seconds = 60;
    limits.capture_errors = true;
    limits.signal = signal_number;
    limits.signal_after = "0000_FIRST.wav";  // its line, written whole
    const run_result run = run_zor2wav({"extract", "../in/in_ZOR.DAT"}, ws.work(), zortool_exe(), limits);
    expect_ended_by_stop(run, signal_number);
    EXPECT_LT(run.seconds_after_signal, 1.0) << signal_number;
    const std::vector<std::string> left{"in_ZOR/0000_FIRST.wav"};
    std::vector<std::string> files;
    for (const auto& [path, content] : files_below(ws.work())) files.push_back(path);
    EXPECT_EQ(files, left) << signal_number;
  }
}

// A stop signal while four threads write: every thread stops, no partial
// or temporary file stays, and the run ends by the signal. The
// ThreadSanitizer build runs this too: the flag the handler sets is read by
// every thread.
TEST(ZortoolExtract, AStopSignalReachesEveryThread) {
  if (!threads_run()) GTEST_SKIP() << "no threads under qemu-i386";
  workspace ws;
  constexpr int big_blocks = 9000;  // 64 MiB of PCM each
  bytes container = mono("FIRST", sevens);
  append(container, make_header(big_blocks * 2048, 1, 8000, "BIG"));
  const bytes block = make_block({}, sevens);
  for (int b = 0; b < big_blocks; ++b) append(container, block);
  for (const char* name : {"a_ZOR.DAT", "b_ZOR.DAT", "c_ZOR.DAT", "d_ZOR.DAT"}) write_file(ws.in() / name, container);
  const bytes whole_big = converter_files(ws.in() / "a_ZOR.DAT").at("0001_BIG.wav");
  child_limits limits;
  limits.time_limit_seconds = 120;
  limits.capture_errors = true;
  limits.signal = SIGINT;
  limits.signal_after = "0000_FIRST.wav";
  const run_result run = run_zor2wav({"extract", "-j", "4", "../in"}, ws.work(), zortool_exe(), limits);
  expect_ended_by_stop(run, SIGINT);
  EXPECT_EQ(run.errors, "");
  for (const auto& [path, content] : files_below(ws.work())) {
    EXPECT_TRUE(path.ends_with("/0000_FIRST.wav") || content == whole_big) << path << " is partial";
  }
}

// ---- cat

// The samples of a WAV file read by libsndfile from a pipe (it cannot seek
// back, so the header's sizes must be right up front).
std::vector<std::int16_t> libsndfile_samples_from(const std::string& command) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fileno(pipe.get()), SFM_READ, &info, SF_FALSE);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return samples;
}

std::vector<std::int16_t> samples_of_raw(const bytes& raw, std::size_t offset = 0) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = offset; i + 1 < raw.size(); i += 2) samples.push_back(static_cast<std::int16_t>(get_u16le(raw, i)));
  return samples;
}

// The stream's WAV on standard output is the converter's file, byte for
// byte, and libsndfile, sox and ffmpeg read it from a pipe.
TEST(ZortoolCat, PipesTheConvertersFileIntoOtherReaders) {
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  const auto expected = converter_files(ws.in() / "h_ZOR.DAT");
  const fs::path raw = ws.work() / "out.raw";
  const std::vector<std::pair<std::string, std::string>> readers{
      {"sox", "sox -t wav - -t raw -e signed -b 16 -L " + quoted_word(raw.string())},
      {"ffmpeg", "ffmpeg -nostdin -loglevel error -f wav -i - -f s16le -y " + quoted_word(raw.string())},
  };
  for (const auto& [stream, file] : {std::pair{"1", "0001_SECOND.wav"}, std::pair{"ST", "0002_ST.wav"}}) {
    const std::string cat = zortool_command({"cat", "../in/h_ZOR.DAT", stream});
    const run_result whole = shell(cat + "> whole.wav", ws.work());
    EXPECT_EQ(whole.exit_status, 0) << whole.errors;
    EXPECT_EQ(read_file(ws.work() / "whole.wav"), expected.at(file));
    const std::vector<std::int16_t> want = samples_of_raw(expected.at(file), 44);
    EXPECT_EQ(libsndfile_samples_from("cd " + quoted_word(ws.work().string()) + " && " + cat), want) << file;
    for (const auto& [reader, command] : readers) {
      fs::remove(raw);
      const run_result piped = shell(cat + "| " + command, ws.work());
      EXPECT_EQ(piped.exit_status, 0) << reader << ": " << piped.errors;
      EXPECT_EQ(samples_of_raw(read_file(raw)), want) << reader << ", " << file;
    }
  }
}

// A terminal on standard output gets no WAV bytes, but a hint.
TEST(ZortoolCat, RefusesATerminal) {
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  const std::string cat = zortool_command({"cat", "../in/h_ZOR.DAT", "0"});
  // script runs the command on a new terminal and shows what it printed there.
  const run_result run = run_command({"script", "-qec", cat, "/dev/null"}, ws.work());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.output.find("zortool: cat: standard output is a terminal"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("RIFF"), std::string::npos);
}

// A stream whose WAV would pass 4 GiB is refused before anything is
// written; the container is sparse, so it costs no disk.
TEST(ZortoolCat, RefusesAStreamOverTheSizeLimitBeforeWriting) {
  workspace ws;
  const std::uint32_t channel_length = 650u << 20;  // stereo: 4.55 GB of PCM
  write_file(ws.in() / "big_ZOR.DAT", make_header(channel_length, 2, 44100, "BIG"));
  fs::resize_file(ws.in() / "big_ZOR.DAT", 2048 + 2 * std::uint64_t{channel_length});
  const run_result cat = shell(zortool_command({"cat", "../in/big_ZOR.DAT", "0"}) + "> out.wav", ws.work());
  EXPECT_EQ(read_file(ws.work() / "out.wav").size(), 0u);
  EXPECT_EQ(cat.errors, "zortool: ../in/big_ZOR.DAT: stream 0: wav file size limit reached (4294967296 bytes)\n");
}

// ---- the command line

struct usage_case {
  std::vector<std::string> args;
  std::string said;  // in the one line on standard error
};

TEST(ZortoolCommandLine, UsageErrorsSayWhatIsWrongAndWriteNothing) {
  const std::vector<usage_case> cases{
      {{"frobnicate"}, "zortool: no command or file 'frobnicate'"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"list"}, "missing PATH..."},
      {{"list", "--json=yes", "x"}, "option '--json' takes no value"},
      {{"extract", "-x", "in"}, "unknown option '-x'"},
      {{"extract", "-j", "0", "in"}, "-j wants a number from 1 to 1024, not '0'"},
      {{"extract", "-j", "many", "in"}, "-j wants a number"},
      {{"extract", "-s", "7-3", "in"}, "the range '7-3' runs backwards"},
      {{"extract", "-s", "1,,2", "in"}, "an empty item"},
      {{"extract", "in", "-o"}, "option '-o' needs a value (DIR)"},
      {{"cat", "in"}, "missing CONTAINER STREAM"},
      {{"cat", "in", "1", "2"}, "too many arguments ('2')"},
      {{"help", "nothing"}, "no command 'nothing'"},
      {{".", "missing_ZOR.DAT"}, "zortool: no command or file 'missing_ZOR.DAT'"},
      {{"replace", "in", "0", "a.wav"}, "-o OUT or --in-place is needed"},
      {{"pack", "a.wav"}, "-o OUT is needed"},
      {{"pack", "a.wav", "-n", "X", "-n", "Y", "-o", "o_ZOR.DAT"}, "more --name than WAV files"},
  };
  for (const usage_case& c : cases) {
    scratch_dir work;
    const run_result run = zortool(c.args, work.path);
    EXPECT_EQ(run.exit_status, 2) << c.said;
    EXPECT_EQ(run.output, "") << c.said;
    EXPECT_EQ(lines_of(run.errors).size(), 1u) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("--help"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::is_empty(work.path)) << c.said;
  }
  const run_result bare = zortool({});
  EXPECT_EQ(bare.exit_status, 2);
  EXPECT_EQ(bare.errors, "Usage: zortool COMMAND [OPTION]... ARGUMENT...\nTry 'zortool --help' for more information.\n");
}

TEST(ZortoolCommandLine, HelpAndVersionGoToStandardOutput) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--help"}, "Usage: zortool COMMAND"},
      {{"help"}, "Usage: zortool COMMAND"},
      {{"help", "extract"}, "--no-clobber"},
      {{"extract", "--help"}, "-j N, --jobs=N"},
      {{"cat", "-h"}, "Usage: zortool cat CONTAINER STREAM"},
      {{"-h", "list"}, "Usage: zortool list [--json] PATH..."},
      {{"--help"}, "zortool --version"},
      {{"--version"}, "zortool 0.1.0\n"},
  };
  for (const auto& [args, said] : cases) {
    const run_result run = zortool(args);
    EXPECT_EQ(run.exit_status, 0) << said;
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "");
  }
}

struct failure_case {
  std::vector<std::string> args;  // run in the working folder, ../in holding h_ZOR.DAT
  std::vector<std::string> said;  // one line on standard error each
  std::size_t files;              // written all the same
};

// Something failed: status 1, a line that names the path, and the rest done.
TEST(ZortoolCommandLine, FailuresNameThePathAndTheRestIsDone) {
  const std::vector<failure_case> cases{
      {{"extract", "-j", "2", "../in/missing_ZOR.DAT", "../in/h_ZOR.DAT"},
       {"zortool: ../in/missing_ZOR.DAT: can't open file (No such file or directory)"}, 3},
      {{"extract", "-s", "9,ST,NONE", "../in/h_ZOR.DAT"},
       {"zortool: 9: no such stream in any container", "zortool: NONE: no such stream in any container"}, 1},
      {{"extract", "../in/empty"}, {"zortool: ../in/empty: no container (*_ZOR.DAT) in this folder"}, 0},
      {{"cat", "../in/h_ZOR.DAT", "7"}, {"zortool: ../in/h_ZOR.DAT: no stream 7 (it has 3)"}, 0},
      {{"cat", "../in/missing_ZOR.DAT", "0"},
       {"zortool: ../in/missing_ZOR.DAT: can't open file (No such file or directory)"}, 0},
      {{"list", "../in/h_ZOR.DAT", "../in/missing_ZOR.DAT"},
       {"zortool: ../in/missing_ZOR.DAT: can't open file (No such file or directory)"}, 0},
  };
  for (const failure_case& c : cases) {
    if (!threads_run() && c.args[1] == "-j") continue;
    workspace ws;
    write_file(ws.in() / "h_ZOR.DAT", history_container());
    fs::create_directories(ws.in() / "empty");
    const run_result run = zortool(c.args, ws.work());
    EXPECT_EQ(run.exit_status, 1) << c.said[0];
    std::vector<std::string> said = lines_of(run.errors);
    if (windows_build()) {
      for (std::string& line : said) std::replace(line.begin(), line.end(), '\\', '/');
    }
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(files_below(ws.work()).size(), c.files) << c.said[0];
  }
}

// What others leave in the way: a link planted at an output name (replaced,
// never followed, unless --no-clobber leaves it), and the same container by
// two spellings of its path (extracted once, with the same names each run).
TEST(ZortoolExtract, PlantedLinksAndOtherSpellingsOfAContainer) {
  if (windows_build()) GTEST_SKIP() << "links made by this POSIX test";
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  const auto expected = converter_files(ws.in() / "h_ZOR.DAT");
  const bytes notes{'n', 'o', 't', 'e', 's'};
  write_file(ws.dir / "notes.txt", notes);
  for (const bool no_clobber : {false, true}) {
    fs::remove_all(ws.work() / "h_ZOR");
    fs::create_directories(ws.work() / "h_ZOR");
    fs::create_symlink(ws.dir / "notes.txt", ws.work() / "h_ZOR" / "0000_FIRST.wav");
    fs::create_symlink(ws.dir / "nowhere.txt", ws.work() / "h_ZOR" / "0001_SECOND.wav");
    std::vector<std::string> args{"extract", "-q", "../in/h_ZOR.DAT"};
    if (no_clobber) args.insert(args.begin() + 1, "--no-clobber");
    const run_result run = zortool(args, ws.work());
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_file(ws.dir / "notes.txt"), notes) << no_clobber;
    EXPECT_FALSE(fs::exists(ws.dir / "nowhere.txt")) << no_clobber;
    EXPECT_EQ(fs::is_symlink(ws.work() / "h_ZOR" / "0000_FIRST.wav"), no_clobber);
    if (!no_clobber) {
      EXPECT_EQ(files_below(ws.work() / "h_ZOR"), expected);
    }
  }

  // A container named "...DAT" would have a folder ".." (its name without
  // the extension): it gets "__", inside the output folder.
  write_file(ws.in() / "...DAT", history_container());
  fs::create_directories(ws.work() / "out");
  EXPECT_EQ(zortool({"extract", "-q", "-o", "out", "../in/...DAT"}, ws.work()).exit_status, 0);
  EXPECT_EQ(files_below(ws.work() / "out").size(), 3u);
  EXPECT_EQ(files_below(ws.work() / "out" / "__"), expected);

  fs::create_directory_symlink(ws.in(), ws.dir / "inlink");
  if (!threads_run()) return;  // the drop shortcut runs on every processor
  for (int pass = 0; pass < 4; ++pass) {
    fs::remove_all(ws.in() / "h_ZOR");
    // Dropped on the program: into a folder beside the container, once.
    const run_result run = zortool({"../in/h_ZOR.DAT", "../inlink/h_ZOR.DAT"}, ws.work());
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(files_below(ws.in() / "h_ZOR"), expected) << pass;
  }
}

// Inputs that used to hang, print raw, or fail as success.
TEST(ZortoolCommandLine, InputsThatWouldHangPrintRawOrVanish) {
  if (windows_build()) GTEST_SKIP() << "FIFOs, and names with ESC, of this POSIX test";
  workspace ws;
  write_file(ws.in() / "h_ZOR.DAT", history_container());
  write_file(ws.in() / "junk.bin", bytes(3000, 'j'));
  ASSERT_EQ(mkfifo((ws.in() / "fifo_ZOR.DAT").c_str(), 0644), 0);
  const std::string escape_name = "\x1b[2J_ZOR.DAT";
  write_file(ws.in() / "\x1b[2J_ZOR.DAT", bytes(10, 'j'));
  struct hostile_case {
    std::string command;  // run by sh in the working folder
    int status;
    std::string said;  // on standard error
  };
  const std::string z = zortool_command({});
  const std::vector<hostile_case> cases{
      {z + "list ../in/fifo_ZOR.DAT", 1, "a pipe or FIFO cannot be read at any offset"},
      {z + "cat ../in/fifo_ZOR.DAT 0 > out.wav", 1, "a pipe or FIFO cannot be read at any offset"},
      {z + "extract ../in/fifo_ZOR.DAT", 1, "a pipe or FIFO cannot be read at any offset"},
      {z + "extract \"$(printf '../in/\\033[2J_ZOR.DAT')\"", 1, "../in/\\x1b[2J_ZOR.DAT: not a container"},
      {z + "cat ../in/h_ZOR.DAT 0 >&-", 1, "standard output is closed"},
      {z + "extract ../in/junk.bin", 1, "../in/junk.bin: not a container"},
      {z + "extract -q ../in/junk.bin", 1, "../in/junk.bin: not a container"},
  };
  for (const hostile_case& c : cases) {
    const run_result run = shell(c.command, ws.work());
    EXPECT_EQ(run.exit_status, c.status) << c.command << "\n" << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << c.command << "\n" << run.errors;
    EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << c.command;
    EXPECT_EQ(lines_of(run.errors).size(), 1u) << run.errors;
  }
}


// ---- replace and pack

// A WAV file: a fmt chunk of the given format tag (the extensible format's
// sub-format tag when extensible), other chunks before it and after the data.
bytes wav_file(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               const std::vector<std::int16_t>& samples, bool extensible = false, bool extra_chunks = false) {
  const auto put16 = [](bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto put32 = [&](bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  const auto chunk = [&](bytes& b, const char* tag, const bytes& body) {
    b.insert(b.end(), tag, tag + 4);
    put32(b, static_cast<std::uint32_t>(body.size()));
    append(b, body);
    if (body.size() % 2 != 0) b.push_back(0);
  };
  bytes fmt;
  put16(fmt, extensible ? 0xFFFE : format);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, static_cast<std::uint32_t>(channels * bits / 8));
  put16(fmt, bits);
  if (extensible) {
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, channels == 2 ? 3 : 4);
    put16(fmt, format);  // the sub-format GUID's first two bytes
    const std::uint8_t rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), std::begin(rest), std::end(rest));
  }
  bytes data;
  for (const std::int16_t s : samples) put16(data, static_cast<std::uint16_t>(s));
  bytes body{'W', 'A', 'V', 'E'};
  if (extra_chunks) chunk(body, "LIST", bytes{'I', 'N', 'F', 'O', 'x'});  // odd: padded
  chunk(body, "fmt ", fmt);
  if (extra_chunks) chunk(body, "fact", bytes{1, 2, 3, 4});
  chunk(body, "data", data);
  if (extra_chunks) chunk(body, "cue ", bytes(12, 0));
  bytes file{'R', 'I', 'F', 'F'};
  put32(file, static_cast<std::uint32_t>(body.size()));
  append(file, body);
  return file;
}

// A tone with a little noise: something the encoder cannot match exactly.
std::vector<std::int16_t> test_signal(std::size_t frames, std::size_t channels, double hz, std::uint32_t rate) {
  std::vector<std::int16_t> samples;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double t = static_cast<double>(i) / rate;
      samples.push_back(static_cast<std::int16_t>(
          12000.0 * std::sin(2.0 * 3.14159265358979 * hz * (1.0 + 0.5 * static_cast<double>(c)) * t) +
          static_cast<double>(noise >> 24) - 128.0));
    }
  }
  return samples;
}

std::vector<std::int16_t> wav_data_samples(const bytes& wav) {
  return samples_of_raw(bytes(wav.begin() + 44, wav.end()));
}

// A container of four streams: the replaced one (stream 2, mono) shares its
// history slot with stream 3, whose frames predict from it, and not with
// the stereo stream 1; stream 0 comes before it on the same slot.
bytes replace_container() {
  bytes container = mono("BEFORE", decaying);
  append(container, make_header(2048, 2, 44100, "ST"));
  append(container, make_block({sevens}, plus_4096));
  append(container, make_block({plus_4096}, sevens));
  append(container, mono("OLD", plus_4096));
  append(container, mono("AFTER", decaying));
  return container;
}

// replace, then extract: the replaced stream is the WAV within the error the
// encoder measured and printed, rounded up to whole frames; the streams
// before it and those on other history slots give the very bytes they gave
// before; the stream after it on its slot differs, as zortool says; every
// byte of the container outside the stream's three fields and payload stays.
TEST(ZortoolReplace, ReplacesOneStreamAndKeepsEveryOtherByte) {
  workspace ws;
  const bytes original = replace_container();
  write_file(ws.in() / "r_ZOR.DAT", original);
  const std::vector<std::int16_t> pcm = test_signal(1000, 2, 440.0, 32000);  // 1000: not whole frames
  write_file(ws.in() / "new.wav", wav_file(1, 2, 32000, 16, pcm, false, true));

  const run_result run = zortool({"replace", "../in/r_ZOR.DAT", "OLD", "../in/new.wav", "-o", "out_ZOR.DAT"}, ws.work());
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "zortool: ../in/new.wav: 1000 sample frames, not a multiple of 28: the stream ends in 8 "
                        "frames of silence\n");
  const std::vector<std::string> said = lines_of(run.output);
  ASSERT_EQ(said.size(), 3u) << run.output;
  EXPECT_EQ(said[0].substr(0, said[0].find(", encoded")),
            "../in/r_ZOR.DAT: stream 2 (OLD): 0:00:00.163 mono 22050 Hz -> 0:00:00.031 stereo 32000 Hz");
  EXPECT_EQ(said[1].substr(0, said[1].find("differently")), "stream 3 (AFTER) shares its history: its first 139 sample frames decode ");
  EXPECT_EQ(said[2], "written: out_ZOR.DAT");
  const double printed_snr = std::stod(said[0].substr(said[0].find("encoded ") + 8));

  const bytes replaced = read_file(ws.work() / "out_ZOR.DAT");
  const std::size_t header = 3 * 2048 + 2 * 2048;  // where stream 2's header starts
  const std::size_t payload_size = 2 * 2048;        // 36 frames in one block pair
  ASSERT_EQ(replaced.size(), original.size() - 2048 + payload_size);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + header, replaced.begin()));
  for (std::size_t i = 0; i < 2048; ++i) {
    const bool field = (i >= 8 && i < 16) || (i >= 24 && i < 28);
    if (!field) {
      EXPECT_EQ(replaced[header + i], original[header + i]) << "header byte " << i;
    }
  }
  EXPECT_EQ(get_u32le(replaced, header + 8), 37u * 16);
  EXPECT_EQ(get_u32le(replaced, header + 12), 2u);
  EXPECT_EQ(get_u32le(replaced, header + 24), 32000u);
  EXPECT_TRUE(std::equal(original.end() - 4096, original.end(), replaced.end() - 4096));

  const auto before = converter_files(ws.in() / "r_ZOR.DAT");
  const auto after = converter_files(ws.work() / "out_ZOR.DAT");
  EXPECT_EQ(after.at("0000_BEFORE.wav"), before.at("0000_BEFORE.wav"));
  EXPECT_EQ(after.at("0001_ST.wav"), before.at("0001_ST.wav"));
  EXPECT_NE(after.at("0003_AFTER.wav"), before.at("0003_AFTER.wav"));
  const std::vector<std::int16_t> decoded = wav_data_samples(after.at("0002_OLD.wav"));
  ASSERT_EQ(decoded.size(), 1008u * 2);
  EXPECT_NEAR(snr_db(pcm, decoded), printed_snr, 0.05);
  EXPECT_GT(printed_snr, 20.0);
}

// OUT naming the container (by any spelling) is refused unless --in-place,
// which then replaces it through a new file.
TEST(ZortoolReplace, WritesOverTheContainerOnlyWhenToldTo) {
  workspace ws;
  const bytes original = replace_container();
  write_file(ws.in() / "r_ZOR.DAT", original);
  write_file(ws.in() / "new.wav", wav_file(1, 1, 8000, 16, test_signal(56, 1, 300.0, 8000)));
  for (const std::string out : {"../in/r_ZOR.DAT", "../in/./r_ZOR.DAT"}) {
    const run_result run = zortool({"replace", "../in/r_ZOR.DAT", "2", "../in/new.wav", "-o", out}, ws.work());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "zortool: " + out + ": the same file as the container; give --in-place to replace it there\n");
    EXPECT_EQ(read_file(ws.in() / "r_ZOR.DAT"), original);
  }
  const bytes wav = read_file(ws.in() / "new.wav");
  const run_result onto_wav = zortool({"replace", "../in/r_ZOR.DAT", "2", "../in/new.wav", "-o", "../in/new.wav"}, ws.work());
  EXPECT_EQ(onto_wav.exit_status, 1);
  EXPECT_EQ(onto_wav.errors, "zortool: ../in/new.wav: is the WAV file\n");
  EXPECT_EQ(read_file(ws.in() / "new.wav"), wav);
  const run_result run = zortool({"replace", "--in-place", "../in/r_ZOR.DAT", "2", "../in/new.wav"}, ws.work());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(read_file(ws.in() / "r_ZOR.DAT").size(), original.size());
  EXPECT_NE(read_file(ws.in() / "r_ZOR.DAT"), original);
  EXPECT_EQ(files_below(ws.in()).size(), 2u);  // no temporary file left
}

// pack, then list --json: one stream per WAV in order, named after its file
// (or --name, or cut to 16 bytes with a warning), with its channels and rate
// and its frames rounded up to whole frames of 28; WAVs with other chunks
// and the extensible format read alike.
TEST(ZortoolPack, ListsTheWavsStreamsInOrder) {
  workspace ws;
  write_file(ws.in() / "voice.wav", wav_file(1, 1, 8000, 16, test_signal(100, 1, 200.0, 8000), false, true));
  write_file(ws.in() / "music.wav", wav_file(1, 2, 44100, 16, test_signal(2 * 28 * 128, 2, 500.0, 44100), true));
  write_file(ws.in() / "a_rather_long_file_name.wav", wav_file(1, 1, 48000, 16, test_signal(29, 1, 900.0, 48000)));
  write_file(ws.in() / "empty.wav", wav_file(1, 1, 11025, 16, {}));
  const run_result run = zortool({"pack", "../in/voice.wav", "-n", "VO_01", "../in/music.wav", "--name=", "-o",
                                  "p_ZOR.DAT", "../in/a_rather_long_file_name.wav", "../in/empty.wav"},
                                 ws.work());
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(lines_of(run.errors),
            (std::vector<std::string>{
                "zortool: ../in/voice.wav: 100 sample frames, not a multiple of 28: the stream ends in 12 frames of silence",
                "zortool: ../in/a_rather_long_file_name.wav: 29 sample frames, not a multiple of 28: the stream ends in 27 "
                "frames of silence",
                "zortool: ../in/a_rather_long_file_name.wav: the stream name 'a_rather_long_file_name' is cut to 16 "
                "bytes: 'a_rather_long_fi'"}));
  const auto rows = list_json({"p_ZOR.DAT"}, ws.work(), 0);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::vector<std::string>> expected{
      {"VO_01", "1", "8000", "112"},
      {"", "2", "44100", "7168"},
      {"a_rather_long_fi", "1", "48000", "56"},
      {"empty", "1", "11025", "0"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    EXPECT_EQ(row[2], hex(expected[i][0])) << i;
    EXPECT_EQ(row[4], expected[i][1]) << i;
    EXPECT_EQ(row[5], expected[i][2]) << i;
    EXPECT_EQ(row[6], expected[i][3]) << i;
  }
  const bytes container = read_file(ws.work() / "p_ZOR.DAT");
  // Header bytes the format leaves unread are zero.
  EXPECT_TRUE(std::all_of(container.begin() + 68, container.begin() + 2048, [](std::uint8_t b) { return b == 0; }));
}

// Each WAV that cannot be encoded: status 1, a message naming the file and
// what it is, and no output file, from pack and from replace alike.
TEST(ZortoolPack, RefusesWhatIsNotSixteenBitPcmAndWritesNothing) {
  const std::vector<std::int16_t> some = test_signal(64, 1, 300.0, 8000);
  bytes cut = wav_file(1, 1, 8000, 16, some);
  cut.resize(cut.size() - 10);
  const std::vector<std::pair<bytes, std::string>> cases{
      {wav_file(1, 1, 8000, 8, some), "8-bit PCM WAV; 16-bit PCM is needed"},
      {wav_file(1, 1, 8000, 24, some), "24-bit PCM WAV; 16-bit PCM is needed"},
      {wav_file(1, 2, 8000, 24, some, true), "24-bit PCM WAV; 16-bit PCM is needed"},
      {wav_file(3, 1, 8000, 32, some), "32-bit floating-point WAV; 16-bit PCM is needed"},
      {wav_file(3, 1, 8000, 32, some, true), "32-bit floating-point WAV; 16-bit PCM is needed"},
      {wav_file(2, 1, 8000, 4, some), "compressed WAV (format 2); 16-bit PCM is needed"},
      {wav_file(1, 3, 8000, 16, some), "WAV of 3 channels; mono or stereo is needed"},
      {cut, "a WAV file cut short: its data chunk has 118 of 128 bytes"},
      {bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAV file (no RIFF WAVE header)"},
  };
  for (const auto& [wav, said] : cases) {
    for (const std::string command : {"pack", "replace"}) {
      workspace ws;
      write_file(ws.in() / "r_ZOR.DAT", replace_container());
      write_file(ws.in() / "bad.wav", wav);
      write_file(ws.in() / "good.wav", wav_file(1, 1, 8000, 16, test_signal(56, 1, 300.0, 8000)));
      const std::vector<std::string> args =
          command == "pack" ? std::vector<std::string>{"pack", "../in/good.wav", "../in/bad.wav", "-o", "o_ZOR.DAT"}
                            : std::vector<std::string>{"replace", "../in/r_ZOR.DAT", "0", "../in/bad.wav", "-o", "o_ZOR.DAT"};
      const run_result run = zortool(args, ws.work());
      EXPECT_EQ(run.exit_status, 1) << said;
      EXPECT_EQ(run.errors, "zortool: ../in/bad.wav: " + said + "\n");
      EXPECT_EQ(run.output, "");
      EXPECT_TRUE(fs::is_empty(ws.work())) << said;
    }
  }
}
// The bash completion script, loaded by bash as bash-completion loads it:
// commands, options, containers and folders, and the streams of a container
// on the line.
TEST(ZortoolCompletion, BashCompletesCommandsOptionsContainersAndStreams) {
  if (!launcher_words().empty() || windows_build()) GTEST_SKIP() << "bash runs the native build";
  workspace ws;
  write_file(ws.work() / "h_ZOR.DAT", history_container());
  write_file(ws.work() / "other.dat", bytes(3, 'x'));
  write_file(ws.work() / "take.wav", bytes(3, 'x'));
  fs::create_directories(ws.work() / "sub");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"zortool ex", "extract"},
      {"zortool extract --no", "--no-clobber"},
      {"zortool list ''", "h_ZOR.DAT sub"},
      {"zortool cat h_ZOR.DAT ''", "0 1 2 FIRST SECOND ST"},
      {"zortool extract h_ZOR.DAT -s S", "SECOND ST"},
      {"zortool pack ''", "sub take.wav"},
      {"zortool help re", "replace"},
  };
  const std::string script = std::string(ZOR2WAV_SOURCE_DIR) + "/completions/zortool.bash";
  for (const auto& [line, expected] : cases) {
    const std::string command =
        "PATH=" + quoted_word(zortool_exe().parent_path().string()) + ":$PATH; source " + quoted_word(script) +
        "; COMP_WORDS=(" + line + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zortool; "
        "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' ' >&2";
    const run_result run = shell("bash -c " + quoted_word(command), ws.work());
    EXPECT_EQ(run.exit_status, 0) << line;
    EXPECT_EQ(run.errors, expected + "\n") << line;
  }
}

}  // namespace
}  // namespace zor2wav::test
