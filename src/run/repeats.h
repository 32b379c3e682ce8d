// With /s: replies and reposts in a folder saved from a newsgroup. Of the
// articles filed under one part of one target, one without encoded data and
// one whose text from its first encoded line on is the same as one kept
// before it are passed over before the decode pass, so that they fail nothing.
#pragma once

/// Walks the finished catalogue and takes such articles out of it, with a
/// report line for each; a target left with no article goes with them.
void pass_over_repeats();
