// Runs a program with the given standard input and collects its output;
// used to check interoperation with secret-tool.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not run or was killed
  std::string output;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "");
