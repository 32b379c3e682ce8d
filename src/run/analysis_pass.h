// The analysis pass: finds every input article, reads its subject line and
// files it as one part of one target in the catalogue.
#pragma once

#include <string>
#include <vector>

/// Searches each input pattern in turn and catalogues every article found.
/// A file found again (same device and inode) is taken once, under its first name.
void analysis_pass(const std::vector<std::string>& inputs);
