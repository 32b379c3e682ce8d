#include "run/analysis_pass.h"

void analysis_pass(const std::vector<std::string>& /*inputs*/) {}
