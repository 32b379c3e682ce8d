// The start-up banner, kept in the program in a scrambled form and written
// one character at a time.
#pragma once

/// Writes the banner line (without a line end) to the screen.
void print_banner();
