/*
 * Hands the arguments after the program name to RunZvhost and exits with its status.
 */
#include <iostream>

#include "tools/zvhost.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zarvel::tools::RunZvhost(args, std::cout, std::cerr);
}
