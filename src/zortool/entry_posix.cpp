/*
 * Passes the arguments after the program name to the tool's run.
 */
#include "zortool/zortool.hpp"

int main(int argc, char** argv) {
  return zor2wav::tool::run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
