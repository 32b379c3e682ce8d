// The signals that end a run (INT, TERM, HUP, QUIT, and XFSZ, an output
// beyond the file-size limit): the report keeps what was written to it, the
// terminal gets its mode back, the files created ahead are removed, and the
// signal then ends the program as it normally would.
#pragma once

/// Installs the handlers of the ending signals; a signal the caller ignores
/// (nohup, a background job) stays ignored.
void signals_catch();
