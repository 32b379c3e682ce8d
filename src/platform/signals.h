// The signals that end a run (INT, TERM, HUP, QUIT, and XFSZ, an output
// beyond the file-size limit): the files created ahead and the outputs of the
// target being decoded are removed (unless /k keeps the latter), the screen
// and the report end with "**ERROR** Run stopped by a signal." (the screen
// then tells when the report is incomplete), the terminal gets its mode back,
// and the signal then ends the program as it normally would.
#pragma once

/// Installs the handlers of the ending signals; a signal the caller ignores
/// (nohup, a background job) stays ignored. SIGPIPE is ignored: a screen
/// whose reader went away makes its writes fail, not the run end.
void signals_catch();
