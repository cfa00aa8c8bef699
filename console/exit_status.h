// The program's exit status, as the shell or script that ran it reads it. Every job that
// ends the program returns one; main turns it into the number.
#pragma once

enum class ExitStatus : int {
    // The job is done (the menu ended through its last choice or at the end of input).
    Done = 0,
    // The job was refused or failed; standard error or the screen says why.
    Failed = 1,
    // The command line was wrong, as GNU programs use the status.
    Misuse = 2,
};

inline constexpr int exitCode(ExitStatus status) { return static_cast<int>(status); }
