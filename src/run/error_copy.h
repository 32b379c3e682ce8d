// Copies of the input articles of a failed target into the error directory,
// which is given on the command line or asked for once.
#pragma once

#include <cstddef>

#include "subject/catalog.h"

/// Copies the inputs of every part of `target`, the first of them article
/// `first_index` of the read-ahead plan, into the error directory.
void copy_to_error_dir(const CatalogTarget& target, size_t first_index);
