// The analysis pass: finds every input article, reads it once and files it
// in the catalogue as the formats that are on say (by its subject line, or by
// its own keyword lines or headers).
#pragma once

#include <string>
#include <vector>

/// Searches each input pattern in turn and catalogues every article found.
/// A file found again (same device and inode) is taken once, under its first name.
void analysis_pass(const std::vector<std::string>& inputs);
