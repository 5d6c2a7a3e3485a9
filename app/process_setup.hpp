// What each program sets up for its process before it does anything else: write failures
// that are reported rather than fatal, and standard descriptors that no file takes.
#pragma once

// Makes a closed pipe and the file size limit (SIGPIPE, SIGXFSZ) ordinary write failures
// for the rest of the process.
void ignore_write_signals();

// Gives any of standard input, output and error that is closed a placeholder that fails
// every read and write and that no name reopens, so that no file that the process opens
// takes its number and a destination that names it fails as it would for cat.
void reserve_standard_descriptors();
