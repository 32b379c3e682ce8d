// The decode pass: decodes every catalogued target from its parts in order.
#pragma once

/// Walks the catalogue target by target.
void decode_pass();
