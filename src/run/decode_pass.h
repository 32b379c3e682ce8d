// The decode pass: decodes every catalogued target from its parts in order,
// checks the part sequence, and cleans up or copies after a failed target.
#pragma once

#include <cstdint>

#include "subject/catalog.h"

/// Walks the catalogue target by target; adds to failed_targets.
void decode_pass();

/// Deletes the input file of every part of `target`, except a path where the
/// target's decoded file now stands and a mailbox (it holds other messages).
/// Returns 0.
uint16_t delete_inputs(const CatalogTarget& target);
