// The jobs as commands of the command line, for scripts. A command never reads standard
// input and never asks anything: its result is one line on standard output, and each
// refusal or error one line on standard error, "PROGRAM: WHAT: REASON". Each returns Done,
// or Failed when it was refused or failed (the command line itself is the shell's to
// check). The menu's rules hold: the same range checks, overdraft rule, name limits,
// locks, syncs and journal lines, and the first record with a number is the one changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "account/journal_lines.h"
#include "console/exit_status.h"
#include "operations/report_form.h"

// Every change takes a ChangeNote: the memo and the value date its journal lines keep
// (either empty: none), checked by the command line.

// `type` and `name` as given: the command checks them as the menu's form does. A number
// the register holds already is refused unless `duplicate` allows another record with it.
ExitStatus openCommand(std::int32_t n, std::string_view name, std::string_view type,
                       std::int32_t amount, bool duplicate, const ChangeNote& note);
ExitStatus depositCommand(std::int32_t n, std::int32_t amount, const ChangeNote& note);
ExitStatus withdrawCommand(std::int32_t n, std::int32_t amount, const ChangeNote& note);
// Changes the name and type; the balance stays as it is.
ExitStatus editCommand(std::int32_t n, std::string_view name, std::string_view type,
                       const ChangeNote& note);
// Removes every record numbered `n`; with `dryRun`, says what would go and changes nothing.
ExitStatus closeCommand(std::int32_t n, bool dryRun, const ChangeNote& note);
ExitStatus showCommand(std::int32_t n, ReportForm form);
ExitStatus listCommand(ReportForm form);

// Moves `amount` from the first record numbered `from` to the first numbered `to`: both
// change or neither, whatever stops the program. The command line has made sure that
// `amount` is at least 1 and that `from` and `to` differ.
ExitStatus transferCommand(std::int32_t from, std::int32_t to, std::int32_t amount,
                           const ChangeNote& note);
