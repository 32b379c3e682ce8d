// The run frame: banner, command line, report file and header, the two
// passes, the summary and the exit code.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

/// The local time as the report header gives it: "Www Mmm DD hh:mm:ss YYYY\n".
std::string format_start_time(const std::tm& t);

/// Sorts the plain arguments into input patterns and an error directory.
/// Returns 0, or 1 when they make no valid command line.
uint16_t classify_arguments(const std::vector<std::string>& plain, std::vector<std::string>& inputs,
                            std::string& error_dir, bool& has_error_dir);

/// The entry routine: runs the program and returns its exit code. A fatal
/// condition inside it ends the run through RunEnd.
int run_zema(int argc, char** argv);
