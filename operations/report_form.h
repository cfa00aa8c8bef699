// How a report writes what it finds: text for a person, or JSON for a script (--json), one
// object per line. Every report takes its form as a parameter.
#pragma once

enum class ReportForm { Text, Json };
