// --check: the register and its journal compared, each finding one line (or one JSON
// object) on standard output. Returns the program's exit status.
#pragma once

#include "console/exit_status.h"
#include "operations/report_form.h"

// Reads the whole register and reports, one line each, what its user should know about;
// as JSON, one object per finding, then the summary.
ExitStatus checkRegister(ReportForm form);
